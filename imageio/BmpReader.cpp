/*
 * Decodes a BMP held in memory into an Image, in stages whose order matters. ReadBmp has ReadInfo
 * parse the header fields into an Info and CheckInfo reject what cannot be decoded, then tests the
 * pixel offset and fills in default masks. Before the image is allocated, plain rows are measured
 * against the file and run-length code is walked once without output. The plain row readers do no
 * bounds checks of their own and rely on these stages. Palette images end with a pass that extends
 * the colour table to the highest index used.
 */
#include "BmpReader.h"

#include "Channel.h"

#include <algorithm>
#include <limits>

namespace tavrel::imageio {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = kOs2CoreHeaderSize;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitfields = 6,
};

std::string Num(std::uint64_t v)
{
    return std::to_string(v);
}

// Reads inside [0, size) only; every access is checked by the caller through
// has().
struct Cursor {
    // Borrowed from the caller, so the bytes must outlive the cursor.
    const unsigned char* data;
    std::size_t size;
    bool has(std::uint64_t offset, std::uint64_t length) const
    {
        // Comparing against size - offset avoids a sum that could wrap. With size 100, offset 90
        // and length 20, the test is 20 <= 10 and fails.
        return offset <= size && length <= size - offset;
    }
    std::uint32_t u16(std::size_t at) const { return data[at] | (data[at + 1] << 8); }
    std::uint32_t u32(std::size_t at) const
    {
        // The top byte becomes unsigned before its shift, since 0x80 or more shifted by 24 would
        // not fit a signed int.
        return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
               (static_cast<std::uint32_t>(data[at + 3]) << 24);
    }
};

struct Info {
    std::uint32_t headerSize = 0;
    // 64 bits hold both the unsigned 16-bit sizes of the 12-byte header and the signed 32-bit
    // sizes of the others.
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: top row first
    std::uint32_t bits = 0;
    std::uint32_t compression = kRgb;
    // Zero means not stated; run-length code may then extend to the end of the file.
    std::uint32_t sizeImage = 0;
    std::uint32_t colorsUsed = 0;
    bool os2 = false;
    // Set only when the masks came from the file; the defaults ReadBmp fills in leave it false.
    bool hasMasks = false;
    Masks masks;
};

// Needs at least 18 bytes, which ReadBmp has checked, because the header size is read before
// anything else is tested. Values are returned mostly as stored; CheckInfo judges them.
Info ReadInfo(const Cursor& in)
{
    Info info;
    info.headerSize = in.u32(14);
    const std::uint32_t hs = info.headerSize;
    // Sizes 13 to 15 are refused: with 16 or more, the depth at bytes 14 and 15 lies inside the
    // header.
    if (hs < kCoreHeaderSize || (hs > kCoreHeaderSize && hs < 16))
        throw ImageError("damaged header: " + Num(hs) + "-byte info header");
    if (!in.has(kFileHeaderSize, hs))
        throw ImageError("truncated: " + Num(in.size) + " bytes, shorter than the " +
                         Num(kFileHeaderSize + hs) + " bytes of its headers");
    const std::size_t h = kFileHeaderSize;
    // The short header has unsigned 16-bit sizes, so its rows are bottom-up, and no compression or
    // colour count, so those keep their defaults.
    if (hs == kCoreHeaderSize) {
        info.os2 = true;
        info.width = in.u16(h + 4);
        info.height = in.u16(h + 6);
        info.bits = in.u16(h + 10);
        return info;
    }
    info.os2 = IsOs2v2HeaderSize(hs);
    info.width = static_cast<std::int32_t>(in.u32(h + 4));
    // The cast restores the sign: a stored 0xFFFFFFFE becomes -2, two rows with the top one first.
    info.height = static_cast<std::int32_t>(in.u32(h + 8));
    info.bits = in.u16(h + 14);
    // Fields past the end of a short OS/2 2.x header are zero.
    auto field = [&](std::uint32_t at) { return at + 4 <= hs ? in.u32(h + at) : 0u; };
    info.compression = field(16);
    info.sizeImage = field(20);
    info.colorsUsed = field(32);
    // Must come before the mask branch: in an OS/2 header code 3 does not mean bit fields, and no
    // masks follow it.
    if (info.os2 && info.compression > kRle4)
        throw ImageError(info.compression == 3 ? "unsupported compression: OS/2 Huffman 1D"
                                               : "unsupported compression: OS/2 RLE24");
    if (info.compression == kBitfields || info.compression == kAlphaBitfields) {
        info.hasMasks = true;
        // The masks follow the first 40 bytes of the header: inside a longer
        // header, or after a 40-byte one (and may reach past a 52-byte one).
        const std::size_t at = h + 40;
        const std::uint32_t count = info.compression == kAlphaBitfields ? 4 : 3;
        // The earlier test covered only the header itself, while masks behind a 40-byte header lie
        // beyond it.
        if (!in.has(at, 4 * count))
            throw ImageError("truncated: the file ends inside its colour masks");
        info.masks.red = in.u32(at);
        info.masks.green = in.u32(at + 4);
        info.masks.blue = in.u32(at + 8);
        // Both branches read the same place, 52 bytes into the header. The first is covered by the
        // mask test above, the second by the header test, hence its need for 56 bytes.
        if (count == 4)
            info.masks.alpha = in.u32(at + 12);
        else if (hs >= 56)
            info.masks.alpha = in.u32(h + 52);
    }
    return info;
}

