// Compressing and decompressing whole bitmaps: the compression budget, the
// failure table, refused headers, and round trips of real images.
#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "ImgDefs.h"
#include "RowCodeKernels.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A heap block of exactly the image's bytes, so that a read past it is
// caught by the address sanitizer.
struct ExactBlock {
    // The copy has no slack after the last byte, unlike a vector, whose capacity may exceed its
    // size. Members are initialised in the order they are declared, and both take their length
    // from the source, so neither depends on the other.
    explicit ExactBlock(const Bytes& b) : size(b.size()), data(std::make_unique<unsigned char[]>(b.size()))
    {
        std::memcpy(data.get(), b.data(), b.size());
    }
    std::size_t size;
    std::unique_ptr<unsigned char[]> data;
};

// What one call left behind, held by value so that a test can look at it after the library's
// buffer is gone. outputNull is kept apart from output because an empty output alone would not
// tell a null pointer from a buffer of length 0.
struct Result {
    int rc = 0;
    Bytes output;
    bool outputNull = false;
    std::vector<Diagnostic> lines;
};

// Both whole-bitmap routines share this signature, so one helper drives either of them. It copies
// the input into an exact block, captures the diagnostic lines during the call, then copies the
// result out and releases the library's buffer.
Result Run(int (*routine)(const unsigned char*, unsigned char**, unsigned long*), const Bytes& input)
{
    ExactBlock block(input);
    // Starting from null is what gives outputNull its meaning: a routine that fails without
    // touching its outputs leaves null here.
    unsigned char* out = nullptr;
    unsigned long length = 0;
    Result r;
    r.lines = Diagnosed([&] { r.rc = routine(block.data.get(), &out, &length); });
    r.outputNull = out == nullptr;
    if (out != nullptr) { // a result, also from a routine that went on past a fault
        r.output.assign(out, out + length);
        // The result was allocated by the library and belongs to the caller, so it goes back
        // through IMG_Free, after the bytes are copied and not before.
        IMG_Free(out);
    }
    return r;
}

Result Compress(const Bytes& input)
{
    return Run(IMG_CompressBmp, input);
}

Result Extract(const Bytes& input)
{
    return Run(IMG_ExtractBmp, input);
}

// rowPixels is one row without padding, repeated for each row, so a height of 0 gives an image
// without pixel data. The height must not be negative, since the cast to size_t would turn it into
// a huge repeat count.
Bytes Gray8(std::int32_t width, std::int32_t height, const Bytes& rowPixels)
{
    return MakeBmp({width, height, 8, 0, 0, {}}, Repeat(rowPixels, static_cast<std::size_t>(height)));
}

// ---- the compression budget --------------------------------------------------

TEST(CompressBudget, OneColourImageCodesOneRunPerRow)
{
    // Two rows of 16 equal pixels make 32 raw bytes and a budget of 32 * 7 / 8 = 28. Each row
    // codes to 4 bytes: the count 0x10, the value 0x42 and the row end 00 00. The total of 8 is
    // well below the budget.
    const Bytes bmp = Gray8(16, 2, Repeat(Hex("42"), 16));
    const Result r = Compress(bmp);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.lines.empty());
    ASSERT_EQ(r.output.size(), 54u + 8);
    EXPECT_EQ(Field32(r.output, 2), 54u + 8);
    EXPECT_EQ(Field32(r.output, kSizeImage), 8u);
    EXPECT_EQ(Field32(r.output, kCompression), 0x1000u);
    EXPECT_EQ(Bytes(r.output.begin() + 54, r.output.end()), Hex("10 42 00 00 10 42 00 00"));
    // Every header byte but the three patched fields is the source's.
    for (std::size_t i = 0; i < 54; ++i) {
        // The offsets skipped are 2 to 5 for bfSize, 30 to 33 for biCompression and 34 to 37 for
        // biSizeImage. The last two are neighbours, hence a single gap from 30 to 37.
        if (i < 2 || (i >= 6 && i < 30) || i >= 38) {
            EXPECT_EQ(r.output[i], bmp[i]) << "header byte " << i;
        }
    }
}

// One image for the budget test: row holds the unpadded pixels of a single row, and coded says
// whether a coded result or a plain copy must come back.
struct BudgetCase {
    const char* name;
    std::int32_t width, height;
    Bytes row;
    bool coded;
};

class CompressBudgetEdge : public ::testing::TestWithParam<BudgetCase> {};

// A coded result is known by its 0x1000 flag and a bfSize equal to the bytes returned. Otherwise
// the output must equal the source in every byte, headers included, and the choice is made without
// a diagnostic line in both cases.
TEST_P(CompressBudgetEdge, CodedOnlyBelowTheBudget)
{
    const BudgetCase& c = GetParam();
    const Bytes bmp = Gray8(c.width, c.height, c.row);
    const Result r = Compress(bmp);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.lines.empty());
    if (c.coded) {
        EXPECT_EQ(Field32(r.output, kCompression), 0x1000u);
        EXPECT_EQ(r.output.size(), Field32(r.output, 2));
    } else {
        EXPECT_EQ(r.output, bmp) << "a plain copy was expected";
    }
}

