/*
 * Turns the leading bytes of a bitmap or movie into a Header and refuses, with a FileError that
 * names the file and the reason, whatever does not hold together. ReadHeader proves that the
 * headers and bfSize fit the bytes at hand; the checks for compression, decompression and movies
 * start from it, then test the kind of file, then the geometry, then the room for the pixel data.
 * LookAfterRows and StripProfile do unsigned arithmetic that relies on a header
 * CheckForCompression has passed. Sizes are summed in 64 bits, so that sums of 32-bit header
 * fields cannot wrap and slip past a comparison.
 */
#include "Bmp.h"

#include "Error.h"
#include "PixelLimit.h"

#include <cstdio>

namespace tavrel {

namespace {

std::string Num(std::uint64_t v)
{
    return std::to_string(v);
}

// Checks shared by every image the library reads pixels from.
void CheckGeometry(const std::string& name, const Header& h)
{
    if (h.infoSize < IMG_INFO_HEADER_SIZE)
        throw FileError(name, "unsupported header: " + Num(h.infoSize) + "-byte info header");
    // An offset equal to bfSize passes here; whether the rows or coded data behind it fit is left
    // to the callers, which know how many bytes they need.
    if (h.offBits < kHeadersSize || h.offBits > h.fileSize)
        throw FileError(name, "damaged header: pixel data offset " + Num(h.offBits) +
                                  " lies outside the headers and the file");
    // The signs must be tested before the casts to unsigned below, where -1 would become 2^64 - 1.
    // rawSize() would not show the problem, as it counts a negative side as zero.
    if (h.width < 0)
        throw FileError(name, "damaged header: negative width " + std::to_string(h.width));
    if (h.height < 0)
        throw FileError(name, "top-down bitmap (negative height) is not supported");
    if (IMG_BytesPerPixel(h.bitCount) == 0)
        throw FileError(name, "unsupported depth: " + Num(h.bitCount) +
                                  "-bit (Tavrel handles 8, 16 and 24-bit images)");
    CheckPixelLimit(name, static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(h.height));
    // With the depth held to 24 bits, a row has at most 3 x 2^31 bytes, and times a height below
    // 2^31 that still fits 64 bits, so this product cannot wrap.
    if (h.rawSize() > IMG_RAW_SIZE_MAX)
        throw FileError(name, "image too large: " + Num(h.rawSize()) + " bytes of pixels");
}

} // namespace

std::uint64_t Header::stride() const
{
    std::uint64_t w = width < 0 ? 0 : static_cast<std::uint64_t>(width);
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, 15 + 3 = 18,
    // and clearing the two low bits gives 16.
    return (w * bitCount / 8 + 3) & ~std::uint64_t{3};
}

std::uint64_t Header::rawSize() const
{
    return stride() * static_cast<std::uint64_t>(height < 0 ? 0 : height);
}

std::string Header::geometry() const
{
    return std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bitCount) + "-bit";
}

