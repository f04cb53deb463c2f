// The fault-injection loop shared by the allocation and I/O fault tests, and
// the working operations they drive. FailEachInTurn runs one operation with
// the k-th call of the chosen kinds failed, for k = 1, 2, ... until a run
// meets no failure, and has every run checked.
#ifndef TAVREL_TESTS_FAULTLOOP_H
#define TAVREL_TESTS_FAULTLOOP_H

#include "FileTestSupport.h"
#include "ImgDefs.h"
#include "Tavrel.h"
#include "TestSeams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct FaultPass {
    unsigned kinds;
    bool andLater;
    IMG_SeamShort shortBy;
    std::string Name() const
    {
        static const char* const kNames[] = {"malloc", "open", "read", "write", "seek"};
        std::string n;
        for (unsigned c = 0; c < IMG_SEAM_KINDS; ++c)
            if (kinds & (1u << c))
                n += std::string(n.empty() ? "" : "+") + kNames[c];
        n += andLater ? ", k-th and later" : ", k-th only";
        if (kinds & (IMG_SeamBit(IMG_SEAM_READ) | IMG_SeamBit(IMG_SEAM_WRITE)))
            n += shortBy == IMG_SeamShort::ByOne ? ", short by one byte" : ", nothing transferred";
        return n;
    }
};

// What one run of an operation did.
struct FaultRun {
    FaultPass pass;
    std::uint64_t k = 0;
    bool faulted = false; // a call was failed in this run
    bool ok = false;      // the operation's result
    std::vector<Diagnostic> lines;
    std::uint64_t calls[IMG_SEAM_KINDS] = {}; // calls of each kind in this run
};

// One working operation on fixed inputs. Run() performs it once and keeps its
// outputs; Check() judges one run; Release() gives back what a run handed out.
class FaultOperation {
public:
    virtual ~FaultOperation() = default;
    virtual void Prepare() {}
    virtual bool Run() = 0;
    virtual void Check(const FaultRun& run) = 0;
    virtual void Release() {}
};

// Expects exactly one diagnostic line, naming `id`, and that id as the current error id.
inline void ExpectOneReport(const std::vector<Diagnostic>& lines, int id)
{
    ASSERT_EQ(lines.size(), 1u) << "exactly one diagnostic line";
    EXPECT_EQ(lines[0].id, IMG_ErrorName(id));
    EXPECT_EQ(IMG_CurrentErrorId(), id);
}

// Returns the number of calls of the armed kinds that the clean run made.
inline std::uint64_t FailEachInTurn(FaultOperation& op, const FaultPass& pass)
{
    for (std::uint64_t k = 1; k < 100000; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k) + " of " + pass.Name());
        op.Prepare();
        const long blocksBefore = IMG_SeamBlocksOutstanding();
        FaultRun run;
        run.pass = pass;
        run.k = k;
        IMG_SeamArm(pass.kinds, k, pass.andLater, pass.shortBy);
        run.lines = Diagnosed([&] { run.ok = op.Run(); });
        run.faulted = IMG_SeamFailureMet();
        std::uint64_t armedCalls = 0;
        for (unsigned c = 0; c < IMG_SEAM_KINDS; ++c) {
            run.calls[c] = IMG_SeamCalls(static_cast<IMG_SeamCall>(c));
            if (pass.kinds & (1u << c))
                armedCalls += run.calls[c];
        }
        IMG_SeamDisarm();
        op.Check(run);
        op.Release();
        EXPECT_EQ(IMG_SeamBlocksOutstanding(), blocksBefore) << "blocks left outstanding";
        EXPECT_EQ(IMG_SeamStreamsOpen(), 0) << "streams left open";
        if (::testing::Test::HasFatalFailure())
            return 0;
        if (!run.faulted) {
            EXPECT_EQ(armedCalls, k - 1) << "every earlier call was failed in turn";
            return armedCalls;
        }
    }
    ADD_FAILURE() << "the operation never ran without a fault";
    return 0;
}

// ---- the operations ----------------------------------------------------------

inline unsigned char* const kUntouched =
    reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(0x5A5A5A50));
constexpr unsigned long kUntouchedLength = 0xA5A5A5A5ul;

inline void FreeOutput(unsigned char*& p)
{
    if (p != kUntouched)
        CTavrelImp().X_IMG_xFreeMem(p);
    p = kUntouched;
}

// Runs `f` with the seam disarmed and standard output captured.
template <class F> auto Quietly(F&& f)
{
    IMG_SeamDisarm();
    decltype(f()) r{};
    CapturedOutput([&] { r = f(); });
    return r;
}

