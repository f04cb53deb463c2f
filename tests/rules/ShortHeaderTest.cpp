// Files shorter than any header, and what the embed rules make of files:
// each read in a block of exactly its length, so that a read past it is a
// sanitizer's report.
#include "Bmp.h"
#include "Embed.h"
#include "Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

TEST(ShortHeader, EveryLengthBelowTheHeadersIsRefusedWithItsReason)
{
    const Bytes bmp = {'B', 'M', 0x40, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 1, 0};
    for (std::size_t n = 1; n <= bmp.size(); ++n) {
        const Bytes prefix(bmp.begin(), bmp.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            ReadHeader("short.bmp", prefix);
            ADD_FAILURE() << n << " bytes read as headers";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << n << ": " << e.what();
        }
        EXPECT_FALSE(EmbedFactsOf(prefix.data(), prefix.size()).image) << n;
    }
}

TEST(ShortHeader, EmbedFactsOfImagesAndOtherData)
{
    // A 2 x 3 24-bit bitmap, rows padded to 8 bytes.
    Bytes bmp(54 + 24, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[2] = static_cast<unsigned char>(bmp.size());
    bmp[10] = 54;
    bmp[14] = 40;
    bmp[18] = 2;
    bmp[22] = 0xFD; // -3: rows top first
    bmp[23] = bmp[24] = bmp[25] = 0xFF;
    bmp[26] = 1;
    bmp[28] = 24;
    const EmbedFacts facts = EmbedFactsOf(bmp.data(), bmp.size());
    EXPECT_TRUE(facts.image);
    EXPECT_EQ(facts.width, 2u);
    EXPECT_EQ(facts.height, 3u);
    EXPECT_EQ(facts.depth, 24u);
    EXPECT_EQ(facts.frames, 1u);
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(EmbedFactsOf(text.data(), text.size()).image);
    EXPECT_EQ(EmbedMacroPrefix("logo_16_tvr"), "LOGO_16_TVR");
    EXPECT_EQ(EmbedSectionProblem(".rodata.res"), "");
    EXPECT_NE(EmbedSectionProblem("a b"), "");
    EXPECT_NE(EmbedSectionProblem(""), "");
}

} // namespace
} // namespace tavrel
