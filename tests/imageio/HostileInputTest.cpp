// Small files that claim much: refused with their reason before the image
// they claim is reserved. Frames of a GIF one at a time, and counted without
// decoding. The frame-at-a-time conversion against the one over all frames.
#include "Convert.h"
#include "Fixtures.h"
#include "ReadImage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

namespace tavrel::imageio::test {
namespace {

void Put32(Bytes& out, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

void Append(Bytes& out, std::initializer_list<unsigned> bytes)
{
    for (unsigned b : bytes)
        out.push_back(static_cast<unsigned char>(b));
}

std::uint32_t Crc32(const unsigned char* p, std::size_t n)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void PngChunk(Bytes& out, const char* type, const Bytes& body)
{
    Put32(out, static_cast<std::uint32_t>(body.size()), true);
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    Put32(out, Crc32(out.data() + start, out.size() - start), true);
}

// An RGB PNG whose header claims width x height, with a deflate stream of a
// few bytes (a stored block of 4 zero bytes) for its pixels.
Bytes PngClaiming(std::uint32_t width, std::uint32_t height)
{
    Bytes out;
    Append(out, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    Bytes ihdr;
    Put32(ihdr, width, true);
    Put32(ihdr, height, true);
    Append(ihdr, {8, 2, 0, 0, 0});
    PngChunk(out, "IHDR", ihdr);
    PngChunk(out, "IDAT",
             Bytes{0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x01});
    PngChunk(out, "IEND", {});
    return out;
}

// A BI_RLE8 bitmap of width x height whose code holds `runs` runs of index
// 1 and then ends, without an end of row unless `ended` (end of bitmap).
Bytes Rle8Claiming(std::int32_t width, std::int32_t height, unsigned runs, bool ended = false)
{
    const unsigned codeBytes = 2 * runs + (ended ? 2 : 0);
    Bytes out;
    const std::uint32_t offBits = 14 + 40 + 8;
    Append(out, {'B', 'M'});
    Put32(out, offBits + codeBytes, false);
    Put32(out, 0, false);
    Put32(out, offBits, false);
    for (std::uint32_t v : {40u, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        Put32(out, v, false);
    Append(out, {1, 0, 8, 0});
    for (std::uint32_t v : {1u, codeBytes, 2835u, 2835u, 2u, 0u})
        Put32(out, v, false);
    Append(out, {0, 0, 0, 0, 255, 255, 255, 0});
    for (unsigned i = 0; i < runs; ++i)
        Append(out, {255, 1});
    if (ended)
        Append(out, {0, 1});
    return out;
}

void JpegSegment(Bytes& out, unsigned marker, const Bytes& body)
{
    const auto length = static_cast<unsigned>(body.size() + 2);
    Append(out, {0xFF, marker, length >> 8, length & 255});
    out.insert(out.end(), body.begin(), body.end());
}

// SOI, a quantisation table, a one-component frame header (SOF0 or SOF2)
// and Huffman tables of one code each, so that a block of zeros costs a bit
// or two.
Bytes JpegHead(unsigned width, unsigned height, unsigned sof)
{
    Bytes out;
    Append(out, {0xFF, 0xD8});
    Bytes dqt(65, 1);
    dqt[0] = 0;
    JpegSegment(out, 0xDB, dqt);
    JpegSegment(out, sof,
                {8, static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height),
                 static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width), 1, 1, 0x11, 0});
    for (unsigned char table : {0x00, 0x10}) {
        Bytes dht(18, 0);
        dht[0] = table;
        dht[1] = 1; // one code of one bit, for symbol 0
        JpegSegment(out, 0xC4, dht);
    }
    return out;
}

void JpegScan(Bytes& out, unsigned start, unsigned end, unsigned high, unsigned low, const Bytes& data)
{
    JpegSegment(out, 0xDA,
                {1, 1, 0x00, static_cast<unsigned char>(start), static_cast<unsigned char>(end),
                 static_cast<unsigned char>(high << 4 | low)});
    out.insert(out.end(), data.begin(), data.end());
}

// Baseline, whose scan data end after 16 bytes (64 of its blocks), then EOI.
Bytes JpegCutScan(unsigned width, unsigned height)
{
    Bytes out = JpegHead(width, height, 0xC0);
    JpegScan(out, 0, 63, 0, 0, Bytes(16, 0));
    Append(out, {0xFF, 0xD9});
    return out;
}

// Progressive, one block of zeros in a valid sequence of 896 scans: the DC
// and each AC coefficient alone, first at bit 13, then refined bit by bit.
Bytes JpegManyScans()
{
    Bytes out = JpegHead(8, 8, 0xC2);
    for (unsigned k = 0; k < 64; ++k) {
        JpegScan(out, k, k, 0, 13, {0x7F});
        for (unsigned bit = 13; bit-- > 0;)
            JpegScan(out, k, k, bit + 1, bit, {0x7F});
    }
    Append(out, {0xFF, 0xD9});
    return out;
}

struct Refusal {
    const char* name;
    Bytes data;
    const char* reason;
    const char* format; // for Readable
};

TEST(HostileInput, RefusedWithTheReasonBeforeTheImageIsReserved)
{
    const Refusal cases[] = {
        {"PNG of 15 bytes of pixel data claiming 14000x14000", PngClaiming(14000, 14000),
         "truncated PNG: 15 bytes of pixel data cannot hold a 14000x14000 image", ".png"},
        // Within deflate's reach: libspng finds the data short.
        {"PNG claiming 1000x1", PngClaiming(1000, 1), "damaged PNG: pixels", ".png"},
        {"RLE8 whose code ends in row 0 of 14000", Rle8Claiming(14000, 14000, 400),
         "truncated: the run-length code ends at row 0 of 14000", ".bmp"},
        {"RLE8 of one run", Rle8Claiming(5, 5, 1), "ends at row 0 of 5", ".bmp"},
        // 16 bytes hold a bit for each of the 80 blocks but not their two
        // codes: the decoder finds the data short.
        {"JPEG whose scan ends after 16 bytes", JpegCutScan(80, 64),
         "truncated JPEG or damaged data in it: Corrupt JPEG data: premature end of data segment", ".jpg"},
        {"JPEG whose 16 bytes of scan claim 14000x14000", JpegCutScan(14000, 14000),
         "truncated JPEG: its scans hold 16 bytes, too few for the 3062500 blocks of a 14000x14000 image",
         ".jpg"},
        {"JPEG of 896 scans", JpegManyScans(), "damaged JPEG: Progressive JPEG image has more than 500 scans",
         ".jpg"},
    };
    for (const Refusal& c : cases) {
        if (!Readable(c.format))
            continue;
        try {
            ReadImage(c.data.data(), c.data.size());
            ADD_FAILURE() << c.name << " was read";
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << c.name << ": \"" << e.what() << "\" does not say \"" << c.reason << "\"";
        }
    }
}

TEST(HostileInput, SoundFilesOfTheSameMakeAreRead)
{
    // The same makers with complete data: what is refused above is the want
    // of data, not the form.
    const Bytes rle = Rle8Claiming(4, 1, 1, true);
    Image img = ReadImage(rle.data(), rle.size());
    EXPECT_EQ(img.width, 4u);
    EXPECT_EQ(img.at(3, 0), (Rgba{255, 255, 255, 255}));
    if (Readable(".jpg")) {
        Bytes jpeg = JpegHead(8, 8, 0xC0);
        JpegScan(jpeg, 0, 63, 0, 0, {0x3F}); // DC 0, end of block
        Append(jpeg, {0xFF, 0xD9});
        EXPECT_EQ(ReadImage(jpeg.data(), jpeg.size()).width, 8u);
        const std::optional<ImageShape> shape = ShapeFromHeader(jpeg.data(), jpeg.size());
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->width, 8u);
        EXPECT_EQ(shape->sourceBits, 8u);
        // The header alone: a file whose scans would be refused still shows its size.
        const Bytes cut = JpegCutScan(14000, 14000);
        EXPECT_EQ(ShapeFromHeader(cut.data(), cut.size())->height, 14000u);
    }
}

TEST(GifFrames, CountedWithoutDecodingAndHandedOneByOne)
{
    if (!Readable(".gif"))
        GTEST_SKIP() << "no GIF reader in this build";
    const Bytes anim = Load("anim.gif"), still = Load("pal.gif"), png = Load("rgb8.png");
    EXPECT_EQ(CountFrames(anim.data(), anim.size()), 3u);
    EXPECT_EQ(CountFrames(still.data(), still.size()), 1u);
    EXPECT_EQ(CountFrames(png.data(), png.size()), 1u);
    // Cut inside the last frame's data: the frames before it count.
    EXPECT_EQ(CountFrames(anim.data(), anim.size() - 8), 2u);

    const std::vector<Image> all = ReadFrames(anim.data(), anim.size());
    std::size_t k = 0;
    ForEachFrame(anim.data(), anim.size(), {}, [&](Image&& img) {
        ASSERT_LT(k, all.size());
        EXPECT_EQ(img.pixels, all[k].pixels) << "frame " << k;
        ++k;
    });
    EXPECT_EQ(k, all.size());
    EXPECT_EQ(ReadImage(anim.data(), anim.size()).pixels, all.front().pixels);
}

// Frames for the conversion: a file's, or made here.
std::vector<Image> FramesOf(const std::vector<std::string>& names)
{
    std::vector<Image> frames;
    for (const std::string& name : names) {
        const Bytes data = Load(name);
        for (Image& img : ReadFrames(data.data(), data.size()))
            frames.push_back(std::move(img));
    }
    return frames;
}

TEST(FrameConverter, MakesWhatConvertFramesMakes)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        ConvertOptions options;
    };
    ConvertOptions depth16, depth24, rgb555, depth8; // the fixtures are all 13x7
    depth16.depth = 16;
    depth24.depth = 24;
    rgb555.rgb555 = true;
    depth8.depth = 8;
    const Case cases[] = {
        {"a GIF's frames, one palette", {"anim.gif"}, {}},
        {"palette BMPs of one palette", {"pal8.bmp", "pal8.bmp"}, {}},
        {"16-bit BMPs", {"rgb16_565.bmp", "rgb16_565.bmp"}, {}},
        {"16-bit BMPs of two forms", {"rgb16_565.bmp", "rgb16_555.bmp"}, {}},
        {"transparent PNG to 16 bits", {"rgba8.png", "rgba8.png"}, depth16},
        {"GIF to 5-5-5", {"anim.gif"}, rgb555},
        {"GIF to 24 bits", {"anim.gif"}, depth24},
        {"GIF at 8 bits asked", {"anim.gif"}, depth8},
        {"a GIF and a PNG of many colours", {"anim.gif", "rgba8.png"}, {}},
        {"a palette BMP and a GIF, at 8 bits", {"pal8.bmp", "pal.gif"}, depth8},
    };
    for (const Case& c : cases) {
        bool readable = true;
        for (const std::string& f : c.files)
            readable = readable && Readable(f);
        if (!readable)
            continue;
        std::vector<Image> frames = FramesOf(c.files);
        ConvertReport want;
        const std::vector<Bytes> expected = ConvertFrames(frames, c.options, &want);

        FrameConverter converter(c.options);
        for (Image& img : FramesOf(c.files))
            converter.study(std::move(img));
        converter.plan();
        ASSERT_FALSE(converter.quantises()) << c.what;
        std::vector<Bytes> got;
        for (Image& img : FramesOf(c.files))
            got.push_back(converter.convert(std::move(img)));
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(converter.report().describe(), want.describe()) << c.what;
        EXPECT_EQ(converter.report().depth, want.depth) << c.what;
    }
}

TEST(FrameConverter, AsksForEveryFrameWhereOnePaletteIsQuantised)
{
    // rgb8.png holds more than 16 colours: a palette of 16 is chosen over
    // all frames at once.
    if (!Readable("rgb8.png"))
        GTEST_SKIP() << "no PNG reader in this build";
    ConvertOptions o;
    o.depth = 8;
    o.colours = 16;
    FrameConverter converter(o);
    for (Image& img : FramesOf({"rgb8.png"}))
        converter.study(std::move(img));
    converter.plan();
    EXPECT_TRUE(converter.quantises());
}

TEST(FrameConverter, RefusesFramesOfAnotherSize)
{
    FrameConverter converter({});
    converter.study(MakeImage(4, 2, PixelForm::Rgba));
    try {
        converter.study(MakeImage(2, 4, PixelForm::Rgba));
        FAIL() << "a frame of another size was taken";
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(), "frame 2 is 2x4, the first is 4x2");
    }
    EXPECT_THROW(FrameConverter({}).plan(), ImageError);
}

} // namespace
} // namespace tavrel::imageio::test
