// Movies in memory through the C interface: tavrel_movie_from_frames against
// the class over the same frames written as a series, tavrel_choose_key, the
// frame reader against tavrel_extract_frame, the reasons of failed calls,
// hostile inputs and every allocation failed in turn.
#include "FaultLoop.h"
#include "tavrel_c.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The samples directory is reached from the fixtures directory, two levels up, so the build has to
// define a single path. kSeries below is initialised from this string, and within one source file
// that happens in order of definition, so it must stay above the table.
const std::string kSamples = std::string(TAVREL_FIXTURES_DIR) + "/../../samples";

// The frame index k runs from 0. The count is passed to SeriesName as well as bounding the loop,
// because the digits in a file name depend on the length of the series. A wrong count can
// therefore look for files under wrong names.
std::vector<Bytes> ReadSeries(const std::string& base, unsigned count)
{
    std::vector<Bytes> frames;
    for (unsigned k = 0; k < count; ++k)
        frames.push_back(ReadFile(SeriesName(base, count, k)));
    return frames;
}

// The frames as the C interface takes them, each in a block of exactly its
// length.
struct FrameList {
    explicit FrameList(const std::vector<Bytes>& frames)
    {
        // The copies are finished before an address is taken. Collecting the pointers in a second
        // pass means they come from a vector that no longer grows.
        for (const Bytes& f : frames)
            copies.emplace_back(f);
        for (const ExactCopy& c : copies) {
            pointers.push_back(c.data.get());
            lengths.push_back(c.length);
        }
    }
    // The three vectors run in parallel: entry k of each belongs to frame k. The blocks are owned
    // here and the pointers are borrowed from them, so a FrameList must outlive the call it is
    // passed to.
    std::vector<ExactCopy> copies;
    std::vector<const unsigned char*> pointers;
    std::vector<std::size_t> lengths;
};

// The result code starts at -1 so that a default Movie cannot be mistaken for a success. The bytes
// stay empty unless the call returned 0.
struct Movie {
    int rc = -1;
    Bytes bytes;
};

// Runs the C call on exact copies of the frames and brings the result back as plain bytes, so
// callers have nothing to free. It also checks the rule for failed calls, so a test that merely
// looks at rc still covers the outputs.
Movie FromFrames(const std::vector<Bytes>& frames, std::uint32_t key)
{
    FrameList list(frames);
    // Both outputs start with values the call would not produce on failure. Finding null and 0
    // afterwards shows that the call reset them and did not just leave them alone.
    unsigned char* out = kUntouched;
    std::size_t length = 7;
    Movie m;
    m.rc = tavrel_movie_from_frames(list.pointers.data(), list.lengths.data(), frames.size(), key, &out,
                                    &length);
    if (m.rc == 0) {
        // The movie is copied out before its block is released. The block belongs to the library,
        // so it goes back through tavrel_free.
        m.bytes.assign(out, out + length);
        tavrel_free(out);
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
    }
    return m;
}

// The class's movie of the same frames, written as a series.
Bytes ClassMovie(const std::vector<Bytes>& frames, std::uint32_t key)
{
    // The class reads its frames from disk, so the same bytes are first written as a numbered
    // series. The directory object has to stay alive until the movie is built.
    TempDir dir;
    WriteSeries(dir / "f", frames);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    CTavrelImp codec;
    // EXPECT is used here because the ASSERT macros return without a value and cannot stand in a
    // function that returns Bytes. If the call fails and leaves null and 0 in place, the range
    // below is empty.
    EXPECT_TRUE(Quietly([&] {
        return codec.X_IMG_CompressMovie((dir / "f").c_str(), frames.size(), &out, &length, key, 0);
    }));
    // The copy has to come before X_IMG_xFreeMem, which releases the block that out points to.
    Bytes movie(out, out + length);
    codec.X_IMG_xFreeMem(out);
    return movie;
}

// One series on disk: the path without number or extension, and the number of frames. The count
// must be the true one, since it also shapes the file names.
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

