// Depth conversion: the lossless defaults over every fixture, each depth and
// option, shared palettes of frames, and the refusals.
#include "Convert.h"
#include "BmpReader.h"
#include "Fixtures.h"
#include "Flatten.h"
#include "Quantise.h"
#include "ReadImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace tavrel::imageio::test {
namespace {

// The top byte is widened before its shift: as a promoted int, a byte of 0x80 or more shifted by
// 24 would not fit.
std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

unsigned Depth(const Bytes& bmp)
{
    return bmp[28] | (bmp[29] << 8);
}

// Reads converted output back through the project's BMP reader, so the pixel checks below cover
// the whole round trip.
Image Read(const Bytes& bmp)
{
    return ReadBmp(bmp.data(), bmp.size());
}

// A smooth image of many colours.
Image Gradient(std::uint32_t w, std::uint32_t h, int phase = 0)
{
    // Width and height must be at least 2, because the ramps divide by w - 1 and h - 1. Blue wraps
    // modulo 256, and phase shifts only blue, which gives frames that differ but resemble each
    // other.
    Image img = MakeImage(w, h, PixelForm::Rgba);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            unsigned char* p = img.pixels.data() + (std::size_t{y} * w + x) * 4;
            p[0] = static_cast<unsigned char>(x * 255 / (w - 1));
            p[1] = static_cast<unsigned char>(y * 255 / (h - 1));
            p[2] = static_cast<unsigned char>((x + y + phase) * 2);
            p[3] = 255;
        }
    return img;
}

Image Solid(std::uint32_t w, std::uint32_t h, Rgba c)
{
    Image img = MakeImage(w, h, PixelForm::Rgba);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = c.r;
        img.pixels[i + 1] = c.g;
        img.pixels[i + 2] = c.b;
        img.pixels[i + 3] = c.a;
    }
    return img;
}

// Compares colours through at(), so an indexed image can be held against an RGBA one. The ASSERTs
// leave only this function; the calling test goes on.
void ExpectSamePixels(const Image& have, const Image& want, const std::string& what)
{
    ASSERT_EQ(have.width, want.width) << what;
    ASSERT_EQ(have.height, want.height) << what;
    for (std::uint32_t y = 0; y < want.height; ++y)
        for (std::uint32_t x = 0; x < want.width; ++x)
            ASSERT_EQ(have.at(x, y), want.at(x, y)) << what << " at (" << x << "," << y << ")";
}

// Without a depth, every lossless fixture converts without losing a pixel:
// palette sources to 8 bits, 16-bit BMPs to 16 bits with their masks, grey
// images to 8 bits, the rest to 24 bits; transparent pixels over white.
class LosslessDefault : public ::testing::TestWithParam<Entry> {};

TEST_P(LosslessDefault, KeepsEveryPixel)
{
    const Entry& e = GetParam();
    if (!Readable(e.name))
        GTEST_SKIP() << "no reader for " << e.name << " in this build";
    Bytes data = Load(e.name);
    Image source = ReadImage(data.data(), data.size());
    Image want = source;
    Flatten(want, Rgba{255, 255, 255, 255});
    // A 16-bit source with alpha holds colours over white that its own
    // fields may not: those become 24-bit.
    const bool alpha16 = source.sixteenBitSource && source.sourceMasks.alpha != 0;
    // Greyness is judged on the flattened pixels, since those are what gets converted.
    bool grey = true;
    for (std::uint32_t y = 0; y < want.height; ++y)
        for (std::uint32_t x = 0; x < want.width; ++x) {
            const Rgba c = want.at(x, y);
            grey = grey && c.r == c.g && c.g == c.b;
        }
    // The order matters: a palette source expects 8 bits whatever its colours, and a grey 16-bit
    // source still expects 16, not 8.
    const unsigned natural = source.paletteSource                  ? 8
                             : source.sixteenBitSource && !alpha16 ? 16
                             : grey                                ? 8
                                                                   : 24;
    // Copied now because source is moved into ConvertImage below.
    const Masks masks = source.sourceMasks;
    ConvertReport report;
    Bytes bmp = ConvertImage(std::move(source), {}, &report);
    if (alpha16)
        EXPECT_TRUE(Depth(bmp) == 16 || Depth(bmp) == 24) << report.describe();
    else
        EXPECT_EQ(Depth(bmp), natural) << report.describe();
    EXPECT_EQ(report.depth, Depth(bmp));
    EXPECT_FALSE(report.reduced);
    if (Depth(bmp) == 16) {
        // The pixels have been flattened, so the output is expected to carry the source's colour
        // masks without an alpha mask.
        Masks rgb = masks;
        rgb.alpha = 0;
        EXPECT_EQ(Read(bmp).sourceMasks, rgb);
    }
    ExpectSamePixels(Read(bmp), want, e.name);
}

