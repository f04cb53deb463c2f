// The movie builder and the key census of the C interface, one frame at a
// time: byte for byte the movies and keys of the calls that take every frame
// at once (and of the series on disk), refused frames that leave them as
// they were, calls out of order, and every allocation failed in turn.
#include "FaultLoop.h"
#include "tavrel_c.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Built before kSeries, whose first entry uses it: globals of one file are initialised in the
// order they are defined, so this line has to stay above that table.
const std::string kSamples = std::string(TAVREL_FIXTURES_DIR) + "/../../samples";

// One numbered series on disk. The same base and count go to SeriesName when the frames are read
// one by one and to tavrel_build_movie when the library reads them itself, so both must see the
// same files.
struct SeriesCase {
    const char* what;
    std::string base;
    unsigned count;
};

const SeriesCase kSeries[] = {
    {"sample ball", kSamples + "/anim/ball", 8},
    {"fixture series8", std::string(TAVREL_FIXTURES_DIR) + "/series8/walk", 6},
    {"fixture series16", std::string(TAVREL_FIXTURES_DIR) + "/series16/walk", 6},
    {"fixture series24", std::string(TAVREL_FIXTURES_DIR) + "/series24/walk", 6},
};

// The frames come back in series order, index 0 first. The order matters because frame 0 has its
// own role in both the builder and the census.
std::vector<Bytes> ReadSeries(const std::string& base, unsigned count)
{
    std::vector<Bytes> frames;
    for (unsigned k = 0; k < count; ++k)
        frames.push_back(ReadFile(SeriesName(base, count, k)));
    return frames;
}

struct Built {
    // Stays -1 when the frame list is empty: no add replaces it, the finish is skipped and the
    // bytes stay empty, so such a run cannot pass for a success.
    int rc = -1;
    Bytes bytes;
};

// The movie of a builder fed the frames one by one, each in a block of
// exactly its length that is gone before the next is made.
Built Streamed(const std::vector<Bytes>& frames, std::uint32_t key)
{
    Built b;
    // Starts at a value that is not success, so the check for 0 below also shows that the open
    // call writes the error on success.
    int error = -1;
    tavrel_movie_builder* builder = tavrel_movie_builder_open(key, &error);
    EXPECT_NE(builder, nullptr);
    EXPECT_EQ(error, 0);
    for (const Bytes& f : frames) {
        // The copy dies at the end of each pass, so a builder that kept a pointer into the frame
        // instead of taking what it needs would read freed memory at the next add or at the
        // finish.
        const ExactCopy copy(f);
        if ((b.rc = tavrel_movie_builder_add(builder, copy.data.get(), copy.length)) != 0)
            break;
    }
    unsigned char* out = kUntouched;
    std::size_t length = 7;
    // Finish runs only if every add returned 0, and its own code then replaces that 0, so rc holds
    // the result of the first call that failed. The movie is copied out before the library's block
    // goes back through tavrel_free.
    if (b.rc == 0 && (b.rc = tavrel_movie_builder_finish(builder, &out, &length)) == 0) {
        b.bytes.assign(out, out + length);
        tavrel_free(out);
    }
    tavrel_movie_builder_close(builder);
    return b;
}

// Turns a list of frames into the two parallel arrays that the list calls take: data[i] and
// lengths[i] describe frame i. It only borrows the bytes, so the frames must outlive it and must
// not be resized meanwhile.
struct Pointers {
    explicit Pointers(const std::vector<Bytes>& frames)
    {
        for (const Bytes& f : frames) {
            data.push_back(f.data());
            lengths.push_back(f.size());
        }
    }
    std::vector<const unsigned char*> data;
    std::vector<std::size_t> lengths;
};

// The reference movie, made by the call that sees all frames at once. EXPECT_EQ does not leave the
// function on a failure, so out and length start as null and 0 to give an empty movie if the call
// wrote nothing.
Bytes FromList(const std::vector<Bytes>& frames, std::uint32_t key)
{
    const Pointers p(frames);
    unsigned char* out = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(tavrel_movie_from_frames(p.data.data(), p.lengths.data(), frames.size(), key, &out, &length), 0)
        << tavrel_error_reason();
    Bytes movie(out, out + length);
    tavrel_free(out);
    return movie;
}

