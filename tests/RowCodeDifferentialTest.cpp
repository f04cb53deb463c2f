// Every fast row kernel against the plain coder of RowCode.h, each kernel
// forced in turn (those the CPU cannot run are skipped), on random rows of
// every depth and of every width from 0 to 1000: the same code bytes and lengths, and the same row area
// (every byte of it, padding and room past the row included) after decoding, for whole codes, codes cut at
// every position, rooms cut short, and random token strings. Rows, codes and areas sit at the very end of
// their heap blocks, so any read or write past them trips the address sanitizer.
#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "RowCodeKernels.h"
#include "RowDecoder.h"
#include "RowEncoder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>

namespace {

using EncodeFn = void (*)(const unsigned char*, unsigned int, unsigned char*, unsigned int*);
using DecodeFn = bool (*)(unsigned char*, unsigned int, const unsigned char*, unsigned int*, unsigned int,
                          unsigned int);

// A heap block of exactly n bytes (one byte more for n = 0, so that the
// pointer is valid), holding the first n of `bytes` (there are always n).
struct Block {
    std::unique_ptr<unsigned char[]> storage;
    unsigned char* data;
    Block(const Bytes& bytes, std::size_t n)
        : storage(std::make_unique_for_overwrite<unsigned char[]>(n == 0 ? 1 : n)),
          data(storage.get() + (n == 0 ? 1 : 0))
    {
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())),
                  data);
    }
};

struct Depth {
    unsigned bpp;
    EncodeFn encode;
    DecodeFn decode;
    std::uint32_t (*plainEncode)(const unsigned char*, std::uint32_t, unsigned char*);
    bool (*plainDecode)(unsigned char*, std::uint32_t, const unsigned char*, std::uint32_t*, std::uint32_t,
                        std::uint64_t);
    std::uint64_t (*length)(const unsigned char*, std::uint32_t);
    std::uint64_t (*plainLength)(const unsigned char*, std::uint32_t);
    // The row decoder with its choice of method made by the caller (a
    // frame's hint): true for the method of short tokens (two passes, or
    // the staged one when a stage is given), false for the one-pass.
    bool (*decodeWith)(unsigned char*, std::uint32_t, const unsigned char*, std::uint32_t*, std::uint32_t,
                       std::uint64_t, bool*, unsigned char*);
    std::uint64_t (*stageBytes)(std::uint32_t);
    // The row encoder with a frame's hint (true: rows of many segments), and
    // the one that writes nothing past its code.
    void (*encodeWith)(const unsigned char*, std::uint32_t, unsigned char*, std::uint32_t*, bool*);
    void (*encodeExact)(const unsigned char*, std::uint32_t, unsigned char*, std::uint32_t*);
};

const Depth kDepths[] = {
    {1, IMG_EncodeRow8, IMG_DecodeRow8, IMG_EncodeRowPlainT<1>, IMG_DecodeRowPlainT<1>, IMG_RowCodeLengthT<1>,
     IMG_RowCodeLengthPlainT<1>, IMG_DecodeRowT<1>, IMG_StageBytes<1>, IMG_EncodeRowT<1>,
     IMG_EncodeRowExactT<1>},
    {2, IMG_EncodeRow16, IMG_DecodeRow16, IMG_EncodeRowPlainT<2>, IMG_DecodeRowPlainT<2>,
     IMG_RowCodeLengthT<2>, IMG_RowCodeLengthPlainT<2>, IMG_DecodeRowT<2>, IMG_StageBytes<2>,
     IMG_EncodeRowT<2>, IMG_EncodeRowExactT<2>},
    {3, IMG_EncodeRow24, IMG_DecodeRow24, IMG_EncodeRowPlainT<3>, IMG_DecodeRowPlainT<3>,
     IMG_RowCodeLengthT<3>, IMG_RowCodeLengthPlainT<3>, IMG_DecodeRowT<3>, IMG_StageBytes<3>,
     IMG_EncodeRowT<3>, IMG_EncodeRowExactT<3>},
};

