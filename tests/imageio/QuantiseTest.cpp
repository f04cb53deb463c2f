// The built-in quantiser's palettes and the nearest-entry search that maps
// pixels onto them.
#include "Convert.h"
#include "Palette.h"
#include "VarianceCut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

using namespace tavrel::imageio;

namespace {

// Packs the channels as 0xRRGGBB and leaves alpha out, so the sets built from it tell colours
// apart by RGB alone.
std::uint32_t Key(Rgba c)
{
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

// The squared distance, without a root: it orders colours the same way and stays exact in
// integers. The largest value, black against white, is 3 * 255 * 255 = 195075, well inside an int.
int Distance(Rgba a, int r, int g, int b)
{
    return (a.r - r) * (a.r - r) + (a.g - g) * (a.g - g) + (a.b - b) * (a.b - b);
}

// A deterministic sequence for test palettes.
struct Lcg {
    std::uint32_t state;
    // The state wraps modulo 2^32, which unsigned arithmetic defines. The top byte is handed out
    // because the low bits of such a generator repeat after short periods.
    std::uint8_t next() { return static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24); }
};

// Asks the callable for each pixel, row by row, and stores alpha as 255 whatever alpha the
// callable returns.
template <typename ColourAt> Image Make(std::uint32_t w, std::uint32_t h, ColourAt at)
{
    Image img = MakeImage(w, h, PixelForm::Rgba);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba c = at(x, y);
            unsigned char* p = img.pixels.data() + (std::size_t{y} * w + x) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    return img;
}

// A smooth ramp of several thousand colours.
Image Ramp(std::uint32_t w, std::uint32_t h)
{
    // Both sides must be at least 2, or the divisions by w - 1 and h - 1 divide by zero. For 64 x
    // 32 the last pixel gives 63 * 255 / 63, 31 * 255 / 31 and 94 * 255 / 94, so each channel runs
    // the full 0 to 255.
    return Make(w, h, [&](std::uint32_t x, std::uint32_t y) {
        return Rgba{static_cast<std::uint8_t>(x * 255 / (w - 1)),
                    static_cast<std::uint8_t>(y * 255 / (h - 1)),
                    static_cast<std::uint8_t>((x + y) * 255 / (w + h - 2)), 255};
    });
}

// Peak signal to noise of each pixel mapped to its nearest entry.
double MappedPsnr(const Image& img, const std::vector<Rgba>& palette)
{
    // The palette must hold an entry, since the index found is used on it unchecked.
    NearestColour nearest(palette);
    double squares = 0;
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const Rgba c = img.at(x, y);
            squares += Distance(palette[nearest.find(c.r, c.g, c.b)], c.r, c.g, c.b);
        }
    // The mean is over channels, not pixels. Starting with 3.0 keeps the whole product in floating
    // point.
    const double mse = squares / (3.0 * img.width * img.height);
    // An exact mapping has no error to divide by and counts as 99 dB. Otherwise a mean squared
    // error of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Counts into a new histogram on each call, so that no earlier image influences the palette.
std::vector<Rgba> PaletteOf(const Image& img, unsigned colours)
{
    ColourHistogram histogram;
    histogram.add(img);
    return histogram.palette(colours);
}

} // namespace