std::uint32_t ListKey(const std::vector<Bytes>& frames)
{
    const Pointers p(frames);
    // The same starting value as in CensusKey. If both calls failed without writing a key the two
    // results would be equal, which is why each helper also checks the return code itself.
    std::uint32_t key = 0xABCDEF01u;
    EXPECT_EQ(tavrel_choose_key(p.data.data(), p.lengths.data(), frames.size(), &key), 0)
        << tavrel_error_reason();
    return key;
}

// Feeds the census frame by frame, each from a block freed before the next add, so the choice at
// the end can rest only on what the census itself recorded.
std::uint32_t CensusKey(const std::vector<Bytes>& frames)
{
    tavrel_key_census* c = tavrel_key_census_open(nullptr);
    for (const Bytes& f : frames) {
        const ExactCopy copy(f);
        EXPECT_EQ(tavrel_key_census_add(c, copy.data.get(), copy.length), 0) << tavrel_error_reason();
    }
    std::uint32_t key = 0xABCDEF01u;
    EXPECT_EQ(tavrel_key_census_choose(c, &key), 0);
    tavrel_key_census_close(c);
    return key;
}

// Each movie is made three ways from the same frames and key: streamed, from the list, and by the
// library from the files. The streamed one is compared with both others, so a mismatch in just one
// comparison tells which path differs.
TEST(MovieBuilder, IsByteIdenticalToTheFrameListAndToTheSeriesOnDisk)
{
    for (const SeriesCase& c : kSeries) {
        SCOPED_TRACE(c.what);
        const std::vector<Bytes> frames = ReadSeries(c.base, c.count);
        const std::uint32_t chosen = CensusKey(frames);
        EXPECT_EQ(chosen, ListKey(frames)) << "the census chooses as tavrel_choose_key";
        // The key the census chose is tried along with fixed ones, so the comparison also covers
        // keys that were not picked to suit these frames.
        for (std::uint32_t key : {chosen, 0x00FF00FFu, 0x00000000u, 0x00123456u}) {
            SCOPED_TRACE("key " + std::to_string(key));
            const Built b = Streamed(frames, key);
            ASSERT_EQ(b.rc, 0) << tavrel_error_reason();
            EXPECT_EQ(b.bytes, FromList(frames, key));
            unsigned char* out = nullptr;
            std::size_t length = 0;
            ASSERT_EQ(tavrel_build_movie(c.base.c_str(), c.count, key, &out, &length), 0);
            EXPECT_EQ(b.bytes, Bytes(out, out + length)) << "the series' movie";
            tavrel_free(out);
        }
        // Two frames, frames that repeat (all marked), frames in reverse.
        const std::vector<Bytes> two = {frames[1], frames[0]};
        const std::vector<Bytes> still = {frames[0], frames[0], frames[0]};
        const std::vector<Bytes> reversed(frames.rbegin(), frames.rend());
        // The return code is not checked here, but a failed stream leaves its bytes empty and so
        // differs from the list's movie.
        for (const auto* list : {&two, &still, &reversed})
            EXPECT_EQ(Streamed(*list, 0x00FF00FFu).bytes, FromList(*list, 0x00FF00FFu));
    }
}

// Small frames of one value, and frames whose pixels carry given values.
Bytes Frame8(std::int32_t w, std::int32_t h, unsigned char v)
{
    // The product w * h is worked out in 32 bits before the cast, so this suits only small frames
    // such as those used here.
    return MakeBmp({w, h, 8, 0, 0, {}}, Bytes(static_cast<std::size_t>(w * h), v));
}

