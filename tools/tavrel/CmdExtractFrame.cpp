// extract-frame: one frame of a movie as a BMP image.
#include "Bmp.h"
#include "Clobber.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "MovieFrames.h"
#include "Summary.h"
#include "Verify.h"

#include <memory>

namespace tavrel {

namespace {

// Decodes a movie up to one chosen frame and writes that frame as a standalone BMP. The
// registration at the end binds the arguments to a shared job, and its callback hands the job to
// RunExtractFrame. That reads and checks the movie, then the index and the target, and only then
// starts decoding. WriteOutput runs after the last decode has succeeded, so a damaged movie yields
// an error and no image.
struct ExtractFrameJob {
    std::string movie;
    std::uint32_t index = 0;
    std::string out;
};

int RunExtractFrame(const ExtractFrameJob& job, const Common& common)
{
    auto start = Clock::now();
    const std::string shown = Shown(job.movie);
    Bytes data = ReadInput(job.movie);
    Movie m = CheckMovie(shown, data);
    const std::size_t n = m.frames.size();
    // With 5 frames, index 4 passes and 5 is refused with the range 0 to 4. This bound also keeps
    // m.frames[job.index] valid in the report below.
    if (job.index >= n)
        throw FileError(shown, "has " + std::to_string(n) + " frame" + (n == 1 ? "" : "s") +
                                   " (indexes 0 to " + std::to_string(n - 1) + "); there is no frame " +
                                   std::to_string(job.index));
    // Reached only for a frame the movie has: index 70000 in a movie of 10 frames gets the range
    // message above instead. 65535 itself still passes.
    if (job.index > 0xFFFF)
        throw FileError(shown, "frame indexes above 65535 cannot be extracted one by one; use extract-movie");
    // Takes no force flag, so --force cannot lift this refusal; it bears on CheckOutput alone.
    // Both run before the walk, so a refused target costs no decoding.
    RefuseWritingOverAnInputKind(Writer::ExtractFrame, job.out, shown);
    CheckOutput(job.out, common.force);

    // Frame k is rebuilt from the frames before it: the walk to it decodes
    // each of them once, as asking for frame k alone would, and names the
    // first that does not decode.
    MovieFrames walk(data, m);
    // The bound is inclusive: Next runs index + 1 times, once for index 0, and leaves the walk
    // standing on the wanted frame.
    for (std::uint32_t k = 0; k <= job.index; ++k)
        if (!walk.Next())
            throw FileError(shown, walk.failure(FrameDamage(m, k)));
    const std::uint64_t size = m.frameImageSize();
    const Bytes& image = walk.frame(); // bfReserved zero, as in the frames of extract-movie
    if (job.out == "-")
        ClaimStdoutForData(common.force);
    WriteOutput(job.out, image.data(), image.size(), common.force);
    JsonObject entry;
    entry.Str("file", shown)
        .Str("output", ShownOutput(job.out))
        .Num("index", job.index)
        .Num("frame_count", n)
        .Str("stored", m.frames[job.index].raw ? "raw" : "coded")
        .Int("width", m.header.width)
        .Int("height", m.header.height)
        .Num("depth", m.header.bitCount)
        .Num("output_size", size)
        .Seconds("seconds", start);
    Tell(ShownOutput(job.out) + ": frame " + std::to_string(job.index) + " of " + std::to_string(n) + " (" +
             (m.frames[job.index].raw ? "raw" : "coded") + "), " + m.header.geometry() + ", " +
             std::to_string(size) + " bytes, " + SecondsSince(start),
         entry);
    return 0;
}

} // namespace

void AddExtractFrameCommand(CommandLine& cli)
{
    // CLI11 writes the parsed values into these members after this function has returned; the
    // callback's copy of the pointer keeps them alive until then.
    auto job = std::make_shared<ExtractFrameJob>();
    CLI::App* sub = cli.Add("extract-frame", "Write one frame of a movie as a BMP image", Writes::Files,
                            [job](const Common& common) { return RunExtractFrame(*job, common); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    sub->add_option("MOVIE", job->movie, "The movie file (- for standard input)")->required();
    // A frame number in decimal digits only: "-1" and "1e3" are refused in one line.
    sub->add_option("INDEX", job->index, "Which frame: 0 for the first (the one built from BASE1.BMP)")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                // A CLI11 validator accepts by returning an empty string; other text is the error
                // shown.
                if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                    return "must be a frame number (0 for the first), not '" + text + "'";
                // Nine digits reach at most 999999999, which fits 32 bits, so the later conversion
                // cannot overflow.
                return text.size() <= 9 ? std::string() : "'" + text + "' is too large for a frame number";
            },
            ""));
    sub->add_option("OUT", job->out, "The BMP file to write (- for standard output)")->required();
    sub->footer("'tavrel info MOVIE' lists the frames. OUT is never a movie, not even with\n"
                "--force. Example:\n"
                "  tavrel extract-frame ball.tvm 0 first.bmp");
}

} // namespace tavrel