// The search over each cube's candidates finds what a search of every entry
// finds, the first of equally near entries included.
TEST(NearestColour, FindsWhatASearchOfEveryEntryFinds)
{
    Lcg random{7};
    std::vector<std::vector<Rgba>> palettes;
    std::vector<Rgba> spread, clustered, repeated;
    for (int i = 0; i < 256; ++i) {
        // Braced initialisers are evaluated left to right, so the channels take the sequence in
        // the same order with every compiler.
        spread.push_back({random.next(), random.next(), random.next(), 255});
        // Red stays within 120 to 135 and green within 0 to 7, so the entries crowd into a thin
        // bar along blue and many lie close to one another.
        clustered.push_back({static_cast<std::uint8_t>(120 + random.next() % 16),
                             static_cast<std::uint8_t>(random.next() % 8), random.next(), 255});
    }
    repeated = {
        {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}};
    for (const auto& p : {spread, clustered, repeated, std::vector<Rgba>{{10, 200, 30, 255}},
                          std::vector<Rgba>{{0, 0, 0, 255}, {8, 8, 8, 255}}}) {
        NearestColour nearest(p);
        // Every cube's corners and an inside point, and more colours at random.
        std::vector<Rgba> probes;
        // Steps of 7 give 37 values a channel, 0 to 252, and 50653 probes. The values 253 to 255
        // come only from the random probes below.
        for (int r = 0; r < 256; r += 7)
            for (int g = 0; g < 256; g += 7)
                for (int b = 0; b < 256; b += 7)
                    probes.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                      static_cast<std::uint8_t>(b), 255});
        for (int i = 0; i < 20000; ++i)
            probes.push_back({random.next(), random.next(), random.next(), 255});
        for (const Rgba& c : probes) {
            std::size_t want = 0;
            // The strict comparison keeps the first of equally near entries: for black in the
            // repeated palette the answer is 0, not 2. The test compares indices, so a search that
            // returned the later twin would fail.
            for (std::size_t i = 1; i < p.size(); ++i)
                if (Distance(p[i], c.r, c.g, c.b) < Distance(p[want], c.r, c.g, c.b))
                    want = i;
            ASSERT_EQ(nearest.find(c.r, c.g, c.b), want)
                << int(c.r) << "," << int(c.g) << "," << int(c.b) << " among " << p.size() << " entries";
        }
    }
}

TEST(VarianceCut, ImagesOfFewColoursKeepThemExactly)
{
    const std::vector<Rgba> eleven = {{250, 10, 10, 255},   {240, 20, 15, 255},   {10, 200, 10, 255},
                                      {20, 190, 30, 255},   {10, 10, 240, 255},   {0, 30, 230, 255},
                                      {255, 255, 255, 255}, {245, 250, 240, 255}, {0, 0, 0, 255},
                                      {128, 128, 128, 255}, {120, 130, 125, 255}};
    // Each row of 22 pixels runs through the eleven colours twice, so every colour covers 20
    // pixels and none is favoured by its count.
    const Image img =
        Make(22, 10, [&](std::uint32_t x, std::uint32_t y) { return eleven[(x + 3 * y) % 11]; });
    std::set<std::uint32_t> want;
    for (Rgba c : eleven)
        want.insert(Key(c));
    // Eleven is the exact fit; 12 and 256 leave room to spare, which must not bring in other
    // colours.
    for (unsigned colours : {11u, 12u, 256u}) {
        std::set<std::uint32_t> have;
        for (Rgba c : PaletteOf(img, colours))
            have.insert(Key(c));
        EXPECT_EQ(have, want) << colours << " colours";
    }
    // Six: the near pairs share entries, and every pixel stays near one.
    const std::vector<Rgba> six = PaletteOf(img, 6);
    // The colours form five near pairs with black on its own, six groups in all.
    EXPECT_EQ(six.size(), 6u);
    // The widest pairs, the greens and the blues, lie 150 in squared distance from their midpoint.
    // That is a mean of 50 a channel, or about 31 dB, so one entry a pair clears the bound.
    EXPECT_GT(MappedPsnr(img, six), 28.0);
    EXPECT_EQ(PaletteOf(img, 4).size(), 4u);
}

// White and magenta cover a quarter of the pixels each: exact entries, even
// among thousands of ramp colours and for few entries.
TEST(VarianceCut, FrequentColoursKeepExactEntries)
{
    const Image ramp = Ramp(64, 32);
    const Image img = Make(64, 64, [&](std::uint32_t x, std::uint32_t y) {
        if (y < 32)
            return x < 32 ? Rgba{255, 255, 255, 255} : Rgba{255, 0, 255, 255};
        // The ramp is 32 rows high, so the lower half must be shifted back to its rows 0 to 31.
        return ramp.at(x, y - 32);
    });
    for (unsigned colours : {8u, 16u, 256u}) {
        const std::vector<Rgba> palette = PaletteOf(img, colours);
        // Only the exact colour counts: an entry averaged with neighbouring ramp colours would not
        // be found.
        EXPECT_NE(std::find(palette.begin(), palette.end(), Rgba{255, 255, 255, 255}), palette.end())
            << colours;
        EXPECT_NE(std::find(palette.begin(), palette.end(), Rgba{255, 0, 255, 255}), palette.end())
            << colours;
    }
}

