// Conversion to 8 bits beside the PNG path: a photo-like 1920x1080 PNG of
// some 200,000 colours (smooth waves of colour with a little grain, made
// here and encoded once before timing) decoded, quantised to 256 colours,
// mapped undithered and with diffusion, and compressed; and the quantiser's
// two steps on their own (the histogram and palette; the mapping). Each
// entry's `psnr` counter is the 8-bit result against the source, in dB.
#include "BmpReader.h"
#include "Convert.h"
#include "Palette.h"
#include "PngWriter.h"
#include "ReadImage.h"
#include "Tavrel.h"
#include "VarianceCut.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <exception>

namespace {

using namespace tavrel::imageio;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr std::int64_t kImageBytes = std::int64_t{kWidth} * kHeight * 3;

// Waves of colour across the frame with a little grain, as a photo has.
Bytes PhotoRgb()
{
    Bytes rgb(std::size_t{kWidth} * kHeight * 3);
    std::uint32_t grain = 12345;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const double u = x / 300.0, v = y / 200.0;
            const double wave[3] = {std::sin(u) + std::cos(v * 1.3),
                                    std::sin(u * 0.7 + v) + std::cos(u * 1.9),
                                    std::cos(u * 0.4 - v * 0.8) + std::sin(v * 2.1 + 1)};
            unsigned char* p = rgb.data() + (std::size_t{y} * kWidth + x) * 3;
            for (int c = 0; c < 3; ++c) {
                grain = grain * 1664525u + 1013904223u;
                const double noise = static_cast<double>(grain >> 29) - 3.5;
                p[c] = static_cast<unsigned char>(std::clamp(127.5 + wave[c] * 60 + noise, 0.0, 255.0));
            }
        }
    return rgb;
}

// The picture as a PNG file, as the tool's own writer makes it.
Bytes EncodeRgbPng(const Bytes& rgb)
{
    tavrel::Picture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.pixels = rgb;
    try {
        return tavrel::EncodePng(picture);
    } catch (const std::exception&) {
        return {};
    }
}

const Bytes& Rgb()
{
    static const Bytes rgb = PhotoRgb();
    return rgb;
}

const Bytes& Png()
{
    static const Bytes png = EncodeRgbPng(Rgb());
    return png;
}

double Psnr(const Bytes& bmp)
{
    const Image back = ReadBmp(bmp.data(), bmp.size());
    const Bytes& rgb = Rgb();
    double squares = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const Rgba c = back.at(x, y);
            const unsigned char* p = rgb.data() + (std::size_t{y} * kWidth + x) * 3;
            squares +=
                (c.r - p[0]) * (c.r - p[0]) + (c.g - p[1]) * (c.g - p[1]) + (c.b - p[2]) * (c.b - p[2]);
        }
    return 10 * std::log10(255.0 * 255.0 * 3.0 * kWidth * kHeight / squares);
}

void PngTo8Bit(benchmark::State& st, Dither dither)
{
    const Bytes& png = Png();
    if (png.empty()) {
        st.SkipWithError("could not encode the PNG");
        return;
    }
    ConvertOptions o;
    o.depth = 8;
    o.dither = dither;
    CTavrelImp codec;
    st.counters["psnr"] = Psnr(ConvertImage(ReadImage(png.data(), png.size()), o));
    for (auto _ : st) {
        Bytes bmp = ConvertImage(ReadImage(png.data(), png.size()), o);
        unsigned char* packed = nullptr;
        unsigned long length = 0;
        bool ok = codec.X_IMG_CompressBmp(bmp.data(), &packed, &length, 0);
        benchmark::DoNotOptimize(ok);
        codec.X_IMG_xFreeMem(packed);
    }
    st.SetBytesProcessed(st.iterations() * kImageBytes);
}
BENCHMARK_CAPTURE(PngTo8Bit, none, Dither::None)->Name("png/to_8bit_none")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PngTo8Bit, diffusion, Dither::Diffusion)
    ->Name("png/to_8bit_diffusion")
    ->Unit(benchmark::kMillisecond);

Image PhotoImage()
{
    const Bytes& png = Png();
    return ReadImage(png.data(), png.size());
}

void QuantisePalette(benchmark::State& st)
{
    const Image img = PhotoImage();
    for (auto _ : st) {
        ColourHistogram histogram;
        histogram.add(img);
        std::vector<Rgba> palette = histogram.palette(256);
        benchmark::DoNotOptimize(palette.data());
    }
    st.SetBytesProcessed(st.iterations() * kImageBytes);
}
BENCHMARK(QuantisePalette)->Name("quantise/palette")->Unit(benchmark::kMillisecond);

void QuantiseMapping(benchmark::State& st)
{
    const Image img = PhotoImage();
    ColourHistogram histogram;
    histogram.add(img);
    const std::vector<Rgba> palette = histogram.palette(256);
    for (auto _ : st) {
        NearestColour nearest(palette);
        unsigned sum = 0;
        for (std::size_t i = 0; i < img.pixels.size(); i += 4)
            sum += nearest.find(img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]);
        benchmark::DoNotOptimize(sum);
    }
    st.SetBytesProcessed(st.iterations() * kImageBytes);
}
BENCHMARK(QuantiseMapping)->Name("quantise/mapping")->Unit(benchmark::kMillisecond);

} // namespace
