// Frame files: names of a series, whole-file load and save, the info-header
// read and the series check, with real files in a fresh folder per test.
#include "BMP_IO.h"
#include "FileTestSupport.h"
#include "ImgDefs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- names -------------------------------------------------------------------

struct NameCase {
    const char* base;
    // The count alone sets how many digits the number gets: one below 10 frames, otherwise as many
    // as the count itself has, so 4294967295 frames give ten digits.
    unsigned count;
    // Counted from zero, while the number in the file name is index + 1: index 2 of 10 frames
    // gives walk03.BMP.
    unsigned index;
    const char* expected;
};

// Listed by GoogleTest as Counts/FrameName, so these cases stay apart from the plain TEST cases
// further down that use the suite name FrameName without the prefix.
class FrameName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FrameName, AppendsTheNumberInTheFormOfTheCount)
{
    const NameCase& c = GetParam();
    // IMG_MakeFrameName works in place: the area holds the base name on entry and the full file
    // name afterwards, so the base has to be copied in before the call.
    char area[IMG_NAME_BUFSIZE] = {};
    std::strcpy(area, c.base);
    IMG_MakeFrameName(area, c.count, c.index);
    EXPECT_STREQ(area, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FrameName,
    ::testing::Values(NameCase{"walk", 5, 4, "walk5.BMP"}, NameCase{"walk", 9, 0, "walk1.BMP"},
                      NameCase{"walk", 9, 8, "walk9.BMP"}, NameCase{"walk", 10, 2, "walk03.BMP"},
                      NameCase{"walk", 10, 9, "walk10.BMP"}, NameCase{"walk", 12, 11, "walk12.BMP"},
                      NameCase{"walk", 99, 0, "walk01.BMP"}, NameCase{"walk", 99, 98, "walk99.BMP"},
                      NameCase{"walk", 100, 0, "walk001.BMP"}, NameCase{"walk", 120, 119, "walk120.BMP"},
                      NameCase{"walk", 999, 41, "walk042.BMP"}, NameCase{"walk", 1000, 0, "walk0001.BMP"},
                      NameCase{"walk", 4294967295u, 0, "walk0000000001.BMP"},
                      // Directory parts are kept; the number follows the last character.
                      NameCase{"out/sub/", 12, 0, "out/sub/01.BMP"},
                      NameCase{"c:\\films\\run", 3, 2, "c:\\films\\run3.BMP"}, NameCase{"", 1, 0, "1.BMP"}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
        // GoogleTest needs unique test names of letters, digits and underscores. Several counts
        // occur more than once in the table, so the position is part of the name, as in case0_of5.
        return "case" + std::to_string(info.index) + "_of" + std::to_string(info.param.count);
    });

// Compares with SeriesName, which works the name out separately, over whole series on both sides
// of the steps from one to two and from two to three digits.
TEST(FrameName, EveryNumberOfASeriesHasTheSameWidth)
{
    for (unsigned count : {9u, 10u, 99u, 100u, 120u}) {
        for (unsigned k = 0; k < count; ++k) {
            // The area is set up again for each frame because the call appends to what it finds; a
            // reused area would carry the previous frame's number and extension into the next
            // name.
            char area[IMG_NAME_BUFSIZE] = "f";
            IMG_MakeFrameName(area, count, k);
            ASSERT_EQ(std::string(area), SeriesName("f", count, k)) << count << " frames";
        }
    }
}

struct FitCase {
    std::size_t baseLength;
    unsigned count;
    bool fits;
};

// Each pair of cases sits on the limit. With 99 frames a base of 505 needs 505 + 2 + 4 + 1 = 512
// bytes and fits, while 506 needs 513 and is refused. With 9 frames the single digit moves that
// limit to 506, and with 100 frames three digits move it to 504.
TEST(FrameName, BaseNamesThatDoNotFitTheAreaAreRefusedAndNeverWrittenPast)
{
    // Base, digits, ".BMP" and the terminator share 512 bytes.
    const FitCase cases[] = {{505, 99, true},  {506, 99, false},  {506, 9, true}, {507, 9, false},
                             {504, 100, true}, {505, 100, false}, {600, 2, false}};
    for (const FitCase& c : cases) {
        const std::string base(c.baseLength, 'a');
        EXPECT_EQ(IMG_FrameNameFits(base.c_str(), c.count), c.fits) << c.baseLength << "/" << c.count;

        // A base of 600 characters cannot even be placed in the area, so for that case just the
        // answer of IMG_FrameNameFits is checked.
        if (c.baseLength >= IMG_NAME_BUFSIZE)
            continue;
        // An area of exactly 512 heap bytes: a write past it would be caught.
        auto area = std::make_unique<char[]>(IMG_NAME_BUFSIZE);
        // The zero fill supplies the terminator after the copied base, since memcpy brings none
        // along. Both IMG_MakeFrameName and the string built from the area below depend on it.
        std::memset(area.get(), 0, IMG_NAME_BUFSIZE);
        std::memcpy(area.get(), base.data(), base.size());
        // The last frame is used because its number equals the count and so fills the whole digit
        // width without leading zeros.
        IMG_MakeFrameName(area.get(), c.count, c.count - 1);
        const std::string result(area.get());
        if (c.fits) {
            EXPECT_EQ(result, SeriesName(base, c.count, c.count - 1));
        } else {
            EXPECT_EQ(result, base) << "a name that does not fit leaves the area as it was";
        }
    }
}

// ---- whole files -----------------------------------------------------------

Bytes SmallBmp(std::uint32_t seed = 1)
{
    // A 5 x 3 image of 8 bits per pixel, hence 15 pixel bytes. The seed varies the noise, so
    // frames built with different seeds can be told apart while their headers agree.
    return MakeBmp({5, 3, 8, 0, 4, {}}, NoiseBytes(15, seed));
}

// Takes the bytes by value and returns the altered copy, so the caller's image stays sound and
// calls can be nested to change two fields at once.
Bytes WithField32(Bytes b, std::size_t offset, std::uint32_t v)
{
    SetField32(b, offset, v);
    return b;
}

struct LoadCase {
    const char* what;
    bool create;
    Bytes content;
    int rc;
    const char* id; // nullptr: no line
    // Used just for the rows with rc 0: how many leading bytes of the content the loaded block
    // must hold.
    std::size_t loadedSize;
};

// Rows with a wrong length or type differ from the sound image in as little as possible. For the
// row on bfOffBits + raw size, the height goes from 3 to 4 while bfSize keeps the old file size,
// so the fourth row no longer fits in it. 0xFFFFFFFD is -3 when read as a signed height.
std::vector<LoadCase> LoadCases()
{
    const Bytes good = SmallBmp();
    Bytes vm = good;
    // Turns the type word from BM into VM, which IMG_LoadBmpFile accepts as a movie;
    // IMG_ReadBmpInfo refuses the same bytes further down.
    vm[0] = 'V';
    Bytes longer = good;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    Bytes wrongType = good;
    wrongType[0] = 'X';
    wrongType[1] = 'Y';
    return {
        {"a sound file", true, good, 0, nullptr, good.size()},
        {"a movie file", true, vm, 0, nullptr, vm.size()},
        {"bytes past bfSize are not read", true, longer, 0, nullptr, good.size()},
        {"missing file", false, {}, IMG_EID_FILEREAD, "IMG_EID_FILEREAD", 0},
        {"shorter than the file header", true, Bytes(good.begin(), good.begin() + 10), IMG_EID_FILEREAD,
         "IMG_EID_FILEREAD", 0},
        {"shorter than bfSize", true, Bytes(good.begin(), good.end() - 1), IMG_EID_FILEREAD,
         "IMG_EID_FILEREAD", 0},
        {"wrong type word", true, wrongType, IMG_EID_IMGTYPE, "IMG_EID_IMGTYPE", 0},
        {"bfSize below the headers", true, WithField32(good, kSize, 40), IMG_EID_IMGTYPE, "IMG_EID_IMGTYPE",
         0},
        {"bfSize below bfOffBits + raw size", true,
         WithField32(WithField32(good, kHeight, 4), kSize, static_cast<std::uint32_t>(good.size())),
         IMG_EID_IMGTYPE, "IMG_EID_IMGTYPE", 0},
        {"bfOffBits inside the headers", true, WithField32(good, kOffBits, 20), IMG_EID_IMGTYPE,
         "IMG_EID_IMGTYPE", 0},
        {"negative height", true, WithField32(good, kHeight, 0xFFFFFFFDu), IMG_EID_IMGTYPE, "IMG_EID_IMGTYPE",
         0},
    };
}

TEST(LoadBmpFile, FailureTable)
{
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that the missing-file row cannot find the frame.BMP of an
        // earlier row.
        TempDir dir;
        const std::string path = dir / "frame.BMP";
        if (c.create)
            WriteFile(path, c.content);
        // The address of this local marks the caller's pointer as untouched. Starting from null
        // would not do, because a failed load that stored null would look the same as one that
        // stored nothing.
        unsigned char sentinel = 0;
        unsigned char* image = &sentinel;
        int rc = 0;
        const auto lines = Diagnosed([&] { rc = IMG_LoadBmpFile(path.c_str(), &image); });
        EXPECT_EQ(rc, c.rc);
        if (c.id == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            // An assertion rather than an expectation, as the lines below index the first element
            // and an empty list must end the test here.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].id, c.id);
            EXPECT_NE(lines[0].file.find("BMP_IO"), std::string::npos);
        }
        if (rc == 0) {
            // Has to stop the test on failure: going on would read past a one-byte local and then
            // hand its stack address to IMG_Free.
            ASSERT_NE(image, &sentinel);
            EXPECT_EQ(
                Bytes(image, image + c.loadedSize),
                Bytes(c.content.begin(), c.content.begin() + static_cast<std::ptrdiff_t>(c.loadedSize)));
            // A successful load passes ownership of the block to the caller, who gives it back
            // through IMG_Free. After a failure there is nothing to free.
            IMG_Free(image);
        } else {
            EXPECT_EQ(image, &sentinel) << "a failed load leaves the caller's place";
        }
    }
}