// The class and the C interface must give the same movie down to the byte, so a difference in the
// layout, in the choice between raw and coded or in the stored key shows up here.
TEST(MovieFromFrames, IsByteIdenticalToTheClassOverTheSeries)
{
    for (const SeriesCase& c : kSeries) {
        SCOPED_TRACE(c.what);
        const std::vector<Bytes> frames = ReadSeries(c.base, c.count);
        for (std::uint32_t key : {0x00FF00FFu, 0x00000000u, 0x00123456u}) {
            const Movie m = FromFrames(frames, key);
            // Without a movie the comparison below would just repeat the failure, so the test
            // stops here and prints the reason.
            ASSERT_EQ(m.rc, 0) << tavrel_error_reason();
            EXPECT_EQ(m.bytes, ClassMovie(frames, key)) << "key " << key;
        }
        // Two frames, and frames that repeat (marked) or clash with the key.
        const std::vector<Bytes> two = {frames[1], frames[0]};
        EXPECT_EQ(FromFrames(two, 0).bytes, ClassMovie(two, 0));
        // Three equal frames make the second and third repeat their predecessor at every pixel,
        // the extreme case of marking.
        const std::vector<Bytes> still = {frames[0], frames[0], frames[0]};
        EXPECT_EQ(FromFrames(still, 0x00FF00FFu).bytes, ClassMovie(still, 0x00FF00FFu));
    }
}

// Small frames in which every failure of the table is made.
Bytes Frame8(std::int32_t w, std::int32_t h, unsigned char v)
{
    // The frame is a single colour, so two frames with different values of v differ at every
    // pixel. The widths used in these tests are multiples of 4, which means w * h is also the size
    // of the padded rows: 4 x 2 gives 8 bytes.
    return MakeBmp({w, h, 8, 0, 0, {}}, Bytes(static_cast<std::size_t>(w * h), v));
}

// The vectors frames and cut run in parallel. A row keeps its bytes and its cut lengths apart so
// that a header can announce more than the block really holds.
struct HostileCase {
    const char* what;
    std::vector<Bytes> frames;
    std::vector<std::size_t> cut; // bytes kept of each frame (SIZE_MAX: all)
    int id;
    const char* reason; // a part of the reason
};

// The rows start from small 4 x 2 frames and bend one property at a time, so the expected id can
// be put down to that property.
std::vector<HostileCase> HostileCases()
{
    const Bytes a = Frame8(4, 2, 1), b = Frame8(4, 2, 2);
    Bytes shortInfo = a;
    // Offset 14 holds the size of the info header. The value 12 is that of the old OS/2 header,
    // where 40 is the usual one.
    SetField32(shortInfo, 14, 12);
    Bytes rle = a;
    // Offset 30 is the compression field, and 1 stands for BI_RLE8.
    SetField32(rle, 30, 1);
    Bytes lying = a;
    SetField32(lying, 22, 0x7FFFFFFF); // height past the data
    Bytes movieFrame = b;
    // Just the two signature bytes change. The rest is still a good bitmap, so the refusal has to
    // come from the signature.
    movieFrame[0] = 'V';
    movieFrame[1] = 'M';
    const std::size_t all = SIZE_MAX;
    // In the cut rows the header still states the full length: b loses 5 bytes, while frame 0
    // keeps 30, fewer than the 54 of its two headers. In the row with the false height, 4 x
    // 0x7FFFFFFF pixels would be almost 8 GiB, and the id shows that the pixel limit answers for
    // it.
    return {
        {"one frame", {a}, {all}, TAVREL_EID_INVALIDFRAMENUM, "too few frames"},
        {"frame 1 cut short",
         {a, b},
         {all, b.size() - 5},
         TAVREL_EID_IMGTYPE,
         "frame 1: truncated: the header says"},
        {"frame 0 shorter than its headers",
         {a, b},
         {30, all},
         TAVREL_EID_IMGTYPE,
         "frame 0: truncated: 30 bytes"},
        {"an OS/2 info header",
         {a, shortInfo},
         {all, all},
         TAVREL_EID_IMGTYPE,
         "frame 1: unsupported header"},
        {"sizes differ", {a, Frame8(8, 2, 2)}, {all, all}, TAVREL_EID_IMGTYPE, "IMG_EID_IMGTYPE"},
        {"depths differ",
         {a, MakeBmp({4, 2, 24, 0, 0, {}}, Bytes(24, 1))},
         {all, all},
         TAVREL_EID_IMGTYPE,
         ""},
        {"run-length compression", {a, rle}, {all, all}, TAVREL_EID_HASCOMPRESS, ""},
        {"rows past the data", {lying, b}, {all, all}, TAVREL_EID_PIXELLIMIT, "too large"},
        {"a movie among the frames", {a, movieFrame}, {all, all}, TAVREL_EID_IMGTYPE, ""},
        {"32-bit frames",
         {MakeBmp({2, 2, 32, 0, 0, {}}, Bytes(16, 1)), MakeBmp({2, 2, 32, 0, 0, {}}, Bytes(16, 2))},
         {all, all},
         TAVREL_EID_PIXELFORMAT,
         "8, 16 or 24"},
    };
}