// X_IMG_CompressBmp or X_IMG_ExtractBmp: on an allocation failure the
// result's address is null and the length untouched.
class BitmapOperation : public FaultOperation {
public:
    BitmapOperation(bool compress, const Bytes& input) : compress_(compress), input_(input), inputCopy_(input)
    {
        EXPECT_TRUE(Quietly([&] { return Run(); }));
        expected_.assign(out_, out_ + length_);
        Release();
    }
    bool Run() override
    {
        out_ = kUntouched;
        length_ = kUntouchedLength;
        CTavrelImp codec;
        return compress_ ? codec.X_IMG_CompressBmp(input_.data.get(), &out_, &length_, 0)
                         : codec.X_IMG_ExtractBmp(input_.data.get(), &out_, &length_, 0);
    }
    void Check(const FaultRun& run) override
    {
        EXPECT_EQ(0, std::memcmp(input_.data.get(), inputCopy_.data(), inputCopy_.size())) << "input changed";
        if (run.faulted) {
            EXPECT_FALSE(run.ok);
            ExpectOneReport(run.lines, IMG_EID_MEMALLOC);
            EXPECT_EQ(out_, nullptr);
            EXPECT_EQ(length_, kUntouchedLength);
            return;
        }
        ASSERT_TRUE(run.ok);
        ASSERT_NE(out_, nullptr);
        EXPECT_EQ(Bytes(out_, out_ + length_), expected_);
    }
    void Release() override { FreeOutput(out_); }

private:
    bool compress_;
    ExactCopy input_;
    Bytes inputCopy_;
    Bytes expected_;
    unsigned char* out_ = kUntouched;
    unsigned long length_ = kUntouchedLength;
};

// A copy of one fixture series in a temporary folder; "noise" instead
// makes three 24-bit frames of noise, whose coding never pays, so that every
// frame after the first is loaded a second time to be stored raw.
struct SeriesCopy {
    explicit SeriesCopy(const std::string& folder) : count(folder == "noise" ? 3 : 6)
    {
        for (unsigned k = 0; k < count; ++k) {
            if (folder == "noise") {
                BmpShape shape;
                shape.width = 16;
                shape.height = 8;
                shape.bitCount = 24;
                frames.push_back(MakeBmp(shape, NoiseBytes(16 * 8 * 3, k + 1)));
            } else {
                frames.push_back(LoadFixture(folder + "/" + SeriesName("walk", 6, k)));
            }
            WriteFile(SeriesName(base, count, k), frames.back());
        }
    }
    // The files on disk are still the fixtures' bytes, and nothing else is there.
    void ExpectUnchanged() const
    {
        ASSERT_EQ(dir.Files().size(), count);
        for (unsigned k = 0; k < count; ++k)
            EXPECT_EQ(ReadFile(SeriesName(base, count, k)), frames[k]) << "frame file " << k << " changed";
    }
    TempDir dir;
    std::string base = dir / "walk";
    unsigned count;
    std::vector<Bytes> frames;
};

constexpr unsigned long kKey = 0x00FF00FF;

// X_IMG_CompressMovie over a copy of a fixture series.
class CompressMovieOperation : public FaultOperation {
public:
    explicit CompressMovieOperation(const std::string& folder) : series_(folder)
    {
        EXPECT_TRUE(Quietly([&] { return Run(); }));
        expected_.assign(out_, out_ + length_);
        Release();
    }
    const Bytes& Movie() const { return expected_; }
    unsigned Count() const { return series_.count; }
    bool Run() override
    {
        out_ = kUntouched;
        length_ = kUntouchedLength;
        return CTavrelImp().X_IMG_CompressMovie(series_.base.c_str(), series_.count, &out_, &length_, kKey,
                                                0);
    }
    void Check(const FaultRun& run) override
    {
        series_.ExpectUnchanged();
        if (run.faulted) {
            EXPECT_FALSE(run.ok);
            const bool memory = run.pass.kinds == IMG_SeamBit(IMG_SEAM_MALLOC);
            ExpectOneReport(run.lines, memory ? IMG_EID_MEMALLOC : IMG_EID_FILEREAD);
            // The index block, frame N - 1, then the movie block: once that
            // is taken, the caller's place holds null after a failure.
            EXPECT_EQ(out_, run.calls[IMG_SEAM_MALLOC] >= 3 ? nullptr : kUntouched);
            if (run.calls[IMG_SEAM_MALLOC] < 3) {
                EXPECT_EQ(length_, kUntouchedLength);
            }
            return;
        }
        ASSERT_TRUE(run.ok);
        ASSERT_NE(out_, nullptr);
        EXPECT_EQ(Bytes(out_, out_ + length_), expected_);
    }
    void Release() override { FreeOutput(out_); }

private:
    SeriesCopy series_;
    Bytes expected_;
    unsigned char* out_ = kUntouched;
    unsigned long length_ = kUntouchedLength;
};

