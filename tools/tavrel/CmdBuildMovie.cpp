// build-movie: a movie from a numbered series of frame files.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "FrameSeries.h"
#include "KeyColour.h"
#include "LibBuffer.h"
#include "Summary.h"
#include "Tavrel.h"

#include <cctype>
#include <memory>
#include <optional>

namespace tavrel {

namespace {

struct BuildMovieJob {
    std::string base;
    std::string out;
    std::uint32_t frames = 0;         // 0: count the series on disk
    std::string keyText = "auto";     // as given
    std::optional<std::uint32_t> key; // none: choose one
};

// "auto", "RRGGBB", "#RRGGBB" or "0xRRGGBB"; fills `key` unless auto.
bool ParseKey(const std::string& text, std::optional<std::uint32_t>& key)
{
    if (text == "auto") {
        key.reset();
        return true;
    }
    std::string hex = text;
    if (!hex.empty() && hex[0] == '#')
        hex.erase(0, 1);
    else if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X'))
        hex.erase(0, 2);
    if (hex.size() != 6)
        return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    key = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    return true;
}

std::string KeyNote(const KeyCensus::Verdict& v, bool chosen)
{
    std::string text = "key " + KeyText(v.key);
    if (v.laterFrames == 0)
        return text + (chosen ? " (auto: " : " (") +
               (v.inFirst ? "occurs only in the first frame, which is never marked)" : "occurs in no frame)");
    return text + (chosen ? " (auto: every candidate occurs in some frame)" : "");
}

int RunBuildMovie(BuildMovieJob& job, const Common& common)
{
    auto start = Clock::now();
    ParseKey(job.keyText, job.key); // checked while parsing
    CheckOutput(job.out, common.force);
    std::uint32_t count = job.frames != 0 ? job.frames : CountSeries(job.base);
    if (count < 2)
        throw FileError(FrameName(job.base, count, 0),
                        "a movie needs at least 2 frames, and this is the only one of its series");
    KeyCensus census;
    Series series = CheckSeries(job.base, count, &census);
    KeyCensus::Verdict key = job.key ? census.Judge(*job.key) : census.Choose();
    if (key.laterFrames != 0)
        Complain(job.base,
                 "warning: key colour " + KeyText(key.key) +
                     " occurs in frames after the first; frames where it clashes may be stored raw");

    CTavrelImp codec;
    LibBuffer movie(codec);
    unsigned long length = 0;
    if (!codec.X_IMG_CompressMovie(job.base.c_str(), count, movie.receive(), &length, key.key, 0) ||
        movie.get() == nullptr)
        throw FileError(FrameName(job.base, count, 0),
                        "the library could not build a movie from this series");
    Bytes image(movie.get(), movie.get() + length);
    Movie m = CheckMovie(job.out, image); // what we are about to write must read back
    if (job.out == "-")
        ClaimStdoutForData();
    WriteOutput(job.out, image.data(), image.size(), common.force);
    Say(ShownOutput(job.out) + ": " + FrameCount(m.frames.size(), m.rawFrames()) + ", " +
        Sizes(series.totalBytes, length) + " (" + Percent(length, series.totalBytes) + "), " +
        series.first.geometry() + ", " + KeyNote(key, !job.key) + ", " + SecondsSince(start));
    return 0;
}

} // namespace

void AddBuildMovieCommand(CommandLine& cli)
{
    auto job = std::make_shared<BuildMovieJob>();
    CLI::App* sub =
        cli.Add("build-movie", "Build a movie from the frame series BASE1.BMP, BASE2.BMP, ...", Writes::Files,
                [job](const Common& common) { return RunBuildMovie(*job, common); });
    sub->add_option("BASE", job->base, "Base name of the frame files (may include a folder)")->required();
    sub->add_option("OUT", job->out, "The movie file to write (- for standard output)")->required();
    sub->add_option("--frames", job->frames, "Number of frames (default: count the series on disk)")
        ->type_name("N")
        ->check(CLI::Range(2u, 65536u));
    sub->add_option("--key", job->keyText,
                    "Key colour that marks unchanged pixels, as RRGGBB, or auto to pick one that\n"
                    "occurs in no frame (default: auto)")
        ->type_name("RRGGBB|auto")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::optional<std::uint32_t> key;
                return ParseKey(text, key)
                           ? std::string()
                           : "'" + text + "' is not a colour: give RRGGBB (six hex digits) or auto";
            },
            ""));
    sub->footer("Frame numbers have one digit in series of up to 9 frames (walk1.BMP), two\n"
                "from 10 frames on (walk01.BMP), and as many as the count has from 100 on\n"
                "(walk001.BMP); the suffix is always upper-case .BMP. All frames must share\n"
                "size, depth and palette. Examples:\n"
                "  tavrel build-movie samples/anim/ball ball.tvm\n"
                "  tavrel build-movie --frames 5 --key FF00FF shots/walk walk.tvm");
}

} // namespace tavrel