// The first two cases sit on either side of the limit. Eight literals cost 2 + 8 bytes, the run 08
// 09 costs 2 and the row end 2, which makes 14 and equals the budget, so it is refused. Seven
// literals and a run of nine cost 9 + 2 + 2 = 13, which fits. For the small images the division
// rounds down: 4 * 7 / 8 gives 3.
INSTANTIATE_TEST_SUITE_P(Edges, CompressBudgetEdge,
                         ::testing::Values(
                             // 16 pixels: raw 16, budget 14.
                             BudgetCase{"code_of_14_reaches_budget", 16, 1,
                                        Hex("01 02 03 04 05 06 07 08 09 09 09 09 09 09 09 09"), false},
                             BudgetCase{"code_of_13_stays_below", 16, 1,
                                        Hex("01 02 03 04 05 06 07 09 09 09 09 09 09 09 09 09"), true},
                             // 4 x 1: raw 4, budget 3; 5 x 1: stride 8, budget 7; both code to 4 bytes.
                             BudgetCase{"four_by_one", 4, 1, Hex("07 07 07 07"), false},
                             BudgetCase{"five_by_one", 5, 1, Hex("07 07 07 07 07"), true},
                             BudgetCase{"width_zero", 0, 3, Bytes{}, false},
                             // 5000 pixels of 1 1 1 2 3 code to 6002 bytes, more than the 5000 raw.
                             BudgetCase{"code_longer_than_row", 5000, 1, Repeat(Hex("01 01 01 02 03"), 1000),
                                        false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Spells out the accepted case next to the limit: 00 07 announces seven literal bytes, 09 09 is a
// run of nine pixels of value 9, and 00 00 ends the row. biSizeImage holds the length of the code,
// 13, and not the raw 16.
TEST(CompressBudget, CodedSizeOfThirteenIsExact)
{
    const Result r = Compress(Gray8(16, 1, Hex("01 02 03 04 05 06 07 09 09 09 09 09 09 09 09 09")));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Field32(r.output, kSizeImage), 13u);
    EXPECT_EQ(Bytes(r.output.begin() + 54, r.output.end()), Hex("00 07 01 02 03 04 05 06 07 09 09 00 00"));
}

// Without rows there is no code, not even a row end, so the result is flagged as coded with
// biSizeImage 0 although the budget is 0 as well. A bitmap of width 0 with three rows is copied
// plain instead, as the width_zero case shows.
TEST(CompressBudget, HeightZeroCodesToTheHeadersAlone)
{
    const Bytes bmp = Gray8(16, 0, Bytes{});
    const Result r = Compress(bmp);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.output.size(), 54u);
    EXPECT_EQ(Field32(r.output, 2), 54u);
    EXPECT_EQ(Field32(r.output, kSizeImage), 0u);
    EXPECT_EQ(Field32(r.output, kCompression), 0x1000u);

    // The way back clears the flag and yields headers only, so an image without rows survives both
    // directions.
    const Result back = Extract(r.output);
    ASSERT_EQ(back.rc, 0);
    ASSERT_EQ(back.output.size(), 54u);
    EXPECT_EQ(Field32(back.output, kSizeImage), 0u);
    EXPECT_EQ(Field32(back.output, kCompression), 0u);

    // The headers now agree with each other about two bytes of code, but there is no row to use
    // them. The mismatch comes out in the rule that rows use up the code exactly, which returns
    // its id without printing.
    Bytes lying = r.output;
    lying.push_back(0);
    lying.push_back(0);
    SetField32(lying, 2, 56);
    SetField32(lying, kSizeImage, 2);
    const Result bad = Extract(lying);
    EXPECT_EQ(bad.rc, IMG_EID_IMGTYPE) << "returned, though not printed";
    EXPECT_TRUE(bad.lines.empty());
    EXPECT_TRUE(bad.outputNull);
}

// The frame encoder never writes more than budget - 1 bytes, even for rows
// whose code is far longer than the room left: the code area here is a heap
// block of exactly budget - 1 bytes.
TEST(EncodeFrame, NeverWritesPastBudgetMinusOne)
{
    struct Case {
        std::uint16_t bits;
        std::int32_t width, height;
        Bytes pixels;
    };
    // The pixels are given without row padding. The cases mix depths, noise that hardly compresses
    // and one image of only two pixels, and for each of them the code reaches the budget.
    const std::vector<Case> cases = {
        {8, 5000, 1, Repeat(Hex("01 01 01 02 03"), 1000)},
        {8, 16, 1, Hex("01 02 03 04 05 06 07 08 09 09 09 09 09 09 09 09")},
        {8, 40, 3, NoiseBytes(120, 5)},
        {16, 33, 4, NoiseBytes(33 * 2 * 4, 6)},
        {24, 21, 5, NoiseBytes(21 * 3 * 5, 7)},
        {24, 2, 1, Hex("01 02 03 04 05 06")},
    };
    for (const Case& c : cases) {
        const Bytes bmp = MakeBmp({c.width, c.height, c.bits, 0, 0, {}}, c.pixels);
        // The raw size counts padded rows: 33 pixels of 16 bits take 66 bytes, the stride is 68,
        // and four rows make 272 bytes with a budget of 238. All cases are small enough for raw *
        // 7 to stay within 32 bits.
        const std::uint32_t raw = Stride(c.bits, c.width) * static_cast<std::uint32_t>(c.height);
        const std::uint32_t budget = raw * 7 / 8;
        BITMAPINFOHEADER ih{40, c.width, c.height, 1, c.bits, 0, raw, 0, 0, 0, 0};
        // The guard keeps the unsigned subtraction from wrapping at a budget of 0 and the block
        // from being empty at 1. The present cases all have budgets above 1, the smallest being 7
        // for the image of two 24-bit pixels.
        auto code = std::make_unique<unsigned char[]>(budget > 1 ? budget - 1 : 1);
        // The pixel data begins at byte 54 because these bitmaps have no palette.
        EXPECT_EQ(IMG_EncodeFrame(&ih, bmp.data() + 54, code.get()), IMG_NOT_CODED)
            << c.width << "x" << c.height;
        // The flag is set in the header even when the frame turns out not to pay. A caller must
        // therefore decide by the return value and not by biCompression.
        EXPECT_EQ(ih.biCompression, 0x1000u);
        EXPECT_EQ(ih.biSizeImage, raw) << "biSizeImage must stay untouched";
    }
}

// Here the header keeps biCompression 0, unlike a frame that merely exceeds its budget. The depth
// is thus refused before the flag is set, and the id can also be read afterwards through
// IMG_CurrentErrorId.
TEST(EncodeFrame, UnsupportedDepthIsReportedAndLeavesTheHeader)
{
    BITMAPINFOHEADER ih{40, 4, 4, 1, 32, 0, 64, 0, 0, 0, 0};
    unsigned char pixels[64] = {};
    unsigned char code[64];
    const auto lines = Diagnosed([&] { EXPECT_EQ(IMG_EncodeFrame(&ih, pixels, code), IMG_EID_PIXELFORMAT); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].id, "IMG_EID_PIXELFORMAT");
    EXPECT_EQ(ih.biCompression, 0u);
    EXPECT_EQ(IMG_CurrentErrorId(), IMG_EID_PIXELFORMAT);
}

// The code is 8 bytes, 04 56 00 00 and 04 21 00 00, one run of four pixels per row. A stated size
// of 7 cuts off the last byte of the second row end, and a size of 9 leaves one byte unused. Both
// must fail, and without any printed output.
TEST(DecodeFrame, RowsMustUseUpExactlyTheCode)
{
    const Bytes code = Hex("04 56 00 00 04 21 00 00");
    for (std::uint32_t size : {7u, 9u}) {
        Bytes withSlack = code;
        // The buffer really holds nine bytes, so the larger stated size does not point past its
        // end.
        withSlack.resize(9, 0);
        BITMAPINFOHEADER ih{40, 4, 2, 1, 8, 0x1000, size, 0, 0, 0, 0};
        Bytes rows(8, 0);
        EXPECT_EQ(CapturedOutput([&] {
                      EXPECT_EQ(IMG_DecodeFrame(&ih, rows.data(), withSlack.data()), IMG_EID_IMGTYPE) << size;
                  }),
                  "");
        EXPECT_EQ(ih.biCompression, 0u) << "the flag is cleared at once";
        EXPECT_EQ(ih.biSizeImage, size) << "biSizeImage stays on failure";
    }
    BITMAPINFOHEADER ih{40, 4, 2, 1, 8, 0x1000, 8, 0, 0, 0, 0};
    Bytes rows(8, 0);
    ASSERT_EQ(IMG_DecodeFrame(&ih, rows.data(), code.data()), 0);
    EXPECT_EQ(rows, Hex("56 56 56 56 21 21 21 21"));
    EXPECT_EQ(ih.biSizeImage, 8u);
}

// The stride is figured in 64 bits: a width whose 32-bit product wraps
// round to a small number gets its real stride, or the header is refused.
TEST(Geometry, StrideNeverWrapsAt32Bits)
{
    // Strides are bytes rounded up to a multiple of 4. For 16 bits and width 268435457 the product
    // is 2^32 + 16, which 32 bits would cut to 16, while the true row is 536870914 bytes and
    // rounds to 536870916. Eight such rows exceed 32 bits by 32 bytes. The 24-bit width 1431655765
    // makes a row of 2^32 - 1 bytes, which still fits until rounding lifts it to 2^32.
    const struct {
        std::uint32_t bitCount;
        std::int32_t width, height;
        bool fits;
        std::uint32_t stride, rawSize;
    } cases[] = {
        {16, 268435457, 1, true, 536870916u, 536870916u}, // 32-bit arithmetic: (16 x w) wraps, stride 4
        {8, INT_MAX, 1, true, 2147483648u, 2147483648u},
        {24, 1431655765, 1, false, 0, 0}, // stride 2^32
        {16, 268435457, 8, false, 0, 0},  // raw size past 32 bits
        {24, 3, 5, true, 12, 60},
        {8, -1, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     std::to_string(c.bitCount));
        IMG_Geometry g{};
        ASSERT_EQ(IMG_ComputeGeometry(c.bitCount, c.width, c.height, &g), c.fits);
        // For a refused header only the return value counts; what the geometry then holds is left
        // open.
        if (c.fits) {
            EXPECT_EQ(g.stride, c.stride);
            EXPECT_EQ(g.rawSize, c.rawSize);
        }
    }
}

// Decoding into a fresh area zeroes it just ahead of the rows: the result is
// byte for byte that of an area cleared first, whatever it held, and a code
// that fails early leaves the area past its first rows' reach untouched.
TEST(DecodeFrame, FreshAreaEndsAsIfClearedFirst)
{
    // Each code is chosen for where its bytes land. In the second case a run of 5 on rows of 3
    // pixels and stride 4 reaches the first byte of the next row. A token that passes the width
    // ends its row without 00 00: the rest of that code is 01 33 00 00 for the second row and 00
    // 00 for the third. Likewise 06 09 alone finishes the third case.
    const struct {
        const char* what;
        std::int32_t width, height;
        const char* code;
    } cases[] = {
        {"rows that end early", 3, 3, "01 11 00 00 02 22 00 00 00 00"},
        {"a token past the width into the next row", 3, 3, "05 22 01 33 00 00 00 00"},
        {"literals and runs across padding", 5, 2, "00 03 01 02 03 02 04 00 00 06 09"},
        {"a frame that fails at its second row", 3, 3, "01 11 00 00"},
    };
    // Every row kernel this machine supports has to give the same result, since they are
    // interchangeable ways to decode the same codes.
    for (const int kernel : SupportedRowKernels())
        for (const auto& c : cases) {
            ForcedRowKernel forced(kernel);
            // Stops the test when the kernel could not be selected, as the comparison would
            // otherwise run under a label that is not true.
            ASSERT_TRUE(forced.ok());
            SCOPED_TRACE(RowKernelLabel(kernel) + ", " + c.what);
            const Bytes code = Hex(c.code);
            IMG_Geometry g{};
            ASSERT_TRUE(IMG_ComputeGeometry(8, c.width, c.height, &g));
            // Builds a new header for each call because decoding clears the flag in the one it is
            // given. The filler is what the area holds beforehand, and fresh asks the decoder to
            // do the zeroing itself.
            const auto decode = [&](unsigned char filler, bool fresh, Bytes& area) {
                BITMAPINFOHEADER ih{
                    40, c.width, c.height, 1, 8, 0x1000, static_cast<std::uint32_t>(code.size()), 0, 0, 0, 0};
                area.assign(g.rawSize, filler);
                return IMG_DecodeFrameInto(&ih, area.data(), code.data(), nullptr, fresh);
            };
            Bytes cleared, fresh;
            // The reference run decodes into an area of zeros without asking for clearing. The
            // second run starts from 0xAA bytes, so any byte that is neither cleared nor decoded
            // shows up in the comparison.
            const int rc = decode(0, false, cleared);
            EXPECT_EQ(decode(0xAA, true, fresh), rc);
            // The expected result is taken from the label: a case whose description contains
            // "fails" must return IMG_EID_IMGTYPE. Rewording a description can therefore change
            // what is expected.
            EXPECT_EQ(rc, std::string(c.what).find("fails") != std::string::npos ? IMG_EID_IMGTYPE : 0);
            // After a failure the areas may differ, because the fresh one keeps its filler beyond
            // the rows that were reached.
            if (rc == 0) {
                EXPECT_EQ(ToHex(fresh), ToHex(cleared));
            }
        }

    // Rows of 1000 pixels: the first decodes, the second has no code.
    BITMAPINFOHEADER ih{40, 1000, 100, 1, 8, 0x1000, 2, 0, 0, 0, 0};
    // One hundred rows with a stride of 1000 bytes make 100000. The code 00 00 is a single row
    // end, so the first row is empty and comes out as zeros.
    Bytes area(100000, 0xAA);
    const Bytes code = Hex("00 00");
    EXPECT_EQ(IMG_DecodeFrameInto(&ih, area.data(), code.data(), nullptr, true), IMG_EID_IMGTYPE);
    EXPECT_EQ(area[0], 0);
    EXPECT_EQ(area[1999], 0) << "the second row's place is cleared before it is decoded";
    // Bytes 2000 to 2999 are deliberately not checked, which leaves the decoder free to clear a
    // little ahead of the second row. From 3000 on, all 97000 bytes must still hold the filler.
    EXPECT_EQ(std::count(area.begin() + 3000, area.end(), 0xAA), 97000) << "the rest is never touched";
}

// ---- failures of the documented table ---------------------------------------

struct FailureCase {
    const char* name;
    bool compress;
    Bytes input;
    const char* id; // nullptr: IMG_EID_IMGTYPE without a diagnostic line
};

// Takes the image by value and returns the changed copy, so that table entries can be nested and
// the shared base image stays intact.
Bytes WithField32(Bytes b, std::size_t offset, std::uint32_t value)
{
    SetField32(b, offset, value);
    return b;
}

Bytes WithField16(Bytes b, std::size_t offset, std::uint16_t value)
{
    SetField16(b, offset, value);
    return b;
}

// The sound source for the compress cases: 54 header bytes and 32 pixel bytes, 86 in all. Many
// limits in the failure table are one away from these numbers.
Bytes SampleBmp()
{
    return Gray8(16, 2, Repeat(Hex("42"), 16));
}

// Assembled by hand and not by the encoder, so the extraction cases do not depend on compression
// working. The headers of the plain sample are kept, the pixels give way to 8 bytes of code, and
// bfSize becomes 54 + 8 = 62.
Bytes SampleCompressed()
{
    Bytes c = Hex("10 42 00 00 10 42 00 00");
    Bytes bmp = SampleBmp();
    bmp.resize(54);
    bmp.insert(bmp.end(), c.begin(), c.end());
    SetField32(bmp, 2, 62);
    SetField32(bmp, kCompression, 0x1000);
    SetField32(bmp, kSizeImage, 8);
    return bmp;
}

// Each entry spoils one of two sound samples in the fields its name tells. The id shows where the
// fault is noticed: a code size of 9 within bfSize 62 ends at byte 63 and is refused with a line,
// but with a spare byte and bfSize 63 the headers agree, and only the decoded rows reveal it,
// silently.
std::vector<FailureCase> FailureCases()
{
    // With 86 bytes in all, a pixel offset of 87 is just past the end, and a height of 3 needs 54
    // + 48 = 102 bytes. In compress_rows_missing bfSize is lowered to 85 along with the data, so
    // the header is honest about the size but one byte short for the rows.
    const Bytes bmp = SampleBmp();
    const Bytes cmp = SampleCompressed();
    // Only the second letter of the type word changes; everything else remains a valid compressed
    // bitmap, so the refusal can come from nothing but the type.
    Bytes movie = cmp;
    movie[1] = 'V';
    // Several entries would pass if sums wrapped at 32 bits. A raw size of 65536 * 65536 would
    // become 0. Offset 54 plus the code size 0xFFFFFFF0 would become 38, inside the 62 bytes.
    // Width 4 with 1073741823 rows gives 4294967292 bytes, which fits, yet adding the headers
    // would wrap to 50. With 20000 x 10300 at 24 bits the raw size 618000000 fits, but seven times
    // that does not.
    return {
        // Wrong type word.
        {"compress_not_bm", true, WithField16(bmp, 0, 0x4D56), "IMG_EID_IMGTYPE"},
        {"extract_movie_given", false, movie, "IMG_EID_IMGTYPE"},
        // biCompression that does not suit the operation.
        {"compress_flagged_input", true, WithField32(bmp, kCompression, 0x1000), "IMG_EID_HASCOMPRESS"},
        {"compress_rle8_input", true, WithField32(bmp, kCompression, 1), "IMG_EID_HASCOMPRESS"},
        {"extract_plain_rgb", false, WithField32(cmp, kCompression, 0), "IMG_EID_HASCOMPRESS"},
        {"extract_plain_bitfields", false, WithField32(cmp, kCompression, 3), "IMG_EID_HASCOMPRESS"},
        {"extract_rle8_flagged", false, WithField32(cmp, kCompression, 0x1001), "IMG_EID_HASCOMPRESS"},
        // Code length one more or one less than the rows use.
        {"extract_code_one_short", false, WithField32(cmp, kSizeImage, 7), nullptr},
        {"extract_code_one_long", false,
         WithField32(WithField32(Concat({cmp, Hex("00")}), 2, 63), kSizeImage, 9), nullptr},
        // Unsupported depth of a compressed bitmap.
        {"extract_depth_32", false, WithField16(cmp, kBitCount, 32), "IMG_EID_PIXELFORMAT"},
        // Headers that cannot describe the buffer they are in.
        {"compress_bfsize_below_headers", true, WithField32(bmp, 2, 53), "IMG_EID_IMGTYPE"},
        {"compress_offbits_in_headers", true, WithField32(bmp, kOffBits, 53), "IMG_EID_IMGTYPE"},
        {"compress_offbits_past_bfsize", true, WithField32(bmp, kOffBits, 87), "IMG_EID_IMGTYPE"},
        {"compress_rows_past_bfsize", true, WithField32(bmp, kHeight, 3), "IMG_EID_IMGTYPE"},
        {"compress_rows_missing", true, WithField32(Bytes(bmp.begin(), bmp.end() - 1), 2, 85),
         "IMG_EID_IMGTYPE"},
        {"compress_negative_width", true, WithField32(bmp, kWidth, 0xFFFFFFF0u), "IMG_EID_IMGTYPE"},
        {"compress_negative_height", true, WithField32(bmp, kHeight, 0xFFFFFFFEu), "IMG_EID_IMGTYPE"},
        {"compress_int_min_height", true, WithField32(bmp, kHeight, 0x80000000u), "IMG_EID_IMGTYPE"},
        {"compress_stride_overflows", true, WithField16(WithField32(bmp, kWidth, 0x7FFFFFFF), kBitCount, 24),
         "IMG_EID_IMGTYPE"},
        {"compress_raw_overflows", true, WithField32(WithField32(bmp, kWidth, 65536), kHeight, 65536),
         "IMG_EID_IMGTYPE"},
        {"compress_seven_raw_overflows", true,
         WithField16(WithField32(WithField32(bmp, kWidth, 20000), kHeight, 10300), kBitCount, 24),
         "IMG_EID_IMGTYPE"},
        {"extract_bfsize_below_headers", false, WithField32(cmp, 2, 40), "IMG_EID_IMGTYPE"},
        {"extract_offbits_in_headers", false, WithField32(cmp, kOffBits, 20), "IMG_EID_IMGTYPE"},
        {"extract_offbits_past_bfsize", false, WithField32(cmp, kOffBits, 63), "IMG_EID_IMGTYPE"},
        {"extract_codes_past_bfsize", false, WithField32(cmp, kSizeImage, 9), "IMG_EID_IMGTYPE"},
        {"extract_code_size_wraps", false, WithField32(cmp, kSizeImage, 0xFFFFFFF0u), "IMG_EID_IMGTYPE"},
        {"extract_negative_width", false, WithField32(cmp, kWidth, 0xFFFFFFFFu), "IMG_EID_IMGTYPE"},
        {"extract_negative_height", false, WithField32(cmp, kHeight, 0x80000000u), "IMG_EID_IMGTYPE"},
        {"extract_image_size_wraps", false, WithField32(WithField32(cmp, kWidth, 4), kHeight, 1073741823),
         "IMG_EID_IMGTYPE"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. It makes a failed case print its name in place of a dump of the object's bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// The table's cases run under the suite name Table/BitmapFailure, while the plain tests further
// down that use the same name run as BitmapFailure.
class BitmapFailure : public ::testing::TestWithParam<FailureCase> {};

// A failing call must return its id, leave the output pointer null and print either exactly one
// line or none, as the table says.
TEST_P(BitmapFailure, FailsWithItsIdAndLeavesNoBuffer)
{
    const FailureCase& c = GetParam();
    const Result r = c.compress ? Compress(c.input) : Extract(c.input);
    // The id is returned even where no line is printed.
    EXPECT_EQ(r.rc, c.id != nullptr ? IdNamed(c.id) : IMG_EID_IMGTYPE);
    EXPECT_TRUE(r.outputNull);
    if (c.id == nullptr) {
        EXPECT_TRUE(r.lines.empty());
    } else {
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0].id, c.id);
        // The line has to come from the module that was called, which shows that the fault was
        // caught there. The line number only has to be positive, so edits to the codec do not
        // disturb the test.
        EXPECT_NE(r.lines[0].file.find(c.compress ? "BMP_ENCODER" : "BMP_DECODER"), std::string::npos)
            << r.lines[0].file;
        EXPECT_GT(r.lines[0].line, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BitmapFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BitmapFailure, TypeAndSizeAreReadBeforeAnythingElse)
{
    // Six bytes hold the type word and bfSize; a bfSize that cannot hold the
    // headers stops the routines before they read further.
    for (auto routine : {IMG_CompressBmp, IMG_ExtractBmp}) {
        auto block = std::make_unique<unsigned char[]>(6);
        // The length is given explicitly because the literal contains zero bytes. The block is
        // exactly six bytes long, so the sanitizer would catch a read of any later field.
        std::memcpy(block.get(), "BM\x06\x00\x00\x00", 6);
        // An address that is neither null nor usable tells "left alone" from "set to null". It is
        // only compared, never read through or freed.
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        unsigned long length = 7;
        const auto lines =
            Diagnosed([&] { EXPECT_EQ(routine(block.get(), &out, &length), IMG_EID_IMGTYPE); });
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].id, "IMG_EID_IMGTYPE");
        EXPECT_EQ(out, reinterpret_cast<unsigned char*>(1)) << "output untouched";
        EXPECT_EQ(length, 7u);
    }
}

// Each of the three pointers is null in turn while the others are valid, and each call prints its
// own line. The marker values of 1 and 7 must survive all three calls.
TEST(BitmapFailure, NullArgumentsLeaveTheOutputsUntouched)
{
    const Bytes bmp = SampleBmp();
    for (auto routine : {IMG_CompressBmp, IMG_ExtractBmp}) {
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        unsigned long length = 7;
        const auto lines = Diagnosed([&] {
            EXPECT_EQ(routine(nullptr, &out, &length), IMG_EID_INVALIDPARA);
            EXPECT_EQ(routine(bmp.data(), nullptr, &length), IMG_EID_INVALIDPARA);
            EXPECT_EQ(routine(bmp.data(), &out, nullptr), IMG_EID_INVALIDPARA);
        });
        ASSERT_EQ(lines.size(), 3u);
        for (const auto& l : lines)
            EXPECT_EQ(l.id, "IMG_EID_INVALIDPARA");
        EXPECT_EQ(out, reinterpret_cast<unsigned char*>(1));
        EXPECT_EQ(length, 7u);
        EXPECT_EQ(IMG_CurrentErrorId(), IMG_EID_INVALIDPARA);
    }
}

TEST(BitmapFailure, DiagnosticLineHasTheExactForm)
{
    // Works on the raw output, since parsed lines would not show the carriage returns. The text
    // begins with a line break as well as ending with one.
    const std::string out = CapturedOutput([] { IMG_CompressBmp(nullptr, nullptr, nullptr); });
    const std::string prefix = "\r\nIMG: current errid is IMG_EID_INVALIDPARA, file:";
    ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << out;
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    const auto lines = ParseDiagnostics(out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].file, "codec/BMP_ENCODER.cpp") << "recorded relative to the project";
}

// ---- depths the row codes do not know ---------------------------------------

TEST(UnsupportedDepth, IsStoredAsAPlainCopyThatExtractionRefuses)
{
    for (std::uint16_t bits : {1, 4, 32}) {
        // A row of 8 pixels takes as many bytes as a pixel has bits, so 1, 4 and 32 before
        // padding. The palette sizes that go with these depths are 2, 16 and none.
        const std::uint32_t rowBytes = bits * 8u / 8;
        const Bytes bmp =
            MakeBmp({8, 2, bits, 0, bits <= 8 ? (1u << bits) : 0u, {}}, Repeat(Hex("00"), rowBytes * 2));
        const Result r = Compress(bmp);
        // A nonzero return does not mean there is no buffer here: the caller receives a full copy
        // and has to free it. That is why Run looks at the pointer and not at the return code.
        ASSERT_EQ(r.rc, IMG_EID_PIXELFORMAT) << bits << ": the copy comes with the depth's id";
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0].id, "IMG_EID_PIXELFORMAT");
        EXPECT_EQ(r.output, bmp);

        // The copy still has biCompression 0, so extraction refuses it for not being compressed,
        // and that id is reported rather than the one for the depth.
        const Result back = Extract(r.output);
        EXPECT_EQ(back.rc, IMG_EID_HASCOMPRESS);
        ASSERT_EQ(back.lines.size(), 1u);
        EXPECT_EQ(back.lines[0].id, "IMG_EID_HASCOMPRESS");
    }
}

