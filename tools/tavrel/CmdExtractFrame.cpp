// extract-frame: one frame of a movie as a BMP image.
#include "Bmp.h"
#include "Clobber.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "LibBuffer.h"
#include "Summary.h"
#include "Tavrel.h"
#include "Verify.h"

#include <memory>

namespace tavrel {

namespace {

// Rebuilds a single frame of a movie and writes it as a BMP file of its own. RunExtractFrame
// checks the movie, then the index, then the target, and only after that asks the codec for the
// frame. The result is checked for size, copied out of the LibBuffer and adjusted before it is
// written. AddExtractFrameCommand lets through only indexes of one to nine decimal digits, so
// RunExtractFrame never has to deal with a sign.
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
    // Indexes count from 0, so in a movie of 12 frames 11 is the last that passes and 12 is
    // refused.
    if (job.index >= n)
        throw FileError(shown, "has " + std::to_string(n) + " frame" + (n == 1 ? "" : "s") +
                                   " (indexes 0 to " + std::to_string(n - 1) + "); there is no frame " +
                                   std::to_string(job.index));
    // The library takes the index as an unsigned short. Where that has 16 bits, the cast below
    // would turn 65536 into 0 and deliver the first frame instead.
    if (job.index > 0xFFFF)
        throw FileError(shown, "frame indexes above 65535 cannot be extracted one by one; use extract-movie");
    RefuseWritingOverAnInputKind(Writer::ExtractFrame, job.out, shown);
    CheckOutput(job.out, common.force);

    CTavrelImp codec;
    LibBuffer frame(codec);
    // ThrowWhyNotDecoded must not return: the code after it reads through frame.get(), which may
    // be null here.
    if (!codec.X_IMG_ExtractMovieByIdx(data.data(), frame.receive(), static_cast<unsigned short>(job.index),
                                       0) ||
        frame.get() == nullptr)
        ThrowWhyNotDecoded(codec, shown, data,
                           "frame " + std::to_string(job.index) +
                               " could not be rebuilt: damaged frame data, or not enough memory");
    const std::uint64_t size = m.frameImageSize();
    // The frame's own size field must agree with the size worked out from the movie before that
    // many bytes are copied, or the copy could run past the buffer.
    if (Le32(frame.get() + IMG_OFS_SIZE) != size)
        throw FileError(shown, "the library returned a frame of an unexpected size");
    Bytes image(frame.get(), frame.get() + size);
    // The frame in memory carries the key colour in the reserved header
    // fields; a BMP file has zeros there, as the frames of extract-movie do.
    PutLe32(image.data() + IMG_OFS_RESERVED1, 0);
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
                if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                    return "must be a frame number (0 for the first), not '" + text + "'";
                // An empty string tells CLI11 that the value is fine. Nine digits reach 999999999
                // at most, which fits 32 bits, while ten could exceed 4294967295. Leading zeros
                // count as digits too.
                return text.size() <= 9 ? std::string() : "'" + text + "' is too large for a frame number";
            },
            ""));
    sub->add_option("OUT", job->out, "The BMP file to write (- for standard output)")->required();
    sub->footer("'tavrel info MOVIE' lists the frames. OUT is never a movie, not even with\n"
                "--force. Example:\n"
                "  tavrel extract-frame ball.tvm 0 first.bmp");
}

} // namespace tavrel
