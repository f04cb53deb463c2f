// The C entry points of the shared rules (tavrel_rules_c.h), through the
// shared library as hosts load it: arguments refused, the ids and reasons of
// failures, and the buffers handed back.
#include "Fixtures.h"
#include "tavrel_rules_c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Needs 4 readable bytes at p. The top byte is widened before its shift because a value of 128 or
// more, moved up 24 bits, does not fit a signed int.
std::uint32_t Le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One call of tavrel_rules_convert, its buffer given back.
struct Converted {
    // Holds -1 only until the call's result replaces it.
    int id = -1;
    // Filled on success only; reason and file are filled on failure only.
    Bytes bmp;
    std::string reason, file;
};

Converted Convert(const Bytes& image, const char* name, const tavrel_conversion* options)
{
    Converted c;
    // Both outputs start with values that are neither null nor 0, so the checks in the failure
    // branch show that the library cleared them and not that they were never touched.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    size_t length = 1;
    c.id = tavrel_rules_convert(image.data(), image.size(), name, options, &out, &length);
    if (c.id == TAVREL_RULES_OK) {
        // Copied out first, since the library's buffer is given back before the function returns.
        c.bmp.assign(out, out + length);
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
        c.reason = tavrel_rules_error_reason();
        c.file = tavrel_rules_error_file();
    }
    // Reached on success and on failure alike; a failed call is expected to leave null here, which
    // the function accepts.
    tavrel_rules_free(out);
    return c;
}

TEST(RulesC, ABitmapTheLibraryTakesComesBackAsItIs)
{
    Bytes bmp = ReadFixture("logo_16.bmp");
    ASSERT_FALSE(bmp.empty());
    // The copy is taken before the extra bytes are appended, so it is what the result must equal:
    // the three trailing bytes have to be gone.
    const Bytes whole = bmp;
    bmp.insert(bmp.end(), {1, 2, 3}); // past bfSize: not the image's
    EXPECT_EQ(Convert(bmp, "logo.bmp", nullptr).bmp, whole);
}

