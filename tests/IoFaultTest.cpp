// Every open, read, write and seek of the file routines and of building and
// extracting movies fails in turn, through the stream wrappers: reads and
// writes come short by one byte or transfer nothing, a failed seek leaves the
// stream where it was. Each run must give the right id and its line, give
// back every block, close every stream, and leave on disk what the failure
// tables say. Then the same kinds of trouble for real, without the seam.
#include "BMP_IO.h"
#include "FaultLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace {

constexpr unsigned kOpen = IMG_SeamBit(IMG_SEAM_OPEN), kRead = IMG_SeamBit(IMG_SEAM_READ),
                   kWrite = IMG_SeamBit(IMG_SEAM_WRITE), kSeek = IMG_SeamBit(IMG_SEAM_SEEK);

// Every way of failing one kind of call, each alone and from the k-th on.
std::vector<FaultPass> IoPasses(unsigned kinds)
{
    std::vector<FaultPass> passes;
    for (unsigned c = IMG_SEAM_OPEN; c < IMG_SEAM_KINDS; ++c) {
        const unsigned bit = 1u << c;
        if (!(kinds & bit))
            continue;
        for (bool later : {false, true}) {
            if (bit == kRead || bit == kWrite) {
                passes.push_back({bit, later, IMG_SeamShort::ByOne});
                passes.push_back({bit, later, IMG_SeamShort::All});
            } else {
                passes.push_back({bit, later, IMG_SeamShort::All});
            }
        }
    }
    return passes;
}

// Calls of each kind in the clean run of `op`, every pass run in turn.
std::map<std::string, std::uint64_t> FailEveryCall(FaultOperation& op, unsigned kinds)
{
    std::map<std::string, std::uint64_t> counts;
    static const char* const kNames[] = {"malloc", "open", "read", "write", "seek"};
    for (const FaultPass& pass : IoPasses(kinds)) {
        const std::uint64_t n = FailEachInTurn(op, pass);
        for (unsigned c = 0; c < IMG_SEAM_KINDS; ++c)
            if (pass.kinds == (1u << c)) {
                if (counts.count(kNames[c])) {
                    EXPECT_EQ(counts[kNames[c]], n) << pass.Name();
                }
                counts[kNames[c]] = n;
            }
        if (::testing::Test::HasFatalFailure())
            break;
    }
    return counts;
}

void PrintCounts(const std::string& what, const std::map<std::string, std::uint64_t>& counts)
{
    std::string text = what + ":";
    for (const auto& [kind, n] : counts)
        text += " " + std::to_string(n) + " " + kind;
    std::printf("%s\n", text.c_str());
}

// IMG_LoadBmpFile on a copy of a fixture: one open, two reads, one seek.
// With `trailer`, the file holds that many bytes more than its bfSize, so a
// failed seek leaves a full-length second read that starts in the wrong place.
class LoadOperation : public FaultOperation {
public:
    explicit LoadOperation(const std::string& fixture, std::size_t trailer = 0) : bytes_(LoadFixture(fixture))
    {
        Bytes file = bytes_;
        file.insert(file.end(), trailer, 0xEE);
        WriteFile(path_, file);
        file_ = file;
    }
    bool Run() override
    {
        image_ = kUntouched;
        return IMG_LoadBmpFile(path_.c_str(), &image_) == 0;
    }
    void Check(const FaultRun& run) override
    {
        EXPECT_EQ(ReadFile(path_), file_);
        if (run.faulted) {
            EXPECT_FALSE(run.ok);
            ExpectOneReport(run.lines, IMG_EID_FILEREAD);
            EXPECT_EQ(image_, kUntouched) << "a failed load leaves the caller's place as it was";
            return;
        }
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(Bytes(image_, image_ + bytes_.size()), bytes_);
    }
    void Release() override
    {
        if (image_ != kUntouched)
            IMG_Free(image_);
        image_ = kUntouched;
    }

private:
    Bytes bytes_;
    Bytes file_;
    TempDir dir_;
    std::string path_ = dir_ / "in.bmp";
    unsigned char* image_ = kUntouched;
};