Header ReadHeader(const std::string& name, const Bytes& data)
{
    if (data.empty())
        throw FileError(name, "empty file, not a BMP file");
    // A file of a single byte has no type to test; it goes on to the length check below and is
    // reported as truncated.
    if (data.size() >= 2) {
        std::uint16_t t = Le16(data.data());
        if (t != kBmpType && t != kMovieType)
            throw FileError(name, "not a BMP file (it does not start with \"BM\")");
    }
    const unsigned char* p = data.data();
    // The size field is read only if the file reaches past it. Otherwise 0 stands in, and the
    // length check below refuses the file before any other field is read.
    const std::uint32_t infoSize = data.size() >= IMG_OFS_WIDTH ? Le32(p + IMG_OFS_BISIZE) : 0;
    const bool os2 = data.size() >= 2 && Le16(p) == kBmpType && imageio::IsOs2HeaderSize(infoSize);
    // An OS/2 file needs only the headers it declares: with a 12-byte info header that is 14 + 12
    // = 26 bytes, where a Windows file must have 54.
    const std::uint64_t headers = os2 ? IMG_FILE_HEADER_SIZE + std::uint64_t{infoSize} : kHeadersSize;
    if (data.size() < headers)
        throw FileError(name, "truncated: " + Num(data.size()) + " bytes, shorter than the " + Num(headers) +
                                  " bytes of BMP headers");
    Header h;
    h.type = Le16(p + IMG_OFS_TYPE);
    h.fileSize = Le32(p + IMG_OFS_SIZE);
    h.reserved = Le32(p + IMG_OFS_RESERVED1);
    h.offBits = Le32(p + IMG_OFS_OFFBITS);
    h.infoSize = infoSize;
    h.os2 = os2;
    if (os2 && infoSize == imageio::kOs2CoreHeaderSize) {
        // OS/2 1.x: 16-bit width and height, then planes and depth.
        h.width = Le16(p + IMG_OFS_WIDTH);
        // Both sides are unsigned 16-bit values here, 0 to 65535, so this layout cannot give a
        // negative height.
        h.height = Le16(p + IMG_OFS_WIDTH + 2);
        h.planes = Le16(p + IMG_OFS_WIDTH + 4);
        h.bitCount = Le16(p + IMG_OFS_WIDTH + 6);
    } else {
        // The shortest header to come this way, 16 bytes of OS/2 2.x, ends at byte 30, right
        // behind the depth, so these four reads stay within the length checked above.
        h.width = static_cast<std::int32_t>(Le32(p + IMG_OFS_WIDTH));
        h.height = static_cast<std::int32_t>(Le32(p + IMG_OFS_HEIGHT));
        h.planes = Le16(p + IMG_OFS_PLANES);
        h.bitCount = Le16(p + IMG_OFS_BITCOUNT);
        // A short OS/2 2.x header ends before these fields: they count as zero.
        if (headers >= IMG_OFS_COMPRESSION + 4)
            h.compression = Le32(p + IMG_OFS_COMPRESSION);
        if (headers >= IMG_OFS_SIZEIMAGE + 4)
            h.sizeImage = Le32(p + IMG_OFS_SIZEIMAGE);
    }
    if (h.fileSize < headers)
        throw FileError(name, "damaged header: bfSize " + Num(h.fileSize) + " is smaller than the " +
                                  Num(headers) + " bytes of BMP headers");
    // From here on bfSize is no larger than the data, so later checks may use it as the limit for
    // reads. A file longer than its bfSize passes; BytesAfterEnd counts the excess.
    if (h.fileSize > data.size())
        throw FileError(name, "truncated: the header says " + Num(h.fileSize) + " bytes but the file has " +
                                  Num(data.size()));
    return h;
}

Kind KindOf(const Header& h)
{
    // The type decides first, because a movie's compression field carries the coded flag too and
    // would otherwise make it a compressed bitmap.
    if (h.type == kMovieType)
        return Kind::Movie;
    return h.coded() && !h.os2 ? Kind::CompressedBitmap : Kind::Bitmap;
}

const char* CompressionName(std::uint32_t compression)
{
    // The flag is cleared first, so a coded image with masks is still named BI_BITFIELDS.
    switch (compression & ~kCodedFlag) {
    case 0: return "BI_RGB";
    case 1: return "BI_RLE8";
    case 2: return "BI_RLE4";
    case 3: return "BI_BITFIELDS";
    case 4: return "BI_JPEG";
    case 5: return "BI_PNG";
    default: return "unknown";
    }
}

