// The key-colour delta: the key's forms at each depth, marking a frame
// against its predecessor and restoring it, and the key-form clash that
// movies store raw.
#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "FileTestSupport.h"
#include "ImgDefs.h"
#include "KeyDelta.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Value-initialisation zeroes the fields not set here, so each test varies only size and depth.
BITMAPINFOHEADER Info(std::int32_t width, std::int32_t height, std::uint16_t bitCount)
{
    BITMAPINFOHEADER ih{};
    ih.biSize = 40;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = bitCount;
    return ih;
}

// The forms are listed in memory order, low byte first, so they compare directly with frame bytes.
struct FormCase {
    unsigned key;
    unsigned char form8;
    Bytes form16;
    Bytes form24;
};

// The key reads as 0x00RRGGBB. For 0x00123456 the 16-bit form is 0x11B6: red 0x12 >> 3 = 2, green
// 0x34 >> 2 = 13, and blue 22, the low five bits of 0x56. The 8-bit form 0x16 is 000 10 110 in
// binary, its last three bits again the low bits of blue. The other rows use only 00 and FF
// channels, where high and low bits give the same result, so this row alone pins the choice of
// bits.
const FormCase kForms[] = {
    {0x00FF00FFu, 0xE7, Hex("1F F8"), Hex("FF 00 FF")},
    {0x00123456u, 0x16, Hex("B6 11"), Hex("56 34 12")},
    {0x0000FF00u, 0x18, Hex("E0 07"), Hex("00 FF 00")},
    {0x00FF0000u, 0xE0, Hex("00 F8"), Hex("00 00 FF")},
    // Bits 24 to 31 are ignored.
    {0xAB00FF00u, 0x18, Hex("E0 07"), Hex("00 FF 00")},
};

TEST(KeyColourForms, WorkedValues)
{
    for (const FormCase& c : kForms) {
        unsigned char form16[2] = {};
        unsigned char form8 = 0;
        IMG_KeyColourForms(c.key, form16, &form8);
        EXPECT_EQ(form8, c.form8) << std::hex << c.key;
        EXPECT_EQ(Bytes(form16, form16 + 2), c.form16) << std::hex << c.key;

        // A null place is skipped, the other still written.
        unsigned char only8 = 0;
        IMG_KeyColourForms(c.key, nullptr, &only8);
        EXPECT_EQ(only8, c.form8);
        unsigned char only16[2] = {};
        IMG_KeyColourForms(c.key, only16, nullptr);
        EXPECT_EQ(Bytes(only16, only16 + 2), c.form16);
    }
    // With both places null there is nothing to write, and the call only has to return.
    IMG_KeyColourForms(0x00FF00FFu, nullptr, nullptr);
}

// Marking a one-pixel frame against an equal one writes the key form of the depth.
TEST(MarkUnchanged, WritesTheKeyFormOfEachDepth)
{
    for (const FormCase& c : kForms) {
        const struct {
            std::uint16_t bits;
            Bytes form;
        } depths[] = {{8, Bytes{c.form8}}, {16, c.form16}, {24, c.form24}};
        for (const auto& d : depths) {
            const BITMAPINFOHEADER ih = Info(1, 1, d.bits);
            // Four bytes hold one padded row at every depth used here: a 24-bit pixel takes three
            // of them, an 8-bit pixel one.
            Bytes current = Hex("01 02 03 00"), previous = current;
            // Starts as true so that the false expected below must come from the call.
            bool clash = true;
            IMG_MarkUnchanged(&ih, current.data(), previous.data(), c.key, &clash);
            // Compares only as many bytes as the form has; what follows them is padding.
            EXPECT_EQ(Bytes(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(d.form.size())),
                      d.form)
                << d.bits << " bits, key " << std::hex << c.key;
            EXPECT_FALSE(clash);
        }
    }
}

TEST(MarkUnchanged, NothingIsVisitedWithoutWidthOrHeight)
{
    for (std::uint16_t bits : {8, 16, 24}) {
        for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
            const BITMAPINFOHEADER ih = Info(w, h, bits);
            // Both frames are equal throughout, so any pixel that marking visited would turn into
            // the key form and show up.
            Bytes current(64, 7), previous(64, 7);
            IMG_MarkUnchanged(&ih, current.data(), previous.data(), 0x00123456u);
            EXPECT_EQ(current, Bytes(64, 7));
            IMG_RestoreUnchanged(&ih, current.data(), previous.data(), 0x00123456u);
            EXPECT_EQ(current, Bytes(64, 7));
        }
    }
}

