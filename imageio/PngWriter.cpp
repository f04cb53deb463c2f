/*
 * Encodes a Picture as a PNG in memory with libspng. EncodePng sets the header, then either the
 * palette or the significant bits, encodes the pixels in one call and copies the finished buffer
 * into a vector. Each step passes through Check, which turns an error code into an exception, and
 * smart pointers release the context and the buffer.
 */
#include "PngWriter.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavrel {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

void Check(int error, const char* step)
{
    if (error != 0)
        throw std::runtime_error(std::string("PNG encoder: ") + step + ": " + spng_strerror(error));
}

} // namespace

std::vector<unsigned char> EncodePng(const Picture& picture)
{
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        throw std::bad_alloc();
    // Must come before encoding, as the result is fetched below with spng_get_png_buffer.
    Check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), "setup");

    spng_ihdr ihdr{};
    ihdr.width = picture.width;
    ihdr.height = picture.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = picture.indexed ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
    Check(spng_set_ihdr(ctx.get(), &ihdr), "header");

    if (picture.indexed) {
        spng_plte plte{};
        // Three bytes make an entry, so 768 bytes give 256, which is also all that plte.entries
        // has room for.
        plte.n_entries = static_cast<std::uint32_t>(picture.palette.size() / 3);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i].red = picture.palette[3 * i];
            plte.entries[i].green = picture.palette[3 * i + 1];
            plte.entries[i].blue = picture.palette[3 * i + 2];
        }
        Check(spng_set_plte(ctx.get(), &plte), "palette");
    } else if (picture.significantBits[0] != 8 || picture.significantBits[1] != 8 ||
               picture.significantBits[2] != 8) {
        spng_sbit sbit{};
        sbit.red_bits = static_cast<std::uint8_t>(picture.significantBits[0]);
        sbit.green_bits = static_cast<std::uint8_t>(picture.significantBits[1]);
        sbit.blue_bits = static_cast<std::uint8_t>(picture.significantBits[2]);
        Check(spng_set_sbit(ctx.get(), &sbit), "significant bits");
    }

    // SPNG_FMT_PNG means the pixels already have the layout the header declares, so their size
    // must match width, height and bytes a pixel. Finalizing writes the closing chunk.
    Check(spng_encode_image(ctx.get(), picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE),
          "pixels");
    size_t length = 0;
    int error = 0;
    // The caller owns the buffer libspng hands over and must release it with free, even if the
    // copy below throws.
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &length, &error),
                                                    &std::free);
    Check(error, "output");
    const unsigned char* bytes = static_cast<const unsigned char*>(png.get());
    return std::vector<unsigned char>(bytes, bytes + length);
}

} // namespace tavrel