// A random row of runs. Run lengths favour the token boundaries (1, 2, 3,
// 255, 256, 510, 511) and short runs; values come from a small alphabet of
// pixels that differ in a single byte, so neighbouring runs often merge and
// pixels that differ only in their last byte sit side by side.
Bytes RandomRow(unsigned bpp, std::uint32_t width, std::mt19937& rng)
{
    static const unsigned lengths[] = {1, 1, 1, 2, 2, 3, 3, 4, 5, 7, 16, 17, 255, 256, 510, 511};
    Bytes row;
    row.reserve(static_cast<std::size_t>(width) * bpp);
    const unsigned alphabet = 2 + rng() % 6;
    while (row.size() < static_cast<std::size_t>(width) * bpp) {
        const unsigned pick = rng() % 20;
        const unsigned len = pick < 16 ? lengths[pick] : 1 + rng() % 40;
        unsigned char px[3] = {0x5A, 0xA5, 0x3C};
        px[rng() % bpp] = static_cast<unsigned char>(rng() % alphabet);
        for (unsigned i = 0; i < len && row.size() < static_cast<std::size_t>(width) * bpp; ++i)
            for (unsigned b = 0; b < bpp; ++b)
                row.push_back(px[b]);
    }
    return row;
}

// Decodes `code` (first codeLeft bytes) into an area of `room` bytes that
// starts as `junk`, with the plain decoder and with the forced kernel (as
// the row routines call it, with each of its methods forced, and through a
// frame's stage, a heap block of exactly the stage's size);
// expects the same verdict, the same consumed count and the same area.
void ExpectSameDecode(const Depth& d, std::uint32_t width, const Bytes& code, std::uint32_t codeLeft,
                      std::uint32_t room, const Bytes& junk, const char* what)
{
    Bytes slowArea(junk.begin(), junk.begin() + room);
    slowArea.push_back(0); // keeps data() valid for room 0
    std::uint32_t slowUsed = 0xBEEF;
    const bool slow = d.plainDecode(slowArea.data(), width, code.data(), &slowUsed, codeLeft, room);
    for (int method = 0; method < 5; ++method) {
        Block fastCode(code, codeLeft);
        Block fastArea(junk, room);
        Block stage({}, method >= 3 ? static_cast<std::size_t>(d.stageBytes(width)) : 0);
        unsigned fastUsed = 0xDEAD;
        bool shortTokens = method == 1 || method == 3;
        const bool fast = method == 0
                              ? d.decode(fastArea.data, width, fastCode.data, &fastUsed, codeLeft, room)
                              : d.decodeWith(fastArea.data, width, fastCode.data, &fastUsed, codeLeft, room,
                                             &shortTokens, method >= 3 ? stage.data : nullptr);
        ASSERT_EQ(fast, slow) << what << " method " << method << " bpp " << d.bpp << " width " << width
                              << " codeLeft " << codeLeft << " room " << room << " code " << ToHex(code);
        ASSERT_EQ(fastUsed, slowUsed) << what << " method " << method << " bpp " << d.bpp << " width "
                                      << width << " codeLeft " << codeLeft;
        ASSERT_TRUE(std::equal(fastArea.data, fastArea.data + room, slowArea.begin()))
            << what << " method " << method << " bpp " << d.bpp << " width " << width << " codeLeft "
            << codeLeft << " room " << room;
    }
}

// Parameters: bytes per pixel, and the kernel forced for the test.
class RowCodeDifferential : public ::testing::TestWithParam<std::tuple<unsigned, int>> {
protected:
    void SetUp() override
    {
        if (!kernel_.ok())
            GTEST_SKIP() << RowKernelLabel(std::get<1>(GetParam())) << " does not run here";
    }
    const Depth& d = kDepths[std::get<0>(GetParam()) - 1];

private:
    ForcedRowKernel kernel_{std::get<1>(GetParam())};
};