TEST(MarkUnchanged, RowPaddingIsNeitherComparedNorChanged)
{
    // 3 pixels wide, stride 4: byte 3 of each row is padding.
    const BITMAPINFOHEADER ih = Info(3, 2, 8);
    const unsigned key = 0x00FF00FFu; // 8-bit form 0xE7
    // In the first row all three pixels match and so does the padding, yet only the pixels may
    // change. In the second row only the 09 matches.
    Bytes current = Hex("05 06 07 AA  05 09 07 E7");
    const Bytes previous = Hex("05 06 07 AA  01 09 02 BB");
    IMG_MarkUnchanged(&ih, current.data(), previous.data(), key);
    EXPECT_EQ(ToHex(current), ToHex(Hex("E7 E7 E7 AA  05 E7 07 E7")));

    Bytes restored = current;
    restored[3] = 0xE7; // a key form in the padding stays
    IMG_RestoreUnchanged(&ih, restored.data(), previous.data(), key);
    // The E7 between 05 and 07 is a mark and becomes 09 again. The E7 at the end of each row is
    // padding, so it is not replaced by AA or BB.
    EXPECT_EQ(ToHex(restored), ToHex(Hex("05 06 07 E7  05 09 07 E7")));
}

TEST(MarkUnchanged, A16BitPixelIsMarkedOnlyWhenBothBytesAreEqual)
{
    const BITMAPINFOHEADER ih = Info(3, 1, 16);
    // The second pixel differs only in its second byte and the third only in its first, so a
    // comparison of either byte alone would mark one of them wrongly. The last two bytes pad the
    // six-byte row to eight.
    Bytes current = Hex("10 20  10 21  11 20  00 00");
    const Bytes previous = Hex("10 20  10 20  10 20  00 00");
    IMG_MarkUnchanged(&ih, current.data(), previous.data(), 0x00FF00FFu);
    EXPECT_EQ(ToHex(current), ToHex(Hex("1F F8  10 21  11 20  00 00")));
}

TEST(RestoreUnchanged, ReplacesOnlyTheKeyFormInItsByteOrder)
{
    // The 16-bit and 24-bit rows pair the key form with the same bytes reversed, such as 1F F8 and
    // F8 1F. Only the first order counts as a mark; the other is an ordinary pixel and must
    // survive.
    const struct {
        std::uint16_t bits;
        unsigned key;
        Bytes current, previous, expected;
    } cases[] = {
        {16, 0x00FF00FFu, Hex("1F F8  F8 1F"), Hex("01 02  03 04"), Hex("01 02  F8 1F")},
        {24, 0x00123456u, Hex("56 34 12  12 34 56  00 00"), Hex("0A 0B 0C  0D 0E 0F  00 00"),
         Hex("0A 0B 0C  12 34 56  00 00")},
        {8, 0x0000FF00u, Hex("18 81 18 00"), Hex("01 02 03 00"), Hex("01 81 03 00")},
    };
    for (const auto& c : cases) {
        // Three pixels at 8 bits and two at the other depths, to match the pixels listed in each
        // case.
        const BITMAPINFOHEADER ih = Info(2 + (c.bits == 8 ? 1 : 0), 1, c.bits);
        Bytes current = c.current;
        IMG_RestoreUnchanged(&ih, current.data(), c.previous.data(), c.key);
        EXPECT_EQ(ToHex(current), ToHex(c.expected)) << c.bits << " bits";
    }
}