// Throws at the first value that cannot be decoded. Afterwards the depth is one of seven known
// values, the width is positive and the height is nonzero, which the row readers depend on when
// they divide by the depth or compute a row.
void CheckInfo(const Info& info, const ReadLimits& limits)
{
    switch (info.bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: throw ImageError("unsupported depth: " + Num(info.bits) + " bits per pixel");
    }
    switch (info.compression) {
    case kRgb: break;
    case kRle8:
        if (info.bits != 8)
            throw ImageError("damaged header: BI_RLE8 with " + Num(info.bits) + " bits per pixel");
        break;
    case kRle4:
        if (info.bits != 4)
            throw ImageError("damaged header: BI_RLE4 with " + Num(info.bits) + " bits per pixel");
        break;
    // Masks apply to whole 16 or 32-bit pixels; the 24-bit and palette paths never consult them.
    case kBitfields:
    case kAlphaBitfields:
        if (info.bits != 16 && info.bits != 32)
            throw ImageError("damaged header: BI_BITFIELDS with " + Num(info.bits) + " bits per pixel");
        break;
    case kJpeg: throw ImageError("unsupported compression: BI_JPEG (a JPEG inside a BMP)");
    case kPng: throw ImageError("unsupported compression: BI_PNG (a PNG inside a BMP)");
    default: throw ImageError("unsupported compression: " + Num(info.compression));
    }
    if (info.width <= 0)
        throw ImageError("damaged header: width " + std::to_string(info.width));
    // The lowest 32-bit value is refused because its magnitude, 2147483648, does not fit a signed
    // 32-bit height.
    if (info.height == 0 || info.height == std::numeric_limits<std::int32_t>::min())
        throw ImageError("damaged header: height " + std::to_string(info.height));
    if (info.height < 0 && (info.compression == kRle4 || info.compression == kRle8))
        throw ImageError("damaged header: a run-length coded bitmap cannot be top-down");
    // Passes the height without its sign, and runs before ReadBmp multiplies sizes or reserves
    // pixels.
    CheckImageSize(static_cast<std::uint64_t>(info.width),
                   static_cast<std::uint64_t>(info.height < 0 ? -info.height : info.height), limits);
}

// Takes as many entries as are both wanted and present between the headers and the pixels. An
// 8-bit file with a 40-byte header, no colour count and pixels at 118 yields (118 - 54) / 4 = 16
// entries, not 256. The depth must be 8 or less.
std::vector<Rgba> ReadPalette(const Cursor& in, const Info& info, std::uint32_t offBits)
{
    std::uint64_t start = kFileHeaderSize + info.headerSize;
    if (info.hasMasks && info.headerSize < 52)
        start += info.compression == kAlphaBitfields ? 16 : 12;
    // The 12-byte header goes with packed three-byte entries; the others have a fourth byte.
    const std::uint32_t entrySize = info.headerSize == kCoreHeaderSize ? 3 : 4;
    const std::uint32_t full = 1u << info.bits;
    std::uint32_t wanted = info.colorsUsed == 0 ? full : std::min(info.colorsUsed, full);
    std::uint64_t end = std::min<std::uint64_t>(offBits, in.size);
    // The comparison keeps the unsigned subtraction from wrapping when the pixels start at or
    // before the table.
    std::uint64_t room = end > start ? (end - start) / entrySize : 0;
    std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, room));
    if (count == 0)
        throw ImageError("damaged: a " + Num(info.bits) + "-bit bitmap without a colour table");
    std::vector<Rgba> palette(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = in.data + start + std::uint64_t{i} * entrySize;
        // Entries are stored blue, green, red. A fourth byte is ignored and the colour made
        // opaque.
        palette[i] = {e[2], e[1], e[0], 255};
    }
    return palette;
}

// Row r of the file (0 is the first stored) as a row of the image.
std::uint32_t ImageRow(const Info& info, std::uint32_t height, std::uint64_t r)
{
    // With three bottom-up rows, stored row 0 becomes image row 2. r must be below height, or the
    // subtraction wraps.
    return static_cast<std::uint32_t>(info.height < 0 ? r : height - 1 - r);
}