std::vector<Entry> LosslessFixtures()
{
    // Only entries with zero tolerance qualify, because the test compares pixels exactly.
    std::vector<Entry> out;
    for (const Entry& e : ManifestOf("read"))
        if (e.tolerance == 0)
            out.push_back(e);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LosslessDefault, ::testing::ValuesIn(LosslessFixtures()),
                         [](const auto& info) { return TestName(info.param.name); });

TEST(Convert, HeadersOfEachDepth)
{
    struct Case {
        ConvertOptions options;
        unsigned depth;
        std::uint32_t compression;
        std::uint32_t offBits;
    };
    ConvertOptions d16, d555, d24, d8;
    d16.depth = 16;
    d555.rgb555 = true;
    d24.depth = 24;
    d8.depth = 8;
    // The file and info headers take 14 + 40 = 54 bytes. Bit-field compression (3) adds three
    // 4-byte masks, giving 66; the 8-bit case adds a 4-byte palette entry for each of its three
    // colours, also 66. Setting rgb555 alone implies depth 16, without masks.
    const Case cases[] = {{d16, 16, 3, 66}, {d555, 16, 0, 54}, {d24, 24, 0, 54}, {d8, 8, 0, 54 + 4 * 3}};
    for (const Case& c : cases) {
        Image img = Solid(5, 3, {10, 200, 30, 255});
        // Byte 0 is the red of the first pixel and byte 4 the red of the second, so the image
        // holds reds 250, 0 and 10 with the same green and blue.
        img.pixels[0] = 250; // a second colour
        img.pixels[4] = 0;   // and a third
        Bytes bmp = ConvertImage(std::move(img), c.options);
        EXPECT_EQ(Depth(bmp), c.depth);
        EXPECT_EQ(Le32(bmp, 30), c.compression) << c.depth;
        EXPECT_EQ(Le32(bmp, 10), c.offBits) << c.depth;
        EXPECT_EQ(Le32(bmp, 2), bmp.size());
        if (c.depth == 16 && c.compression == 3) {
            EXPECT_EQ(Le32(bmp, 54), 0xF800u);
            EXPECT_EQ(Le32(bmp, 58), 0x07E0u);
            EXPECT_EQ(Le32(bmp, 62), 0x001Fu);
        }
    }
}

// A flat colour that 5-6-5 cannot hold: without dithering every pixel is
// the nearest level; ordered and diffusion dithering mix two levels so that
// the area's mean stays at the colour.
TEST(Convert, DitheringKeepsTheMeanOfAnArea)
{
    // Red 100 lies between 5-bit levels 12 (about 99) and 13 (about 107), so a mean of 100 needs
    // roughly one pixel in eight at the higher level. Blue 37 falls between levels 4 and 5 in the
    // same way.
    const Rgba colour{100, 150, 37, 255};
    for (Dither dither : {Dither::None, Dither::Ordered, Dither::Diffusion}) {
        ConvertOptions o;
        o.depth = 16;
        o.dither = dither;
        ConvertReport report;
        Image back = Read(ConvertImage(Solid(32, 32, colour), o, &report));
        EXPECT_TRUE(report.reduced);
        std::set<std::uint32_t> seen;
        double sum[3] = {0, 0, 0};
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 32; ++x) {
                Rgba c = back.at(x, y);
                // Packs the three channels into one number so that the set counts distinct
                // colours.
                seen.insert((std::uint32_t{c.r} << 16) | (c.g << 8) | c.b);
                sum[0] += c.r;
                sum[1] += c.g;
                sum[2] += c.b;
            }
        const double want[3] = {double(colour.r), double(colour.g), double(colour.b)};
        if (dither == Dither::None) {
            EXPECT_EQ(seen.size(), 1u);
            continue;
        }
        EXPECT_GT(seen.size(), 1u) << DitherName(dither);
        // The area has 32 x 32 = 1024 pixels; each channel's mean may be off by at most 1 out of
        // 255.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(sum[c] / 1024, want[c], 1.0) << DitherName(dither) << " channel " << c;
    }
}