TEST(MarkUnchanged, KeysDifferingOnlyInTheTopByteMarkAndRestoreAlike)
{
    for (std::uint16_t bits : {8, 16, 24}) {
        const BITMAPINFOHEADER ih = Info(16, 4, bits);
        // Four rows, each rounded up to a multiple of 4 bytes: 64, 128 and 192 bytes for the three
        // depths.
        const std::size_t size = 4 * ((16 * bits / 8 + 3) & ~3u);
        const Bytes previous = NoiseBytes(size, 3);
        Bytes source = previous;
        // An XOR with a non-zero value always changes the byte, so every fifth byte differs from
        // the previous frame. At 24 bits that touches three pixels of every five, leaving both
        // changed and unchanged ones.
        for (std::size_t i = 0; i < size; i += 5)
            source[i] ^= 0x5A;
        Bytes a = source, b = source;
        IMG_MarkUnchanged(&ih, a.data(), previous.data(), 0xAB00FF00u);
        IMG_MarkUnchanged(&ih, b.data(), previous.data(), 0x0000FF00u);
        EXPECT_EQ(a, b);
        IMG_RestoreUnchanged(&ih, a.data(), previous.data(), 0xAB00FF00u);
        IMG_RestoreUnchanged(&ih, b.data(), previous.data(), 0x0000FF00u);
        // The two results are compared with each other and not with source, because noise may hold
        // the key form by chance and restoring would then replace that pixel.
        EXPECT_EQ(a, b);
    }
}

// A changed pixel that already carries the key form: marking leaves it and
// reports the clash; restoring would replace it, so it would come back wrong.
TEST(MarkUnchanged, AChangedPixelCarryingTheKeyFormIsAClash)
{
    const unsigned key = 0x00123456u; // forms 0x16, B6 11, 56 34 12
    // The first pixel decides each case; the pixels after it are equal in both frames and can
    // raise no clash.
    const struct {
        std::uint16_t bits;
        Bytes current, previous;
        bool clash;
    } cases[] = {
        {8, Hex("16 05 05 00"), Hex("01 05 05 00"), true},
        {8, Hex("16 05 05 00"), Hex("16 05 05 00"), false}, // unchanged: marked, no clash
        {8, Hex("17 05 05 00"), Hex("01 05 05 00"), false},
        {16, Hex("B6 11  01 01"), Hex("00 00  01 01"), true},
        {16, Hex("B6 12  01 01"), Hex("00 00  01 01"), false}, // half the form is no clash
        {24, Hex("56 34 12  00 00"), Hex("00 00 00  00 00"), true},
        {24, Hex("56 34 13  00 00"), Hex("00 00 00  00 00"), false},
    };
    for (const auto& c : cases) {
        // Widths of 3, 2 and 1 pixels for 8, 16 and 24 bits keep each row within four bytes.
        const std::int32_t width = c.bits == 8 ? 3 : 1 + (c.bits == 16 ? 1 : 0);
        const BITMAPINFOHEADER ih = Info(width, 1, c.bits);
        Bytes marked = c.current;
        // Starts as the opposite of the expected answer, so a call that never wrote the flag would
        // fail either way.
        bool clash = !c.clash;
        IMG_MarkUnchanged(&ih, marked.data(), c.previous.data(), key, &clash);
        EXPECT_EQ(clash, c.clash) << ToHex(c.current);
        if (c.clash) {
            // Only the first pixel is compared, since the equal pixels behind it have been marked.
            EXPECT_EQ(Bytes(marked.begin(), marked.begin() + c.bits / 8),
                      Bytes(c.current.begin(), c.current.begin() + c.bits / 8))
                << "marking leaves a changed pixel as it is";
            Bytes restored = marked;
            // Restoring sees only the key form and cannot tell a mark from a real colour. In the
            // first case the pixel 16 comes back as 01, which is why a caller must heed the clash
            // flag and not store such a frame as a delta.
            IMG_RestoreUnchanged(&ih, restored.data(), c.previous.data(), key);
            EXPECT_EQ(Bytes(restored.begin(), restored.begin() + c.bits / 8),
                      Bytes(c.previous.begin(), c.previous.begin() + c.bits / 8))
                << "restoring takes the previous pixel";
        }
    }
}