// ---- round trips ------------------------------------------------------------

// Decompression gives back every header byte and every pixel byte of a
// source whose bfSize and biSizeImage match its rows.
void ExpectRoundTrip(const Bytes& bmp, std::uint32_t expectedCompression)
{
    // A failed ASSERT leaves only this helper, so a caller that loops over several images goes on
    // to the next one.
    const Result r = Compress(bmp);
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.lines.empty());
    // The expected value is the source's own biCompression with 0x1000 added: 0x1000 for plain RGB
    // and 0x1003 for bitfields. A plain copy would stop here, before extraction could refuse it.
    ASSERT_EQ(Field32(r.output, kCompression), expectedCompression) << "expected a coded result";
    ASSERT_LT(r.output.size(), bmp.size());
    EXPECT_EQ(Field32(r.output, 2), r.output.size());
    const Result back = Extract(r.output);
    ASSERT_EQ(back.rc, 0);
    ASSERT_TRUE(back.lines.empty());
    EXPECT_EQ(back.output, bmp);
}

TEST(RoundTrip, RealImagesOfEveryDepth)
{
    struct Fixture {
        const char* file;
        std::uint32_t coded;
    };
    for (const Fixture& f : {Fixture{"logo_8.bmp", 0x1000}, Fixture{"logo_16.bmp", 0x1000},
                             Fixture{"logo_16_565.bmp", 0x1003}, Fixture{"logo_24.bmp", 0x1000}}) {
        SCOPED_TRACE(f.file);
        const Bytes bmp = LoadFixture(f.file);
        ExpectRoundTrip(bmp, f.coded);
    }
}

