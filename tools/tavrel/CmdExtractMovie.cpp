// extract-movie: every frame of a movie back to a numbered series of files.
#include "Bmp.h"
#include "Clobber.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "FrameSeries.h"
#include "JsonReport.h"
#include "MovieFrames.h"
#include "Paths.h"
#include "Summary.h"
#include "Verify.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace tavrel {

namespace {

// Rebuilds a whole movie as a numbered series of image files, in two stages. RunExtractMovie gets
// the checked target names from FrameTargets, decodes the frames in order into a temporary folder,
// and moves them to their names once every write has succeeded. The lists targets and made run in
// parallel: entry i of each belongs to frame i. A frame that fails to decode or to be written ends
// the run before the first move.
struct ExtractMovieJob {
    std::string movie;
    std::string base;
};

// Every target is checked before anything is written.
std::vector<std::string> FrameTargets(const std::string& base, std::uint32_t n, const std::string& movie,
                                      bool force)
{
    std::vector<std::string> targets(n);
    for (std::uint32_t i = 0; i < n; ++i)
        targets[i] = FrameName(base, n, i);
    // Measuring the last name is enough: it carries the highest number, so no earlier one is
    // longer. back() needs at least one frame.
    if (targets.back().size() > kMaxFrameName)
        throw FileError(targets.back(), "name too long: frame names may have at most " +
                                            std::to_string(kMaxFrameName) + " characters");
    for (const std::string& t : targets) {
        // This refusal is not given force and so holds with --force too; CheckOutput is the one
        // that heeds it.
        RefuseWritingOverAnInputKind(Writer::ExtractMovie, t, movie);
        CheckOutput(t, force);
    }
    return targets;
}

int RunExtractMovie(const ExtractMovieJob& job, const Common& common)
{
    auto start = Clock::now();
    // Only BASE is barred from being -; MOVIE may still come from standard input. Testing it first
    // means no input is read for a command that cannot work.
    if (job.base == "-")
        throw UsageError("BASE cannot be - (standard output): the frames are files; give a base name such as "
                         "frames/ball, or write one frame to standard output with extract-frame");
    const std::string shown = Shown(job.movie);
    Bytes data = ReadInput(job.movie);
    Movie m = CheckMovie(shown, data);
    const std::uint32_t n = static_cast<std::uint32_t>(m.frames.size());
    const std::vector<std::string> targets = FrameTargets(job.base, n, shown, common.force);

    // Every frame goes into a private folder beside the targets as it is
    // rebuilt; the complete files are moved into place once all are written.
    TempFolder work(FolderOf(job.base));
    MovieFrames walk(data, m);
    const std::uint64_t frameSize = m.frameImageSize();
    std::vector<std::string> made(n);
    std::size_t failed = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Frames build on one another, so a decoding failure ends the run at once, unlike a failed
        // write below.
        if (!walk.Next())
            throw FileError(shown, walk.failure(FrameDamage(m, i)));
        // The temporary names f0, f1 and so on count from zero and need not resemble the final
        // ones; targets[i] supplies those at the move.
        made[i] = NameOf(PathOf(work.path()) / ("f" + std::to_string(i)));
        const std::string why = WriteWholeFile(made[i], walk.frame().data(), walk.frame().size());
        if (!why.empty()) {
            // Names the target, since the temporary path would mean nothing to the user. The loop
            // goes on, so two failed writes among five frames give two complaints and then exit
            // status 1.
            Complain(targets[i], "could not be written: " + why);
            ++failed;
        }
    }
    if (failed != 0)
        return 1; // nothing is moved into place
    // Counts the moves only; the decoding above shows no progress.
    Progress progress("writing frame", n);
    for (std::uint32_t i = 0; i < n; ++i) {
        progress.Show(i + 1);
        CheckOutput(targets[i], common.force); // none may have appeared meanwhile
        MoveInto(made[i], targets[i], common.force);
    }
    progress.Clear();
    // All frames have the same image size, so a product does: 10 frames of 1078 bytes give 10780.
    // The 64-bit frameSize makes the multiplication 64-bit.
    const std::uint64_t total = frameSize * n;
    JsonObject entry;
    entry.Str("file", shown)
        .Str("kind", "movie")
        .Num("frame_count", n)
        .Num("raw_frames", m.rawFrames())
        .Int("width", m.header.width)
        .Int("height", m.header.height)
        .Num("depth", m.header.bitCount)
        .Num("size", m.header.fileSize)
        .Num("extracted_size", total)
        .Ratio("ratio", m.header.fileSize, total)
        .Strings("outputs", targets)
        .Seconds("seconds", start);
    // A single frame is shown by its name alone, a longer series as first .. last.
    Tell(shown + ": " + FrameCount(n, m.rawFrames()) + " -> " + targets.front() +
             (n > 1 ? " .. " + targets.back() : std::string()) + ", " + Sizes(m.header.fileSize, total) +
             " (movie is " + Percent(m.header.fileSize, total) + "), " + m.header.geometry() + ", " +
             SecondsSince(start),
         entry);
    return 0;
}

} // namespace

void AddExtractMovieCommand(CommandLine& cli)
{
    // Shared with the callback, because the options fill it only when the command line is parsed,
    // after this function has returned.
    auto job = std::make_shared<ExtractMovieJob>();
    CLI::App* sub =
        cli.Add("extract-movie", "Write every frame of a movie to BASE1.BMP, BASE2.BMP, ...", Writes::Files,
                [job](const Common& common) { return RunExtractMovie(*job, common); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    sub->add_option("MOVIE", job->movie, "The movie file (- for standard input)")->required();
    sub->add_option("BASE", job->base, "Base name of the frame files to write")->required();
    sub->footer("Frames are numbered as build-movie expects them. No file is written when any\n"
                "of them exists already, unless --force, or is a movie, even with --force.\n"
                "Example:\n"
                "  tavrel extract-movie ball.tvm frames/ball");
}

} // namespace tavrel