TEST(VarianceCut, PalettesOfManyColours)
{
    const Image ramp = Ramp(96, 96);
    Image indexed = MakeImage(96, 96, PixelForm::Indexed);
    // Blue wraps modulo 256 in the cast, so it jumps while red and green move steadily: entry 100
    // is 100, 155, 188.
    for (int i = 0; i < 200; ++i)
        indexed.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7), 255});
    // 31 and 200 share no factor, so the pixels visit all 200 indices before repeating and none
    // points past the palette.
    for (std::size_t i = 0; i < indexed.pixels.size(); ++i)
        indexed.pixels[i] = static_cast<unsigned char>(i * 31 % 200);
    // colours, image, least PSNR of the undithered mapping
    const struct {
        unsigned colours;
        const Image& img;
        double psnr;
    } cases[] = {{256, ramp, 34.5}, {255, ramp, 34.5}, {64, ramp, 28.5}, {16, ramp, 22.5},
                 {3, ramp, 14},     {2, ramp, 12},     {32, indexed, 28}};
    for (const auto& c : cases) {
        const std::vector<Rgba> palette = PaletteOf(c.img, c.colours);
        EXPECT_LE(palette.size(), c.colours);
        // Integer division rounds the floor down: 230 entries of 256, 14 of 16, 2 of 3 and 1 of 2.
        EXPECT_GE(palette.size(), c.colours * 9 / 10) << c.colours << ": entries left unused";
        std::set<std::uint32_t> distinct;
        for (Rgba e : palette)
            distinct.insert(Key(e));
        EXPECT_EQ(distinct.size(), palette.size()) << c.colours << ": an entry repeated";
        EXPECT_GE(MappedPsnr(c.img, palette), c.psnr) << c.colours << " colours";
        // Vectors compare in order, so the entries must come out in the same sequence too, not
        // just as the same set.
        EXPECT_EQ(PaletteOf(c.img, c.colours), palette) << "not the same palette twice";
    }
}

TEST(VarianceCut, FramesCountedTogether)
{
    // Two frames of different halves of the cube: the palette serves both.
    const Image red = Make(32, 32, [](std::uint32_t x, std::uint32_t y) {
        // With x at most 31 red ends at 252, so the cast does not wrap.
        return Rgba{static_cast<std::uint8_t>(128 + x * 4), static_cast<std::uint8_t>(y * 2), 0, 255};
    });
    const Image blue = Make(32, 32, [](std::uint32_t x, std::uint32_t y) {
        return Rgba{0, static_cast<std::uint8_t>(y * 2), static_cast<std::uint8_t>(128 + x * 4), 255};
    });
    ColourHistogram histogram;
    // Both frames go into one histogram before the palette is asked for, so the 32 entries have to
    // be shared between them.
    histogram.add(red);
    histogram.add(blue);
    const std::vector<Rgba> palette = histogram.palette(32);
    EXPECT_GE(MappedPsnr(red, palette), 30.0);
    EXPECT_GE(MappedPsnr(blue, palette), 30.0);
    // With nothing counted the palette is empty, whatever number of colours is asked for.
    EXPECT_TRUE(ColourHistogram().palette(16).empty());
}

// An 8-bit result of fewer colours than an image of few colours holds:
// quantised, not refused.
TEST(VarianceCut, ConversionToFewerColoursThanTheImageHas)
{
    // The image has 11 * 3 = 33 different colours, which 8 bits could hold; it is the limit of 4
    // set below that forces the quantising.
    const Image img = Make(11, 3, [](std::uint32_t x, std::uint32_t y) {
        return Rgba{static_cast<std::uint8_t>(x * 25), static_cast<std::uint8_t>(y * 100), 60, 255};
    });
    ConvertOptions o;
    o.depth = 8;
    o.colours = 4;
    o.dither = Dither::None;
    ConvertReport report;
    const Bytes bmp = ConvertImage(Image(img), o, &report);
    EXPECT_TRUE(report.quantised);
    EXPECT_EQ(report.form, "8-bit, 4 colours");
    // Offset 28 is the low byte of the bits-per-pixel field: 14 bytes of file header, then 14 into
    // the info header.
    EXPECT_EQ(bmp[28], 8);
}