TEST(MarkUnchanged, MarkingThenRestoringGivesTheFrameBackWithoutAClash)
{
    for (const FormCase& c : kForms) {
        for (std::uint16_t bits : {8, 16, 24}) {
            const std::uint32_t bpp = bits / 8u;
            const Bytes form = bits == 8 ? Bytes{c.form8} : bits == 16 ? c.form16 : c.form24;
            const std::int32_t width = 13, height = 5;
            const BITMAPINFOHEADER ih = Info(width, height, bits);
            // Thirteen pixels take 13, 26 or 39 bytes, rounded up to 16, 28 or 40, so every depth
            // has padding at the end of its rows.
            const std::uint32_t stride = (width * bpp + 3) & ~3u;
            const Bytes previous = NoiseBytes(height * stride, bits + c.key);
            Bytes source = NoiseBytes(height * stride, bits * 7 + c.key);
            for (std::uint32_t r = 0; r < height; ++r) {
                for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); ++x) {
                    unsigned char* p = &source[r * stride + x * bpp];
                    const unsigned char* q = &previous[r * stride + x * bpp];
                    // Every third pixel along a row is copied from the previous frame, shifted by
                    // one from row to row. These may carry the key form without harm: they are
                    // marked, and restoring brings back the same bytes. The other pixels have one
                    // bit flipped if they happen to equal the form.
                    if ((r + x) % 3 == 0)
                        std::copy_n(q, bpp, p); // unchanged pixels
                    else if (std::equal(p, p + bpp, form.begin()))
                        p[0] ^= 1; // no changed pixel may carry the key form
                }
            }
            Bytes frame = source;
            bool clash = true;
            IMG_MarkUnchanged(&ih, frame.data(), previous.data(), c.key, &clash);
            EXPECT_FALSE(clash);
            EXPECT_NE(frame, source) << "some pixels were marked";
            IMG_RestoreUnchanged(&ih, frame.data(), previous.data(), c.key);
            // Compares whole buffers, so it also shows that the row padding came through both
            // calls untouched.
            EXPECT_EQ(frame, source) << bits << " bits, key " << std::hex << c.key;
        }
    }
}

// The delta returns the depth's id and prints nothing: its callers report it,
// so the class's diagnostic line keeps naming the coder's own file.
TEST(MarkUnchanged, OtherDepthsAreReturnedAndLeaveBothFrames)
{
    for (std::uint16_t bits : {1, 4, 32}) {
        const BITMAPINFOHEADER ih = Info(4, 2, bits);
        // 32 bytes hold two rows of four pixels at 32 bits, the largest of these depths.
        const Bytes original(32, 0x16);
        Bytes current = original, previous = original;
        // Starts as true: the flag must be cleared even when the depth is refused, so a caller
        // never reads a stale clash.
        bool clash = true;
        int id = 0;
        // The lambda stores the returned id while Diagnosed collects the lines printed meanwhile,
        // so one call checks both.
        auto lines = Diagnosed(
            [&] { id = IMG_MarkUnchanged(&ih, current.data(), previous.data(), 0x00123456u, &clash); });
        EXPECT_EQ(id, IMG_EID_PIXELFORMAT) << bits;
        EXPECT_TRUE(lines.empty());
        EXPECT_FALSE(clash);
        lines =
            Diagnosed([&] { id = IMG_RestoreUnchanged(&ih, current.data(), previous.data(), 0x00123456u); });
        EXPECT_EQ(id, IMG_EID_PIXELFORMAT);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(current, original);
        EXPECT_EQ(previous, original);
    }
}

TEST(MarkUnchanged, HeadersOutsideTheModelTouchNothing)
{
    // A negative height or width, and a size whose product, 2^60, does not fit in 32 bits and
    // would wrap to 0 there.
    for (auto [w, h] : {std::pair{4, -2}, std::pair{-4, 2}, std::pair{0x40000000, 0x40000000}}) {
        const BITMAPINFOHEADER ih = Info(w, h, 8);
        // Only 16 bytes back these headers, so the huge one must be turned down before any row is
        // touched.
        Bytes current(16, 1), previous(16, 1);
        const auto lines = Diagnosed([&] {
            // Key 0 has an all-zero form, so a marked pixel would change from 1 to 0 and fail the
            // comparison below.
            IMG_MarkUnchanged(&ih, current.data(), previous.data(), 0);
            IMG_RestoreUnchanged(&ih, current.data(), previous.data(), 1);
        });
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(current, Bytes(16, 1));
    }
}

} // namespace