TEST(MovieFromFrames, HostileFramesAreRefusedWithTheirIdAndReason)
{
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.what);
        std::vector<ExactCopy> copies;
        std::vector<const unsigned char*> pointers;
        std::vector<std::size_t> lengths;
        // Each frame is cut to the length its row asks for and gets a block of exactly that size,
        // so a read beyond the kept bytes leaves the block.
        for (std::size_t k = 0; k < c.frames.size(); ++k)
            copies.emplace_back(c.frames[k], c.cut[k]);
        for (const ExactCopy& e : copies) {
            pointers.push_back(e.data.get());
            lengths.push_back(e.length);
        }
        unsigned char* out = kUntouched;
        std::size_t length = 7;
        std::string printed = CapturedOutput([&] {
            EXPECT_EQ(
                tavrel_movie_from_frames(pointers.data(), lengths.data(), pointers.size(), 0, &out, &length),
                c.id);
        });
        EXPECT_EQ(printed, "") << "the C interface never prints";
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
        // The reason is checked before tavrel_choose_key runs below, because a second failure
        // would replace it.
        EXPECT_NE(std::string(tavrel_error_reason()).find(c.reason), std::string::npos)
            << tavrel_error_reason();
        uint32_t key = 0xABCDEFu;
        // A single frame is enough to choose a key, though not to build a movie, so the row with
        // too few frames is left out of this second check.
        if (c.id != TAVREL_EID_INVALIDFRAMENUM) {
            EXPECT_EQ(tavrel_choose_key(pointers.data(), lengths.data(), pointers.size(), &key), c.id);
            EXPECT_EQ(key, 0xABCDEFu) << "left as it was";
        }
    }
}

