#include "PngReader.h"

#include "BmpWriter.h"
#include "ReadAsBmp.h"

#include <spng.h>

#include <algorithm>
#include <memory>

namespace tavrel::imageio {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// Caps on chunk sizes (text, ICC profiles, ...) so that a small file cannot
// make the reader hold much more than the image.
constexpr std::size_t kChunkLimit = 64u << 20;
constexpr std::size_t kChunkCache = 128u << 20;

// Relies on libspng returning zero for success. It throws from the middle of ReadPng, so whatever
// is held there must have an owner that cleans up.
void Check(int rc, const char* what)
{
    if (rc != 0)
        throw ImageError(std::string("damaged PNG: ") + what + ": " + spng_strerror(rc));
}

// PNG puts the leftmost pixel in the highest bits and starts each row on a new byte. At 2 bits,
// pixel 5 lies in byte 5 / 4 = 1 and is shifted down by 8 - 2 * (1 + 1) = 4. At 8 bits the shift
// is 0 and the mask 255, so the loop copies. The depth must divide 8, and packed must hold height
// rows of rowBytes.
void UnpackIndexes(const Bytes& packed, unsigned bits, Image& img)
{
    // Rounds up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2 bytes.
    const std::size_t rowBytes = (std::size_t{img.width} * bits + 7) / 8;
    const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const unsigned char* src = packed.data() + y * rowBytes;
        unsigned char* dst = img.pixels.data() + std::size_t{y} * img.width;
        for (std::uint32_t x = 0; x < img.width; ++x)
            dst[x] = static_cast<unsigned char>((src[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask);
    }
}

// The bytes of every IDAT chunk, walked over the chunk headers alone (the
// walk stops at a chunk that does not fit; libspng reports that one).
std::uint64_t PixelDataBytes(const unsigned char* data, std::size_t size)
{
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
               (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    };
    std::uint64_t total = 0;
    // Chunks begin after the 8-byte signature, and each has 12 bytes around its data: length, type
    // and CRC. The loop condition also keeps the subtraction below from wrapping.
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint64_t length = be32(at);
        if (length > size - at - 12)
            break;
        if (std::equal(data + at + 4, data + at + 8, "IDAT"))
            total += length;
        at += static_cast<std::size_t>(length) + 12;
    }
    return total;
}

// Deflate codes at most 258 bytes in two bits, so data shorter than the
// rows need over that ratio cannot hold the image: such a file is refused
// before the image is reserved.
constexpr std::uint64_t kMostDeflateRatio = 1032;

// A 1000x1000 image of 8-bit RGBA needs 4,000,000 bytes of rows, so 3875 bytes of IDAT data are
// refused and 3876 pass. The filter byte of each row is left out, which only makes the test more
// lenient.
void CheckPixelDataLength(const unsigned char* data, std::size_t size, const spng_ihdr& ihdr)
{
    // Samples a pixel, indexed by PNG colour type; types 1 and 5 do not exist and count as zero.
    static constexpr unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const std::uint64_t bits = std::uint64_t{ihdr.bit_depth} * kChannels[ihdr.color_type % 7];
    const std::uint64_t rows = (std::uint64_t{ihdr.width} * bits + 7) / 8 * ihdr.height;
    const std::uint64_t have = PixelDataBytes(data, size);
    if (have * kMostDeflateRatio < rows)
        throw ImageError("truncated PNG: " + std::to_string(have) + " bytes of pixel data cannot hold a " +
                         std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) + " image");
}

} // namespace