// The info read needs no more than the 14-byte file header and the 40-byte info header: 54 bytes
// are enough, while 13 and 53 each stop one byte short of a header.
TEST(ReadBmpInfo, FailureTable)
{
    const Bytes good = SmallBmp();
    Bytes vm = good;
    vm[0] = 'V';
    const struct {
        const char* what;
        bool create;
        Bytes content;
        const char* id;
    } cases[] = {
        {"a sound file", true, good, nullptr},
        {"only the two headers", true, Bytes(good.begin(), good.begin() + 54), nullptr},
        {"missing file", false, {}, "IMG_EID_FILEREAD"},
        {"shorter than the file header", true, Bytes(good.begin(), good.begin() + 13), "IMG_EID_FILEREAD"},
        {"shorter than the info header", true, Bytes(good.begin(), good.begin() + 53), "IMG_EID_FILEREAD"},
        {"a movie file", true, vm, "IMG_EID_IMGTYPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "frame.BMP";
        if (c.create)
            WriteFile(path, c.content);
        unsigned char info[40] = {};
        unsigned char fileHeader[14] = {};
        int rc = 0;
        const auto lines = Diagnosed([&] { rc = IMG_ReadBmpInfo(path.c_str(), info, fileHeader); });
        if (c.id == nullptr) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(lines.empty());
            // The two headers come back in separate buffers: file bytes 14 to 53 in info and bytes
            // 0 to 13 in fileHeader.
            EXPECT_EQ(Bytes(info, info + 40), Bytes(good.begin() + 14, good.begin() + 54));
            EXPECT_EQ(Bytes(fileHeader, fileHeader + 14), Bytes(good.begin(), good.begin() + 14));
        } else {
            // The table holds just the id's name; IdNamed turns it into the number to compare with
            // the return code, so code and diagnostic line are checked against one entry.
            EXPECT_EQ(rc, IdNamed(c.id));
            EXPECT_EQ(Ids(lines), std::vector<std::string>{c.id});
        }
    }
}

