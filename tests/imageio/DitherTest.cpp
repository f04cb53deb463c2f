// What the default dithering touches, pattern dithering to a palette, movie
// frames that keep what did not change, and grey images to 8 bits.
#include "Dither.h"
#include "BmpReader.h"
#include "Convert.h"
#include "Quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace tavrel::imageio::test {
namespace {

using PixelFunction = std::function<Rgba(std::uint32_t x, std::uint32_t y)>;

Image Paint(std::uint32_t w, std::uint32_t h, const PixelFunction& colour)
{
    Image img = MakeImage(w, h, PixelForm::Rgba);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba c = colour(x, y);
            unsigned char* p = img.pixels.data() + (std::size_t{y} * w + x) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    return img;
}

std::uint8_t U8(long v)
{
    return static_cast<std::uint8_t>(std::clamp<long>(v, 0, 255));
}

Rgba Grey(long v)
{
    return {U8(v), U8(v), U8(v), 255};
}

// Reproducible noise, -range .. range.
int Noise(std::uint32_t x, std::uint32_t y, int range)
{
    std::uint32_t h = x * 73856093u ^ y * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h % (2 * range + 1)) - range;
}

Image Read(const Bytes& bmp)
{
    return ReadBmp(bmp.data(), bmp.size());
}

std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Mean squared error after a 5x5 box blur of both: what the eye sees of
// dithering from a distance.
double BlurredError(const Image& a, const Image& b)
{
    double sum = 0;
    std::uint64_t n = 0;
    for (std::uint32_t y = 2; y + 2 < a.height; ++y)
        for (std::uint32_t x = 2; x + 2 < a.width; ++x) {
            double d[3] = {0, 0, 0};
            for (std::uint32_t v = y - 2; v <= y + 2; ++v)
                for (std::uint32_t u = x - 2; u <= x + 2; ++u) {
                    const Rgba p = a.at(u, v), q = b.at(u, v);
                    d[0] += p.r - q.r;
                    d[1] += p.g - q.g;
                    d[2] += p.b - q.b;
                }
            for (double e : d)
                sum += (e / 25) * (e / 25);
            n += 3;
        }
    return sum / double(n);
}

// ---- where auto dithers ------------------------------------------------------

struct MapCase {
    const char* name;
    PixelFunction colour;
    bool dithered;
};

// For 5-6-5 fields (which hold 240 and most other levels inexactly) in one
// block of 16 x 16 pixels.
TEST(DitherMap, GradientsAndTextureYesFlatColourAndEdgesNo)
{
    const Masks rgb565{0xF800, 0x07E0, 0x001F, 0};
    const MapCase cases[] = {
        {"flat", [](auto, auto) { return Grey(240); }, false},
        {"slow gradient", [](auto x, auto) { return Grey(100 + x / 4); }, true},
        {"gradient over rows",
         [](auto, auto y) {
             return Rgba{U8(30 + y / 3), 80, 200, 255};
         },
         true},
        {"steep gradient (a level a pixel)", [](auto x, auto) { return Grey(x * 16); }, false},
        {"hard edge", [](auto x, auto) { return Grey(x < 7 ? 20 : 240); }, false},
        {"faint edge of 15 levels", [](auto x, auto) { return Grey(x < 7 ? 240 : 255); }, false},
        // No two neighbours alike: no runs that dithering could cost.
        {"checkerboard", [](auto x, auto y) { return Grey((x + y) % 2 ? 20 : 230); }, true},
        {"photo-like noise", [](auto x, auto y) { return Grey(128 + Noise(x, y, 20)); }, true},
        // 0, 8, 16, 24 are 5-bit levels: a gradient the fields hold exactly.
        {"gradient of exact levels",
         [](auto x, auto) {
             return Rgba{U8(x / 4 * 8), 0, 0, 255};
         },
         false},
    };
    for (const MapCase& c : cases) {
        const Image img = Paint(16, 16, c.colour);
        const DitherMap map(img, SmallStepForFields(rgb565), &rgb565);
        EXPECT_EQ(map.at(5, 5), c.dithered) << c.name;
        EXPECT_EQ(map.any(), c.dithered) << c.name;
    }
}

// Blocks are judged one by one: a gradient beside flat colour is dithered,
// the flat colour is not.
TEST(DitherMap, JudgesEachBlock)
{
    const Image img = Paint(48, 16, [](auto x, auto) { return x < 32 ? Grey(200) : Grey(60 + x); });
    const Masks rgb565{0xF800, 0x07E0, 0x001F, 0};
    const DitherMap map(img, SmallStepForFields(rgb565), &rgb565);
    EXPECT_FALSE(map.at(0, 0));
    EXPECT_FALSE(map.at(31, 15));
    EXPECT_TRUE(map.at(32, 0));
    EXPECT_TRUE(map.at(47, 15));
    EXPECT_NEAR(map.share(), 1.0 / 3, 1e-9);
}