// The images have to come back identical in every byte, so headers, masks and palettes are covered
// along with the pixels.
TEST(RoundTrip, PhotosThatDoNotPayComeBackAsPlainCopies)
{
    for (const char* file :
         {"rose_8.bmp", "rose_16.bmp", "rose_16_565.bmp", "rose_16_565_v5.bmp", "rose_24.bmp"}) {
        SCOPED_TRACE(file);
        const Bytes bmp = LoadFixture(file);
        const Result r = Compress(bmp);
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.lines.empty());
        EXPECT_EQ(r.output, bmp);
    }
}

TEST(RoundTrip, BitfieldsKeepTheirMasks)
{
    const Bytes bmp = LoadFixture("logo_16_565.bmp");
    ASSERT_EQ(Field32(bmp, kCompression), 3u);
    const Result r = Compress(bmp);
    ASSERT_EQ(Field32(r.output, kCompression), 0x1003u);
    // The colour masks lie between byte 54 and the pixel offset, so comparing this stretch shows
    // that coding passes them through unchanged.
    const std::uint32_t off = Field32(bmp, kOffBits);
    EXPECT_EQ(Bytes(r.output.begin() + 54, r.output.begin() + off),
              Bytes(bmp.begin() + 54, bmp.begin() + off));
    const Result back = Extract(r.output);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(Field32(back.output, kCompression), 3u);
}