// Unpacks to one index byte per pixel. ReadBmp has already checked that stride times height bytes
// are present.
void ReadIndexedRows(const Cursor& in, const Info& info, std::uint64_t offBits, Image& img)
{
    // Rows are padded to four bytes: ten 4-bit pixels are 40 bits, (40 + 31) / 32 = 2 words, so 8
    // bytes.
    const std::uint64_t stride = (std::uint64_t{img.width} * info.bits + 31) / 32 * 4;
    const unsigned perByte = 8 / info.bits;
    const unsigned mask = (1u << info.bits) - 1;
    for (std::uint64_t r = 0; r < img.height; ++r) {
        const unsigned char* src = in.data + offBits + r * stride;
        unsigned char* dst = img.pixels.data() + std::size_t{ImageRow(info, img.height, r)} * img.width;
        for (std::uint32_t x = 0; x < img.width; ++x) {
            unsigned byte = src[x / perByte];
            // The leftmost pixel sits in the highest bits: at 4 bits x = 0 shifts by 4 and x = 1
            // by 0, while at 8 bits the shift is 0.
            unsigned shift = 8 - info.bits * (x % perByte + 1);
            dst[x] = static_cast<unsigned char>((byte >> shift) & mask);
        }
    }
}

void ReadRgbRows(const Cursor& in, const Info& info, std::uint64_t offBits, Image& img)
{
    const std::uint64_t stride = (std::uint64_t{img.width} * info.bits + 31) / 32 * 4;
    const unsigned bytes = info.bits / 8;
    const MaskField red(info.masks.red), green(info.masks.green), blue(info.masks.blue),
        alpha(info.masks.alpha);
    bool anyOpaque = false;
    for (std::uint64_t r = 0; r < img.height; ++r) {
        const unsigned char* src = in.data + offBits + r * stride;
        unsigned char* dst = img.pixels.data() + std::size_t{ImageRow(info, img.height, r)} * img.width * 4;
        for (std::uint32_t x = 0; x < img.width; ++x, src += bytes, dst += 4) {
            // Read bytewise because a four-byte read of the last pixel could pass the end of the
            // file.
            if (bytes == 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 255;
                continue;
            }
            std::uint32_t p =
                bytes == 2 ? src[0] | (src[1] << 8) : in.u32(static_cast<std::size_t>(src - in.data));
            // Each field is moved down and widened to 8 bits: with mask 0x7C00, field value 16 of
            // 31 becomes 132. An empty colour mask gives 0, an empty alpha mask 255.
            dst[0] = red.read(p, 0);
            dst[1] = green.read(p, 0);
            dst[2] = blue.read(p, 0);
            dst[3] = alpha.read(p, 255);
            anyOpaque = anyOpaque || dst[3] != 0;
        }
    }
    // Many programs write 32-bit pixels with an alpha mask but leave every
    // alpha byte zero; such an image is meant opaque, not invisible.
    if (alpha.max != 0 && !anyOpaque)
        for (std::size_t i = 3; i < img.pixels.size(); i += 4)
            img.pixels[i] = 255;
}