// ---- auto as the default -------------------------------------------------------

// Flat art keeps its runs: a flat colour 5-6-5 cannot hold, with an edge,
// comes out as undithered; a gradient comes out as diffused.
TEST(AutoDither, FlatArtAsNoneGradientsAsDiffusion)
{
    auto convert = [](const Image& img, Dither d, ConvertReport* report = nullptr) {
        ConvertOptions o;
        o.depth = 16;
        o.dither = d;
        return ConvertImage(Image(img), o, report);
    };
    const Image art = Paint(40, 24, [](auto x, auto y) {
        return x > 10 && x < 30 && y > 5 ? Rgba{100, 150, 37, 255} : Grey(240);
    });
    ConvertReport report;
    EXPECT_EQ(convert(art, Dither::Auto, &report), convert(art, Dither::None));
    EXPECT_EQ(report.describe(), "16-bit RGB565, undithered (auto: no gradients)");

    const Image ramp = Paint(64, 32, [](auto x, auto y) {
        return Rgba{U8(40 + x / 3), U8(90 + y / 2), 150, 255};
    });
    EXPECT_EQ(convert(ramp, Dither::Auto, &report), convert(ramp, Dither::Diffusion));
    EXPECT_EQ(report.describe(), "16-bit RGB565, diffusion dither on 100% (auto)");
    EXPECT_LT(BlurredError(Read(convert(ramp, Dither::Auto)), ramp),
              BlurredError(Read(convert(ramp, Dither::None)), ramp) / 2);
}

TEST(AutoDither, IsTheDefault)
{
    EXPECT_EQ(ConvertOptions{}.dither, Dither::Auto);
    EXPECT_EQ(DitherFromName("auto"), Dither::Auto);
}

// ---- pattern dithering to a palette ------------------------------------------------

// A colour the palette holds stays flat; one between two entries is a mix
// of the entries nearest, in the proportion that gives its mean.
TEST(PatternDither, FlatWhereThePaletteHoldsTheColourAndTheMeanElsewhere)
{
    const std::vector<Rgba> palette = {Grey(0), Grey(96), Grey(128), Grey(255), {200, 30, 30, 255}};
    PaletteDitherer ditherer(16, palette, Dither::Ordered);
    const unsigned char held[3] = {200, 30, 30};
    std::vector<unsigned char> row(16 * 3), out(16);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x)
            std::copy(held, held + 3, row.begin() + 3 * x);
        ditherer.row(row.data(), y, out.data());
        for (unsigned char index : out)
            ASSERT_EQ(index, 4u) << "row " << y;
    }
    double sum = 0;
    std::set<unsigned> used;
    std::fill(row.begin(), row.end(), 104); // a quarter of the way from 96 to 128
    for (std::uint32_t y = 0; y < 8; ++y) {
        ditherer.row(row.data(), y, out.data());
        for (std::uint32_t x = 0; x < 8; ++x) {
            used.insert(out[x]);
            sum += palette[out[x]].r;
        }
    }
    EXPECT_EQ(used, (std::set<unsigned>{1, 2})); // never the far entries
    EXPECT_NEAR(sum / 64, 104, 2);
}

// Quantised with ordered dithering, a smooth image keeps its tones better
// than undithered once blurred, and flat areas stay flat.
TEST(PatternDither, BetterThanNoneOnceBlurredAndFlatAreasStayFlat)
{
    if (!QuantiserAvailable())
        GTEST_SKIP() << "no quantiser in this build";
    const Image img = Paint(64, 64, [](auto x, auto y) {
        return y < 16 ? Rgba{30, 60, 200, 255} : Rgba{U8(x * 4), U8(y * 3), U8(128 + Noise(x, y, 6)), 255};
    });
    auto convert = [&](Dither d) {
        ConvertOptions o;
        o.depth = 8;
        o.colours = 16;
        o.dither = d;
        return Read(ConvertImage(Image(img), o));
    };
    const Image ordered = convert(Dither::Ordered), none = convert(Dither::None);
    EXPECT_LT(BlurredError(ordered, img), BlurredError(none, img));
    std::set<std::uint32_t> flat;
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const Rgba c = ordered.at(x, y);
            flat.insert((std::uint32_t{c.r} << 16) | (c.g << 8) | c.b);
        }
    EXPECT_EQ(flat.size(), 1u);
}