TEST(KeyCensus, JudgesKeysByTheFramesThatHoldTheirForm)
{
    // 8-bit forms are the keys' (r & 0xE0) | (g & 0x18) | (b & 0x07): key 5 is form 5.
    const std::vector<Bytes> frames = {Frame8(2, 1, 5), Frame8(2, 1, 5), Frame8(2, 1, 7), Frame8(2, 1, 7)};
    tavrel_key_census* c = tavrel_key_census_open(nullptr);
    for (const Bytes& f : frames)
        ASSERT_EQ(tavrel_key_census_add(c, f.data(), f.size()), 0);
    // Expected answers: `later` counts the frames after frame 0 that hold the key's form,
    // `inFirst` tells whether frame 0 does. With pixels 5, 5, 7, 7, key 5 is in frame 0 and in one
    // later frame, and key 7 is in two later frames only. Key 0xFF00FF has form 0xE0 | 0 | 7 =
    // 0xE7 and 0xE01807 has form 0xFF, which no frame holds.
    struct Case {
        std::uint32_t key;
        std::uint32_t later;
        int inFirst;
    } const cases[] = {{5, 1, 1}, {7, 2, 0}, {0xFF00FF, 0, 0}, {0xE01807, 0, 0}};
    for (const Case& k : cases) {
        // 99 is none of the expected answers, so an answer left unwritten shows up as a mismatch.
        std::uint32_t later = 99;
        int inFirst = 99;
        EXPECT_EQ(tavrel_key_census_judge(c, k.key, &later, &inFirst), 0);
        EXPECT_EQ(later, k.later) << "key " << k.key;
        EXPECT_EQ(inFirst, k.inFirst) << "key " << k.key;
    }
    EXPECT_EQ(tavrel_key_census_judge(c, 5, nullptr, nullptr), 0) << "either answer may be left out";
    std::uint32_t key = 0;
    EXPECT_EQ(tavrel_key_census_choose(c, &key), 0);
    EXPECT_EQ(key, 0xFF00FFu);
    tavrel_key_census_close(c);

    // 24 bits tell none from some: the form held by two later frames counts 1.
    const std::vector<Bytes> deep = {MakeBmp({1, 1, 24, 0, 0, {}}, {1, 2, 3}),
                                     MakeBmp({1, 1, 24, 0, 0, {}}, {0xFF, 0, 0xFF}),
                                     MakeBmp({1, 1, 24, 0, 0, {}}, {0xFF, 0, 0xFF})};
    // A new census is needed because these frames differ in size and depth from the earlier ones,
    // and a census refuses frames that do not match its frame 0.
    c = tavrel_key_census_open(nullptr);
    for (const Bytes& f : deep)
        ASSERT_EQ(tavrel_key_census_add(c, f.data(), f.size()), 0);
    std::uint32_t later = 99;
    // Frames 1 and 2 both hold this colour, yet the answer is 1, not 2: at this depth `later` says
    // whether, not how often. That is still enough for the choice below to pass the key over.
    EXPECT_EQ(tavrel_key_census_judge(c, 0xFF00FF, &later, nullptr), 0);
    EXPECT_EQ(later, 1u);
    EXPECT_EQ(tavrel_key_census_choose(c, &key), 0);
    EXPECT_EQ(key, 0x00FF00u) << "the next preferred key";
    tavrel_key_census_close(c);
}

// A frame the builder and the census refuse, added after `before` (none:
// as frame 0); then `after` is taken as if nothing had happened.
struct RefusedCase {
    const char* what;
    std::vector<Bytes> before;
    Bytes frame;
    std::size_t keep; // bytes of `frame` handed over (SIZE_MAX: all)
    // The code expected from both the builder's add and the census's add.
    int id;
    const char* reason; // a part of it
};