// IMG_SaveBmpFile is given no buffer length and takes the size from the image's own bfSize, so the
// 16 bytes appended here must not reach the file. A caller's buffer has to hold at least bfSize
// bytes.
TEST(SaveBmpFile, WritesExactlyBfSizeBytes)
{
    TempDir dir;
    const Bytes good = SmallBmp();
    Bytes buffer = good;
    buffer.insert(buffer.end(), 16, 0xEE); // not part of the image
    EXPECT_EQ(IMG_SaveBmpFile((dir / "out.BMP").c_str(), buffer.data()), 0);
    EXPECT_EQ(ReadFile(dir / "out.BMP"), good);

    // The type word VM is accepted for saving as well and goes to disk unchanged.
    Bytes movie = good;
    movie[0] = 'V';
    EXPECT_EQ(IMG_SaveBmpFile((dir / "movie.bin").c_str(), movie.data()), 0);
    EXPECT_EQ(ReadFile(dir / "movie.bin"), movie);
}

TEST(SaveBmpFile, FailureTable)
{
    TempDir dir;
    Bytes wrongType = SmallBmp();
    wrongType[0] = 'Q';
    const Bytes good = SmallBmp();
    const struct {
        const char* what;
        std::string path;
        // Points at the images declared above, which therefore have to outlive the table.
        const Bytes* image;
        const char* id;
    } cases[] = {
        {"a folder that does not exist", (dir.path() / "missing" / "out.BMP").string(), &good,
         "IMG_EID_FILEWRITE"},
        {"a path that is a folder", dir.path().string(), &good, "IMG_EID_FILEWRITE"},
        {"wrong type word", dir / "q.BMP", &wrongType, "IMG_EID_IMGTYPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int rc = 0;
        const auto lines = Diagnosed([&] { rc = IMG_SaveBmpFile(c.path.c_str(), c.image->data()); });
        EXPECT_EQ(rc, IdNamed(c.id));
        EXPECT_EQ(Ids(lines), std::vector<std::string>{c.id});
    }
}

// Opening a file for writing would normally empty it, so the old bytes survive only if the type
// word is checked before the file is opened.
TEST(SaveBmpFile, RefusedImageLeavesAnExistingFileAlone)
{
    TempDir dir;
    const Bytes before = SmallBmp();
    WriteFile(dir / "keep.BMP", before);
    Bytes wrongType = before;
    wrongType[1] = 'X';
    int rc = 0;
    const auto lines = Diagnosed([&] { rc = IMG_SaveBmpFile((dir / "keep.BMP").c_str(), wrongType.data()); });
    EXPECT_EQ(rc, IdNamed("IMG_EID_IMGTYPE"));
    EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_IMGTYPE"});
    EXPECT_EQ(ReadFile(dir / "keep.BMP"), before);
}

// ---- the series check --------------------------------------------------------

// Three sound 8-bit frames; `change` alters them before they are written.
struct SeriesCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work on
    // the frames passed to them.
    void (*change)(std::vector<Bytes>& frames);
    int rc;
    // May be empty although rc is an error: some mismatches between frames are returned without a
    // diagnostic line.
    std::vector<std::string> ids;
};