// ---- movies ------------------------------------------------------------------------

// A smooth picture with a small square that moves: only the pixels whose
// source changed may change, at every depth that dithers and every mode.
Image MovieFrame(std::uint32_t k)
{
    return Paint(48, 32, [k](auto x, auto y) {
        if (x >= 4 + 6 * k && x < 10 + 6 * k && y >= 10 && y < 16)
            return Rgba{255, 255, 255, 255};
        return Rgba{U8(20 + x * 4 + Noise(x, y, 3)), U8(60 + y * 5), U8(200 - x - y), 255};
    });
}

std::uint64_t Changed(const Image& a, const Image& b)
{
    std::uint64_t n = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x)
            n += a.at(x, y) == b.at(x, y) ? 0 : 1;
    return n;
}

TEST(MovieFrames, UnchangedSourcePixelsStayUnchanged)
{
    struct Case {
        unsigned depth;
        Dither dither;
    };
    const Case cases[] = {{16, Dither::Auto}, {16, Dither::Diffusion}, {16, Dither::Ordered},
                          {8, Dither::Auto},  {8, Dither::Diffusion},  {8, Dither::Ordered}};
    for (const Case& c : cases) {
        if (c.depth == 8 && !QuantiserAvailable())
            continue;
        const std::string what = std::to_string(c.depth) + "-bit " + DitherName(c.dither);
        std::vector<Image> sources, frames;
        for (std::uint32_t k = 0; k < 5; ++k) {
            sources.push_back(MovieFrame(k));
            frames.push_back(MovieFrame(k));
        }
        ConvertOptions o;
        o.depth = c.depth;
        o.dither = c.dither;
        o.movie = true;
        const std::vector<Bytes> out = ConvertFrames(frames, o);
        for (std::size_t k = 1; k < out.size(); ++k) {
            const Image before = Read(out[k - 1]), now = Read(out[k]);
            for (std::uint32_t y = 0; y < now.height; ++y)
                for (std::uint32_t x = 0; x < now.width; ++x)
                    if (sources[k].at(x, y) == sources[k - 1].at(x, y)) {
                        ASSERT_EQ(now.at(x, y), before.at(x, y))
                            << what << ", frame " << k << " at " << x << "," << y;
                    }
            EXPECT_LE(Changed(before, now), Changed(sources[k - 1], sources[k])) << what;
        }
        if (c.depth == 8) {
            EXPECT_LE(Le32(out[0], 46), 255u) << what << ": index 255 is left for the key";
        }
    }
}

// The frames of a movie streamed one at a time (16 bits) keep what did not
// change the same way.
TEST(MovieFrames, StreamedFramesKeepUnchangedPixels)
{
    ConvertOptions o;
    o.depth = 16;
    o.movie = true;
    FrameConverter converter(o);
    for (std::uint32_t k = 0; k < 3; ++k)
        converter.study(MovieFrame(k));
    converter.plan();
    std::vector<Image> out;
    for (std::uint32_t k = 0; k < 3; ++k)
        out.push_back(Read(converter.convert(MovieFrame(k))));
    for (std::uint32_t k = 1; k < 3; ++k)
        EXPECT_LE(Changed(out[k - 1], out[k]), Changed(MovieFrame(k - 1), MovieFrame(k)));
}

// ---- grey ------------------------------------------------------------------------

// A grey image becomes 8-bit with the greys it uses, darkest first, losing
// nothing, one image or frames alike; one colour pixel keeps it 24-bit.
TEST(GreyImages, BecomeEightBitWithAGreyPalette)
{
    const Image grey = Paint(20, 10, [](auto x, auto y) { return Grey(250 - 12 * ((x + y) % 7)); });
    ConvertReport report;
    const Bytes bmp = ConvertImage(Image(grey), {}, &report);
    EXPECT_EQ(report.describe(), "8-bit grey, 7 levels");
    EXPECT_EQ(Le32(bmp, 46), 7u);
    const Image back = Read(bmp);
    for (std::size_t i = 0; i < back.palette.size(); ++i)
        EXPECT_EQ(back.palette[i], Grey(178 + 12 * long(i)));
    EXPECT_EQ(Changed(back, grey), 0u);

    Image coloured = grey;
    coloured.pixels[4 * 13] = 1;
    EXPECT_EQ(Read(ConvertImage(std::move(coloured), {})).sourceBits, 24u);

    FrameConverter streamed({});
    streamed.study(Image(grey));
    streamed.plan();
    EXPECT_EQ(streamed.convert(Image(grey)), bmp);
}

} // namespace
} // namespace tavrel::imageio::test