std::vector<RefusedCase> RefusedCases()
{
    const Bytes a = Frame8(4, 2, 1), b = Frame8(4, 2, 2);
    Bytes shortInfo = b;
    // Offset 14 of a bitmap file holds the size of the info header; 12 is the size of the old OS/2
    // one, which has no compression field.
    SetField32(shortInfo, 14, 12);
    Bytes rle = b;
    // Offset 30 is the compression field, and 1 means 8-bit run-length coding.
    SetField32(rle, 30, 1);
    Bytes movieFrame = b;
    // Overwrites the "BM" signature that a bitmap file starts with.
    movieFrame[0] = 'V';
    movieFrame[1] = 'M';
    Bytes lying = a;
    SetField32(lying, 22, 0x7FFFFFFF); // height past the data
    const std::size_t all = SIZE_MAX;
    // The frame number in each reason equals the number of frames in `before`, because the refused
    // frame is the next one offered. The case of 30 bytes ends inside the headers, which take 14 +
    // 40 = 54 bytes, while the one cut by 5 bytes has whole headers and lacks only pixel data.
    return {
        {"frame 1 cut short",
         {a},
         b,
         b.size() - 5,
         TAVREL_EID_IMGTYPE,
         "frame 1: truncated: the header says"},
        {"frame 0 shorter than its headers", {}, a, 30, TAVREL_EID_IMGTYPE, "frame 0: truncated: 30 bytes"},
        {"an OS/2 info header", {a}, shortInfo, all, TAVREL_EID_IMGTYPE, "frame 1: unsupported header"},
        {"sizes differ", {a}, Frame8(8, 2, 2), all, TAVREL_EID_IMGTYPE, "differ from frame 0's"},
        {"depths differ",
         {a},
         MakeBmp({4, 2, 24, 0, 0, {}}, Bytes(24, 1)),
         all,
         TAVREL_EID_IMGTYPE,
         "frame 1"},
        {"run-length compression", {a}, rle, all, TAVREL_EID_HASCOMPRESS, "frame 1: compressed"},
        {"a movie among the frames", {a}, movieFrame, all, TAVREL_EID_IMGTYPE, "frame 1: not a bitmap"},
        {"rows past the data", {}, lying, all, TAVREL_EID_PIXELLIMIT, "frame 0: too large"},
        {"a null frame", {a}, Bytes(), all, TAVREL_EID_INVALIDPARA, "null"},
    };
}

// Runs a builder and a census side by side through the same calls: the good frames, the refused
// one, then more good ones. The final movie and key are compared with those of the list calls,
// which never saw the refused frame.
TEST(MovieBuilder, RefusesFramesWithTheirReasonAndStaysAsItWas)
{
    const Bytes a = Frame8(4, 2, 1), b = Frame8(4, 2, 2);
    for (const RefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.what);
        const ExactCopy bad(c.frame.empty() ? Bytes(1, 0) : c.frame, c.keep); // never a copy of nothing
        // An empty frame in the table stands for a null pointer. It is passed with the length of
        // the one-byte block, so the pointer is at fault and not a length of zero.
        const unsigned char* data = c.frame.empty() ? nullptr : bad.data.get();
        tavrel_movie_builder* builder = tavrel_movie_builder_open(0xFF00FF, nullptr);
        tavrel_key_census* census = tavrel_key_census_open(nullptr);
        for (const Bytes& f : c.before) {
            ASSERT_EQ(tavrel_movie_builder_add(builder, f.data(), f.size()), 0);
            ASSERT_EQ(tavrel_key_census_add(census, f.data(), f.size()), 0);
        }
        std::string printed =
            CapturedOutput([&] { EXPECT_EQ(tavrel_movie_builder_add(builder, data, bad.length), c.id); });
        EXPECT_EQ(printed, "") << "the C interface never prints";
        // Read before the census is offered the frame, so the text is the one the builder's
        // refusal left.
        EXPECT_NE(std::string(tavrel_error_reason()).find(c.reason), std::string::npos)
            << tavrel_error_reason();
        EXPECT_EQ(tavrel_key_census_add(census, data, bad.length), c.id) << "the census refuses it alike";

        // The frames that follow are taken as if the refused one had never come.
        std::vector<Bytes> taken = c.before;
        // Tops the list up to two frames, the fewest that make a movie. An empty `before` gives
        // {a, b}; with {a} the first pass adds a again and b is not reached, giving {a, a}, so the
        // second frame then repeats the first.
        for (const Bytes* f : {&a, &b})
            if (taken.size() < 2)
                taken.push_back(*f);
        // Starts after the frames of `before`, which both objects already took ahead of the
        // refusal.
        for (std::size_t k = c.before.size(); k < taken.size(); ++k) {
            ASSERT_EQ(tavrel_movie_builder_add(builder, taken[k].data(), taken[k].size()), 0);
            ASSERT_EQ(tavrel_key_census_add(census, taken[k].data(), taken[k].size()), 0);
        }
        unsigned char* out = nullptr;
        std::size_t length = 0;
        ASSERT_EQ(tavrel_movie_builder_finish(builder, &out, &length), 0);
        EXPECT_EQ(Bytes(out, out + length), FromList(taken, 0xFF00FF));
        tavrel_free(out);
        std::uint32_t key = 0;
        EXPECT_EQ(tavrel_key_census_choose(census, &key), 0);
        EXPECT_EQ(key, ListKey(taken));
        tavrel_movie_builder_close(builder);
        tavrel_key_census_close(census);
    }
}