Image ReadPng(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx)
        throw ImageError("out of memory");
    spng_ctx* c = ctx.get();
    // The limits have to be in place before the first call that reads chunks.
    spng_set_chunk_limits(c, kChunkLimit, kChunkCache);
    Check(spng_set_png_buffer(c, data, size), "header");
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(c, &ihdr), "header");
    CheckImageSize(ihdr.width, ihdr.height, limits);
    CheckPixelDataLength(data, size, ihdr);

    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        Check(spng_get_plte(c, &plte), "palette");
        spng_trns trns{};
        // The tRNS chunk is optional, so a failure here is not an error: the palette is then
        // opaque.
        const bool hasTrns = spng_get_trns(c, &trns) == 0;
        std::size_t length = 0;
        Check(spng_decoded_image_size(c, SPNG_FMT_PNG, &length), "size");
        // SPNG_FMT_PNG keeps the file's own bit depth, so below 8 bits several indexes still share
        // a byte.
        Bytes packed(length);
        Check(spng_decode_image(c, packed.data(), packed.size(), SPNG_FMT_PNG, 0), "pixels");
        Image img = MakeImage(ihdr.width, ihdr.height, PixelForm::Indexed);
        UnpackIndexes(packed, ihdr.bit_depth, img);
        img.palette.resize(plte.n_entries);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const spng_plte_entry& e = plte.entries[i];
            // tRNS may be shorter than the palette; the entries it does not reach are opaque.
            std::uint8_t a = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
            img.palette[i] = {e.red, e.green, e.blue, a};
        }
        // Indexes past the palette read as opaque black.
        unsigned top = 0;
        for (unsigned char v : img.pixels)
            top = std::max<unsigned>(top, v);
        // With 4 palette entries and a highest index of 9, the palette grows to 10 and entries 4
        // to 9 are black.
        if (top >= img.palette.size())
            img.palette.resize(top + 1, Rgba{0, 0, 0, 255});
        img.paletteSource = true;
        img.sourceBits = ihdr.bit_depth;
        return img;
    }

    Image img = MakeImage(ihdr.width, ihdr.height, PixelForm::Rgba);
    std::size_t length = 0;
    Check(spng_decoded_image_size(c, SPNG_FMT_RGBA8, &length), "size");
    // The decoder writes directly into img.pixels, so both sizes must agree first.
    if (length != img.pixels.size())
        throw ImageError("damaged PNG: unexpected decoded size");
    Check(spng_decode_image(c, img.pixels.data(), img.pixels.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS),
          "pixels");
    static constexpr unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    // Counts the bits of a whole pixel in the file: 16-bit RGBA gives 64, 4-bit grey gives 4.
    img.sourceBits = static_cast<std::uint16_t>(ihdr.bit_depth * kChannels[ihdr.color_type % 7]);
    img.channelBits = static_cast<std::uint8_t>(std::max<unsigned>(ihdr.bit_depth, 8));
    return img;
}

// An opaque, non-interlaced RGB PNG of 8-bit samples: each row decoded
// into its place in the 24-bit BMP and turned to B, G, R there, while it is
// in the cache. ReadPng and ConvertImage would decode into RGBA, scan the
// alpha and the greys of the whole image, then copy every pixel again.
std::optional<DirectBmp> PngAsBmp(const unsigned char* data, std::size_t size, const ConvertOptions& options,
                                  const ReadLimits& limits)
{
    try {
        CheckOptions(options);
        if (options.rgb555 || (options.depth != 0 && options.depth != 24))
            return std::nullopt;
        std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
        if (!ctx)
            return std::nullopt;
        spng_ctx* c = ctx.get();
        spng_set_chunk_limits(c, kChunkLimit, kChunkCache);
        spng_ihdr ihdr{};
        spng_trns trns{};
        if (spng_set_png_buffer(c, data, size) != 0 || spng_get_ihdr(c, &ihdr) != 0 ||
            ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR || ihdr.bit_depth != 8 ||
            ihdr.interlace_method != 0 || spng_get_trns(c, &trns) == 0)
            return std::nullopt;
        CheckImageSize(ihdr.width, ihdr.height, limits);
        CheckPixelDataLength(data, size, ihdr);

        BmpLayout layout;
        layout.width = ihdr.width;
        layout.height = ihdr.height;
        layout.bits = 24;
        BmpImage bmp(layout);
        const std::size_t rowBytes = std::size_t{ihdr.width} * 3;
        if (spng_decode_image(c, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE) != 0)
            return std::nullopt;
        // With no depth asked, an image of greys alone becomes 8-bit: that
        // one is left to the general path.
        bool grey = options.depth == 0;
        for (std::uint32_t y = 0; y < ihdr.height; ++y) {
            unsigned char* row = bmp.row(y);
            const int rc = spng_decode_row(c, row, rowBytes);
            if (rc != 0 && !(rc == SPNG_EOI && y + 1 == ihdr.height))
                return std::nullopt;
            grey = grey && GreyRow24(row, ihdr.width);
            SwapRedBlue(row, ihdr.width);
        }
        if (grey)
            return std::nullopt;
        return DirectBmp{bmp.take(), TwentyFourBitReport(options), 24};
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

// The version built against, as giflib's: --version opens no library (the
// tool opens libspng when it first reads a PNG).
std::string PngReaderVersion()
{
    return "libspng " + std::to_string(SPNG_VERSION_MAJOR) + "." + std::to_string(SPNG_VERSION_MINOR) + "." +
           std::to_string(SPNG_VERSION_PATCH);
}

} // namespace tavrel::imageio
