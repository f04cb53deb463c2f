// The three row codes, both ways, on the documented examples, plus the
// decoder's stop rules and its two bounds; every example runs with every
// row kernel this CPU can run, the plain one first.
#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "RowCodeKernels.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One row with the code expected for it, used in both directions: the encoder must turn row into
// code byte for byte, and the decoder must turn code back into row.
struct RowCase {
    // A plain pointer that owns nothing, so it has to be given a string literal; it also becomes
    // the last part of the test's name.
    const char* name;
    // Bytes per pixel, 1 to 3, not bits. The row's width is not stored but worked out as
    // row.size() / bpp, so row must hold whole pixels.
    unsigned bpp;
    Bytes row;
    Bytes code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// RowCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

using EncodeFn = void (*)(const unsigned char*, unsigned int, unsigned char*, unsigned int*);
using DecodeFn = bool (*)(unsigned char*, unsigned int, const unsigned char*, unsigned int*, unsigned int,
                          unsigned int);

// Maps bytes per pixel to the encoder for that depth. There is no range check: a value other than
// 1 or 2 gets the 24-bit encoder.
EncodeFn Encoder(unsigned bpp)
{
    return bpp == 1 ? IMG_EncodeRow8 : bpp == 2 ? IMG_EncodeRow16 : IMG_EncodeRow24;
}

// The same mapping for the decoders. The last two arguments of a DecodeFn are the size of the code
// and the size of the row area, both in bytes and both unsigned, so swapping them compiles without
// complaint.
DecodeFn Decoder(unsigned bpp)
{
    return bpp == 1 ? IMG_DecodeRow8 : bpp == 2 ? IMG_DecodeRow16 : IMG_DecodeRow24;
}

// Runs `check` once with each kernel forced.
template <typename Check> void ForEachKernel(Check&& check)
{
    for (const int kernel : SupportedRowKernels()) {
        // Names the kernel in each failure reported during this pass, since the same check runs
        // several times.
        SCOPED_TRACE(RowKernelLabel(kernel));
        // Lives for one pass: its destructor puts the library's own choice back before the next
        // kernel is forced, also when the check stops early.
        ForcedRowKernel forced(kernel);
        // If the kernel can't be selected, the whole loop ends here, so that results are not
        // credited to a kernel that did not run.
        ASSERT_TRUE(forced.ok());
        // An ASSERT that fails inside the check returns from the lambda only, so the remaining
        // kernels still get their turn.
        check();
    }
}

// Pixels with no two neighbours equal, for the long-literal examples.
Bytes Distinct(unsigned bpp, unsigned count)
{
    Bytes out;
    // The first byte works out to i % 200 + 1, so it runs 1, 2, ... 200 and then starts again at
    // 1: pixel 199 gives 200 and pixel 200 gives 1. Neighbours therefore differ in their first
    // byte alone. The higher bytes carry i shifted down, so the second byte is 0 up to pixel 255
    // and 1 from pixel 256.
    for (unsigned i = 0; i < count; ++i)
        for (unsigned b = 0; b < bpp; ++b)
            out.push_back(static_cast<unsigned char>(b == 0 ? i % 2 + 1 + (i / 2) % 100 * 2 : i >> (8 * b)));
    return out;
}

// Copies count pixels beginning at pixel first; both are in pixels, not bytes. With 2 bytes per
// pixel, first 255 and count 44 give bytes 510 up to, not including, 598. The range must lie
// inside pixels, as nothing checks it.
Bytes Slice(const Bytes& pixels, unsigned bpp, unsigned first, unsigned count)
{
    return Bytes(pixels.begin() + first * bpp, pixels.begin() + (first + count) * bpp);
}

// The long-literal example: a 255-pixel literal, a 44-pixel literal, a
// one-pixel run, the end marker.
RowCase LongLiteral(const char* name, unsigned bpp)
{
    const Bytes row = Distinct(bpp, 300);
    // A literal is 00, a count byte, then the raw pixels with no padding. The count tops out at
    // FF, so the 299 pixels before the last split into 255 and 44 (2C), and the last pixel goes
    // out as a run of one.
    Bytes code = Concat({Hex("00 FF"), Slice(row, bpp, 0, 255), Hex("00 2C"), Slice(row, bpp, 255, 44),
                         Hex("01"), Slice(row, bpp, 299, 1), Hex("00 00")});
    return {name, bpp, row, code};
}

// The examples pin down how the encoder chooses its tokens. A run of three or more ends the
// literal before it, while pairs inside a longer stretch stay literal. One or two leftover
// differing pixels become runs of one, because 00 01 and 00 02 are stop codes. The run that ends
// the row gets its own token, even at length one. Runs longer than 255 are split: 300 is FF plus
// 2D (45), and 511 is FF, FF and 01.
std::vector<RowCase> Cases()
{
    const Bytes p8 = Hex("56");
    // The all-zero pixel matters because a 00 byte also opens literals and the end marker: in 04
    // 00 01 56 00 00 the first 00 is a pixel value, and only its place after a count tells it
    // apart.
    const Bytes P = Hex("56 34"), Q = Hex("21 43"), R = Hex("EF CD"), Z = Hex("00 00");
    const Bytes P3 = Hex("56 34 12"), Q3 = Hex("21 43 65"), R3 = Hex("EF CD AB"), Z3 = Hex("00 00 00");
    std::vector<RowCase> c = {
        // 8-bit
        {"b8_one", 1, Hex("56"), Hex("01 56 00 00")},
        {"b8_two_equal", 1, Hex("56 56"), Hex("02 56 00 00")},
        {"b8_two_differ", 1, Hex("56 21"), Hex("01 56 01 21 00 00")},
        {"b8_three_differ", 1, Hex("56 21 EF"), Hex("01 56 01 21 01 EF 00 00")},
        {"b8_run3_then_one", 1, Hex("56 56 56 21"), Hex("03 56 01 21 00 00")},
        {"b8_last_pixel_own_run", 1, Hex("56 21 EF 00"), Hex("00 03 56 21 EF 01 00 00 00")},
        {"b8_alternating", 1, Hex("56 21 56 21 56 21"), Hex("00 05 56 21 56 21 56 01 21 00 00")},
        {"b8_runs_of_two", 1, Hex("56 56 21 21 EF EF"), Hex("00 04 56 56 21 21 02 EF 00 00")},
        {"b8_two_segments", 1, Hex("56 56 56 21 EF 56 56 56 21 EF"),
         Hex("03 56 01 21 01 EF 03 56 01 21 01 EF 00 00")},
        {"b8_zero_pixels", 1, Hex("00 00 00 00 56"), Hex("04 00 01 56 00 00")},
        {"b8_run256", 1, Repeat(p8, 256), Hex("FF 56 01 56 00 00")},
        {"b8_run300", 1, Repeat(p8, 300), Hex("FF 56 2D 56 00 00")},
        {"b8_run510", 1, Repeat(p8, 510), Hex("FF 56 FF 56 00 00")},
        {"b8_run511", 1, Repeat(p8, 511), Hex("FF 56 FF 56 01 56 00 00")},
        LongLiteral("b8_literal300", 1),
        {"b8_width0", 1, Bytes{}, Hex("00 00")},
        // 16-bit
        {"b16_one", 2, P, Hex("01 56 34 00 00")},
        {"b16_two_equal", 2, Concat({P, P}), Hex("02 56 34 00 00")},
        {"b16_two_differ", 2, Concat({P, Q}), Hex("01 56 34 01 21 43 00 00")},
        {"b16_three_differ", 2, Concat({P, Q, R}), Hex("01 56 34 01 21 43 01 EF CD 00 00")},
        {"b16_run3_then_one", 2, Concat({P, P, P, Q}), Hex("03 56 34 01 21 43 00 00")},
        {"b16_last_pixel_own_run", 2, Concat({P, Q, R, Z}), Hex("00 03 56 34 21 43 EF CD 01 00 00 00 00")},
        {"b16_runs_of_two", 2, Concat({P, P, Q, Q, R, R}),
         Hex("00 04 56 34 56 34 21 43 21 43 02 EF CD 00 00")},
        {"b16_two_segments", 2, Concat({P, P, P, Q, R, P, P, P, Q, R}),
         Hex("03 56 34 01 21 43 01 EF CD 03 56 34 01 21 43 01 EF CD 00 00")},
        {"b16_zero_pixels", 2, Concat({Z, Z, Z, Z, P}), Hex("04 00 00 01 56 34 00 00")},
        {"b16_top_bit_counts", 2, Concat({Repeat(Hex("FF 7F"), 3), Repeat(Hex("FF FF"), 3)}),
         Hex("03 FF 7F 03 FF FF 00 00")},
        {"b16_byte_order_counts", 2, Concat({P, Hex("34 56"), P, Hex("34 56")}),
         Hex("00 03 56 34 34 56 56 34 01 34 56 00 00")},
        {"b16_run256", 2, Repeat(P, 256), Hex("FF 56 34 01 56 34 00 00")},
        {"b16_run300", 2, Repeat(P, 300), Hex("FF 56 34 2D 56 34 00 00")},
        {"b16_run510", 2, Repeat(P, 510), Hex("FF 56 34 FF 56 34 00 00")},
        {"b16_run511", 2, Repeat(P, 511), Hex("FF 56 34 FF 56 34 01 56 34 00 00")},
        LongLiteral("b16_literal300", 2),
        {"b16_width0", 2, Bytes{}, Hex("00 00")},
        // 24-bit
        {"b24_one", 3, P3, Hex("01 56 34 12 00 00")},
        {"b24_two_equal", 3, Concat({P3, P3}), Hex("02 56 34 12 00 00")},
        {"b24_two_differ", 3, Concat({P3, Q3}), Hex("01 56 34 12 01 21 43 65 00 00")},
        {"b24_three_differ", 3, Concat({P3, Q3, R3}), Hex("01 56 34 12 01 21 43 65 01 EF CD AB 00 00")},
        {"b24_run3_then_one", 3, Concat({P3, P3, P3, Q3}), Hex("03 56 34 12 01 21 43 65 00 00")},
        {"b24_last_pixel_own_run", 3, Concat({P3, Q3, R3, Z3}),
         Hex("00 03 56 34 12 21 43 65 EF CD AB 01 00 00 00 00 00")},
        {"b24_alternating", 3, Concat({P3, Q3, P3, Q3}),
         Hex("00 03 56 34 12 21 43 65 56 34 12 01 21 43 65 00 00")},
        {"b24_runs_of_two", 3, Concat({P3, P3, Q3, Q3, R3, R3}),
         Hex("00 04 56 34 12 56 34 12 21 43 65 21 43 65 02 EF CD AB 00 00")},
        {"b24_two_segments", 3, Concat({P3, P3, P3, Q3, R3, P3, P3, P3, Q3, R3}),
         Hex("03 56 34 12 01 21 43 65 01 EF CD AB 03 56 34 12 01 21 43 65 01 EF CD AB 00 00")},
        {"b24_zero_pixels", 3, Concat({Z3, Z3, Z3, Z3, P3}), Hex("04 00 00 00 01 56 34 12 00 00")},
        {"b24_third_byte_counts", 3, Concat({Repeat(Hex("11 22 33"), 3), Repeat(Hex("11 22 34"), 3)}),
         Hex("03 11 22 33 03 11 22 34 00 00")},
        {"b24_run256", 3, Repeat(P3, 256), Hex("FF 56 34 12 01 56 34 12 00 00")},
        {"b24_run300", 3, Repeat(P3, 300), Hex("FF 56 34 12 2D 56 34 12 00 00")},
        {"b24_run510", 3, Repeat(P3, 510), Hex("FF 56 34 12 FF 56 34 12 00 00")},
        {"b24_run511", 3, Repeat(P3, 511), Hex("FF 56 34 12 FF 56 34 12 01 56 34 12 00 00")},
        LongLiteral("b24_literal300", 3),
        {"b24_width0", 3, Bytes{}, Hex("00 00")},
    };
    return c;
}

class RowCodeExample : public ::testing::TestWithParam<RowCase> {};

// Checks the exact bytes, not just that they decode, so a kernel that picks other but equally
// valid tokens fails.
TEST_P(RowCodeExample, EncodesToTheDocumentedCode)
{
    ForEachKernel([&] {
        const RowCase& c = GetParam();
        const unsigned width = static_cast<unsigned>(c.row.size() / c.bpp);
        // The most a row can take: a count byte plus bpp pixel bytes for each pixel, and 2 bytes
        // of end marker. One 8-bit pixel gives 1 * 2 + 2 = 4, which is just what 01 56 00 00 uses.
        const std::size_t bound = width * (c.bpp + 1) + 2;
        // The 16 extra bytes are a guard zone, filled with a sentinel that is checked after
        // encoding.
        Bytes code(bound + 16, 0xCC);
        unsigned written = 0;
        Encoder(c.bpp)(c.row.data(), width, code.data(), &written);
        // Must come before the comparison below, which builds an iterator from written; a wrong
        // count could otherwise point past the buffer.
        ASSERT_EQ(written, c.code.size());
        EXPECT_EQ(ToHex(Bytes(code.begin(), code.begin() + written), 4096), ToHex(c.code, 4096));
        // Starts at the bound and not at written, so a kernel may leave scratch bytes after its
        // code as long as they stay within the bound.
        for (std::size_t i = bound; i < code.size(); ++i)
            ASSERT_EQ(code[i], 0xCC) << "byte " << i << " written past the row's bound";
    });
}

// The reverse of the encoding test on the same cases, so each expected code is also proved to be
// one the decoder accepts.
TEST_P(RowCodeExample, DecodesBackToTheRow)
{
    ForEachKernel([&] {
        const RowCase& c = GetParam();
        const unsigned width = static_cast<unsigned>(c.row.size() / c.bpp);
        // The 64 spare bytes are included in the row area size passed to the decoder, so its own
        // limit would not stop a write there; the sentinel check has to catch it.
        Bytes row(c.row.size() + 64, 0xCC);
        unsigned consumed = 0;
        ASSERT_TRUE(Decoder(c.bpp)(row.data(), width, c.code.data(), &consumed,
                                   static_cast<unsigned>(c.code.size()), static_cast<unsigned>(row.size())));
        // The count includes the end marker: a row filled exactly to its width does not stop the
        // decoder, which goes on to read 00 00.
        EXPECT_EQ(consumed, c.code.size());
        EXPECT_EQ(ToHex(Bytes(row.begin(), row.begin() + c.row.size()), 4096), ToHex(c.row, 4096));
        for (std::size_t i = c.row.size(); i < row.size(); ++i)
            ASSERT_EQ(row[i], 0xCC) << "byte " << i << " written past the row";
    });
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Examples, RowCodeExample, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Decoding codes the encoder never writes: stop codes, short rows, tokens
// that cross the row's end. `written` is what the row area holds afterwards
// (the rest keeps its sentinel).
struct DecodeCase {
    const char* name;
    unsigned bpp;
    // Given here instead of being derived, since these codes yield fewer or more pixels than the
    // row is wide.
    unsigned width;
    Bytes code;
    // May be longer than width * bpp: a token that crosses the row's end is still written whole
    // when the row area has room for it.
    Bytes written;
    // Code bytes used up to the point where decoding stopped, with the end marker or stop code
    // counted if that is what stopped it.
    unsigned consumed;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Decoding ends at 00 00, at a stop code (00 01 or 00 02), or after the token that takes the row
// past its width. At width 4, 04 56 fills the row exactly, so 00 00 is still read and 4 bytes are
// consumed; 05 56 goes past it, so only 2 are consumed and the marker is left unread. A stop code
// writes nothing itself and leaves the bytes after it alone.
std::vector<DecodeCase> DecodeCases()
{
    const Bytes X2 = Hex("AA BB"), X3 = Hex("AA BB CC");
    return {
        {"b8_exact", 1, 4, Hex("04 56 00 00"), Repeat(Hex("56"), 4), 4},
        {"b8_short_row_keeps_rest", 1, 4, Hex("02 56 00 00"), Repeat(Hex("56"), 2), 4},
        {"b8_run_crosses_end", 1, 4, Hex("05 56 00 00"), Repeat(Hex("56"), 5), 2},
        {"b8_second_token_crosses", 1, 4, Hex("04 56 02 21 00 00"), Hex("56 56 56 56 21 21"), 4},
        {"b8_stop_01", 1, 4, Hex("00 01 04 56 00 00"), Bytes{}, 2},
        {"b8_stop_02", 1, 4, Hex("00 02 04 56 00 00"), Bytes{}, 2},
        {"b8_literal_crosses", 1, 2, Hex("00 03 56 21 EF 00 00"), Hex("56 21 EF"), 5},
        {"b8_width0_end_marker", 1, 0, Hex("00 00"), Bytes{}, 2},
        {"b16_exact", 2, 4, Concat({Hex("04"), X2, Hex("00 00")}), Repeat(X2, 4), 5},
        {"b16_short_row_keeps_rest", 2, 4, Concat({Hex("02"), X2, Hex("00 00")}), Repeat(X2, 2), 5},
        {"b16_run_crosses_end", 2, 4, Concat({Hex("05"), X2, Hex("00 00")}), Repeat(X2, 5), 3},
        {"b16_second_token_crosses", 2, 4, Concat({Hex("04"), X2, Hex("02"), X2, Hex("00 00")}),
         Repeat(X2, 6), 6},
        {"b16_stop_01", 2, 4, Concat({Hex("00 01 04"), X2}), Bytes{}, 2},
        {"b16_stop_02", 2, 4, Concat({Hex("00 02 04"), X2}), Bytes{}, 2},
        {"b16_literal_crosses", 2, 2, Concat({Hex("00 03"), Repeat(X2, 3), Hex("00 00")}), Repeat(X2, 3), 8},
        {"b24_exact", 3, 4, Concat({Hex("04"), X3, Hex("00 00")}), Repeat(X3, 4), 6},
        {"b24_short_row_keeps_rest", 3, 4, Concat({Hex("02"), X3, Hex("00 00")}), Repeat(X3, 2), 6},
        {"b24_run_crosses_end", 3, 4, Concat({Hex("05"), X3, Hex("00 00")}), Repeat(X3, 5), 4},
        {"b24_second_token_crosses", 3, 4, Concat({Hex("04"), X3, Hex("02"), X3, Hex("00 00")}),
         Repeat(X3, 6), 8},
        {"b24_stop_01", 3, 4, Concat({Hex("00 01 04"), X3}), Bytes{}, 2},
        {"b24_stop_02", 3, 4, Concat({Hex("00 02 04"), X3}), Bytes{}, 2},
        {"b24_literal_crosses", 3, 2, Concat({Hex("00 03"), Repeat(X3, 3), Hex("00 00")}), Repeat(X3, 3), 11},
    };
}

class RowDecodeRule : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RowDecodeRule, WritesAndConsumesAsTheCodeSays)
{
    ForEachKernel([&] {
        const DecodeCase& c = GetParam();
        // The slack is larger than the biggest single token, 255 pixels of 3 bytes or 765 bytes,
        // so the row area's limit plays no part in these cases.
        Bytes row(c.width * c.bpp + 800, 0xCC);
        unsigned consumed = 0;
        // Short rows, stop codes and overlong rows all count as success; failure is kept for code
        // that runs out.
        ASSERT_TRUE(Decoder(c.bpp)(row.data(), c.width, c.code.data(), &consumed,
                                   static_cast<unsigned>(c.code.size()), static_cast<unsigned>(row.size())));
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(ToHex(Bytes(row.begin(), row.begin() + c.written.size())), ToHex(c.written));
        // Covers both the unfilled rest of a short row and the slack behind it, showing that the
        // decoder does not clear pixels the code leaves out.
        for (std::size_t i = c.written.size(); i < row.size(); ++i)
            ASSERT_EQ(row[i], 0xCC) << "byte " << i << " should be untouched";
    });
}

INSTANTIATE_TEST_SUITE_P(Rules, RowDecodeRule, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The code ends inside a token: the row fails, and no byte past the code is
// read (the code sits at the very end of a heap block, so a read past it is
// caught by the address sanitizer).
TEST(RowDecodeBounds, CodeCutInsideATokenFails)
{
    ForEachKernel([&] {
        // The cuts fall after a count, after the 00 of a literal, within a literal, within a pixel
        // and before a due token. For 3 bytes per pixel, 00 03 needs 9 pixel bytes and gets 8.
        // Empty code fails too, since even an empty row needs its end marker.
        const std::vector<std::pair<unsigned, Bytes>> cuts = {
            {1, Hex("04")},
            {1, Hex("00")},
            {1, Hex("00 05 01 02")},
            {1, Hex("04 56")},
            {2, Hex("04 AA")},
            {2, Hex("00 03 AA BB CC DD EE")},
            {3, Hex("04 AA BB")},
            {3, Hex("00 03 AA BB CC DD EE FF 11 22")},
            {1, Bytes{}},
            {2, Hex("04 AA BB")},
        };
        for (const auto& [bpp, code] : cuts) {
            // The extra byte goes in front, so the code still ends exactly where the block ends,
            // and empty code gets a valid pointer to the block's end.
            auto block = std::make_unique<unsigned char[]>(code.size() + 1);
            unsigned char* end = block.get() + 1;
            std::copy(code.begin(), code.end(), end);
            // Decoding asks for 8 pixels, at most 24 bytes, so the row area is large enough and
            // the failure can only come from the code's length.
            Bytes row(64, 0);
            unsigned consumed = 0;
            // "04 56" is a whole run but no end marker follows it.
            EXPECT_FALSE(Decoder(bpp)(row.data(), 8, end, &consumed, static_cast<unsigned>(code.size()), 64))
                << "code " << ToHex(code);
        }
    });
}

// Running out of row area is not an error, unlike running out of code: the surplus pixels are
// dropped, the call succeeds, and the token still counts as fully consumed.
TEST(RowDecodeBounds, PixelsPastTheRowAreaAreDropped)
{
    ForEachKernel([&] {
        // A row area of 6 bytes: a 255-pixel run and a literal crossing its end
        // are written only as far as the area goes.
        for (unsigned bpp = 1; bpp <= 3; ++bpp) {
            Bytes code = Concat({Hex("FF"), Repeat(Hex("77"), bpp), Hex("00 00")});
            // Six bytes hold a whole number of pixels at each depth (6, 3 or 2), so no pixel is
            // cut in half. The block is exactly that size, which lets the address sanitizer see a
            // write past it.
            auto area = std::make_unique<unsigned char[]>(6);
            std::fill_n(area.get(), 6, 0);
            unsigned consumed = 0;
            EXPECT_TRUE(
                Decoder(bpp)(area.get(), 1, code.data(), &consumed, static_cast<unsigned>(code.size()), 6));
            // The run alone passes the width of 1, so decoding stops after its count and pixel,
            // with the end marker unread.
            EXPECT_EQ(consumed, 1 + bpp);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(area[i], 0x77);

            // Seven pixels take 7, 14 or 21 bytes, more than the area at each depth, so the copy
            // has to be cut short while the code position still moves past the whole literal.
            Bytes literal = Concat({Hex("00 07"), Repeat(Hex("11"), 7 * bpp), Hex("00 00")});
            std::fill_n(area.get(), 6, 0);
            EXPECT_TRUE(Decoder(bpp)(area.get(), 1, literal.data(), &consumed,
                                     static_cast<unsigned>(literal.size()), 6));
            // The variable still holds the run's count from the call before, so this also requires
            // the decoder to set the value and not add to it.
            EXPECT_EQ(consumed, 2 + 7 * bpp);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(area[i], 0x11);
        }
    });
}

// Shows that the bound used to size code buffers is actually reached, so it can't be lowered.
TEST(RowEncode, WorstCaseIsWidthTimesBppPlusOnePlusTwo)
{
    ForEachKernel([&] {
        for (unsigned bpp = 1; bpp <= 3; ++bpp) {
            // Up to three differing pixels are all written as runs of one, the dearest form. From
            // four on a literal pays off: 8-bit pixels 56 21 EF 00 take 9 bytes against a bound of
            // 10.
            for (unsigned width = 1; width <= 3; ++width) {
                const Bytes row = Distinct(bpp, width);
                Bytes code(64);
                unsigned written = 0;
                Encoder(bpp)(row.data(), width, code.data(), &written);
                EXPECT_EQ(written, width * (bpp + 1) + 2) << "bpp " << bpp << " width " << width;
            }
        }
    });
}

TEST(RowEncode, LongRowOfShortRunsCostsMoreThanItsPixels)
{
    ForEachKernel([&] {
        // Each group leaves two single pixels between runs of three, too few for a literal, so
        // five pixels cost 6 bytes: 01 02, 01 03 and 03 01.
        const Bytes row = Repeat(Hex("01 01 01 02 03"), 1000);
        Bytes code(2 * 5000 + 2);
        unsigned written = 0;
        IMG_EncodeRow8(row.data(), 5000, code.data(), &written);
        const Bytes expected =
            Concat({Hex("03 01"), Repeat(Hex("01 02 01 03 03 01"), 999), Hex("01 02 01 03 00 00")});
        // 2 bytes for the first run, 999 * 6 = 5994 for the repeats, 4 for the last two pixels and
        // 2 for the end marker.
        ASSERT_EQ(written, 6002u);
        EXPECT_EQ(Bytes(code.begin(), code.begin() + written), expected);
    });
}

// Calls the segment writers directly, outside the kernel loop. The run's pixel is passed as a
// number whose highest byte is the first in memory: 56 34 is 0x5634, not the 0x3456 a
// little-endian load would give.
TEST(RowEncode, SegmentWritersTakeThePixelFirstByteHighest)
{
    const Bytes row16 = Hex("56 34 56 34 56 34");
    Bytes code(16, 0);
    unsigned pos = 0;
    // All three pixels belong to the run, so no literal comes before it. The segment writers add
    // no end marker.
    IMG_EmitSegment16(row16.data(), 0, 3, 3, 0x5634, code.data(), &pos);
    EXPECT_EQ(Bytes(code.begin(), code.begin() + pos), Hex("03 56 34"));

    const Bytes row24 = Hex("EF CD AB 56 34 12");
    pos = 0;
    // Two pixels with a run of one leave a single pixel in front, which is too short for a literal
    // and goes out as a run of one.
    IMG_EmitSegment24(row24.data(), 0, 2, 1, 0x563412, code.data(), &pos);
    EXPECT_EQ(Bytes(code.begin(), code.begin() + pos), Hex("01 EF CD AB 01 56 34 12"));

    const Bytes row8 = Hex("10 20 30 40 40 40");
    pos = 0;
    // Six pixels less the run of three leave three in front, just enough for a literal.
    IMG_EmitSegment8(row8.data(), 0, 6, 3, 0x40, code.data(), &pos);
    EXPECT_EQ(Bytes(code.begin(), code.begin() + pos), Hex("00 03 10 20 30 03 40"));
}

// Random rows with long and short runs decode back to themselves at every
// depth and many widths.
TEST(RowCodeRoundTrip, RandomRowsComeBack)
{
    ForEachKernel([&] {
        for (unsigned bpp = 1; bpp <= 3; ++bpp) {
            // Picked around the places where tokens split: the shortest literals, and one and two
            // full counts of 255 with their neighbours.
            for (unsigned width :
                 {0u, 1u, 2u, 3u, 4u, 5u, 17u, 254u, 255u, 256u, 257u, 509u, 510u, 511u, 1000u}) {
                for (std::uint32_t seed = 1; seed <= 4; ++seed) {
                    // The seed mixes in the width, so each width gets its own rows, while a
                    // failure repeats on the next run. The 8 extra bytes keep the noise from being
                    // empty at width 0.
                    const Bytes noise = NoiseBytes(width * 2 + 8, seed * 97 + width);
                    Bytes row;
                    // Runs of random length 1..300 of few distinct values.
                    std::size_t n = 0;
                    while (row.size() < width * bpp) {
                        // Each run uses three noise bytes: one picks the long or short form, one
                        // the length and one the value. One byte value in four picks the long
                        // form, and the index wraps around when the noise is used up.
                        const unsigned len = noise[n % noise.size()] % 4 == 0
                                                 ? 1 + noise[(n + 1) % noise.size()] % 300
                                                 : 1 + noise[(n + 1) % noise.size()] % 3;
                        // With only three values, neighbouring runs often share one and merge into
                        // a longer run.
                        const unsigned char v = static_cast<unsigned char>(noise[(n + 2) % noise.size()] % 3);
                        // Both size and target are multiples of bpp whenever a pixel begins, so
                        // the row is cut between pixels and ends at exactly width * bpp bytes.
                        for (unsigned i = 0; i < len && row.size() < width * bpp; ++i)
                            for (unsigned b = 0; b < bpp && row.size() < width * bpp; ++b)
                                row.push_back(static_cast<unsigned char>(v + b));
                        n += 3;
                    }
                    // Exactly the worst-case size with no slack, so an encoder that writes past
                    // its bound leaves the buffer.
                    Bytes code(width * (bpp + 1) + 2);
                    unsigned written = 0;
                    Encoder(bpp)(row.data(), width, code.data(), &written);
                    ASSERT_LE(written, code.size());
                    Bytes back(row.size(), 0xCC);
                    unsigned consumed = 0;
                    // The decoder is told the written length, not the buffer's size, so it can't
                    // lean on leftover bytes after the end marker. The row area is exactly one
                    // row.
                    ASSERT_TRUE(Decoder(bpp)(back.data(), width, code.data(), &consumed, written,
                                             static_cast<unsigned>(back.size())));
                    ASSERT_EQ(consumed, written) << "bpp " << bpp << " width " << width;
                    ASSERT_EQ(back, row) << "bpp " << bpp << " width " << width;
                }
            }
        }
    });
}

} // namespace