TEST(Convert, ExactColoursNeedNoDithering)
{
    // Levels 5-6-5 holds exactly: the same pixels back, whatever the dither.
    for (Dither dither : {Dither::Auto, Dither::Diffusion, Dither::None}) {
        ConvertOptions o;
        o.depth = 16;
        o.dither = dither;
        ConvertReport report;
        Image back = Read(ConvertImage(Solid(9, 4, {255, 130, 0, 255}), o, &report));
        EXPECT_FALSE(report.reduced);
        // The channels are 5-6-5 levels 31, 32 and 0; green level 32 of 63 expands to 130. This is
        // the last pixel, where any error diffused along the way would have arrived.
        EXPECT_EQ(back.at(8, 3), (Rgba{255, 130, 0, 255}));
    }
}

TEST(Convert, FewColoursBecomeAnExactPalette)
{
    Image img = Solid(6, 6, {1, 2, 3, 255});
    // Byte 0 is the red of pixel 0 and byte 20 the red of pixel 5, so with the base colour there
    // are three colours, the count expected in biClrUsed.
    img.pixels[0] = 200;
    img.pixels[20] = 99;
    Image want = img;
    ConvertOptions o;
    o.depth = 8;
    ConvertReport report;
    Bytes bmp = ConvertImage(std::move(img), o, &report);
    EXPECT_FALSE(report.quantised);
    EXPECT_EQ(Le32(bmp, 46), 3u); // biClrUsed
    ExpectSamePixels(Read(bmp), want, "exact palette");
}

TEST(Convert, ManyColoursWithoutADepthStay24Bit)
{
    // Each of the 1600 pixels has its own red and green pair, far more colours than 256 entries
    // can hold, so the palette hint set below must not force 8 bits.
    Image img = Gradient(40, 40);
    img.paletteSource = true; // a GIF whose frames bring their own tables
    ConvertReport report;
    Bytes bmp = ConvertImage(std::move(img), {}, &report);
    EXPECT_EQ(Depth(bmp), 24u);
}

TEST(Convert, QuantisesToTheColoursAsked)
{
    // Without the quantiser the test still checks something: the conversion must fail with an
    // error that names the library.
    if (!QuantiserAvailable()) {
        ConvertOptions o;
        o.depth = 8;
        try {
            ConvertImage(Gradient(40, 40), o);
            FAIL() << "quantised without libimagequant";
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find("libimagequant"), std::string::npos) << e.what();
        }
        return;
    }
    for (unsigned colours : {256u, 16u, 2u}) {
        for (Dither dither : {Dither::None, Dither::Ordered, Dither::Diffusion}) {
            ConvertOptions o;
            o.depth = 8;
            o.colours = colours;
            o.dither = dither;
            ConvertReport report;
            Image source = Gradient(40, 40);
            Image original = source;
            Bytes bmp = ConvertImage(std::move(source), o, &report);
            EXPECT_TRUE(report.quantised);
            EXPECT_EQ(Depth(bmp), 8u);
            // An upper bound, not an exact count: a palette may come out smaller than asked.
            EXPECT_LE(Le32(bmp, 46), colours);
            Image back = Read(bmp);
            // Close to the source on the whole: mean error per channel.
            double error = 0;
            for (std::uint32_t y = 0; y < 40; ++y)
                for (std::uint32_t x = 0; x < 40; ++x) {
                    Rgba a = back.at(x, y), b = original.at(x, y);
                    error += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
                }
            // Averages over 1600 pixels and three channels; the allowed error grows as the palette
            // shrinks.
            EXPECT_LT(error / (40 * 40 * 3), colours == 2    ? 100.0
                                             : colours == 16 ? 32.0
                                                             : 12.0)
                << colours << " colours, " << DitherName(dither);
        }
    }
}