// IMG_SaveBmpFile of a fixture: one open, one write.
class SaveOperation : public FaultOperation {
public:
    explicit SaveOperation(const std::string& fixture) : bytes_(LoadFixture(fixture)) {}
    void Prepare() override { fs::remove(path_); }
    bool Run() override { return IMG_SaveBmpFile(path_.c_str(), bytes_.data()) == 0; }
    void Check(const FaultRun& run) override
    {
        if (run.faulted) {
            EXPECT_FALSE(run.ok);
            ExpectOneReport(run.lines, IMG_EID_FILEWRITE);
            if (run.pass.kinds == kOpen) {
                EXPECT_FALSE(fs::exists(path_));
            } else {
                const std::size_t cut = run.pass.shortBy == IMG_SeamShort::ByOne ? 1 : bytes_.size();
                EXPECT_EQ(ReadFile(path_), Bytes(bytes_.begin(), bytes_.end() - static_cast<long>(cut)));
            }
            return;
        }
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(ReadFile(path_), bytes_);
    }

private:
    Bytes bytes_;
    TempDir dir_;
    std::string path_ = dir_ / "out.bmp";
};

// IMG_CheckFrameFiles over a copy of a series: one open and two reads a frame.
class CheckSeriesOperation : public FaultOperation {
public:
    explicit CheckSeriesOperation(const std::string& folder) : series_(folder) {}
    bool Run() override { return IMG_CheckFrameFiles(series_.base.c_str(), series_.count) == 0; }
    void Check(const FaultRun& run) override
    {
        series_.ExpectUnchanged();
        if (run.faulted) {
            EXPECT_FALSE(run.ok);
            ExpectOneReport(run.lines, IMG_EID_FILEREAD);
            return;
        }
        EXPECT_TRUE(run.ok);
    }

private:
    SeriesCopy series_;
};

TEST(IoFault, LoadFailsEachCallInTurn)
{
    for (std::size_t trailer : {0, 20}) {
        SCOPED_TRACE(std::to_string(trailer) + " bytes after bfSize");
        LoadOperation op("logo_8.bmp", trailer);
        const auto counts = FailEveryCall(op, kOpen | kRead | kSeek);
        EXPECT_EQ(counts.at("open"), 1u);
        EXPECT_EQ(counts.at("read"), 2u) << "the file header, then the whole file";
        EXPECT_EQ(counts.at("seek"), 1u);
        PrintCounts("IMG_LoadBmpFile", counts);
    }
}

TEST(IoFault, SaveFailsEachCallInTurn)
{
    SaveOperation op("logo_8.bmp");
    const auto counts = FailEveryCall(op, kOpen | kWrite);
    EXPECT_EQ(counts.at("open"), 1u);
    EXPECT_EQ(counts.at("write"), 1u);
    PrintCounts("IMG_SaveBmpFile", counts);
}

TEST(IoFault, SeriesCheckFailsEachCallInTurn)
{
    CheckSeriesOperation op("series16");
    const auto counts = FailEveryCall(op, kOpen | kRead | kSeek);
    EXPECT_EQ(counts.at("open"), 6u);
    EXPECT_EQ(counts.at("read"), 12u);
    EXPECT_EQ(counts.at("seek"), 0u);
    PrintCounts("IMG_CheckFrameFiles (6 frames)", counts);
}

class MovieIoFault : public ::testing::TestWithParam<const char*> {};

TEST_P(MovieIoFault, CompressFailsEachCallInTurn)
{
    CompressMovieOperation op(GetParam());
    const auto counts = FailEveryCall(op, kOpen | kRead | kWrite | kSeek);
    EXPECT_EQ(counts.at("write"), 0u) << "building a movie writes no file";
    PrintCounts(std::string("X_IMG_CompressMovie over ") + GetParam(), counts);
}

TEST_P(MovieIoFault, ExtractFailsEachCallInTurn)
{
    CompressMovieOperation movie(GetParam());
    ExtractMovieOperation op(movie.Movie(), movie.Count());
    const auto counts = FailEveryCall(op, kOpen | kRead | kWrite | kSeek);
    EXPECT_EQ(counts.at("open"), movie.Count());
    EXPECT_EQ(counts.at("write"), movie.Count());
    EXPECT_EQ(counts.at("read"), 0u);
    EXPECT_EQ(counts.at("seek"), 0u);
    PrintCounts(std::string("X_IMG_ExtractMovie of ") + GetParam(), counts);
}

