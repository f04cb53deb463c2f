// Every fixture read pixel for pixel against ImageMagick's reading of it
// (make_fixtures.py), and every damaged one refused with its reason.
#include "Fixtures.h"
#include "ReadImage.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavrel::imageio::test {
namespace {

// Two suites run over the entries of a manifest. Those listed under "read" must decode to the
// stored RGBA bytes within the entry's tolerance, and those under "refuse" must throw an
// ImageError whose text contains the entry's word. Either suite skips an entry that this build has
// no reader for. Two plain tests then cover telling formats apart and empty input.
class ReadsAsExpected : public ::testing::TestWithParam<Entry> {};

TEST_P(ReadsAsExpected, PixelForPixel)
{
    const Entry& e = GetParam();
    if (!Readable(e.name))
        GTEST_SKIP() << "no reader for " << e.name << " in this build";
    Bytes data = Load(e.name);
    Bytes want = Load(e.name + ".rgba");
    ASSERT_FALSE(data.empty()) << e.name;
    std::vector<Image> frames = ReadFrames(data.data(), data.size());
    ASSERT_EQ(frames.size(), e.frames);
    // The loop below indexes want without further bounds checks, so its size is settled first: 2
    // frames of 10 x 4 pixels need 10 * 4 * 4 * 2 = 320 bytes.
    ASSERT_EQ(want.size(), std::size_t{e.width} * e.height * 4 * e.frames);
    // Runs on across rows and frames without a reset, because the expected frames lie end to end
    // in one file.
    std::size_t at = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const Image& img = frames[k];
        ASSERT_EQ(img.width, e.width);
        ASSERT_EQ(img.height, e.height);
        int worst = 0;
        for (std::uint32_t y = 0; y < img.height; ++y)
            for (std::uint32_t x = 0; x < img.width; ++x, at += 4) {
                Rgba c = img.at(x, y);
                const int have[4] = {c.r, c.g, c.b, c.a};
                for (int i = 0; i < 4; ++i) {
                    int d = std::abs(have[i] - want[at + i]);
                    if (d > worst)
                        worst = d;
                    if (d > e.tolerance)
                        FAIL() << e.name << " frame " << k << " (" << x << "," << y << ") channel " << i
                               << ": have " << have[i] << ", want " << int{want[at + i]};
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadsAsExpected, ::testing::ValuesIn(ManifestOf("read")),
                         [](const auto& info) { return TestName(info.param.name); });

class RefusedWithReason : public ::testing::TestWithParam<Entry> {};

TEST_P(RefusedWithReason, NamesTheReason)
{
    const Entry& e = GetParam();
    if (!Readable(e.name))
        GTEST_SKIP() << "no reader for " << e.name << " in this build";
    Bytes data = Load(e.name);
    try {
        ReadFrames(data.data(), data.size());
        // Reached only when nothing was thrown. An exception of another type is not caught below
        // and fails the test through GoogleTest.
        FAIL() << e.name << " was read";
    } catch (const ImageError& error) {
        EXPECT_NE(std::string(error.what()).find(e.word), std::string::npos)
            << e.name << ": \"" << error.what() << "\" does not say \"" << e.word << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RefusedWithReason, ::testing::ValuesIn(ManifestOf("refuse")),
                         [](const auto& info) { return TestName(info.param.name); });

TEST(Sniff, ByContentNotName)
{
    const std::pair<const char*, Format> cases[] = {{"pal8.bmp", Format::Bmp},
                                                    {"rgba8.png", Format::Png},
                                                    {"rgb.jpg", Format::Jpeg},
                                                    {"anim.gif", Format::Gif},
                                                    {"bad_not_an_image.txt", Format::Unknown}};
    for (auto [name, format] : cases) {
        Bytes data = Load(name);
        EXPECT_EQ(SniffFormat(data.data(), data.size()), format) << name;
    }
    // A null pointer with size 0 is answered with Unknown, where ReadImage throws for the same
    // input.
    EXPECT_EQ(SniffFormat(nullptr, 0), Format::Unknown);
}

TEST(ReadImage, EmptyInputIsRefused)
{
    EXPECT_THROW(ReadImage(nullptr, 0), ImageError);
}

} // namespace
} // namespace tavrel::imageio::test