TEST(RoundTrip, SyntheticImagesWithPadding)
{
    for (std::uint16_t bits : {8, 16, 24}) {
        for (std::int32_t width : {1, 3, 5, 7, 33}) {
            const std::uint32_t bpp = bits / 8u;
            // Values change every four pixels across and every three rows down, which gives short
            // runs. The largest is (8 + 2) * 17 + 2 = 172, so nothing is lost in the cast to a
            // byte.
            Bytes pixels;
            for (std::int32_t y = 0; y < 9; ++y)
                for (std::int32_t x = 0; x < width; ++x)
                    for (std::uint32_t b = 0; b < bpp; ++b)
                        pixels.push_back(static_cast<unsigned char>((x / 4 + y / 3) * 17 + b));
            const Bytes bmp = MakeBmp({width, 9, bits, 0, bits == 8 ? 16u : 0u, {}}, pixels);
            const Result r = Compress(bmp);
            ASSERT_EQ(r.rc, 0);
            // Some of these images do not pay. At 8 bits and width 1 each row codes to 4 bytes, as
            // long as its stride, so nine rows give 36 against a budget of 31. Such copies are
            // compared directly, since extraction refuses uncompressed input.
            if (Field32(r.output, kCompression) == 0) {
                EXPECT_EQ(r.output, bmp);
                continue;
            }
            const Result back = Extract(r.output);
            ASSERT_EQ(back.rc, 0);
            EXPECT_EQ(back.output, bmp) << bits << "-bit width " << width;
        }
    }
}