// Codes `row` with every way of the forced kernel: as the row routine
// (which may write up to the row's bound), with each of a frame's hints, and
// exactly; expects the reference code each time, no byte written past the
// bound (the output block ends there) and, coded exactly, none past the code.
void ExpectSameEncode(const Depth& d, const Bytes& row, const char* what)
{
    const auto width = static_cast<std::uint32_t>(row.size() / d.bpp);
    Bytes expected(static_cast<std::size_t>(width) * (d.bpp + 1) + 2);
    expected.resize(d.plainEncode(row.data(), width, expected.data()));
    const Block input(row, row.size());
    const std::size_t bound = static_cast<std::size_t>(width) * (d.bpp + 1) + 2;
    for (int way = 0; way < 4; ++way) {
        Block output(Bytes(bound, 0xEE), bound);
        unsigned written = 0;
        bool many = way == 1;
        if (way == 0)
            d.encode(input.data, width, output.data, &written);
        else if (way < 3)
            d.encodeWith(input.data, width, output.data, &written, &many);
        else
            d.encodeExact(input.data, width, output.data, &written);
        ASSERT_EQ(written, expected.size())
            << what << " way " << way << " bpp " << d.bpp << " width " << width << " row " << ToHex(row);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), output.data))
            << what << " way " << way << " bpp " << d.bpp << " width " << width << " row " << ToHex(row);
        for (std::size_t i = written; way == 3 && i < bound; ++i)
            ASSERT_EQ(output.data[i], 0xEE)
                << what << " byte " << i << " written past the code, width " << width;
    }
}

TEST_P(RowCodeDifferential, EncoderWritesTheReferenceCode)
{
    std::mt19937 rng(1000 + d.bpp);
    for (std::uint32_t width = 0; width <= 1000; ++width) {
        for (int round = 0; round < 3; ++round) {
            const Bytes row = round == 2 ? NoiseBytes(static_cast<std::size_t>(width) * d.bpp, width)
                                         : RandomRow(d.bpp, width, rng);
            ExpectSameEncode(d, row, "random row");
            const Block input(row, row.size());
            ASSERT_EQ(d.length(input.data, width), d.plainLength(input.data, width))
                << "measured length, width " << width;
        }
    }
}

// Rows of text-like spans over a background, longer than the encoder's
// chunks of pixels: segments cross every chunk and window boundary.
TEST_P(RowCodeDifferential, LongRowsOfManySegments)
{
    std::mt19937 rng(3000 + d.bpp);
    for (std::uint32_t width : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 3000u, 5000u}) {
        for (int round = 0; round < 6; ++round) {
            Bytes row = RandomRow(d.bpp, width, rng);
            // Runs as long as a chunk in some rounds: ends and starts in different chunks.
            if (round % 2 == 1) {
                const std::size_t from = width / 4 * d.bpp;
                const std::size_t run = std::min<std::size_t>(1100, width / 2) * d.bpp;
                std::fill(row.begin() + static_cast<std::ptrdiff_t>(from),
                          row.begin() + static_cast<std::ptrdiff_t>(from + run), 0x77);
            }
            ExpectSameEncode(d, row, "long row");
        }
    }
}

// A stretch of `lead` pixels with no two neighbours equal, a run of `run`
// pixels, then `tail` more pixels with no two neighbours equal: runs of every
// length starting at every offset from the last segment, so every place
// where the encoder's search windows meet is crossed by a run start and a
// run end.
TEST_P(RowCodeDifferential, RunsStartAndEndAtEveryOffset)
{
    auto pixel = [&](Bytes& row, unsigned value) {
        for (unsigned b = 0; b < d.bpp; ++b)
            row.push_back(static_cast<unsigned char>(b + 1 == d.bpp ? value : 0x40));
    };
    for (std::uint32_t lead = 0; lead <= 140; ++lead) {
        for (std::uint32_t run = 1; run <= 140; run += lead % 7 == 0 ? 1 : 13) {
            for (std::uint32_t tail : {0u, 1u, 2u, 70u}) {
                Bytes row;
                for (std::uint32_t i = 0; i < lead; ++i)
                    pixel(row, 1 + i % 3);
                for (std::uint32_t i = 0; i < run; ++i)
                    pixel(row, 9);
                for (std::uint32_t i = 0; i < tail; ++i)
                    pixel(row, 4 + i % 2);
                const std::string what = "lead " + std::to_string(lead) + " run " + std::to_string(run) +
                                         " tail " + std::to_string(tail);
                ExpectSameEncode(d, row, what.c_str());
            }
        }
    }
}

