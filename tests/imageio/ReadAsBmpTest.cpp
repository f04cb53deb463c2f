// The straight paths from PNG, JPEG and GIF files to bitmaps against the
// general one (ConvertImage of ReadImage): over a table of files of every
// kind, each path is taken where it should be and declined elsewhere, and
// where it is taken it makes the very bytes and report the general path
// makes. Files are made here (odd widths, so that rows are padded) and
// taken from the fixtures.
#include "ReadAsBmp.h"

#include "Fixtures.h"
#include "ReadImage.h"

#ifdef TAVREL_HAVE_GIF_WRITER
#include "GifWriter.h"
#endif

#include <gtest/gtest.h>

#ifdef TAVREL_HAVE_PNG
#include <spng.h>
#endif
#ifdef TAVREL_HAVE_JPEG
#include <turbojpeg.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tavrel::imageio::test {
namespace {

constexpr std::uint32_t kW = 37, kH = 19;

// The helpers below serve the tables of the formats a build reads; a build
// that reads none (the Windows cross build) has only the damaged-file test.

// Channel c of pixel (x, y) of a picture of many colours; `grey`: r = g = b.
[[maybe_unused]] unsigned char Sample(std::uint32_t x, std::uint32_t y, unsigned c, bool grey)
{
    if (grey)
        return static_cast<unsigned char>(x * 7 + y * 3);
    return static_cast<unsigned char>(c == 0   ? x * 255 / (kW - 1)
                                      : c == 1 ? y * 255 / (kH - 1)
                                               : (x ^ y) * 9);
}

enum class Expect { Direct, General, Either };

struct Case {
    std::string name;
    Bytes file;
    ConvertOptions options;
    Expect expect;
};

// The straight path, where taken, against the general one.
[[maybe_unused]] void Compare(const Case& c)
{
    SCOPED_TRACE(c.name);
    ConvertReport want;
    Image image = ReadImage(c.file.data(), c.file.size());
    const std::uint16_t sourceBits = image.sourceBits;
    const Bytes general = ConvertImage(std::move(image), c.options, &want);
    const std::optional<DirectBmp> direct = ReadAsBmp(c.file.data(), c.file.size(), c.options);
    if (c.expect != Expect::Either) {
        EXPECT_EQ(direct.has_value(), c.expect == Expect::Direct);
    }
    if (!direct)
        return;
    EXPECT_TRUE(direct->bmp == general) << "the bitmaps differ";
    EXPECT_EQ(direct->report.describe(), want.describe());
    EXPECT_EQ(direct->report.depth, want.depth);
    EXPECT_EQ(direct->sourceBits, sourceBits);
}

[[maybe_unused]] ConvertOptions Depth(unsigned depth)
{
    ConvertOptions o;
    o.depth = depth;
    return o;
}

#ifdef TAVREL_HAVE_PNG

struct PngKind {
    std::uint8_t colourType = SPNG_COLOR_TYPE_TRUECOLOR;
    std::uint8_t bitDepth = 8;
    bool interlaced = false;
    bool grey = false;        // r = g = b (grey types are grey anyway)
    bool translucent = false; // with alpha: some pixels below 255
    bool trns = false;        // truecolour: a tRNS colour
};

Bytes MakePng(const PngKind& k)
{
    static constexpr unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const unsigned channels = kChannels[k.colourType], bytes = k.bitDepth / 8;
    Bytes raw(std::size_t{kW} * kH * channels * bytes);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                unsigned char v = Sample(x, y, c, k.grey || channels < 3);
                if (k.colourType == SPNG_COLOR_TYPE_INDEXED)
                    v = static_cast<unsigned char>((x + y) % 5);
                const bool alpha = c == channels - 1 && (channels == 2 || channels == 4);
                if (alpha)
                    v = k.translucent && x % 3 == 0 ? static_cast<unsigned char>(x * 6) : 255;
                unsigned char* p = raw.data() + ((std::size_t{y} * kW + x) * channels + c) * bytes;
                for (unsigned b = 0; b < bytes; ++b)
                    p[b] = static_cast<unsigned char>(v ^ (b * 0x5A * !alpha));
            }
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = kW;
    ihdr.height = kH;
    ihdr.bit_depth = k.bitDepth;
    ihdr.color_type = k.colourType;
    ihdr.interlace_method = k.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    spng_set_ihdr(ctx.get(), &ihdr);
    if (k.colourType == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        plte.n_entries = 5;
        for (unsigned i = 0; i < 5; ++i)
            plte.entries[i] = {static_cast<std::uint8_t>(i * 50), static_cast<std::uint8_t>(200 - i * 40), 90,
                               0};
        spng_set_plte(ctx.get(), &plte);
    }
    if (k.trns) {
        spng_trns trns{};
        trns.red = Sample(4, 2, 0, k.grey);
        trns.green = Sample(4, 2, 1, k.grey);
        trns.blue = Sample(4, 2, 2, k.grey);
        spng_set_trns(ctx.get(), &trns);
    }
    EXPECT_EQ(spng_encode_image(ctx.get(), raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    std::size_t length = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx.get(), &length, &error);
    Bytes out(static_cast<unsigned char*>(png), static_cast<unsigned char*>(png) + length);
    std::free(png);
    return out;
}

TEST(ReadAsBmp, PngKinds)
{
    const std::uint8_t rgb = SPNG_COLOR_TYPE_TRUECOLOR, rgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
                       grey = SPNG_COLOR_TYPE_GRAYSCALE, greyAlpha = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                       palette = SPNG_COLOR_TYPE_INDEXED;
    const Case cases[] = {
        {"RGB", MakePng({rgb}), {}, Expect::Direct},
        {"RGB, --depth 24", MakePng({rgb}), Depth(24), Expect::Direct},
        {"RGB of greys (8-bit grey)", MakePng({rgb, 8, false, true}), {}, Expect::General},
        {"RGB of greys, --depth 24", MakePng({rgb, 8, false, true}), Depth(24), Expect::Direct},
        {"RGB, --depth 16", MakePng({rgb}), Depth(16), Expect::General},
        {"RGB, --depth 8", MakePng({rgb}), Depth(8), Expect::General},
        {"RGB interlaced", MakePng({rgb, 8, true}), {}, Expect::General},
        {"RGB with tRNS", MakePng({rgb, 8, false, false, false, true}), {}, Expect::General},
        {"RGB 16-bit", MakePng({rgb, 16}), {}, Expect::General},
        {"RGBA opaque", MakePng({rgba}), {}, Expect::General},
        {"RGBA with alpha", MakePng({rgba, 8, false, false, true}), {}, Expect::General},
        {"RGBA 16-bit", MakePng({rgba, 16, false, false, true}), {}, Expect::General},
        {"grey", MakePng({grey}), {}, Expect::General},
        {"grey 16-bit", MakePng({grey, 16}), {}, Expect::General},
        {"grey with alpha", MakePng({greyAlpha, 8, false, false, true}), {}, Expect::General},
        {"palette", MakePng({palette}), {}, Expect::General},
        {"fixture rgb8.png", Load("rgb8.png"), {}, Expect::Direct},
        {"fixture rgba8.png", Load("rgba8.png"), {}, Expect::General},
        {"fixture pal8_trns.png", Load("pal8_trns.png"), {}, Expect::General},
        {"fixture gray16.png", Load("gray16.png"), {}, Expect::General},
    };
    for (const Case& c : cases)
        Compare(c);
}

#endif

#ifdef TAVREL_HAVE_JPEG

Bytes MakeJpeg(int subsampling, bool grey)
{
    Bytes rgb(std::size_t{kW} * kH * 3);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x)
            for (unsigned c = 0; c < 3; ++c)
                rgb[(std::size_t{y} * kW + x) * 3 + c] = Sample(x, y, c, grey);
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    EXPECT_EQ(tjCompress2(handle, rgb.data(), kW, 0, kH, TJPF_RGB, &buffer, &length, subsampling, 90, 0), 0);
    Bytes out(buffer, buffer + length);
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

TEST(ReadAsBmp, JpegKinds)
{
    const Case cases[] = {
        {"4:2:0", MakeJpeg(TJSAMP_420, false), {}, Expect::Direct},
        {"4:4:4", MakeJpeg(TJSAMP_444, false), {}, Expect::Direct},
        {"4:2:2, --depth 24", MakeJpeg(TJSAMP_422, false), Depth(24), Expect::Direct},
        {"4:2:0, --depth 8", MakeJpeg(TJSAMP_420, false), Depth(8), Expect::General},
        {"grey", MakeJpeg(TJSAMP_GRAY, true), {}, Expect::General},
        {"grey, --depth 24", MakeJpeg(TJSAMP_GRAY, true), Depth(24), Expect::General},
        // Colour coded, grey or nearly so once decoded: the general path
        // where every pixel comes out grey.
        {"colour of greys", MakeJpeg(TJSAMP_444, true), {}, Expect::Either},
        {"fixture rgb.jpg", Load("rgb.jpg"), {}, Expect::Direct},
        {"fixture gray.jpg", Load("gray.jpg"), {}, Expect::General},
    };
    for (const Case& c : cases)
        Compare(c);
}

#endif

#if defined(TAVREL_HAVE_GIF) && defined(TAVREL_HAVE_GIF_WRITER)

// A GIF of `colours` colours in an order of their own (index i is not the
// i-th to appear), two of them alike; with a transparent index when one is
// given (set in the writer's graphic control block).
Bytes MakeGif(unsigned colours, int transparent = -1, std::uint32_t w = kW, std::uint32_t h = kH)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.indexed = true;
    for (unsigned i = 0; i < colours; ++i) {
        const unsigned v = i == 1 ? 0 : i; // entry 1 repeats entry 0
        p.palette.insert(p.palette.end(),
                         {static_cast<unsigned char>(v * 7), static_cast<unsigned char>(v * 3),
                          static_cast<unsigned char>(255 - v)});
    }
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.pixels.push_back(
                static_cast<unsigned char>(colours - 1 - (x / 3 * 5 + y * 11 + (x * y) % 7) % colours));
    GifWriter writer(w, h);
    writer.AddFrame(p, 0);
    Bytes file = writer.Finish();
    if (transparent >= 0) {
        static constexpr unsigned char kControl[] = {0x21, 0xF9, 0x04};
        auto at = std::search(file.begin(), file.end(), std::begin(kControl), std::end(kControl));
        EXPECT_NE(at, file.end()) << "no graphic control block";
        if (at != file.end()) {
            at[3] |= 1;
            at[6] = static_cast<unsigned char>(transparent);
        }
    }
    return file;
}