TEST(RoundTrip, OtherSourcesGetRecomputedSizes)
{
    // bfSize larger than the image (trailing bytes) and biSizeImage 0: both
    // come back recomputed, the trailing bytes are not carried over.
    Bytes bmp = Gray8(16, 2, Repeat(Hex("42"), 16));
    // The source grows to 54 + 32 + 4 = 90 bytes and bfSize says so, which keeps the header valid.
    // After the round trip the size is 86, computed from the headers and the rows alone.
    bmp.insert(bmp.end(), {1, 2, 3, 4});
    SetField32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    SetField32(bmp, kSizeImage, 0);
    const Result r = Compress(bmp);
    ASSERT_EQ(Field32(r.output, kCompression), 0x1000u);
    const Result back = Extract(r.output);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.output.size(), 54u + 32);
    EXPECT_EQ(Field32(back.output, 2), 86u);
    EXPECT_EQ(Field32(back.output, kSizeImage), 32u);
}

TEST(RoundTrip, PaddingAndUnreachedPixelsDecodeAsZero)
{
    // Rows of width 3 (stride 4) that stop after one pixel: the rest of each
    // row, padding included, is zero.
    Bytes cmp = SampleCompressed();
    cmp.resize(54);
    // Here 00 01 ends the first row just as 00 00 ends the second. Were it read as one literal
    // pixel, the first row would begin 42 01 and not 42 00.
    const Bytes code = Hex("01 42 00 01 01 43 00 00");
    cmp.insert(cmp.end(), code.begin(), code.end());
    SetField32(cmp, kWidth, 3);
    SetField32(cmp, kSizeImage, 8);
    SetField32(cmp, 2, 62);
    const Result back = Extract(cmp);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(Bytes(back.output.begin() + 54, back.output.end()), Hex("42 00 00 00 43 00 00 00"));
}