TEST_P(RowCodeDifferential, DecoderLeavesTheReferenceArea)
{
    std::mt19937 rng(2000 + d.bpp);
    for (std::uint32_t width = 0; width <= 1000; ++width) {
        const Bytes row = RandomRow(d.bpp, width, rng);
        Bytes code(static_cast<std::size_t>(width) * (d.bpp + 1) + 2);
        code.resize(d.plainEncode(row.data(), width, code.data()));
        const auto rowBytes = static_cast<std::uint32_t>(width * d.bpp);
        const auto length = static_cast<std::uint32_t>(code.size());
        const Bytes junk = NoiseBytes(rowBytes + 1100, width + 7);

        // Whole code, rooms from exactly the row to far past it.
        for (std::uint32_t extra : {0u, 1u, 3u, 15u, 16u, 17u, 800u})
            ExpectSameDecode(d, width, code, length, rowBytes + extra, junk, "whole code");
        // Code cut at every position, and room cut short at every position:
        // all of them for rows up to 64 pixels; for longer rows the last 40
        // and about 20 others spread over the row.
        auto cuts = [&](std::uint32_t limit, auto&& check) {
            for (std::uint32_t at = 0; at < limit; ++at)
                if (width <= 64 || at + 40 >= limit || rng() % (limit / 20 + 1) == 0)
                    check(at);
        };
        cuts(length, [&](std::uint32_t cut) {
            ExpectSameDecode(d, width, code, cut, rowBytes + 16, junk, "cut code");
        });
        cuts(rowBytes,
             [&](std::uint32_t room) { ExpectSameDecode(d, width, code, length, room, junk, "short room"); });
    }
}

// Token strings the encoder never writes: stop codes 00 01 and 00 02, runs
// and literals that cross the row's end or the area's end, codes that end
// inside a token, widths that do not match the code.
TEST_P(RowCodeDifferential, DecoderMatchesOnRandomTokenStrings)
{
    std::mt19937 rng(3000 + d.bpp);
    for (int round = 0; round < 20000; ++round) {
        Bytes code;
        const int tokens = 1 + static_cast<int>(rng() % 12);
        for (int t = 0; t < tokens; ++t) {
            const unsigned kind = rng() % 8;
            if (kind < 4) { // run
                code.push_back(static_cast<unsigned char>(kind == 0 ? 255 : 1 + rng() % 40));
                for (unsigned b = 0; b < d.bpp; ++b)
                    code.push_back(static_cast<unsigned char>(rng()));
            } else if (kind < 7) { // literal
                const unsigned m = kind == 4 ? 255 : 3 + rng() % 30;
                code.push_back(0);
                code.push_back(static_cast<unsigned char>(m));
                for (unsigned i = 0; i < m * d.bpp; ++i)
                    code.push_back(static_cast<unsigned char>(rng()));
            } else { // a stop code
                code.push_back(0);
                code.push_back(static_cast<unsigned char>(rng() % 3));
            }
        }
        const auto width = static_cast<std::uint32_t>(rng() % 300);
        const auto codeLeft =
            static_cast<std::uint32_t>(rng() % 4 == 0 ? rng() % (code.size() + 1) : code.size());
        const auto room =
            static_cast<std::uint32_t>(rng() % 2 == 0 ? width * d.bpp + rng() % 900 : rng() % 1200);
        const Bytes junk = NoiseBytes(room + 1, static_cast<std::uint32_t>(round));
        ExpectSameDecode(d, width, code, codeLeft, room, junk, "token string");
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RowCodeDifferential,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u),
                                            ::testing::Range(int{IMG_ROWKERNEL_WORDS},
                                                             int{IMG_ROWKERNEL_COUNT})),
                         [](const auto& p) {
                             return std::string(IMG_RowKernelName(std::get<1>(p.param))) + "_b" +
                                    std::to_string(std::get<0>(p.param) * 8);
                         });

// The library picks the best kernel the CPU runs, refuses one it cannot run
// and keeps its choice then.
TEST(RowKernels, TheBestSupportedKernelIsTheDefault)
{
    const std::vector<int> kernels = SupportedRowKernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.front(), IMG_ROWKERNEL_PLAIN);
    ASSERT_TRUE(IMG_SelectRowKernel(-1));
    EXPECT_EQ(IMG_ActiveRowKernel(), kernels.back());
    EXPECT_FALSE(IMG_SelectRowKernel(IMG_ROWKERNEL_COUNT));
    EXPECT_EQ(IMG_ActiveRowKernel(), kernels.back());
}

} // namespace