std::vector<Bytes> SoundFrames(unsigned count = 3)
{
    std::vector<Bytes> frames;
    for (unsigned k = 0; k < count; ++k)
        frames.push_back(SmallBmp(k + 1));
    return frames;
}

// Which refusals report a line is part of the expected behaviour. A frame that differs in biWidth,
// biHeight or biPlanes yields IMG_EID_IMGTYPE silently, whereas another depth, another header
// length or a header that is unsound in itself yields the code and one line.
const SeriesCase kSeriesCases[] = {
    {"a sound series", [](std::vector<Bytes>&) {}, 0, {}},
    {"frame 2 differs in biHeight",
     [](std::vector<Bytes>& f) {
         f[1] = MakeBmp({5, 4, 8, 0, 4, {}}, Bytes(20, 1));
     },
     IMG_EID_IMGTYPE,
     {}},
    {"frame 3 differs in biWidth",
     [](std::vector<Bytes>& f) {
         // Rows of 5 and of 6 one-byte pixels are both padded to 8 bytes, so the raw size stays
         // the same and the width alone tells this frame from the others.
         f[2] = MakeBmp({6, 3, 8, 0, 4, {}}, Bytes(18, 1));
     },
     IMG_EID_IMGTYPE,
     {}},
    {"frame 2 differs in biPlanes",
     [](std::vector<Bytes>& f) { SetField16(f[1], 26, 2); },
     IMG_EID_IMGTYPE,
     {}},
    {"frame 1 is BI_RLE8",
     [](std::vector<Bytes>& f) { SetField32(f[0], kCompression, 1); },
     IMG_EID_HASCOMPRESS,
     {"IMG_EID_HASCOMPRESS"}},
    {"frame 3 is BI_RLE8",
     [](std::vector<Bytes>& f) { SetField32(f[2], kCompression, 1); },
     IMG_EID_HASCOMPRESS,
     {"IMG_EID_HASCOMPRESS"}},
    {"frame 2 is a movie",
     [](std::vector<Bytes>& f) { f[1][0] = 'V'; },
     IMG_EID_IMGTYPE,
     {"IMG_EID_IMGTYPE"}},
    {"frame 1 has a wrong type word",
     [](std::vector<Bytes>& f) { f[0][1] = 'X'; },
     IMG_EID_IMGTYPE,
     {"IMG_EID_IMGTYPE"}},
    {"frame 2 has another depth",
     [](std::vector<Bytes>& f) {
         // At 16 bits the same 5 x 3 pixels take 5 * 3 * 2 = 30 bytes.
         f[1] = MakeBmp({5, 3, 16, 0, 4, {}}, Bytes(30, 1));
     },
     IMG_EID_IMGTYPE,
     {"IMG_EID_IMGTYPE"}},
    {"frame 3 has another header length",
     [](std::vector<Bytes>& f) {
         f[2] = MakeBmp({5, 3, 8, 0, 8, {}}, Bytes(15, 1));
     },
     IMG_EID_IMGTYPE,
     {"IMG_EID_IMGTYPE"}},
    {"frames with a negative height",
     [](std::vector<Bytes>& f) {
         // All frames get the same height of -3, so they still agree with each other and the
         // refusal has to come from the sign.
         for (Bytes& b : f)
             SetField32(b, kHeight, 0xFFFFFFFDu);
     },
     IMG_EID_IMGTYPE,
     {"IMG_EID_IMGTYPE"}},
    {"frames whose raw size passes 32 bits",
     [](std::vector<Bytes>& f) {
         // A row of 65536 one-byte pixels needs no padding, and 65536 such rows make 4294967296
         // bytes, one more than 32 bits can hold; cut to 32 bits the product would be 0 and seem
         // to fit any file. All frames change alike, so no mismatch between them can cause the
         // refusal.
         for (Bytes& b : f) {
             SetField32(b, kWidth, 0x10000);
             SetField32(b, kHeight, 0x10000);
         }
     },
     IMG_EID_IMGTYPE,
     {"IMG_EID_IMGTYPE"}},
    {"frame 3's bfSize does not hold its rows",
     [](std::vector<Bytes>& f) { SetField32(f[2], kSize, 93); },
     IMG_EID_IMGTYPE,
     {"IMG_EID_IMGTYPE"}},
    {"frame 1's bfOffBits inside the headers",
     [](std::vector<Bytes>& f) {
         // 50 lies below the 54 bytes of the two headers. The offset is changed in all the frames,
         // so their header lengths still agree.
         for (Bytes& b : f)
             SetField32(b, kOffBits, 50);
     },
     IMG_EID_IMGTYPE,
     {"IMG_EID_IMGTYPE"}},
    // Only the headers are read: a frame file cut short in its pixels passes.
    {"frame 2 cut short after its headers", [](std::vector<Bytes>& f) { f[1].resize(60); }, 0, {}},
};