// X_IMG_ExtractMovie into an empty temporary folder.
class ExtractMovieOperation : public FaultOperation {
public:
    ExtractMovieOperation(const Bytes& movie, unsigned count) : movie_(movie), count_(count)
    {
        EXPECT_TRUE(Quietly([&] { return Run(); }));
        for (unsigned k = 0; k < count_; ++k)
            expected_.push_back(ReadFile(SeriesName(base_, count_, k)));
    }
    void Prepare() override
    {
        for (const auto& name : dir_.Files())
            fs::remove(dir_.path() / name);
    }
    bool Run() override
    {
        frameCount_ = kUntouchedLength;
        std::string base = base_;
        return CTavrelImp().X_IMG_ExtractMovie(movie_.data.get(), base.data(), &frameCount_, 0);
    }
    void Check(const FaultRun& run) override
    {
        EXPECT_EQ(frameCount_, count_) << "the frame count is stored before anything can fail";
        if (run.faulted && run.pass.kinds == IMG_SeamBit(IMG_SEAM_MALLOC)) {
            EXPECT_FALSE(run.ok);
            ExpectOneReport(run.lines, IMG_EID_MEMALLOC);
            EXPECT_TRUE(dir_.Files().empty()) << "blocks are taken before any frame is written";
            return;
        }
        // A frame file that cannot be written is reported, and the walk goes on.
        ASSERT_TRUE(run.ok);
        std::set<unsigned> failed;
        if (run.faulted)
            for (unsigned k = static_cast<unsigned>(run.k) - 1; k < (run.pass.andLater ? count_ : run.k); ++k)
                failed.insert(k);
        EXPECT_EQ(run.lines.size(), failed.size());
        for (const auto& line : run.lines)
            EXPECT_EQ(line.id, "IMG_EID_FILEWRITE");
        for (unsigned k = 0; k < count_; ++k) {
            const std::string name = SeriesName(base_, count_, k);
            if (!failed.count(k)) {
                EXPECT_EQ(ReadFile(name), expected_[k]) << "frame " << k;
            } else if (run.pass.kinds == IMG_SeamBit(IMG_SEAM_OPEN)) {
                EXPECT_FALSE(fs::exists(name)) << "frame " << k;
            } else {
                const std::size_t cut = run.pass.shortBy == IMG_SeamShort::ByOne ? 1 : expected_[k].size();
                EXPECT_EQ(ReadFile(name),
                          Bytes(expected_[k].begin(), expected_[k].end() - static_cast<long>(cut)));
            }
        }
    }

private:
    ExactCopy movie_;
    unsigned count_;
    TempDir dir_;
    std::string base_ = dir_ / "out";
    std::vector<Bytes> expected_;
    unsigned long frameCount_ = kUntouchedLength;
};

// X_IMG_ExtractMovieByIdx.
class ExtractByIndexOperation : public FaultOperation {
public:
    ExtractByIndexOperation(const Bytes& movie, unsigned short index) : movie_(movie), index_(index)
    {
        EXPECT_TRUE(Quietly([&] { return Run(); }));
        expected_.assign(out_, out_ + Field32(Bytes(out_, out_ + 6), 2));
        Release();
    }
    bool Run() override
    {
        out_ = kUntouched;
        return CTavrelImp().X_IMG_ExtractMovieByIdx(movie_.data.get(), &out_, index_, 0);
    }
    void Check(const FaultRun& run) override
    {
        if (run.faulted) {
            EXPECT_FALSE(run.ok);
            ExpectOneReport(run.lines, IMG_EID_MEMALLOC);
            EXPECT_EQ(out_, kUntouched);
            return;
        }
        ASSERT_TRUE(run.ok);
        ASSERT_NE(out_, kUntouched);
        EXPECT_EQ(Bytes(out_, out_ + expected_.size()), expected_);
    }
    void Release() override { FreeOutput(out_); }

private:
    ExactCopy movie_;
    unsigned short index_;
    Bytes expected_;
    unsigned char* out_ = kUntouched;
};

#endif
