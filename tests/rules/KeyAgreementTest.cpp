// The front ends' key census, which hands the library a series one frame at
// a time, and the library's tavrel_choose_key, which takes every frame at
// once, choose the same key: every front end keys a movie alike.
#include "Bmp.h"
#include "KeyColour.h"
#include "tavrel_c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// A BMP file image, `width` x 1 pixels (bottom-up), whose pixels carry
// the given forms; 8-bit images have a grey palette.
Bytes FrameOfForms(unsigned bitCount, const std::vector<std::uint32_t>& forms)
{
    // One form makes one pixel, so the length of the list is the width of the image.
    const std::uint32_t width = static_cast<std::uint32_t>(forms.size());
    const std::uint32_t bpp = bitCount / 8;
    // BMP rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, and (9 + 3)
    // & ~3 gives a stride of 12.
    const std::uint32_t stride = (width * bpp + 3) & ~3u;
    const std::uint32_t palette = bitCount == 8 ? 1024 : 0;
    const std::uint32_t offBits = kHeadersSize + palette;
    // Starting from zeros settles the header fields not set below, the fourth byte of each palette
    // entry and the row's padding.
    Bytes b(offBits + stride, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLe32(b.data() + IMG_OFS_SIZE, static_cast<std::uint32_t>(b.size()));
    PutLe32(b.data() + IMG_OFS_OFFBITS, offBits);
    PutLe32(b.data() + IMG_OFS_BISIZE, 40);
    PutLe32(b.data() + IMG_OFS_WIDTH, width);
    PutLe32(b.data() + IMG_OFS_HEIGHT, 1);
    b[IMG_OFS_PLANES] = 1;
    b[IMG_OFS_BITCOUNT] = static_cast<unsigned char>(bitCount);
    PutLe32(b.data() + IMG_OFS_SIZEIMAGE, stride);
    // Runs 1024 / 4 = 256 times for 8-bit images, giving entry i the colour i, i, i, and not at
    // all for the other depths.
    for (std::uint32_t i = 0; i < palette / 4; ++i)
        for (int c = 0; c < 3; ++c)
            b[kHeadersSize + 4 * i + c] = static_cast<unsigned char>(i);
    // Pixels are stored low byte first: at 24 bits the form 0x102030 becomes the bytes 30 20 10.
    // At 8 bits the form is the palette index itself.
    for (std::uint32_t x = 0; x < width; ++x)
        for (std::uint32_t k = 0; k < bpp; ++k)
            b[offBits + x * bpp + k] = static_cast<unsigned char>(forms[x] >> (8 * k));
    return b;
}

// The census gets the frames in series order and is asked for its choice only after the last one
// has been added.
std::uint32_t CensusChoice(const std::vector<Bytes>& frames)
{
    KeyCensus census;
    for (std::size_t k = 0; k < frames.size(); ++k)
        census.AddFrame("frame " + std::to_string(k), frames[k]);
    return census.Choose().key;
}

std::uint32_t LibraryChoice(const std::vector<Bytes>& frames)
{
    // These point into the caller's frames without copying, so the frames must stay alive and
    // unchanged until the call returns.
    std::vector<const unsigned char*> data;
    std::vector<std::size_t> lengths;
    for (const Bytes& f : frames) {
        data.push_back(f.data());
        lengths.push_back(f.size());
    }
    std::uint32_t key = 0x12345678;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failure the test goes on with whatever key holds.
    EXPECT_EQ(tavrel_choose_key(data.data(), lengths.data(), data.size(), &key), 0) << tavrel_error_reason();
    return key;
}

// Every form of the depth's preferred keys, in their order of preference.
std::vector<std::uint32_t> PreferredForms(unsigned bitCount)
{
    std::vector<std::uint32_t> forms;
    for (std::uint32_t key :
         {0xFF00FFu, 0x00FF00u, 0x00FFFFu, 0xFFFF00u, 0x0000FFu, 0xFF0000u, 0xFFFFFFu, 0u})
        forms.push_back(KeyForm(key, bitCount));
    return forms;
}

// The forms 0 to count - 1. A count of 256 uses up every palette index, so no 8-bit form is left
// free.
std::vector<std::uint32_t> AllForms(std::uint32_t count)
{
    std::vector<std::uint32_t> forms(count);
    for (std::uint32_t f = 0; f < count; ++f)
        forms[f] = f;
    return forms;
}

// Compares the two choices with each other and not with a fixed key, so the cases differ in where
// the preferred forms occur: in frame 0, in later frames, in both or nowhere.
TEST(KeyAgreement, TheCensusChoosesAsTheLibraryDoes)
{
    struct Case {
        const char* what;
        unsigned bitCount;
        // Lists may differ in length, but none may be empty, since the padding below takes the
        // last form of each.
        std::vector<std::vector<std::uint32_t>> frames; // forms per frame, frame 0 first
    };
    // Index 0 is the most preferred key, 0xFF00FF, in the form it has at that depth.
    const auto p8 = PreferredForms(8), p16 = PreferredForms(16), p24 = PreferredForms(24);
    const Case cases[] = {
        {"8-bit, no preferred key used", 8, {{1, 2}, {3, 4}}},
        {"8-bit, the first preferred in frame 0 only", 8, {{p8[0]}, {1}}},
        {"8-bit, the first two in later frames", 8, {{1}, {p8[0], p8[1]}, {p8[0]}}},
        {"8-bit, every form in later frames, some twice", 8, {{1}, AllForms(256), AllForms(200)}},
        {"8-bit, every form in frame 0, none later", 8, {AllForms(256), {5}}},
        {"16-bit, every preferred key in later frames", 16, {{7}, p16, {p16[3]}}},
        {"16-bit, the preferred in frame 0, others free", 16, {p16, {9}}},
        {"24-bit, no preferred key used", 24, {{0x102030}, {0x405060}}},
        {"24-bit, every preferred key later, some twice", 24, {{1}, p24, {p24[0], p24[1]}}},
        {"24-bit, every preferred key in frame 0 and later", 24, {p24, p24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frames of a movie share one size: shorter ones repeat their
        // last form.
        std::size_t width = 0;
        for (const auto& forms : c.frames)
            width = std::max(width, forms.size());
        std::vector<Bytes> frames;
        // Taken by value, as the cases are const and the list is lengthened. With a width of 2,
        // {1} becomes {1, 1}: repeating a form the frame already has brings no new form into it.
        for (auto forms : c.frames) {
            forms.resize(width, forms.back());
            frames.push_back(FrameOfForms(c.bitCount, forms));
        }
        EXPECT_EQ(CensusChoice(frames), LibraryChoice(frames));
    }
}

Bytes ReadFixture(const std::string& name)
{
    Bytes data;
    std::FILE* f = std::fopen((std::string(TAVREL_FIXTURES_DIR) + "/" + name).c_str(), "rb");
    if (f == nullptr)
        return data;
    unsigned char chunk[4096];
    // The last chunk is usually short, so only the bytes fread reports are appended. A return of 0
    // ends the loop.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        data.insert(data.end(), chunk, chunk + got);
    std::fclose(f);
    return data;
}

TEST(KeyAgreement, TheFixtureSeriesGetOneKey)
{
    for (const char* series : {"series8", "series16", "series24"}) {
        SCOPED_TRACE(series);
        std::vector<Bytes> frames;
        for (int k = 1; k <= 6; ++k) {
            frames.push_back(ReadFixture(std::string(series) + "/walk" + std::to_string(k) + ".BMP"));
            // Stops the test at a fixture that could not be read, before an empty frame reaches
            // either chooser.
            ASSERT_FALSE(frames.back().empty());
        }
        EXPECT_EQ(CensusChoice(frames), LibraryChoice(frames));
    }
}

} // namespace
} // namespace tavrel