TEST(ReadAsBmp, GifKinds)
{
    ConvertOptions sixteen = Depth(8);
    sixteen.colours = 16;
    const Case cases[] = {
        {"256 colours", MakeGif(256), {}, Expect::Direct},
        {"40 colours", MakeGif(40), {}, Expect::Direct},
        {"40 colours, --depth 8", MakeGif(40), Depth(8), Expect::Direct},
        {"40 colours, one transparent", MakeGif(40, 7), {}, Expect::Direct},
        {"256 colours, one transparent", MakeGif(256, 200), {}, Expect::Direct},
        {"2 colours (2-bit code)", MakeGif(2), {}, Expect::Direct},
        {"5 colours", MakeGif(5), {}, Expect::Direct},
        // Large enough for the code table to fill and be cleared many times.
        {"256 colours, 611 x 333", MakeGif(256, -1, 611, 333), {}, Expect::Direct},
        {"3 colours, 611 x 333", MakeGif(3, -1, 611, 333), {}, Expect::Direct},
        {"40 colours, --colors 16 (quantised)", MakeGif(40), sixteen, Expect::General},
        {"40 colours, --depth 24", MakeGif(40), Depth(24), Expect::General},
        {"fixture pal.gif", Load("pal.gif"), {}, Expect::Either},
        {"fixture pal_interlaced.gif", Load("pal_interlaced.gif"), {}, Expect::General},
        {"fixture anim.gif (first frame)", Load("anim.gif"), {}, Expect::Either},
    };
    for (const Case& c : cases)
        Compare(c);
}

#endif

// Files the readers refuse go to the general path, which says why.
TEST(ReadAsBmp, DamagedFilesAreLeftToTheGeneralPath)
{
    for (const char* name : {"bad_truncated.png", "bad_truncated.jpg", "bad_cut_scan.jpg",
                             "bad_truncated.gif", "bad_gif_huge_frame.gif"}) {
        const Bytes file = Load(name);
        EXPECT_FALSE(ReadAsBmp(file.data(), file.size(), {}).has_value()) << name;
    }
}

} // namespace
} // namespace tavrel::imageio::test