Header CheckForCompression(const std::string& name, const Bytes& data)
{
    Header h = ReadHeader(name, data);
    if (h.type == kMovieType)
        throw FileError(name, "is a Tavrel movie, not a bitmap");
    if (h.os2)
        throw FileError(name,
                        "an OS/2 bitmap: the library takes Windows BMP headers only (compress converts it)");
    // Tested ahead of the general refusal below, so that a coded file is told what it is instead
    // of being called an unsupported compression.
    if (IMG_IsCoded(h.compression))
        throw FileError(name, "already compressed by Tavrel");
    if (h.compression == IMG_BI_RLE8 || h.compression == IMG_BI_RLE4)
        throw FileError(name, std::string("unsupported compression: ") + CompressionName(h.compression) +
                                  " (save the image uncompressed)");
    if (!IMG_IsCodable(h.compression))
        throw FileError(name, "unsupported compression: " + Num(h.compression));
    CheckGeometry(name, h);
    // For example, 5x2 pixels of 24 bits make two rows of 16 bytes; behind 54 bytes of headers
    // they need a bfSize of at least 86.
    if (h.offBits + h.rawSize() > h.fileSize)
        throw FileError(name, "truncated: the pixel rows need " + Num(h.offBits + h.rawSize()) +
                                  " bytes but bfSize is " + Num(h.fileSize));
    return h;
}

Header CheckForDecompression(const std::string& name, const Bytes& data)
{
    Header h = ReadHeader(name, data);
    if (h.type == kMovieType)
        throw FileError(name, "is a Tavrel movie; use extract-movie or extract-frame");
    if (h.os2)
        throw FileError(name, "an OS/2 bitmap, not a compressed one");
    if (!IMG_IsCoded(h.compression))
        throw FileError(name, "not compressed by Tavrel (biCompression " + Num(h.compression) + ")");
    CheckGeometry(name, h);
    // Coded rows are measured by biSizeImage, not by rawSize(). The cast matters: both operands
    // are 32-bit, and a sum that wrapped could look small enough to pass.
    if (h.offBits + static_cast<std::uint64_t>(h.sizeImage) > h.fileSize)
        throw FileError(name, "truncated: the coded rows need " +
                                  Num(h.offBits + static_cast<std::uint64_t>(h.sizeImage)) +
                                  " bytes but bfSize is " + Num(h.fileSize));
    return h;
}

AfterRows LookAfterRows(const Bytes& data, const Header& h)
{
    AfterRows after;
    // With bfSize 100, offset 54 and 32 bytes of rows this gives 14. Rows reaching past bfSize
    // would make the unsigned difference wrap to a huge count.
    after.bytes = h.fileSize - (h.offBits + h.rawSize()); // checked by CheckForCompression
    after.profile = IMG_ProfileBeyond(data.data(), h.fileSize, h.offBits);
    return after;
}

std::uint64_t BytesAfterEnd(const Bytes& data, const Header& h)
{
    return data.size() > h.fileSize ? data.size() - h.fileSize : 0;
}

std::uint64_t StripProfile(Bytes& data, Header& h)
{
    // Both values must be taken before h.fileSize changes. The new end is no larger than the old
    // bfSize, so it fits the 32-bit field, and the file's bytes and h are updated together to stay
    // in step. Bytes beyond the old bfSize go as well but are not in the returned count.
    const std::uint64_t end = h.offBits + h.rawSize();
    const std::uint64_t cut = h.fileSize - end;
    IMG_DropProfile(data.data());
    PutLe32(data.data() + IMG_OFS_SIZE, static_cast<std::uint32_t>(end));
    data.resize(static_cast<std::size_t>(end));
    h.fileSize = static_cast<std::uint32_t>(end);
    return cut;
}

std::uint32_t Movie::rawFrames() const
{
    std::uint32_t n = 0;
    for (const MovieFrame& f : frames)
        n += f.raw ? 1u : 0u;
    return n;
}