// ---- colour profiles ----------------------------------------------------------

// Where a V5 header's profile lies, and whether the bitmap may be coded.
struct ProfileCase {
    const char* name;
    std::uint32_t csType;
    enum Place { AfterRows, BeforeRows, Straddling, Wrapping, SizeZero } place;
    std::uint32_t infoSize; // 124 (V5) or 108 (V4, which has no profile fields)
    bool coded;
};

// A one-colour bitmap (which codes) with a 16-byte profile placed as asked.
Bytes ProfileBmp(const ProfileCase& c)
{
    const Bytes bmp = Gray8(16, 2, Repeat(Hex("42"), 16));
    const Bytes profile = Repeat(Hex("A5"), 16);
    // File positions are worked out here, whereas profileData counts from the start of the info
    // header, so each placement subtracts the file header again. With 14 + 124 bytes of headers
    // the rows start at 138 and end at 170, and a profile after them is recorded as 156.
    const std::uint32_t headerEnd = IMG_FILE_HEADER_SIZE + IMG_V5_HEADER_SIZE; // no palette
    const std::uint32_t rowsEnd = headerEnd + 32;
    V5Colour v5;
    v5.csType = c.csType;
    v5.profileSize = 16;
    switch (c.place) {
    case ProfileCase::AfterRows:
        v5.afterRows = profile;
        v5.profileData = rowsEnd - IMG_FILE_HEADER_SIZE;
        break;
    case ProfileCase::BeforeRows:
        v5.beforeRows = profile;
        v5.profileData = headerEnd - IMG_FILE_HEADER_SIZE;
        break;
    case ProfileCase::Straddling: // begins before the rows, ends in them
        v5.beforeRows = profile;
        // The 16 profile bytes inserted before the rows push these back to 154. Starting 8 bytes
        // into that gap, the recorded range runs from 146 to 162 and so covers the first 8 row
        // bytes.
        v5.profileData = headerEnd - IMG_FILE_HEADER_SIZE + 8;
        break;
    case ProfileCase::Wrapping: // offset + size leaves 32 bits
        v5.afterRows = profile;
        // 0xFFFFFFF8 + 16 wraps to 8 in 32 bits, which would look like a range that ends before
        // the rows.
        v5.profileData = 0xFFFFFFF8u;
        break;
    case ProfileCase::SizeZero:
        v5.afterRows = profile;
        v5.profileData = rowsEnd - IMG_FILE_HEADER_SIZE;
        v5.profileSize = 0;
        break;
    }
    Bytes out = WithV5Header(bmp, v5);
    // Changed only after the image is built, so in the V4 case the profile fields are still there
    // as bytes but lie outside the 108 bytes that the header claims.
    SetField32(out, kInfoSize, c.infoSize);
    return out;
}