TEST(MovieFromFrames, NullArgumentsAreRefused)
{
    const Bytes a = Frame8(4, 2, 1);
    // The second pointer is null on purpose. It serves the call that must report a frame without
    // data, while the first frame is good.
    const unsigned char* frames[] = {a.data(), nullptr};
    const std::size_t lengths[] = {a.size(), a.size()};
    unsigned char* out = nullptr;
    std::size_t length = 0;
    uint32_t key = 0;
    EXPECT_EQ(tavrel_movie_from_frames(nullptr, lengths, 2, 0, &out, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_movie_from_frames(frames, nullptr, 2, 0, &out, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_movie_from_frames(frames, lengths, 2, 0, &out, &length), TAVREL_EID_INVALIDPARA);
    // Frames are counted from 0 in the reasons, so the second pointer is frame 1. The text has to
    // be read before the next failing call.
    EXPECT_NE(std::string(tavrel_error_reason()).find("frame 1: no data"), std::string::npos);
    EXPECT_EQ(tavrel_movie_from_frames(frames, lengths, 2, 0, nullptr, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_movie_from_frames(frames, lengths, 2, 0, &out, nullptr), TAVREL_EID_INVALIDPARA);
    // Just the good first frame is passed here, which leaves the null key pointer as the one
    // fault.
    EXPECT_EQ(tavrel_choose_key(frames, lengths, 1, nullptr), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_choose_key(frames, lengths, 0, &key), TAVREL_EID_INVALIDFRAMENUM);
}

// ---- the key rule ------------------------------------------------------------------

Bytes Frame24(const std::vector<std::uint32_t>& pixels)
{
    // Pixels are given as 0xRRGGBB and stored blue first, as bitmaps hold them: 0x123456 becomes
    // 56 34 12. The picture is one row high, with one column for each value.
    Bytes rows;
    for (std::uint32_t p : pixels) {
        rows.push_back(static_cast<unsigned char>(p));
        rows.push_back(static_cast<unsigned char>(p >> 8));
        rows.push_back(static_cast<unsigned char>(p >> 16));
    }
    return MakeBmp({static_cast<std::int32_t>(pixels.size()), 1, 24, 0, 0, {}}, rows);
}

TEST(ChooseKey, FollowsTheSharedRule)
{
    // Magenta is tried first and green next, and frame 0 counts too. In the fourth case the later
    // frame holds all eight preferred colours, so the search counts upwards: 0 is taken, 1 is in
    // frame 0, and 2 is the first free value. For 8-bit frames the key is reduced by the masks E0,
    // 18 and 07 for red, green and blue, so 0xFF00FF becomes E0 + 07 = E7.
    const struct {
        const char* what;
        std::vector<Bytes> frames;
        std::uint32_t key;
    } cases[] = {
        {"magenta is free", {Frame24({1, 2}), Frame24({3, 4})}, 0xFF00FF},
        {"magenta only in frame 0: green is free", {Frame24({0xFF00FF, 2}), Frame24({3, 4})}, 0x00FF00},
        {"magenta in a later frame", {Frame24({1, 2}), Frame24({0xFF00FF, 4})}, 0x00FF00},
        {"all eight held later, the first free form",
         {Frame24({0, 1, 1, 1, 1, 1, 1, 1}),
          Frame24({0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x0000FF, 0xFF0000, 0xFFFFFF, 0x000000})},
         0x000002},
        {"one frame", {Frame24({0xFF00FF})}, 0x00FF00},
        // 8-bit forms RRRGGBBB: magenta is form 0xE7 and green 0x18.
        {"8-bit magenta held later", {Frame8(4, 1, 1), Frame8(4, 1, 0xE7)}, 0x00FF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameList list(c.frames);
        // This start value is none of the expected keys, so a call that returned 0 without storing
        // a key would be noticed.
        std::uint32_t key = 0xABCDEF;
        ASSERT_EQ(tavrel_choose_key(list.pointers.data(), list.lengths.data(), c.frames.size(), &key), 0)
            << tavrel_error_reason();
        EXPECT_EQ(key, c.key) << std::hex << key;
    }
}

// The key chosen for real series is fed straight back into the movie builder, which ties the
// choice to its actual use.
TEST(ChooseKey, SamplesGetAKeyNoLaterFrameHolds)
{
    for (const SeriesCase& c : kSeries) {
        SCOPED_TRACE(c.what);
        const std::vector<Bytes> frames = ReadSeries(c.base, c.count);
        FrameList list(frames);
        std::uint32_t key = 0;
        ASSERT_EQ(tavrel_choose_key(list.pointers.data(), list.lengths.data(), frames.size(), &key), 0);
        // With such a key no frame clashes: every later frame is marked or coded, none raw for a clash.
        const Movie m = FromFrames(frames, key);
        ASSERT_EQ(m.rc, 0);
        EXPECT_EQ(m.bytes, ClassMovie(frames, key));
    }
}

#if defined(TAVREL_TOOL_PATH) && !defined(_WIN32)
// The tool's automatic key (stored in the movie's bfReserved fields) is the
// key tavrel_choose_key picks for the same frames.
TEST(ChooseKey, AgreesWithTheToolsAutomaticKey)
{
    for (const SeriesCase& c : kSeries) {
        SCOPED_TRACE(c.what);
        const std::vector<Bytes> frames = ReadSeries(c.base, c.count);
        TempDir dir;
        const std::string movie = dir / "auto.tvm";
        // The program and both paths are quoted, so directories with spaces in their names survive
        // the shell.
        const std::string command = std::string("\"") + TAVREL_TOOL_PATH + "\" build-movie -q --key auto \"" +
                                    c.base + "\" \"" + movie + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Bytes built = ReadFile(movie);
        FrameList list(frames);
        std::uint32_t key = 0;
        ASSERT_EQ(tavrel_choose_key(list.pointers.data(), list.lengths.data(), frames.size(), &key), 0);
        // The two 16-bit reserved fields lie next to each other, so one 32-bit read from the first
        // gives the whole key.
        EXPECT_EQ(key, IMG_Read32(built.data() + IMG_OFS_RESERVED1)) << std::hex << key;
    }
}
#endif

// ---- the frame reader --------------------------------------------------------------

Bytes Frame(const Bytes& movie, unsigned index)
{
    // Takes out one frame by its index with a separate call, as the reference for the reader. On a
    // failure that leaves null and 0 the result is empty, and the comparison in the test fails as
    // well.
    unsigned char* out = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(tavrel_extract_frame(movie.data(), movie.size(), index, &out, &length), 0);
    Bytes f(out, out + length);
    tavrel_free(out);
    return f;
}

TEST(FrameReader, GivesEveryFrameAsExtractFrameDoesThenOne)
{
    for (const SeriesCase& c : kSeries) {
        SCOPED_TRACE(c.what);
        const Movie m = FromFrames(ReadSeries(c.base, c.count), 0x00FF00FFu);
        ASSERT_EQ(m.rc, 0);
        // The error starts at a value that is not 0, so the check after opening proves that
        // success is written too.
        int error = -5;
        tavrel_frames* r = nullptr;
        {
            ExactCopy copy(m.bytes);
            r = tavrel_frames_open(copy.data.get(), copy.length, &error);
        } // the reader keeps its own copy
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(error, 0);
        for (unsigned k = 0; k < c.count; ++k) {
            const unsigned char* bmp = nullptr;
            std::size_t length = 0;
            ASSERT_EQ(tavrel_frames_next(r, &bmp, &length), 0) << k;
            // The bytes are compared while the reader is still at this frame. The pointer is not
            // freed here, since the memory belongs to the reader and goes with
            // tavrel_frames_close.
            EXPECT_EQ(Bytes(bmp, bmp + length), Frame(m.bytes, k)) << "frame " << k;
        }
        const unsigned char* bmp = kUntouched;
        std::size_t length = 9;
        // The return value 1 means the end of the movie, apart from 0 for a frame and the ids for
        // failures. The outputs are cleared, and asking again gives the same answer.
        EXPECT_EQ(tavrel_frames_next(r, &bmp, &length), 1);
        EXPECT_EQ(bmp, nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(tavrel_frames_next(r, &bmp, &length), 1) << "and again";
        tavrel_frames_close(r);
    }
    // Closing a null reader must be harmless, as it is with free.
    tavrel_frames_close(nullptr);
}

TEST(FrameReader, HostileMoviesAreRefusedAtOpenOrAtTheirFrame)
{
    const Movie m = FromFrames({Frame8(8, 2, 1), Frame8(8, 2, 2), Frame8(8, 2, 3)}, 0);
    ASSERT_EQ(m.rc, 0);
    Bytes plain = Frame8(8, 2, 1);
    Bytes bfSizeZero = m.bytes;
    // Offset 2 is the file size in the header, and here it claims less than the headers themselves
    // need.
    SetField32(bfSizeZero, 2, 0);
    Bytes noFrames = m.bytes;
    // Offset 10 tells where the headers end, and the frame count is the first word there. Setting
    // it to 0 leaves the rest of the movie as it was.
    SetField32(noFrames, IMG_Read32(m.bytes.data() + 10), 0);
    const struct {
        const char* what;
        Bytes movie;
        std::size_t keep;
        int id;
    } cases[] = {
        {"cut short", m.bytes, m.bytes.size() - 1, TAVREL_EID_IMGTYPE},
        {"a bitmap", plain, SIZE_MAX, TAVREL_EID_IMGTYPE},
        {"no frames", noFrames, SIZE_MAX, TAVREL_EID_INVALIDFRAMENUM},
        {"fewer bytes than the headers", m.bytes, 20, TAVREL_EID_IMGTYPE},
        {"bfSize below the headers", bfSizeZero, SIZE_MAX, TAVREL_EID_IMGTYPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExactCopy copy(c.movie, c.keep);
        int error = 0;
        EXPECT_EQ(tavrel_frames_open(copy.data.get(), copy.length, &error), nullptr);
        EXPECT_EQ(error, c.id);
        // The error pointer is optional, so the same movie is refused again without one.
        EXPECT_EQ(tavrel_frames_open(copy.data.get(), copy.length, nullptr), nullptr);
    }
    EXPECT_EQ(tavrel_frames_open(nullptr, 100, nullptr), nullptr);
    EXPECT_NE(std::string(tavrel_error_reason()).find("null"), std::string::npos);

    // Frame 1's code one byte short of its rows: frames 0 is given, frame 1
    // fails, and so does every call after it.
    Bytes broken = m.bytes;
    const std::uint32_t h = IMG_Read32(broken.data() + 10);
    // The frame count takes 4 bytes and each index entry 8, so entry 1 begins at h + 12 with its
    // size word. Frame 1 is one colour and codes to 4 bytes a row, 8 in all, and the change makes
    // that 7.
    const std::size_t entry = h + 4 + 8 * 1;
    if ((IMG_Read32(broken.data() + entry) & IMG_FRAME_RAW) == 0)
        SetField32(broken, entry, IMG_Read32(broken.data() + entry) - 1);
    // Opening still succeeds, because the short code comes to light when its frame is decoded.
    tavrel_frames* r = tavrel_frames_open(broken.data(), broken.size(), nullptr);
    ASSERT_NE(r, nullptr);
    const unsigned char* bmp = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(tavrel_frames_next(r, &bmp, &length), 0);
    EXPECT_EQ(tavrel_frames_next(r, &bmp, &length), TAVREL_EID_IMGTYPE);
    EXPECT_NE(std::string(tavrel_error_reason()).find("frame 1"), std::string::npos) << tavrel_error_reason();
    // A reader that has failed keeps failing. Later frames build on the broken one, so going on
    // would hand out wrong pixels.
    EXPECT_EQ(tavrel_frames_next(r, &bmp, &length), TAVREL_EID_IMGTYPE);
    EXPECT_EQ(tavrel_frames_next(nullptr, &bmp, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_frames_next(r, nullptr, &length), TAVREL_EID_INVALIDPARA);
    tavrel_frames_close(r);
}

TEST(FrameReader, HonoursThePixelLimit)
{
    // The movie has to be built before the limit is lowered, since building is subject to the same
    // limit, as the last part of this test shows.
    const Movie m = FromFrames({Frame8(8, 2, 1), Frame8(8, 2, 2)}, 0);
    // A frame of 8 x 2 has 16 pixels, one more than this limit. The former limit is kept and put
    // back at the end, and the checks between are EXPECT so that none of them can leave early and
    // skip that.
    const unsigned long long before = tavrel_set_max_pixels(15);
    int error = 0;
    EXPECT_EQ(tavrel_frames_open(m.bytes.data(), m.bytes.size(), &error), nullptr);
    EXPECT_EQ(error, TAVREL_EID_PIXELLIMIT);
    EXPECT_NE(std::string(tavrel_error_reason()).find("8 x 2 pixels, the limit is 15"), std::string::npos)
        << tavrel_error_reason();
    const Movie refused = FromFrames({Frame8(8, 2, 1), Frame8(8, 2, 2)}, 0);
    EXPECT_EQ(refused.rc, TAVREL_EID_PIXELLIMIT);
    tavrel_set_max_pixels(before);
}

// ---- reasons -----------------------------------------------------------------------

TEST(ErrorReason, NamesTheLastFailureOfTheThreadAndSurvivesSuccess)
{
    const Bytes bmp = Frame8(4, 2, 1);
    // The header of the cut copy still gives the full length, so the message can state both
    // numbers, which lie 5 bytes apart.
    ExactCopy cut(bmp, bmp.size() - 5);
    unsigned char* out = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(tavrel_compress_bmp(cut.data.get(), cut.length, &out, &length), TAVREL_EID_IMGTYPE);
    const std::string want = "truncated: the header says " + std::to_string(bmp.size()) +
                             " bytes, the data has " + std::to_string(bmp.size() - 5);
    EXPECT_EQ(tavrel_error_reason(), want);
    ASSERT_EQ(tavrel_compress_bmp(bmp.data(), bmp.size(), &out, &length), 0);
    tavrel_free(out);
    EXPECT_EQ(tavrel_error_reason(), want) << "a success leaves the reason";
    // A failure without a reason of its own gives the id's name and meaning.
    Bytes movie = bmp;
    // A plain bitmap is no movie, so this call fails without details of its own. Searching
    // backwards from position 0 tests that the text begins with the id's name.
    EXPECT_EQ(tavrel_movie_info(movie.data(), movie.size(), nullptr, nullptr), TAVREL_EID_IMGTYPE);
    EXPECT_EQ(std::string(tavrel_error_reason()).rfind("IMG_EID_IMGTYPE: ", 0), 0u) << tavrel_error_reason();
}

// ---- allocation failures -----------------------------------------------------------

// Each new call with its k-th allocation failed: TAVREL_EID_MEMALLOC, nothing
// printed, no output, no block left.
class CallOperation : public FaultOperation {
public:
    // The callables in this file capture local variables by reference, so an operation must not
    // outlive the test that made it. A call that leaves nothing to free needs no release function.
    explicit CallOperation(std::function<int()> call, std::function<void()> release = {})
        : call_(std::move(call)), release_(std::move(release))
    {
    }
    // The code is kept for Check, while the fault loop is told just whether the call succeeded.
    bool Run() override
    {
        rc_ = call_();
        return rc_ == 0;
    }
    void Check(const FaultRun& run) override
    {
        EXPECT_TRUE(run.lines.empty()) << "the C interface never prints";
        // A run with a fault must report the memory error. A run without one must succeed, so a
        // fault that was swallowed is noticed too.
        EXPECT_EQ(rc_, run.faulted ? TAVREL_EID_MEMALLOC : 0) << tavrel_error_reason();
    }
    void Release() override
    {
        // Calling an empty std::function throws, hence the test before it.
        if (release_)
            release_();
    }

private:
    std::function<int()> call_;
    std::function<void()> release_;
    int rc_ = 0;
};

TEST(MemoryMovieAllocFault, EveryAllocationFailsInTurn)
{
    const std::vector<Bytes> frames = ReadSeries(std::string(TAVREL_FIXTURES_DIR) + "/series8/walk", 6);
    FrameList list(frames);
    unsigned char* out = nullptr;
    std::size_t length = 0;
    CallOperation build(
        [&] {
            return tavrel_movie_from_frames(list.pointers.data(), list.lengths.data(), frames.size(),
                                            0xFF00FF, &out, &length);
        },
        [&] {
            tavrel_free(out);
            // Resetting the pointer lets Release run again after a later failed run without
            // freeing the same block twice.
            out = nullptr;
        });
    const FaultPass passes[] = {{IMG_SeamBit(IMG_SEAM_MALLOC), false, IMG_SeamShort::All},
                                {IMG_SeamBit(IMG_SEAM_MALLOC), true, IMG_SeamShort::All}};
    // The lower bound keeps the loop from passing without having reached the allocations.
    for (const FaultPass& pass : passes)
        EXPECT_GT(FailEachInTurn(build, pass), 2u);

    std::uint32_t key = 0;
    CallOperation choose(
        [&] { return tavrel_choose_key(list.pointers.data(), list.lengths.data(), frames.size(), &key); });
    for (const FaultPass& pass : passes)
        EXPECT_EQ(FailEachInTurn(choose, pass), 1u);

    // The movie is built outside the operation, so the reader's own allocations are the ones made
    // to fail.
    const Movie m = FromFrames(frames, 0xFF00FF);
    CallOperation read([&] {
        int error = 0;
        tavrel_frames* r = tavrel_frames_open(m.bytes.data(), m.bytes.size(), &error);
        if (r == nullptr)
            return error;
        const unsigned char* bmp = nullptr;
        int rc = 0;
        // The frames themselves are not looked at. The loop is there to drive the reader through
        // each allocation it makes on the way.
        while ((rc = tavrel_frames_next(r, &bmp, &length)) == 0) {
        }
        tavrel_frames_close(r);
        // The end of the movie is reported as 1, but CallOperation takes 0 for success, so it is
        // translated. The reader is closed before this on success and failure alike, or its blocks
        // would be left over.
        return rc == 1 ? 0 : rc;
    });
    for (const FaultPass& pass : passes)
        EXPECT_GT(FailEachInTurn(read, pass), 2u);
}

} // namespace