TEST(RulesC, ConvertsWhatTheLibraryDoesNotTake)
{
    // Empty braces zero every field, so each test sets just the options it is about.
    tavrel_conversion depth8{};
    depth8.depth = 8;
    depth8.dither = "none";
    struct Case {
        const char* fixture;
        const tavrel_conversion* options;
        unsigned depth;
    } cases[] = {{"rose_32.bmp", nullptr, 24}, {"rose_4.bmp", nullptr, 8}, {"rose_24.bmp", &depth8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const Converted got = Convert(ReadFixture(c.fixture), c.fixture, c.options);
        ASSERT_EQ(got.id, TAVREL_RULES_OK) << got.reason;
        // The headers take 14 + 40 = 54 bytes. Checking this first, and fatally, keeps the reads
        // at offsets 28 and 2 inside the buffer.
        ASSERT_GE(got.bmp.size(), 54u);
        // Offset 28 holds the low byte of the bits per pixel, and offset 2 the file size, which
        // must match the length handed back.
        EXPECT_EQ(got.bmp[28], c.depth);
        EXPECT_EQ(Le32(got.bmp.data() + 2), got.bmp.size());
    }
}

TEST(RulesC, FailuresHaveTheirIdReasonAndFile)
{
    // Two hundred bytes of text, without the "BM" a bitmap starts with.
    const Bytes text(200, 'x');
    const Bytes bmp = ReadFixture("rose_24.bmp");
    tavrel_conversion colours16{};
    colours16.depth = 16;
    colours16.colors = 16;
    tavrel_conversion tiny{};
    tiny.max_pixels = 10;
    tavrel_conversion dither{};
    dither.dither = "sparkle";
    struct Case {
        const char* what;
        // A reference to one of the locals above, which therefore have to outlive the table.
        const Bytes& image;
        const char* name;
        const tavrel_conversion* options;
        int id;
        // The name passed in, or "image" when there was none. It is empty when the options are at
        // fault and not the image.
        const char* file;
        const char* reason; // the start of it
    } cases[] = {
        {"no image", text, "notes.txt", nullptr, TAVREL_RULES_EFILE, "notes.txt", ""},
        {"no name", text, nullptr, nullptr, TAVREL_RULES_EFILE, "image", ""},
        {"colours at 16 bits", bmp, "rose.bmp", &colours16, TAVREL_RULES_EOPTIONS, "", "--colors applies"},
        {"unknown dither", bmp, "rose.bmp", &dither, TAVREL_RULES_EOPTIONS, "", "--dither sparkle"},
        {"over the pixel limit", bmp, "rose.bmp", &tiny, TAVREL_RULES_EPIXELLIMIT, "rose.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted got = Convert(c.image, c.name, c.options);
        EXPECT_EQ(got.id, c.id);
        EXPECT_EQ(got.file, c.file);
        EXPECT_FALSE(got.reason.empty());
        // Searching backwards from position 0 can match only at the start, so 0 means the reason
        // begins with the given text. An empty text always matches, and for those cases the check
        // above is the one that counts.
        EXPECT_EQ(got.reason.rfind(c.reason, 0), 0u) << got.reason;
    }
    // The limit's reason is the figure alone: each host says how to raise it.
    const Converted over = Convert(bmp, "rose.bmp", &tiny);
    EXPECT_NE(over.reason.find("over the limit of 10"), std::string::npos) << over.reason;
    EXPECT_EQ(over.reason.find("--max-pixels"), std::string::npos) << over.reason;
    // A call with a limit of its own leaves the default to the next.
    EXPECT_EQ(Convert(bmp, "rose.bmp", nullptr).id, TAVREL_RULES_OK);
}

TEST(RulesC, FramesComeBackOneAfterAnother)
{
    const Bytes a = ReadFixture("series8/walk1.BMP"), b = ReadFixture("series8/walk2.BMP");
    // The first image comes again at the end, so the test also shows that a repeated frame is kept
    // and not merged: three go in, three come out.
    const unsigned char* images[] = {a.data(), b.data(), a.data()};
    const size_t lengths[] = {a.size(), b.size(), a.size()};
    unsigned char* out = nullptr;
    size_t* sizes = nullptr;
    size_t count = 0;
    // The first null stands for the names, the second for the options. The assertion is fatal
    // because the lines below read through out and sizes.
    ASSERT_EQ(tavrel_rules_convert_frames(images, lengths, nullptr, 3, nullptr, &out, &sizes, &count),
              TAVREL_RULES_OK)
        << tavrel_rules_error_reason();
    ASSERT_EQ(count, 3u);
    // BMP frames the library takes, of one palette, go as they are.
    EXPECT_EQ(Bytes(out, out + sizes[0]), a);
    // The frames lie end to end with no gap, so each starts at the sum of the sizes before it: the
    // second at sizes[0], the third at sizes[0] + sizes[1].
    EXPECT_EQ(Bytes(out + sizes[0], out + sizes[0] + sizes[1]), b);
    EXPECT_EQ(Bytes(out + sizes[0] + sizes[1], out + sizes[0] + sizes[1] + sizes[2]), a);
    // The frames share one buffer and the sizes have their own, so there are two to give back.
    tavrel_rules_free(out);
    tavrel_rules_free(sizes);
}

TEST(RulesC, ArgumentsRefused)
{
    const Bytes a = ReadFixture("series8/walk1.BMP"), b = ReadFixture("series8/walk2.BMP");
    const unsigned char* images[] = {a.data(), b.data()};
    const unsigned char* missing[] = {a.data(), nullptr};
    const size_t lengths[] = {a.size(), b.size()};
    // The images differ in content, so giving both one name is what gets this case refused.
    const char* sameName[] = {"walk.bmp", "walk.bmp"};
    unsigned char* out = nullptr;
    size_t* sizes = nullptr;
    // Starts at 7 so that the first case shows a refused call setting it to 0.
    size_t count = 7;
    struct Case {
        const char* what;
        const unsigned char* const* images;
        const size_t* lengths;
        const char* const* names;
        size_t count;
        // Null in the last case, where the call has no place for the frames; sizes and count must
        // still come back cleared.
        unsigned char** out;
    } cases[] = {
        {"no images", images, lengths, nullptr, 0, &out},
        {"no image array", nullptr, lengths, nullptr, 2, &out},
        {"no length array", images, nullptr, nullptr, 2, &out},
        {"a null image", missing, lengths, nullptr, 2, &out},
        {"one name, two contents", images, lengths, sameName, 2, &out},
        {"nowhere to put them", images, lengths, nullptr, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The options are null throughout, so a refusal comes from the arguments the table varies.
        EXPECT_EQ(tavrel_rules_convert_frames(c.images, c.lengths, c.names, c.count, nullptr, c.out, &sizes,
                                              &count),
                  TAVREL_RULES_EARGUMENT);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(sizes, nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_STRNE(tavrel_rules_error_reason(), "");
    }
    size_t length = 0;
    // The single-image call refuses the same way: first a null image with a length of 10, then a
    // valid image with nowhere to put the result.
    EXPECT_EQ(tavrel_rules_convert(nullptr, 10, "x", nullptr, &out, &length), TAVREL_RULES_EARGUMENT);
    EXPECT_EQ(tavrel_rules_convert(a.data(), a.size(), "x", nullptr, nullptr, &length),
              TAVREL_RULES_EARGUMENT);
    // Giving back null has to be harmless, as Convert does it after each failure.
    tavrel_rules_free(nullptr);
}

} // namespace