void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileCompression : public ::testing::TestWithParam<ProfileCase> {};

// Compressed output drops whatever follows the rows, so coding a bitmap whose profile lies there
// would lose it. Such a bitmap is therefore copied whole, while one whose profile ends before the
// rows can be coded.
TEST_P(ProfileCompression, AProfileOutsideTheHeadersKeepsTheBitmapWhole)
{
    const ProfileCase& c = GetParam();
    const Bytes bmp = ProfileBmp(c);
    const Result r = Compress(bmp);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.lines.empty()) << "silently, like an image for which coding does not pay";
    if (!c.coded) {
        EXPECT_EQ(r.output, bmp) << "a plain copy, profile included";
        return;
    }
    ASSERT_EQ(Field32(r.output, kCompression), IMG_CODED_RGB);
    const std::uint32_t offBits = Field32(bmp, kOffBits);
    // Starts at byte 38, just after biSizeImage, which is the last of the fields that compression
    // rewrites.
    EXPECT_EQ(Bytes(r.output.begin() + kSizeImage + 4, r.output.begin() + offBits),
              Bytes(bmp.begin() + kSizeImage + 4, bmp.begin() + offBits))
        << "the V5 header and anything before the rows stay as they were";
    const Result back = Extract(r.output);
    ASSERT_EQ(back.rc, 0);
    // Expected is the source cut off after its 32 row bytes, with bfSize corrected to match the
    // shorter length.
    Bytes rowsOnly(bmp.begin(), bmp.begin() + offBits + 32);
    SetField32(rowsOnly, kSize, static_cast<std::uint32_t>(rowsOnly.size()));
    EXPECT_EQ(back.output, rowsOnly) << "bytes after the rows are dropped, as the compressed form defines";
}

// Every other entry differs from embedded_after_rows in one property: colour space type, place or
// header size. The coded flag thus shows what that property alone decides. A profile of size zero
// does not hold back coding, even though its recorded offset is past the rows.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileCompression,
    ::testing::Values(
        ProfileCase{"embedded_after_rows", IMG_PROFILE_EMBEDDED, ProfileCase::AfterRows, 124, false},
        ProfileCase{"linked_after_rows", IMG_PROFILE_LINKED, ProfileCase::AfterRows, 124, false},
        ProfileCase{"embedded_straddling_rows", IMG_PROFILE_EMBEDDED, ProfileCase::Straddling, 124, false},
        ProfileCase{"embedded_offset_wraps", IMG_PROFILE_EMBEDDED, ProfileCase::Wrapping, 124, false},
        ProfileCase{"embedded_before_rows", IMG_PROFILE_EMBEDDED, ProfileCase::BeforeRows, 124, true},
        ProfileCase{"embedded_of_size_zero", IMG_PROFILE_EMBEDDED, ProfileCase::SizeZero, 124, true},
        ProfileCase{"srgb_with_profile_fields", IMG_LCS_SRGB, ProfileCase::AfterRows, 124, true},
        ProfileCase{"v4_header", IMG_PROFILE_EMBEDDED, ProfileCase::AfterRows, 108, true}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

// This bitmap has two reasons to be copied, its depth and its profile. The depth must win, because
// a copy made for the profile would return 0 and print nothing.
TEST(ProfileCompression, OtherDepthsStillReportTheirDepth)
{
    ProfileCase c{"", IMG_PROFILE_EMBEDDED, ProfileCase::AfterRows, 124, false};
    Bytes bmp = ProfileBmp(c);
    SetField16(bmp, kBitCount, 32); // 16 x 2 at 32 bits needs 128 bytes of rows: widen the file
    // The 96 bytes raise the 32 bytes of rows to the 128 now needed. Without them the rows would
    // run past bfSize and the header would be refused before the depth mattered.
    bmp.resize(bmp.size() + 96, 0);
    SetField32(bmp, kSize, static_cast<std::uint32_t>(bmp.size()));
    const Result r = Compress(bmp);
    ASSERT_EQ(r.rc, IMG_EID_PIXELFORMAT);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].id, "IMG_EID_PIXELFORMAT");
    EXPECT_EQ(r.output, bmp);
}

} // namespace