TEST(MovieBuilder, RefusesDepthsWithoutARowCodeAndFramesPastThePixelLimit)
{
    const Bytes deep = MakeBmp({2, 2, 32, 0, 0, {}}, Bytes(16, 1));
    tavrel_movie_builder* builder = tavrel_movie_builder_open(0, nullptr);
    tavrel_key_census* census = tavrel_key_census_open(nullptr);
    // A refusal of the very first frame must not fix the size or depth: the same builder and
    // census take an 8-bit frame of another size further down.
    EXPECT_EQ(tavrel_movie_builder_add(builder, deep.data(), deep.size()), TAVREL_EID_PIXELFORMAT);
    EXPECT_NE(std::string(tavrel_error_reason()).find("8, 16 or 24"), std::string::npos);
    EXPECT_EQ(tavrel_key_census_add(census, deep.data(), deep.size()), TAVREL_EID_PIXELFORMAT);

    // The limit is on frame 0's size: 4 x 2 pixels pass a limit of 8, not one of 7.
    const Bytes a = Frame8(4, 2, 1);
    // The limit is not tied to a builder: it is changed after both were opened and still governs
    // their next add. The old value is kept and put back below, so that later tests do not run
    // under a limit of 8 pixels.
    const unsigned long long previous = tavrel_set_max_pixels(7);
    // EXPECT and not ASSERT while the limit is lowered, since an ASSERT that failed would return
    // before the limit is restored.
    EXPECT_EQ(tavrel_movie_builder_add(builder, a.data(), a.size()), TAVREL_EID_PIXELLIMIT);
    EXPECT_EQ(tavrel_key_census_add(census, a.data(), a.size()), TAVREL_EID_PIXELLIMIT);
    tavrel_set_max_pixels(8);
    EXPECT_EQ(tavrel_movie_builder_add(builder, a.data(), a.size()), 0);
    EXPECT_EQ(tavrel_key_census_add(census, a.data(), a.size()), 0);
    tavrel_set_max_pixels(previous);
    tavrel_movie_builder_close(builder);
    tavrel_key_census_close(census);
}

