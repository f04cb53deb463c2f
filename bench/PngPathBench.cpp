// The tool's PNG -> compressed bitmap path beside libspng's own decode of
// the same file: decode (libspng), conversion to the 24-bit BMP the library
// codes, and the library's compression. The PNG is a photo-like 1920x1440
// RGB image tiled from samples/wizard_24.bmp, encoded once before timing;
// bytes per second count the 24-bit image (width x height x 3).
#include "BmpReader.h"
#include "Convert.h"
#include "ReadImage.h"
#include "Tavrel.h"

#include <benchmark/benchmark.h>
#include <spng.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using namespace tavrel::imageio;

constexpr std::uint32_t kWidth = 1920, kHeight = 1440;

// Needs kWidth x kHeight x 3 bytes of R, G, B without row padding, because SPNG_FMT_PNG takes the
// samples in the layout the header below declares. A failed encode or a missing buffer gives an
// empty result, which Png() passes on and both benchmarks test for.
Bytes EncodePng(const Bytes& rgb)
{
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    // Without this option the encoder has no output buffer of its own, and spng_get_png_buffer
    // below would have nothing to hand over.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = kWidth;
    ihdr.height = kHeight;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx.get(), &ihdr);
    // The finalize flag makes the encoder write the closing chunk as well, so the buffer holds a
    // complete PNG.
    if (spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return {};
    std::size_t length = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx.get(), &length, &error);
    if (png == nullptr)
        return {};
    Bytes out(static_cast<unsigned char*>(png), static_cast<unsigned char*>(png) + length);
    // The buffer now belongs to the caller and came from malloc, so it is copied first and then
    // released with free, not delete.
    std::free(png);
    return out;
}

// The PNG file image, made once; empty when the sample is missing.
const Bytes& Png()
{
    // Built on the first call. Both benchmarks call Png() before their timing loops, so neither
    // the tiling nor the encoding is timed.
    static const Bytes png = [] {
        std::ifstream in(std::string(TAVREL_SAMPLES_DIR) + "/wizard_24.bmp", std::ios::binary);
        const Bytes bmp((std::istreambuf_iterator<char>(in)), {});
        if (bmp.empty())
            return Bytes();
        const Image tile = ReadBmp(bmp.data(), bmp.size());
        Bytes rgb(std::size_t{kWidth} * kHeight * 3);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // The remainders repeat the tile in both directions and cut it off at the right
                // and last edges when the size is not a multiple.
                const Rgba c = tile.at(x % tile.width, y % tile.height);
                // Rows are packed, so pixel (1, 1) starts at (1920 + 1) x 3 = 5763.
                unsigned char* p = rgb.data() + (std::size_t{y} * kWidth + x) * 3;
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        return EncodePng(rgb);
    }();
    return png;
}

// 1920 x 1440 x 3 = 8,294,400 bytes. Both benchmarks use this figure, although libspng writes four
// bytes per pixel, so their rates compare directly.
constexpr std::int64_t kImageBytes = std::int64_t{kWidth} * kHeight * 3;

void PngDecodeLibspng(benchmark::State& st)
{
    const Bytes& png = Png();
    if (png.empty()) {
        st.SkipWithError("no PNG (samples/wizard_24.bmp missing?)");
        return;
    }
    // Allocated outside the loop, so the decode figure does not include it.
    Bytes rgba(std::size_t{kWidth} * kHeight * 4);
    for (auto _ : st) {
        // A context serves one image, so each iteration makes a new one and its setup counts as
        // decoding time.
        std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
        spng_set_png_buffer(ctx.get(), png.data(), png.size());
        int rc = spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * kImageBytes);
    st.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(PngDecodeLibspng)->Name("png/decode_libspng")->Unit(benchmark::kMillisecond);

void PngToCompressed(benchmark::State& st)
{
    const Bytes& png = Png();
    if (png.empty()) {
        st.SkipWithError("no PNG (samples/wizard_24.bmp missing?)");
        return;
    }
    CTavrelImp codec;
    // Once, untimed: the path must give back the image it was given.
    {
        Bytes bmp = ConvertImage(ReadImage(png.data(), png.size()), {});
        unsigned char *packed = nullptr, *back = nullptr;
        unsigned long packedLength = 0, backLength = 0;
        // The order matters: extraction runs only on a successful compression, and the length test
        // keeps std::equal from reading past the end of back.
        const bool ok = codec.X_IMG_CompressBmp(bmp.data(), &packed, &packedLength, 0) &&
                        codec.X_IMG_ExtractBmp(packed, &back, &backLength, 0) && backLength == bmp.size() &&
                        std::equal(bmp.begin(), bmp.end(), back);
        codec.X_IMG_xFreeMem(packed);
        codec.X_IMG_xFreeMem(back);
        if (!ok) {
            st.SkipWithError("the PNG path does not give the image back");
            return;
        }
        st.counters["compression_ratio"] =
            static_cast<double>(bmp.size()) / static_cast<double>(packedLength);
    }
    for (auto _ : st) {
        // The intermediate BMP is built anew and released in each iteration, so its allocation is
        // part of the measured path.
        Bytes bmp = ConvertImage(ReadImage(png.data(), png.size()), {});
        unsigned char* packed = nullptr;
        unsigned long length = 0;
        bool ok = codec.X_IMG_CompressBmp(bmp.data(), &packed, &length, 0);
        benchmark::DoNotOptimize(ok);
        codec.X_IMG_xFreeMem(packed);
    }
    st.SetBytesProcessed(st.iterations() * kImageBytes);
}
BENCHMARK(PngToCompressed)->Name("png/to_compressed")->Unit(benchmark::kMillisecond);

} // namespace