INSTANTIATE_TEST_SUITE_P(Series, MovieIoFault, ::testing::Values("series8", "series16", "series24", "noise"));

// ---- real faults, without the seam -------------------------------------------

// A folder the process cannot write in. Under root permission bits do not
// stop writes, so the case is skipped there.
TEST(RealIoFault, ReadOnlyFolder)
{
    CompressMovieOperation movie("series8");
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().string().c_str(), 0555), 0);
    if (std::FILE* probe = std::fopen((dir / "probe").c_str(), "wb")) {
        std::fclose(probe);
        GTEST_SKIP() << "permission bits do not stop this process from writing (root)";
    }
    std::string base = dir / "f";
    unsigned long count = 0;
    const ExactCopy in(movie.Movie());
    std::vector<Diagnostic> lines;
    bool ok = false;
    lines = Diagnosed([&] { ok = CTavrelImp().X_IMG_ExtractMovie(in.data.get(), base.data(), &count, 0); });
    EXPECT_TRUE(ok) << "a frame file that cannot be written does not stop the extraction";
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(Ids(lines), std::vector<std::string>(6, "IMG_EID_FILEWRITE"));
    EXPECT_TRUE(dir.Files().empty());
    ::chmod(dir.path().string().c_str(), 0755);
}

// A base name that runs through a regular file: no file below it can be
// opened, for reading or for writing, whoever the process runs as.
TEST(RealIoFault, PathThroughAFile)
{
    CompressMovieOperation movie("series24");
    TempDir dir;
    WriteFile(dir / "plain", Bytes{1, 2, 3});
    std::string base = (dir.path() / "plain" / "f").string();
    const ExactCopy in(movie.Movie());
    const long blocks = IMG_SeamBlocksOutstanding();

    unsigned long count = 0;
    bool ok = false;
    auto lines =
        Diagnosed([&] { ok = CTavrelImp().X_IMG_ExtractMovie(in.data.get(), base.data(), &count, 0); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(Ids(lines), std::vector<std::string>(6, "IMG_EID_FILEWRITE"));

    unsigned char* out = kUntouched;
    unsigned long length = kUntouchedLength;
    lines =
        Diagnosed([&] { ok = CTavrelImp().X_IMG_CompressMovie(base.c_str(), 6, &out, &length, kKey, 0); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_FILEREAD"});
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(length, kUntouchedLength);

    unsigned char* image = kUntouched;
    lines = Diagnosed([&] { ok = IMG_LoadBmpFile((base + "1.BMP").c_str(), &image) == 0; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_FILEREAD"});
    EXPECT_EQ(image, kUntouched);
    EXPECT_EQ(IMG_SeamBlocksOutstanding(), blocks);
    EXPECT_EQ(IMG_SeamStreamsOpen(), 0);
    EXPECT_EQ(ReadFile(dir / "plain"), (Bytes{1, 2, 3}));
}

// A folder opened as a file: the open succeeds, the first read does not.
TEST(RealIoFault, FolderReadAsAFile)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub.bmp");
    unsigned char* image = kUntouched;
    bool ok = true;
    const std::string folder = dir / "sub.bmp";
    const auto lines = Diagnosed([&] { ok = IMG_LoadBmpFile(folder.c_str(), &image) == 0; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_FILEREAD"});
    EXPECT_EQ(image, kUntouched);
    EXPECT_EQ(IMG_SeamStreamsOpen(), 0);
}

// A full device: small images fail when the buffered bytes are flushed on
// close, large ones already in the write.
TEST(RealIoFault, FullDevice)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    for (const char* fixture : {"series8/walk1.BMP", "logo_24.bmp"}) {
        SCOPED_TRACE(fixture);
        const Bytes image = LoadFixture(fixture);
        bool ok = true;
        const auto lines = Diagnosed([&] { ok = IMG_SaveBmpFile("/dev/full", image.data()) == 0; });
        EXPECT_FALSE(ok);
        EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_FILEWRITE"});
        EXPECT_EQ(IMG_SeamStreamsOpen(), 0);
    }
}

} // namespace