TEST(MovieBuilder, CallsOutOfOrder)
{
    const Bytes a = Frame8(4, 2, 1), b = Frame8(4, 2, 2);
    // Both outputs start with values that are neither null nor 0, so the checks after the failed
    // finish prove that it clears them even when the builder itself is null.
    unsigned char* out = kUntouched;
    std::size_t length = 7;
    EXPECT_EQ(tavrel_movie_builder_add(nullptr, a.data(), a.size()), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_movie_builder_finish(nullptr, &out, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0u);
    tavrel_movie_builder_close(nullptr);

    // One frame is no movie; after a finish no frame is taken, and the
    // movie is handed over once.
    tavrel_movie_builder* builder = tavrel_movie_builder_open(0, nullptr);
    ASSERT_EQ(tavrel_movie_builder_add(builder, a.data(), a.size()), 0);
    // This early finish still ends the builder: the add that follows is refused, although a second
    // frame is just what was lacking.
    EXPECT_EQ(tavrel_movie_builder_finish(builder, &out, &length), TAVREL_EID_INVALIDFRAMENUM);
    EXPECT_NE(std::string(tavrel_error_reason()).find("too few frames: 1"), std::string::npos);
    EXPECT_EQ(tavrel_movie_builder_add(builder, b.data(), b.size()), TAVREL_EID_INVALIDPARA);
    EXPECT_NE(std::string(tavrel_error_reason()).find("finished"), std::string::npos);
    tavrel_movie_builder_close(builder);

    builder = tavrel_movie_builder_open(0, nullptr);
    ASSERT_EQ(tavrel_movie_builder_add(builder, a.data(), a.size()), 0);
    ASSERT_EQ(tavrel_movie_builder_add(builder, b.data(), b.size()), 0);
    ASSERT_EQ(tavrel_movie_builder_finish(builder, &out, &length), 0);
    EXPECT_EQ(Bytes(out, out + length), FromList({a, b}, 0));
    tavrel_free(out);
    // The block was just freed. Resetting the pointer lets the next check tell a finish that
    // writes null from one that leaves the output alone.
    out = kUntouched;
    EXPECT_EQ(tavrel_movie_builder_finish(builder, &out, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(std::string(tavrel_error_reason()).find("handed over"), std::string::npos);
    EXPECT_EQ(tavrel_movie_builder_add(builder, a.data(), a.size()), TAVREL_EID_INVALIDPARA);
    tavrel_movie_builder_close(builder);

    // A census without frames chooses nothing and leaves the key as it was.
    tavrel_key_census* census = tavrel_key_census_open(nullptr);
    std::uint32_t key = 0x123456;
    EXPECT_EQ(tavrel_key_census_choose(census, &key), TAVREL_EID_INVALIDFRAMENUM);
    // With no frames the census reports the missing frames even when neither answer is asked for.
    EXPECT_EQ(tavrel_key_census_judge(census, 0, nullptr, nullptr), TAVREL_EID_INVALIDFRAMENUM);
    EXPECT_EQ(key, 0x123456u);
    // This census is empty as well, yet the result is the code for a bad parameter: the null
    // output is reported ahead of the missing frames.
    EXPECT_EQ(tavrel_key_census_choose(census, nullptr), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_key_census_add(nullptr, a.data(), a.size()), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_key_census_choose(nullptr, &key), TAVREL_EID_INVALIDPARA);
    tavrel_key_census_close(census);
    tavrel_key_census_close(nullptr);
}

// ---- allocation failures -----------------------------------------------------------

// A whole build with its k-th allocation failed, each failed call tried once
// more: with only the k-th failed the retry takes, and the movie is the one
// of a build that met no failure; with every later one failed too the build
// ends with TAVREL_EID_MEMALLOC. Either way nothing is printed or left.
class RetriedBuild : public FaultOperation {
public:
    // Takes the expected movie ready made, so that the reference comes from a build done before
    // any allocation is made to fail.
    explicit RetriedBuild(std::vector<Bytes> frames, Bytes want)
        : frames_(std::move(frames)), want_(std::move(want))
    {
    }
    bool Run() override
    {
        // One object is run once for each failed allocation, so the movie of the run before must
        // not linger and satisfy Check.
        movie_.clear();
        int error = 0;
        tavrel_movie_builder* b = tavrel_movie_builder_open(0xFF00FF, &error);
        if (b == nullptr)
            b = tavrel_movie_builder_open(0xFF00FF, &error);
        // Takes the error of the last open call. After a successful retry that is 0, which relies
        // on the open call writing the error on success too; any other value skips the adds and
        // the finish.
        rc_ = error;
        // A failed add is repeated with the same frame k. This gives the right movie only if the
        // failure left the builder as it was: half a frame kept would change the bytes, and a
        // frame counted twice would add one.
        for (std::size_t k = 0; rc_ == 0 && k < frames_.size(); ++k)
            if ((rc_ = tavrel_movie_builder_add(b, frames_[k].data(), frames_[k].size())) ==
                TAVREL_EID_MEMALLOC)
                rc_ = tavrel_movie_builder_add(b, frames_[k].data(), frames_[k].size());
        unsigned char* out = nullptr;
        std::size_t length = 0;
        // The retry needs a finish that ran out of memory to leave the builder open, unlike the
        // finish with too few frames, which ends it.
        if (rc_ == 0 && (rc_ = tavrel_movie_builder_finish(b, &out, &length)) == TAVREL_EID_MEMALLOC)
            rc_ = tavrel_movie_builder_finish(b, &out, &length);
        if (rc_ == 0)
            movie_.assign(out, out + length);
        // Reached on every path, with out still null if the finish was never called. The builder
        // may be null here too, when both open calls failed.
        tavrel_free(out);
        tavrel_movie_builder_close(b);
        return rc_ == 0;
    }
    void Check(const FaultRun& run) override
    {
        EXPECT_TRUE(run.lines.empty()) << "the C interface never prints";
        // Only a pass that goes on failing can beat the retry. When just one allocation failed, or
        // none was reached, the build must succeed with exactly the expected movie.
        if (run.faulted && run.pass.andLater) {
            EXPECT_EQ(rc_, TAVREL_EID_MEMALLOC) << tavrel_error_reason();
        } else {
            EXPECT_EQ(rc_, 0) << tavrel_error_reason();
            EXPECT_EQ(movie_, want_);
        }
    }

private:
    std::vector<Bytes> frames_;
    Bytes want_;
    Bytes movie_;
    int rc_ = 0;
};

// The same drill for the census but without retries, so a single failed allocation already ends
// the run with TAVREL_EID_MEMALLOC, whether or not later ones fail too.
class CensusRun : public FaultOperation {
public:
    explicit CensusRun(std::vector<Bytes> frames) : frames_(std::move(frames)) {}
    bool Run() override
    {
        int error = 0;
        tavrel_key_census* c = tavrel_key_census_open(&error);
        // A failed open puts its error here, which skips the adds and the choice; the close then
        // gets a null census, which it accepts.
        rc_ = error;
        for (std::size_t k = 0; rc_ == 0 && k < frames_.size(); ++k)
            rc_ = tavrel_key_census_add(c, frames_[k].data(), frames_[k].size());
        std::uint32_t key = 0;
        if (rc_ == 0)
            rc_ = tavrel_key_census_choose(c, &key);
        tavrel_key_census_close(c);
        return rc_ == 0;
    }
    void Check(const FaultRun& run) override
    {
        EXPECT_TRUE(run.lines.empty()) << "the C interface never prints";
        EXPECT_EQ(rc_, run.faulted ? TAVREL_EID_MEMALLOC : 0) << tavrel_error_reason();
    }

private:
    std::vector<Bytes> frames_;
    int rc_ = 0;
};

TEST(MovieBuilderAllocFault, EveryAllocationFailsInTurn)
{
    // The two passes differ in the flag that Check reads as andLater: the first fails one
    // allocation and lets later ones through, the second fails that one and all after it.
    const FaultPass passes[] = {{IMG_SeamBit(IMG_SEAM_MALLOC), false, IMG_SeamShort::All},
                                {IMG_SeamBit(IMG_SEAM_MALLOC), true, IMG_SeamShort::All}};
    for (const char* series : {"series8", "series24"}) {
        SCOPED_TRACE(series);
        const std::vector<Bytes> frames =
            ReadSeries(std::string(TAVREL_FIXTURES_DIR) + "/" + series + "/walk", 6);
        // The expected movie is built here, outside FailEachInTurn, so no failure can touch it.
        RetriedBuild build(frames, FromList(frames, 0xFF00FF));
        CensusRun census(frames);
        for (const FaultPass& pass : passes) {
            EXPECT_GT(FailEachInTurn(build, pass), 6u);
            // An exact count, unlike the builder's lower bound. Six frames are added, so an
            // allocation made for each frame would raise it above 2 and fail the test.
            EXPECT_EQ(FailEachInTurn(census, pass), 2u) << "the census and its counts";
        }
    }
}

} // namespace
