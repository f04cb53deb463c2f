// build-movie, extract-movie and extract-frame.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "FrameSeries.h"
#include "KeyColour.h"
#include "LibBuffer.h"
#include "Tavrel.h"

#include <chrono>
#include <filesystem>
#include <vector>

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during the run cannot distort the figure
// or make it negative.
double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Just the count of exactly 1 drops the plural: 1 and 0 give "1 frame (0 raw)", 12 and 3 give "12
// frames (3 raw)".
std::string Frames(std::size_t n, std::uint32_t raw)
{
    return std::to_string(n) + " frame" + (n == 1 ? "" : "s") + " (" + std::to_string(raw) + " raw)";
}

// `chosen` is true when the tool picked the key. A key given by the user that does occur in later
// frames gets no remark here, because RunBuildMovie has already warned about it.
std::string KeyNote(const KeyCensus::Verdict& v, bool chosen)
{
    std::string text = "key " + KeyText(v.key);
    if (v.laterFrames == 0)
        return text + (chosen ? " (auto: " : " (") +
               (v.inFirst ? "occurs only in the first frame, which is never marked)" : "occurs in no frame)");
    return text + (chosen ? " (auto: every candidate occurs in some frame)" : "");
}

} // namespace

// Checks the whole series first, collecting colours on the way, then settles the key colour, lets
// the library build the movie in memory and parses that result before any byte goes out. A failure
// up to that point leaves the output untouched.
int RunBuildMovie(const BuildMovieJob& job, const Common& common)
{
    auto start = Clock::now();
    CheckOutput(job.out, common.force);
    // A frame count of 0 in the job means none was given, so the series is counted instead.
    std::uint32_t count = job.frames != 0 ? job.frames : CountSeries(job.base);
    if (count < 2)
        throw FileError(FrameName(job.base, count, 0),
                        "a movie needs at least 2 frames, and this is the only one of its series");
    // CheckSeries fills the census while it reads the frames, so Judge and Choose are usable only
    // after it.
    KeyCensus census;
    Series series = CheckSeries(job.base, count, &census);
    KeyCensus::Verdict key = job.key ? census.Judge(*job.key) : census.Choose();
    // A clash is worth a warning but does not stop the build, whether the key was given or chosen.
    if (key.laterFrames != 0)
        Complain(job.base,
                 "warning: key colour " + KeyText(key.key) +
                     " occurs in frames after the first; frames where it clashes may be stored raw");

    // Declared before the buffer that is constructed from it, so the codec is destroyed after the
    // buffer.
    CTavrelImp codec;
    LibBuffer movie(codec);
    unsigned long length = 0;
    // Both the result and the pointer are tested, since the copy below reads `length` bytes from
    // that pointer.
    if (!codec.X_IMG_CompressMovie(job.base.c_str(), count, movie.receive(), &length, key.key, 0) ||
        movie.get() == nullptr)
        throw FileError(FrameName(job.base, count, 0),
                        "the library could not build a movie from this series");
    Bytes image(movie.get(), movie.get() + length);
    Movie m = CheckMovie(job.out, image); // what we are about to write must read back
    // Claiming refuses a terminal, and it also sends the result line from Say to standard error,
    // so that text never mixes with the movie bytes.
    if (job.out == "-")
        ClaimStdoutForData();
    WriteOutput(job.out, image.data(), image.size(), common.force);
    Say((job.out == "-" ? std::string("(standard output)") : job.out) + ": " +
        Frames(m.frames.size(), m.rawFrames()) + ", " + std::to_string(series.totalBytes) + " -> " +
        std::to_string(length) + " bytes (" + Percent(length, series.totalBytes) + "), " +
        series.first.geometry() + ", " + KeyNote(key, !job.key) + ", " + Seconds(Since(start)));
    return 0;
}