std::vector<Bytes> ConvertThree(const std::vector<Image>& source, const ConvertOptions& o)
{
    // Converts a copy, so the caller can still compare the results with its source frames.
    std::vector<Image> frames = source;
    return ConvertFrames(frames, o);
}

// Frames share one palette: the headers and palette bytes are the same.
TEST(Convert, FramesShareOnePalette)
{
    std::vector<Image> few;
    for (int k = 0; k < 3; ++k) {
        // The frames have base reds 0, 80 and 160, and frame k also has red 255 at pixel k. Each
        // frame uses two colours but the set has four, so a palette built from one frame alone
        // would not serve the others.
        Image f = Solid(8, 8, {static_cast<std::uint8_t>(k * 80), 0, 0, 255});
        f.pixels[4 * k] = 255;
        few.push_back(f);
    }
    std::vector<std::vector<Image>> sets = {few};
    if (QuantiserAvailable())
        sets.push_back({Gradient(30, 20, 0), Gradient(30, 20, 40), Gradient(30, 20, 80)});
    for (const auto& source : sets) {
        ConvertOptions o;
        o.depth = 8;
        std::vector<Bytes> bmps = ConvertThree(source, o);
        ASSERT_EQ(bmps.size(), 3u);
        // Everything before the pixel offset is headers and palette, so comparing that many bytes
        // covers both. The offsets are checked first so the ranges match.
        const std::uint32_t off = Le32(bmps[0], 10);
        for (const Bytes& b : bmps) {
            ASSERT_EQ(Le32(b, 10), off);
            EXPECT_TRUE(std::equal(b.begin(), b.begin() + off, bmps[0].begin()));
        }
        // Both sets have three frames, so the width of 8 picks out the few-colour set; the
        // quantised gradients are not expected back exactly.
        if (source.size() == few.size() && source[0].width == 8)
            for (std::size_t k = 0; k < 3; ++k)
                ExpectSamePixels(Read(bmps[k]), few[k], "frame " + std::to_string(k));
    }
}

TEST(Convert, FramesOfAnotherSizeAreNamed)
{
    std::vector<Image> frames = {Solid(4, 4, {}), Solid(4, 4, {}), Solid(4, 5, {})};
    try {
        ConvertFrames(frames, {});
        FAIL() << "converted";
    } catch (const ImageError& e) {
        // The message counts frames from 1 and gives width before height.
        EXPECT_EQ(std::string(e.what()), "frame 3 is 4x5, the first is 4x4");
    }
}

TEST(Convert, TransparencyOverTheBackground)
{
    ConvertOptions o;
    o.background = {0, 0, 255, 255};
    ConvertReport report;
    Image back = Read(ConvertImage(Solid(1, 1, {200, 100, 0, 128}), o, &report));
    // Alpha 128 keeps 128/255 of the pixel: red 200 becomes 100 and green 100 becomes 50, while
    // the blue background contributes 255 * 127/255 = 127.
    EXPECT_EQ(back.at(0, 0), (Rgba{100, 50, 127, 255}));
    EXPECT_TRUE(report.flattened);
    EXPECT_NE(report.describe().find("transparent pixels over #0000FF"), std::string::npos)
        << report.describe();
    // The same report is passed again, so the flag set by the first conversion must not linger.
    ConvertImage(Solid(1, 1, {200, 100, 0, 255}), o, &report);
    EXPECT_FALSE(report.flattened);
}

TEST(Convert, OptionsThatMakeNoSenseAreRefused)
{
    // One and 257 colours lie just outside the accepted 2 to 256. rgb555 is valid alone, as the
    // header test shows, but contradicts an explicit depth of 24.
    ConvertOptions depth12, one, many, rgb555at24;
    depth12.depth = 12;
    one.colours = 1;
    many.colours = 257;
    rgb555at24.rgb555 = true;
    rgb555at24.depth = 24;
    for (const ConvertOptions& o : {depth12, one, many, rgb555at24})
        EXPECT_THROW(CheckOptions(o), ImageError);
    EXPECT_NO_THROW(CheckOptions({}));
}

} // namespace
} // namespace tavrel::imageio::test
