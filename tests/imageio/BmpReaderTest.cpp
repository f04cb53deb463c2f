// What the BMP reader keeps of a source besides its pixels, its bounds, and
// its survival of every cut and damaged header.
#include "BmpReader.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

namespace tavrel::imageio::test {
namespace {

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

TEST(BmpReader, PaletteSourcesKeepTheirPalette)
{
    const std::pair<const char*, std::size_t> cases[] = {
        {"pal1.bmp", 2},         {"pal2.bmp", 4},       {"pal4.bmp", 16},      {"pal8.bmp", 16},
        {"pal8_clrused.bmp", 9}, {"pal8_rle8.bmp", 16}, {"pal4_rle4.bmp", 16}, {"os2v1_pal8.bmp", 256}};
    for (auto [name, entries] : cases) {
        Bytes data = Load(name);
        Image img = ReadBmp(data.data(), data.size());
        EXPECT_EQ(img.form, PixelForm::Indexed) << name;
        EXPECT_TRUE(img.paletteSource) << name;
        EXPECT_EQ(img.palette.size(), entries) << name;
    }
}

TEST(BmpReader, SixteenBitSourcesKeepTheirMasks)
{
    const std::pair<const char*, Masks> cases[] = {
        {"rgb16_555.bmp", {0x7C00, 0x3E0, 0x1F, 0}},
        {"rgb16_565.bmp", {0xF800, 0x7E0, 0x1F, 0}},
        {"argb16_4444_v5.bmp", {0xF00, 0xF0, 0xF, 0xF000}},
        {"argb16_1555_alphabitfields.bmp", {0x7C00, 0x3E0, 0x1F, 0x8000}}};
    for (auto [name, masks] : cases) {
        Bytes data = Load(name);
        Image img = ReadBmp(data.data(), data.size());
        EXPECT_TRUE(img.sixteenBitSource) << name;
        EXPECT_EQ(img.sourceMasks, masks) << name;
    }
    Bytes data = Load("rgb32.bmp");
    EXPECT_FALSE(ReadBmp(data.data(), data.size()).sixteenBitSource);
}

// Every prefix of every BMP fixture, and each with its header words set to
// extreme values, either reads or is refused; never a read outside the
// buffer (the sanitizer builds see to that: each copy is exactly its size).
TEST(BmpReader, EveryCutAndDamagedHeaderIsReadOrRefused)
{
    const std::uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF};
    for (const Entry& e : Manifest()) {
        if (!e.name.ends_with(".bmp"))
            continue;
        const Bytes whole = Load(e.name);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            try {
                ReadBmp(cut.data(), cut.size());
            } catch (const ImageError&) {
            }
        }
        for (std::size_t at = 2; at + 4 <= std::min<std::size_t>(whole.size(), 70); at += 2)
            for (std::uint32_t v : extremes) {
                Bytes bad = whole;
                Put32(bad, at, v);
                try {
                    ReadLimits small;
                    small.maxPixels = 1u << 20;
                    ReadBmp(bad.data(), bad.size(), small);
                } catch (const ImageError&) {
                }
            }
    }
}

TEST(BmpReader, SizesAreBoundedBeforeAllocating)
{
    // A run-length header of 60000 x 60000 pixels with a few bytes of code:
    // refused for its size, not decoded into gigabytes.
    Bytes rle = Load("pal8_rle8.bmp");
    Put32(rle, 18, 60000);
    Put32(rle, 22, 60000);
    try {
        ReadBmp(rle.data(), rle.size());
        FAIL() << "read";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("over the limit"), std::string::npos) << e.what();
    }
    Bytes data = Load("pal8.bmp");
    ReadLimits limits;
    limits.maxPixels = 13 * 7 - 1;
    EXPECT_THROW(ReadBmp(data.data(), data.size(), limits), ImageError);
    limits.maxPixels = 13 * 7;
    EXPECT_NO_THROW(ReadBmp(data.data(), data.size(), limits));
}

TEST(BmpReader, AllZeroAlphaMeansOpaque)
{
    Bytes data = Load("argb32_v5.bmp");
    const std::uint32_t off = data[10] | (data[11] << 8);
    for (std::size_t i = off + 3; i < data.size(); i += 4)
        data[i] = 0;
    Image img = ReadBmp(data.data(), data.size());
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x)
            ASSERT_EQ(img.at(x, y).a, 255);
}

TEST(BmpReader, IndexesPastTheColourTableReadAsBlack)
{
    Bytes data = Load("pal4.bmp");
    Put32(data, 46, 2); // biClrUsed: two entries, the pixels use sixteen
    Image img = ReadBmp(data.data(), data.size());
    ASSERT_EQ(img.palette.size(), 16u);
    EXPECT_EQ(img.palette[15], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(img.palette[1], (Rgba{255, 255, 255, 255}));
}

} // namespace
} // namespace tavrel::imageio::test