// Works in three passes: all target names are checked, the library writes all frames into a
// temporary folder, and the files are moved only once each has the right size.
int RunExtractMovie(const ExtractMovieJob& job, const Common& common)
{
    auto start = Clock::now();
    const std::string shown = Shown(job.movie);
    Bytes data = ReadInput(job.movie);
    Movie m = CheckMovie(shown, data);
    const std::uint32_t n = static_cast<std::uint32_t>(m.frames.size());

    // Every target is checked before anything is written.
    std::vector<std::string> targets(n);
    for (std::uint32_t i = 0; i < n; ++i)
        targets[i] = FrameName(job.base, n, i);
    // The last name stands for the whole series in this length check.
    if (targets.back().size() > kMaxFrameName)
        throw FileError(targets.back(), "name too long: frame names may have at most " +
                                            std::to_string(kMaxFrameName) + " characters");
    for (const std::string& t : targets)
        CheckOutput(t, common.force);

    // The library writes the frame files itself: let it write into a private
    // folder beside the targets, then move the complete files into place.
    TempFolder work(FolderOf(job.base));
    std::string workBase = (std::filesystem::path(work.path()) / LeafOf(job.base)).string();
    // An empty leaf means the base names just a folder. The slash makes the frame names land
    // inside the working folder instead of extending the folder's own name.
    if (LeafOf(job.base).empty())
        workBase = work.path() + "/";
    // The working folder lengthens the path, so a target that fits the limit can still have a
    // working name that does not. The error names the target, which the user knows.
    if (FrameName(workBase, n, n - 1).size() > kMaxFrameName)
        throw FileError(targets.back(), "name too long for the library's working copy");
    // The library takes a non-const char pointer, so it gets a writable copy with its own
    // terminating zero.
    std::vector<char> baseArg(workBase.begin(), workBase.end());
    baseArg.push_back('\0');

    CTavrelImp codec;
    unsigned long written = 0;
    if (!codec.X_IMG_ExtractMovie(data.data(), baseArg.data(), &written, 0))
        throw FileError(shown, "its frames could not be rebuilt: damaged frame data, or not enough memory");
    // Every frame file must have exactly this size. A missing or short file stops the run here,
    // before the first move.
    const std::uint64_t frameSize = m.frameImageSize();
    std::vector<std::string> made(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        made[i] = FrameName(workBase, n, i);
        std::error_code ec;
        if (std::filesystem::file_size(made[i], ec) != frameSize || ec)
            throw FileError(targets[i], "could not be written");
    }
    Progress progress("writing frame", n);
    for (std::uint32_t i = 0; i < n; ++i) {
        progress.Show(i + 1);
        // Looks again just before the move, because a file may have appeared since the first
        // check. Frames go one by one, and this loop does not take back earlier moves when a later
        // one fails.
        if (!common.force && Exists(targets[i]))
            throw FileError(targets[i], "already exists (use --force to overwrite)");
        MoveInto(made[i], targets[i]);
    }
    progress.Clear();
    // The product is formed in 64 bits: 70000 frames of 100000 bytes make 7000000000, more than 32
    // bits hold.
    const std::uint64_t total = frameSize * n;
    Say(shown + ": " + Frames(n, m.rawFrames()) + " -> " + targets.front() +
        (n > 1 ? " .. " + targets.back() : std::string()) + ", " + std::to_string(m.header.fileSize) +
        " -> " + std::to_string(total) + " bytes (movie is " + Percent(m.header.fileSize, total) + "), " +
        m.header.geometry() + ", " + Seconds(Since(start)));
    return 0;
}

int RunExtractFrame(const ExtractFrameJob& job, const Common& common)
{
    auto start = Clock::now();
    const std::string shown = Shown(job.movie);
    Bytes data = ReadInput(job.movie);
    Movie m = CheckMovie(shown, data);
    const std::size_t n = m.frames.size();
    // Indexes count from 0, so a movie of 5 frames accepts 4 and refuses 5.
    if (job.index >= n)
        throw FileError(shown, "has " + std::to_string(n) + " frame" + (n == 1 ? "" : "s") +
                                   " (indexes 0 to " + std::to_string(n - 1) + "); there is no frame " +
                                   std::to_string(job.index));
    // The library call takes a 16-bit index. Without this test the cast would turn 65536 into 0
    // and deliver the first frame instead.
    if (job.index > 0xFFFF)
        throw FileError(shown, "frame indexes above 65535 cannot be extracted one by one; use extract-movie");
    CheckOutput(job.out, common.force);

    CTavrelImp codec;
    LibBuffer frame(codec);
    if (!codec.X_IMG_ExtractMovieByIdx(data.data(), frame.receive(), static_cast<unsigned short>(job.index),
                                       0) ||
        frame.get() == nullptr)
        throw FileError(shown, "frame " + std::to_string(job.index) +
                                   " could not be rebuilt: damaged frame data, or not enough memory");
    const std::uint64_t size = m.frameImageSize();
    // Offset 2 of a BMP file header holds the file size. It has to agree with the size computed
    // from the movie before that many bytes are copied.
    if (Le32(frame.get() + 2) != size)
        throw FileError(shown, "the library returned a frame of an unexpected size");
    Bytes image(frame.get(), frame.get() + size);
    // The frame in memory carries the key colour in the reserved header
    // fields; a BMP file has zeros there, as the frames of extract-movie do.
    PutLe32(image.data() + 6, 0);
    if (job.out == "-")
        ClaimStdoutForData();
    WriteOutput(job.out, image.data(), image.size(), common.force);
    Say((job.out == "-" ? std::string("(standard output)") : job.out) + ": frame " +
        std::to_string(job.index) + " of " + std::to_string(n) + " (" +
        (m.frames[job.index].raw ? "raw" : "coded") + "), " + m.header.geometry() + ", " +
        std::to_string(size) + " bytes, " + Seconds(Since(start)));
    return 0;
}

} // namespace tavrel