TEST(CheckFrameFiles, SeriesTable)
{
    for (const SeriesCase& c : kSeriesCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Built anew for each case, because change alters the frames in place.
        std::vector<Bytes> frames = SoundFrames();
        c.change(frames);
        WriteSeries(dir / "walk", frames);
        int rc = 0;
        const auto lines = Diagnosed([&] { rc = IMG_CheckFrameFiles((dir / "walk").c_str(), 3); });
        EXPECT_EQ(rc, c.rc);
        // Comparing whole lists also fails on a surplus line, so a fault reported twice would
        // show.
        EXPECT_EQ(Ids(lines), c.ids);
    }
}

TEST(CheckFrameFiles, AMissingFrameEndsTheCheckThere)
{
    TempDir dir;
    WriteSeries(dir / "walk", SoundFrames(4));
    // Two frames are missing but one line is expected: a check that went on after frame 2 would
    // report frame 3 as well.
    fs::remove(dir / "walk2.BMP");
    fs::remove(dir / "walk3.BMP");
    int rc = 0;
    const auto lines = Diagnosed([&] { rc = IMG_CheckFrameFiles((dir / "walk").c_str(), 4); });
    EXPECT_EQ(rc, IdNamed("IMG_EID_FILEREAD"));
    EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_FILEREAD"}) << "frame 3 is never opened";
}