Movie CheckMovie(const std::string& name, const Bytes& data)
{
    Movie m;
    m.header = ReadHeader(name, data);
    const Header& h = m.header;
    if (h.type != kMovieType)
        throw FileError(name, "not a Tavrel movie (it is a bitmap)");
    if (!IMG_IsCoded(h.compression))
        throw FileError(name, "damaged movie: biCompression " + Num(h.compression) +
                                  " is not that of a coded movie");
    CheckGeometry(name, h);
    m.key = h.reserved;
    const std::uint64_t end = h.fileSize;
    if (std::uint64_t{h.offBits} + 4 > end)
        throw FileError(name, "truncated: the movie ends before its frame index");
    // Held in 64 bits so that the size of the index, computed from it below, cannot wrap for a
    // huge count.
    std::uint64_t count = Le32(data.data() + h.offBits);
    if (count == 0)
        throw FileError(name, "damaged movie: its frame index holds no frames");
    std::uint64_t dataStart =
        h.offBits + IMG_INDEX_COUNT_SIZE + IMG_INDEX_ENTRY_SIZE * count + kIndexReserved;
    // This bounds the count by the movie's length before the frame list is allocated, and it keeps
    // the reads of index entries in the loop inside the data.
    if (dataStart > end)
        throw FileError(name, "truncated: the frame index of " + Num(count) +
                                  " frames reaches past the end of the movie");
    if (h.offBits + h.rawSize() + 4 > 0xFFFFFFFFull)
        throw FileError(name, "damaged movie: frames too large");
    m.frames.resize(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        const unsigned char* e =
            data.data() + h.offBits + IMG_IndexEntryOffset(static_cast<std::uint32_t>(k));
        std::uint32_t sizeWord = Le32(e);
        MovieFrame& f = m.frames[k];
        // One word holds both facts: the flag marks a frame stored raw, and the remaining bits are
        // its length.
        f.raw = (sizeWord & kFrameRaw) != 0;
        f.length = sizeWord & ~kFrameRaw;
        f.offset = Le32(e + 4);
        // Offsets count from the start of the file, as dataStart does, so data may not begin
        // inside the headers or the index.
        if (f.offset < dataStart || std::uint64_t{f.offset} + f.length > end)
            throw FileError(name, "damaged movie: the data of frame " + Num(k) + " lie outside the movie");
        // Every coded row ends with a stop code: frames of no bytes could all
        // share one place, and each be decoded from it again.
        if (!f.raw && f.length == 0 && h.height > 0)
            throw FileError(name, "damaged movie: coded frame " + Num(k) +
                                      " holds no bytes, not even the end markers of its rows");
        // A raw frame holds its rows uncoded, so its length is fixed by the geometry; a coded
        // frame's length can be checked only against the movie's end.
        if (f.raw && f.length != h.rawSize())
            throw FileError(name, "damaged movie: raw frame " + Num(k) + " holds " + Num(f.length) +
                                      " bytes instead of " + Num(h.rawSize()));
    }
    // Frame data stand the last frame first, none reaching into the frame
    // stored after it, so that every byte belongs to one frame at most and
    // reading a movie costs no more than its length: an index whose entries
    // share data or stand out of order would have a reader decode the same
    // bytes again and again. (verify also refuses gaps between frames.)
    std::uint64_t at = dataStart;
    // The index runs from the first frame, so it is walked backwards to follow the storage order.
    // With data starting at 100 and frames 0, 1 and 2 of 10, 20 and 30 bytes, frame 2 may start at
    // 100, frame 1 at 130 and frame 0 at 150 at the earliest.
    for (std::size_t k = m.frames.size(); k-- > 0;) {
        if (m.frames[k].offset < at)
            throw FileError(name, "damaged movie: frame " + Num(k) + " starts at " + Num(m.frames[k].offset) +
                                      " instead of " + Num(at));
        at = std::uint64_t{m.frames[k].offset} + m.frames[k].length;
    }
    return m;
}

std::string KeyText(std::uint32_t key)
{
    // Exactly enough for the sign, six digits and the terminator. The mask below drops the top
    // byte, which could otherwise print as up to eight digits and be cut short.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(key & 0xFFFFFFu));
    return text;
}

} // namespace tavrel