// BI_RLE8 and BI_RLE4: pairs (count, value) and escapes (0,0) end of row,
// (0,1) end of bitmap, (0,2,dx,dy) move, (0,n, n pixels, pad to 16 bits).
// Pixels the code skips stay index 0. Writes are trimmed to the image.
// Without `img` the code is only walked: a code that ends too soon is
// refused before the image is reserved.
void ReadRleRows(const Cursor& in, const Info& info, std::uint64_t offBits, std::uint32_t width,
                 std::uint32_t height, Image* img)
{
    const bool four = info.compression == kRle4;
    // The stated size can only shorten the code, never extend it past the file.
    std::uint64_t end = in.size;
    if (info.sizeImage != 0 && offBits + info.sizeImage < end)
        end = offBits + info.sizeImage;
    std::uint64_t at = offBits;
    std::uint64_t x = 0, row = 0;
    auto put = [&](unsigned index) {
        if (img != nullptr && row < height && x < width)
            img->pixels[std::size_t{ImageRow(info, height, row)} * width + x] =
                static_cast<unsigned char>(index);
        // Advances even when the write is dropped, so the position keeps following the code.
        ++x;
    };
    // Reaching the last row's end is enough; an end-of-bitmap code is not required.
    while (row < height) {
        if (at + 2 > end) {
            throw ImageError("truncated: the run-length code ends at row " + Num(row) + " of " + Num(height));
        }
        unsigned count = in.data[at], value = in.data[at + 1];
        at += 2;
        if (count > 0) {
            // Stops at the right edge: at x = 3 of width 4, a run of 5 stores one pixel. In RLE4
            // the two halves alternate, so value 0x2A gives 2, 10, 2.
            for (unsigned i = 0; i < count && x < width; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) { // end of row
            x = 0;
            ++row;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // move right and up
            if (at + 2 > end)
                throw ImageError("truncated: the run-length code ends inside a move");
            // Offsets are unsigned and may leave the image; put then drops the pixels, and the
            // loop ends if row passes the height.
            x += in.data[at];
            row += in.data[at + 1];
            at += 2;
        } else { // a literal run of `value` pixels
            // Five RLE4 pixels take 3 bytes, padded to 4.
            std::uint64_t bytes = four ? (value + 1) / 2 : value;
            std::uint64_t padded = (bytes + 1) & ~std::uint64_t{1};
            if (at + bytes > end)
                throw ImageError("truncated: the run-length code ends inside a literal run");
            // Without an image x falls behind here, which is harmless because only at and row
            // decide where the walk ends.
            for (unsigned i = 0; i < value && img != nullptr; ++i) {
                unsigned byte = in.data[at + (four ? i / 2 : i)];
                put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
            }
            // Stops at end if the pad byte is absent, so the next pass reports the code as
            // truncated.
            at += std::min(padded, end - at);
        }
    }
}

// Indexes past the colour table read as black, as an added entry.
void CoverEveryIndex(Image& img)
{
    unsigned top = 0;
    for (unsigned char v : img.pixels)
        top = std::max<unsigned>(top, v);
    // With 16 entries and a highest index of 20, the table grows to 21, so later lookups stay
    // inside it. It never shrinks.
    if (top >= img.palette.size())
        img.palette.resize(top + 1, Rgba{0, 0, 0, 255});
}

} // namespace

Image ReadBmp(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    const Cursor in{data, size};
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        throw ImageError("not a BMP file (it does not start with \"BM\")");
    // The four extra bytes are the info header's size, which ReadInfo reads unchecked.
    if (size < kFileHeaderSize + 4)
        throw ImageError("truncated: " + Num(size) + " bytes, shorter than the BMP headers");
    const std::uint32_t offBits = in.u32(10);
    Info info = ReadInfo(in);
    CheckInfo(info, limits);
    if (offBits < kFileHeaderSize + info.headerSize || offBits >= size)
        throw ImageError("damaged header: pixel data offset " + Num(offBits) +
                         " lies outside the pixels' room in a " + Num(size) + "-byte file");
    // Without masks in the file, 16-bit pixels are 5-5-5 and 32-bit ones 8-8-8. The zero alpha
    // mask ignores the spare bits and makes pixels opaque.
    if (!info.hasMasks && info.bits == 16)
        info.masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (!info.hasMasks && info.bits == 32)
        info.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    // Such masks would turn the whole image black; one nonempty colour mask is enough to go on.
    if (info.hasMasks && info.masks.red == 0 && info.masks.green == 0 && info.masks.blue == 0)
        throw ImageError("damaged header: BI_BITFIELDS with empty colour masks");

    const auto width = static_cast<std::uint32_t>(info.width);
    const auto height = static_cast<std::uint32_t>(info.height < 0 ? -info.height : info.height);
    const bool indexed = info.bits <= 8;
    const bool rle = info.compression == kRle4 || info.compression == kRle8;
    if (!rle) {
        std::uint64_t stride = (std::uint64_t{width} * info.bits + 31) / 32 * 4;
        // This one test stands for the row readers' bounds checks. It demands the padding of the
        // last row too.
        if (!in.has(offBits, stride * height))
            throw ImageError("truncated: the pixel rows need " + Num(offBits + stride * height) +
                             " bytes but the file has " + Num(size));
    }
    if (rle)
        ReadRleRows(in, info, offBits, width, height, nullptr);
    Image img = MakeImage(width, height, indexed ? PixelForm::Indexed : PixelForm::Rgba);
    img.sourceBits = static_cast<std::uint16_t>(info.bits);
    if (indexed) {
        img.palette = ReadPalette(in, info, offBits);
        img.paletteSource = true;
        if (rle)
            ReadRleRows(in, info, offBits, width, height, &img);
        else
            ReadIndexedRows(in, info, offBits, img);
        // Must follow the decoding, since it searches the finished pixels.
        CoverEveryIndex(img);
    } else {
        ReadRgbRows(in, info, offBits, img);
        if (info.bits == 16) {
            img.sixteenBitSource = true;
            // Records the masks actually used, the 5-5-5 defaults included.
            img.sourceMasks = info.masks;
        }
    }
    return img;
}

} // namespace tavrel::imageio