TEST(CheckFrameFiles, OneFrameReadsOnlyFrameOne)
{
    TempDir dir;
    WriteFile(dir / "walk1.BMP", SmallBmp());
    // Two bytes are too few for a file header, so the check would fail if it opened this file.
    WriteFile(dir / "walk2.BMP", Bytes{'V', 'M'});
    EXPECT_EQ(IMG_CheckFrameFiles((dir / "walk").c_str(), 1), 0);
}

TEST(CheckFrameFiles, NamesFromTenFramesOnHaveTwoDigits)
{
    TempDir dir;
    WriteSeries(dir / "clip", SoundFrames(12));
    EXPECT_TRUE(fs::exists(dir / "clip01.BMP"));
    EXPECT_EQ(IMG_CheckFrameFiles((dir / "clip").c_str(), 12), 0);
    // Removing the last frame shows that the check runs to the end of the series and looks for it
    // under its two-digit name.
    fs::remove(dir / "clip12.BMP");
    const auto lines =
        Diagnosed([&] { EXPECT_EQ(IMG_CheckFrameFiles((dir / "clip").c_str(), 12), IMG_EID_FILEREAD); });
    EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_FILEREAD"});
}

TEST(CheckFrameFiles, ALongBaseNameIsRefusedBeforeAnyFileIsOpened)
{
    TempDir dir;
    // The frames exist under the short name; the long name would read them
    // if it were cut to the area.
    const std::string base = (dir / "w") + std::string(IMG_NAME_BUFSIZE, 'x');
    int rc = 0;
    const auto lines = Diagnosed([&] { rc = IMG_CheckFrameFiles(base.c_str(), 2); });
    // The code tells a refused name from a failed attempt to open one, which would give
    // IMG_EID_FILEREAD.
    EXPECT_EQ(rc, IdNamed("IMG_EID_INVALIDPARA"));
    EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_INVALIDPARA"});

    unsigned char* image = nullptr;
    // IMG_LoadFrameFile has to refuse the long name by itself, as it is called here directly and
    // not after a series check.
    const auto loadLines = Diagnosed([&] { rc = IMG_LoadFrameFile(base.c_str(), 2, 0, &image); });
    EXPECT_EQ(rc, IMG_EID_INVALIDPARA);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(Ids(loadLines), std::vector<std::string>{"IMG_EID_INVALIDPARA"});
}

TEST(LoadFrameFile, LoadsTheFileOfFrameNumberIndexPlusOne)
{
    TempDir dir;
    const std::vector<Bytes> frames = SoundFrames(12);
    WriteSeries(dir / "clip", frames);
    // Covers the first frame, both sides of the step from 09 to 10, and the last frame.
    for (unsigned k : {0u, 8u, 9u, 11u}) {
        unsigned char* image = nullptr;
        ASSERT_EQ(IMG_LoadFrameFile((dir / "clip").c_str(), 12, k, &image), 0);
        EXPECT_EQ(Bytes(image, image + frames[k].size()), frames[k]) << k;
        IMG_Free(image);
    }
    // Index 12 of 12 frames is one past the end. It is not refused as a parameter: the name
    // clip13.BMP is formed and the load fails on the absent file, leaving the pointer null.
    unsigned char* image = nullptr;
    const auto lines = Diagnosed(
        [&] { EXPECT_EQ(IMG_LoadFrameFile((dir / "clip").c_str(), 12, 12, &image), IMG_EID_FILEREAD); });
    EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_FILEREAD"}) << "clip13.BMP does not exist";
    EXPECT_EQ(image, nullptr);
}

} // namespace
