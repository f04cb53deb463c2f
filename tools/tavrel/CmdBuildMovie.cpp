// build-movie: a movie from a numbered series of frame files.
#include "Bmp.h"
#include "Clobber.h"
#include "Commands.h"
#include "Console.h"
#include "Conversion.h"
#include "ConversionOptions.h"
#include "Error.h"
#include "Files.h"
#include "FrameOrder.h"
#include "FrameSeries.h"
#include "JsonReport.h"
#include "KeyColour.h"
#include "LibBuffer.h"
#include "LibraryCall.h"
#include "Paths.h"
#include "Summary.h"
#include "Verify.h"
#include "tavrel_c.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>

namespace tavrel {

namespace {

struct BuildMovieJob {
    std::vector<std::string> args;    // BASE OUT, or with -o the frame files
    std::string output;               // -o: the movie, from the files given
    std::uint32_t frames = 0;         // 0: count the series on disk
    std::string keyText = "auto";     // as given
    std::optional<std::uint32_t> key; // none: choose one
    ConversionFlags convert;          // -o: frames of other formats and depths
    bool verify = false;              // decode every frame and compare it with its file
    std::string sort;                 // -o: "name", or "" / "given" for the order given
};

// Where the frames came from, for the result line and the JSON entry.
struct FrameSource {
    const char* order = "series"; // "given" or "name" for -o; "series": by the series' numbers
    std::optional<std::pair<std::string, std::string>> outOfOrder; // numbered files given out of order
    bool orderAsked = false;     // --sort given: the order is no oversight, and not told of
    bool converted = false;      // the files given were converted to bitmaps
    std::uint64_t fileBytes = 0; // the files given, when converted
    std::size_t fileCount = 0;   // how many files were given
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

std::string KeyNote(const KeyCensus::Verdict& v, bool chosen, unsigned bitCount)
{
    std::string text = "key " + KeyDescription(v.key, bitCount);
    if (v.laterFrames == 0)
        return text + (chosen ? " (auto: " : " (") +
               (v.inFirst ? "occurs only in the first frame, which is never marked)" : "occurs in no frame)");
    return text + (chosen ? " (auto: every candidate occurs in some frame)" : "");
}

// The movie of the series `base` (count frames) written to `out`; `note`
// ends the result line. Trouble with the series as a whole is told of
// `blame` (empty: the series' own files).
int BuildFromSeries(const BuildMovieJob& job, const std::string& base, std::uint32_t count,
                    const std::string& out, const std::string& note, const std::string& blame,
                    const FrameSource& source, const Common& common, Clock::time_point start)
{
    KeyCensus census;
    Series series = [&] {
        Progress progress("reading frame", count);
        return CheckSeries(base, count, &census, [&](std::uint32_t done) { progress.Show(done); });
    }();
    KeyCensus::Verdict key = job.key ? census.Judge(*job.key) : census.Choose();
    if (key.laterFrames != 0)
        Complain(blame.empty() ? base : blame,
                 "warning: key colour " + KeyDescription(key.key, series.first.bitCount) +
                     " occurs in frames after the first; frames where it clashes may be stored raw");

    LibBuffer movie;
    std::string libraryBase;
    if (!LibraryName(base, libraryBase))
        throw FileError(FrameName(base, count, 0),
                        "the library cannot open files of this name on this system");
    if (int id =
            Heard(tavrel_build_movie(libraryBase.c_str(), count, key.key, movie.receive(), movie.length())))
        throw FileError(blame.empty() ? FrameName(base, count, 0) : blame,
                        "the library could not build a movie from this series: " + LibraryReason(id));
    const std::size_t length = movie.size();
    Bytes image(movie.get(), movie.get() + length);
    Movie m = CheckMovie(out, image); // what we are about to write must read back
    // --verify: what was written is decoded and compared before it is put in place.
    OutputCheck check;
    if (job.verify)
        check = [&](const Bytes& written) { VerifyMovie(ShownOutput(out), written, base, count); };
    if (out == "-")
        ClaimStdoutForData(common.force);
    WriteOutput(out, image.data(), image.size(), common.force, check);
    // The frame files the library read are the bitmaps; converted files given
    // have sizes of their own.
    const std::uint64_t bitmaps = series.totalBytes;
    const std::uint64_t inputs = source.converted ? source.fileBytes : bitmaps;
    JsonObject entry;
    entry.Str("file", ShownOutput(out)).Str("kind", "movie");
    if (job.output.empty())
        entry.Str("base", base); // -o builds from converted copies of the files given
    entry.Num("frame_count", m.frames.size())
        .Num("raw_frames", m.rawFrames())
        .Int("width", m.header.width)
        .Int("height", m.header.height)
        .Num("depth", m.header.bitCount)
        .Num("input_size", inputs)
        .Num("bitmap_size", bitmaps)
        .Num("size", length)
        .Ratio("ratio", length, series.totalBytes)
        .Str("key", KeyText(key.key))
        .Bool("key_chosen", !job.key)
        .Num("key_in_later_frames", key.laterFrames)
        .Bool("verified", job.verify)
        .Bool("profiles_dropped", series.profilesDropped)
        .Str("frame_order", source.order)
        .Bool("names_out_of_order", source.outOfOrder.has_value())
        .Seconds("seconds", start);
    const std::string given = source.fileCount == 1 ? "a file of " : "files of ";
    const std::string sizes =
        source.converted ? given + std::to_string(inputs) + " bytes, " + SizesAsBitmap(bitmaps, length, true)
                         : Sizes(bitmaps, length) + " (" + Percent(length, bitmaps) + ")";
    std::string text =
        ShownOutput(out) + ": " + FrameCount(m.frames.size(), m.rawFrames()) + ", " + sizes + ", " +
        series.first.geometry() + ", " + KeyNote(key, !job.key, series.first.bitCount) +
        (job.verify ? ", verified" : "") + ", " + SecondsSince(start) + note +
        (series.profilesDropped ? ", the frames' colour profiles dropped (a movie holds none)" : "");
    if (source.outOfOrder && !source.orderAsked)
        text += "\n" + ShownOutput(out) + ": frames in the order given, " + Shown(source.outOfOrder->first) +
                " before " + Shown(source.outOfOrder->second) +
                "; --sort name orders them by the numbers in their names";
    Tell(text, entry);
    return 0;
}

// The files given, in this order, converted to one depth, handed to the
// library as a series of its own naming in a private working folder that
// goes afterwards; the movie is written to `out`.
int BuildFromFileList(const BuildMovieJob& job, const std::vector<std::string>& files, const std::string& out,
                      std::string note, FrameSource source, const Common& common, Clock::time_point start)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    TempFolder work(ec ? FolderOf(out) : NameOf(temp));
    fs::permissions(PathOf(work.path()), fs::perms::owner_all, ec); // frames are nobody else's business
    // Each frame goes to the folder as it is made, under a name of its own
    // until the count (and so the digits of the series' names) is known.
    auto made = [&](std::size_t i) { return NameOf(PathOf(work.path()) / ("made" + std::to_string(i))); };
    std::size_t count = 0;
    const FramesConversion converted = PrepareFramesInto(files, job.convert, [&](Bytes&& frame) {
        if (count == 65536)
            throw FileError(Shown(files.front()), "too many frames: more than 65536");
        WriteOutput(made(count), frame.data(), frame.size(), true);
        Bytes().swap(frame);
        ++count;
    });
    if (count < 2)
        throw FileError(Shown(files.front()), "a movie needs at least 2 frames, and this gives only one");
    const std::string base = NameOf(PathOf(work.path()) / "frame");
    const auto n = static_cast<std::uint32_t>(count);
    for (std::uint32_t i = 0; i < n; ++i)
        MoveInto(made(i), FrameName(base, n, i), true);
    source.converted = converted.converted;
    source.fileBytes = converted.fileBytes;
    source.fileCount = files.size();
    return BuildFromSeries(job, base, n, out, note + converted.note, out == "-" ? files.front() : out, source,
                           common, start);
}

// build-movie -o OUT FILE...: the files in the order given, or by name.
int BuildFromFiles(const BuildMovieJob& job, const Common& common, Clock::time_point start)
{
    if (job.frames != 0)
        throw UsageError("--frames counts a series on disk; with -o every file given is a frame");
    if (job.args.empty())
        throw UsageError("give the frame files after -o OUT");
    job.convert.options(); // a wrong combination is a usage error, before any file
    for (const std::string& file : job.args)
        NoteInput(file);
    RefuseWritingOverAnInputKind(Writer::BuildMovie, job.output, Shown(job.args.front()));
    CheckOutput(job.output, common.force);
    FrameSource source;
    std::vector<std::string> files = job.args;
    if (job.sort == "name") {
        source.order = "name";
        files = SortedByName(files);
    } else {
        source.order = "given";
        source.outOfOrder = NumberedOutOfOrder(files);
        source.orderAsked = job.sort == "given";
    }
    return BuildFromFileList(job, files, job.output, "", source, common, start);
}

int RunBuildMovie(BuildMovieJob& job, const Common& common)
{
    auto start = Clock::now();
    ParseKey(job.keyText, job.key); // checked while parsing
    if (!job.output.empty())
        return BuildFromFiles(job, common, start);
    if (job.args.size() != 2)
        throw UsageError("give BASE and OUT, or -o OUT and the frame files");
    if (job.convert.given())
        throw UsageError("--depth, --rgb555, --dither, --colors and --background apply to -o OUT FILE...; "
                         "a series BASE is handed to the library as it is");
    if (!job.sort.empty())
        throw UsageError(
            "--sort orders the files of -o OUT FILE...; a series BASE goes by its frame numbers");
    const std::string& base = job.args[0];
    const std::string& out = job.args[1];
    FoundSeries found;
    found.count = job.frames;
    if (job.frames == 0)
        found = FindSeries(base);
    for (std::uint32_t i = 0; i < found.count; ++i)
        NoteInput(FrameName(base, found.count, i));
    for (const std::string& file : found.fromZero)
        NoteInput(file);
    RefuseWritingOverAnInputKind(Writer::BuildMovie, out,
                                 found.fromZero.empty() ? FrameName(base, found.count, 0)
                                                        : found.fromZero.front());
    CheckOutput(out, common.force);
    if (found.count < 2)
        throw FileError(found.fromZero.empty() ? FrameName(base, found.count, 0) : found.fromZero.front(),
                        "a movie needs at least 2 frames, and this is the only one of its series");
    if (!found.fromZero.empty()) // the library numbers from 1: taken whole, frame 0 first
        return BuildFromFileList(job, found.fromZero, out,
                                 ", frames " + found.fromZero.front() + " .. " + found.fromZero.back(),
                                 FrameSource(), common, start);
    std::string libraryBase;
    if (!LibraryName(base, libraryBase)) { // names the library cannot open: copies it can
        std::vector<std::string> files;
        for (std::uint32_t i = 0; i < found.count; ++i)
            files.push_back(FrameName(base, found.count, i));
        return BuildFromFileList(job, files, out, "", FrameSource(), common, start);
    }
    return BuildFromSeries(job, base, found.count, out, "", "", FrameSource(), common, start);
}

} // namespace

void AddBuildMovieCommand(CommandLine& cli)
{
    auto job = std::make_shared<BuildMovieJob>();
    CLI::App* sub =
        cli.Add("build-movie",
                "Build a movie from the frame series BASE1.BMP, BASE2.BMP, ... or from the files given",
                Writes::Files, [job](const Common& common) { return RunBuildMovie(*job, common); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    sub->add_option("ARGS", job->args,
                    "BASE OUT: the base name of a frame series (may include a folder) and the movie\n"
                    "to write (- for standard output); with -o OUT: the frame files")
        ->required()
        ->type_name("");
    sub->add_option("-o,--output", job->output,
                    "Build the movie OUT from the files given: BMP, PNG, JPEG or GIF (an animated\n"
                    "GIF gives all its frames), in the order given (see --sort)")
        ->type_name("OUT");
    sub->add_option("--sort", job->sort,
                    "Order of the files of -o: given (the default: as on the command line) or\n"
                    "name (natural order of the file names, f2 before f10; folders play no part)")
        ->type_name("ORDER")
        ->check(CLI::IsMember({"given", "name"}));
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
    AddConversionOptions(sub, job->convert);
    sub->add_flag("--verify", job->verify,
                  "Decode every frame of the movie and compare it with its frame file before the\n"
                  "movie is put in place");
    sub->footer("Frame numbers have one digit in series of up to 9 frames (walk1.BMP), two\n"
                "from 10 frames on (walk01.BMP), and as many as the count has from 100 on\n"
                "(walk001.BMP); the suffix is always upper-case .BMP. All frames must share\n"
                "size, depth and palette. With -o the files may differ in format and depth:\n"
                "all are converted to one depth (the conversion options), sharing one\n"
                "palette at 8 bits; they must share their size. A pixel whose source is as\n"
                "in the frame before keeps its converted value there (dithering does not\n"
                "move where the picture stands still), and a quantised palette holds at most\n"
                "255 colours, leaving index 255 free for the key. The files are frames in the\n"
                "order given (a shell glob gives f1 f10 f2: the result says so when numbered\n"
                "names are out of order, unless --sort given was asked for); --sort name\n"
                "orders them by name, numbers as numbers, files of the same name in the\n"
                "order given. OUT is never a BMP, PNG, JPEG or GIF image, not even with\n"
                "--force. Examples:\n"
                "  tavrel build-movie samples/anim/ball ball.tvm\n"
                "  tavrel build-movie --frames 5 --key FF00FF shots/walk walk.tvm\n"
                "  tavrel build-movie -o walk.tvm --sort name frames/walk*.png\n"
                "  tavrel build-movie -o spinner.tvm --depth 8 --colors 64 spinner.gif");
}

} // namespace tavrel
