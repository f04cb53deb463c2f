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
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <functional>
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

// The frames of a movie, each as often as asked: a series' files, read again,
// or the frames converted from the files given, held coded.
struct MovieInput {
    std::uint32_t count = 0;
    std::function<std::string(std::uint32_t)> nameOf; // for messages
    std::function<Bytes(std::uint32_t)> frameOf;
    std::function<void(std::uint32_t)> built; // frame k is in the builder (may be empty)
};

// The movie of the frames, built by the library one frame at a time; a
// frame it refuses is told of `blame` (empty: the frame itself).
Bytes BuildThroughLibrary(const MovieInput& input, std::uint32_t key, const std::string& blame)
{
    int id = 0;
    std::unique_ptr<tavrel_movie_builder, void (*)(tavrel_movie_builder*)> builder(
        tavrel_movie_builder_open(key, &id), tavrel_movie_builder_close);
    auto refused = [&](const std::string& frame) {
        return FileError(blame.empty() ? frame : blame,
                         "the library could not build a movie from this series: " + LibraryReason(id));
    };
    if (Heard(id))
        throw refused(input.nameOf(0));
    for (std::uint32_t k = 0; k < input.count; ++k) {
        const Bytes frame = input.frameOf(k);
        if (Heard(id = tavrel_movie_builder_add(builder.get(), frame.data(), frame.size())))
            throw refused(input.nameOf(k));
        if (input.built)
            input.built(k);
    }
    LibBuffer movie;
    if (Heard(id = tavrel_movie_builder_finish(builder.get(), movie.receive(), movie.length())))
        throw refused(input.nameOf(0));
    return Bytes(movie.get(), movie.get() + movie.size());
}

// The movie of `input` (checked as `series`, counted by `census`) written
// to `out`; `note` ends the result line. Trouble with the series as a whole
// is told of `blame` (empty: the series' own files); `base` is the series'
// base name for the JSON entry (empty: none, the frames came from files given).
int BuildMovie(const BuildMovieJob& job, const MovieInput& input, const Series& series,
               const KeyCensus& census, const std::string& base, const std::string& out,
               const std::string& note, const std::string& blame, const FrameSource& source,
               const Common& common, Clock::time_point start)
{
    KeyCensus::Verdict key = job.key ? census.Judge(*job.key) : census.Choose();
    if (key.laterFrames != 0)
        Complain(blame.empty() ? base : blame,
                 "warning: key colour " + KeyDescription(key.key, series.first.bitCount) +
                     " occurs in frames after the first; frames where it clashes may be stored raw");

    Bytes image = BuildThroughLibrary(input, key.key, blame);
    const std::size_t length = image.size();
    Movie m = CheckMovie(out, image); // what we are about to write must read back
    // --verify: what was written is decoded and compared before it is put in place.
    OutputCheck check;
    if (job.verify)
        check = [&](const Bytes& written) {
            VerifyMovie(ShownOutput(out), written, input.count, input.nameOf, input.frameOf);
        };
    if (out == "-")
        ClaimStdoutForData(common.force);
    WriteOutput(out, image.data(), image.size(), common.force, check);
    // The frame files are the bitmaps; converted files given have sizes of
    // their own.
    const std::uint64_t bitmaps = series.totalBytes;
    const std::uint64_t inputs = source.converted ? source.fileBytes : bitmaps;
    JsonObject entry;
    entry.Str("file", ShownOutput(out)).Str("kind", "movie");
    if (!base.empty())
        entry.Str("base", base);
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

// The movie of the series `base` (count frames), read twice: once to check
// it and count its colours, once to build.
int BuildFromSeries(const BuildMovieJob& job, const std::string& base, std::uint32_t count,
                    const std::string& out, const Common& common, Clock::time_point start)
{
    KeyCensus census;
    Series series = [&] {
        Progress progress("reading frame", count);
        return CheckSeries(base, count, &census, [&](std::uint32_t done) { progress.Show(done); });
    }();
    MovieInput input;
    input.count = count;
    input.nameOf = [&](std::uint32_t k) { return FrameName(base, count, k); };
    input.frameOf = [&](std::uint32_t k) { return Files().read(FrameName(base, count, k)); };
    return BuildMovie(job, input, series, census, base, out, "", "", FrameSource(), common, start);
}

// A converted frame between the census and the building: coded by the
// library where it takes it, so that the frames held cost what they code to.
// Decoding gives back the rows but not every header field as it was (the
// image size, say), so the headers, palette or masks are held as they are.
struct HeldFrame {
    Bytes headers; // the frame's first bfOffBits bytes, when coded
    Bytes bytes;   // the coded frame, or the frame itself

    void swap(HeldFrame& other)
    {
        headers.swap(other.headers);
        bytes.swap(other.bytes);
    }
};

HeldFrame Hold(Bytes&& frame)
{
    HeldFrame held;
    LibBuffer coded;
    const std::uint32_t offBits = Le32(frame.data() + IMG_OFS_OFFBITS); // checked as the series was
    if (tavrel_compress_bmp(frame.data(), frame.size(), coded.receive(), coded.length()) == 0 &&
        coded.size() < frame.size()) {
        held.headers.assign(frame.begin(), frame.begin() + offBits);
        held.bytes.assign(coded.get(), coded.get() + coded.size());
        Bytes().swap(frame);
    } else {
        held.bytes = std::move(frame);
    }
    return held;
}

// The frame as it was made: its own headers and the rows decoded.
Bytes Unpack(const HeldFrame& held, const std::string& name)
{
    if (held.headers.empty())
        return held.bytes;
    LibBuffer decoded;
    if (int id = Heard(
            tavrel_extract_bmp(held.bytes.data(), held.bytes.size(), decoded.receive(), decoded.length())))
        throw FileError(name, "the library could not decode the frame it coded: " + LibraryReason(id));
    Bytes frame = held.headers;
    const std::size_t rows = Le32(decoded.get() + IMG_OFS_OFFBITS); // the coded frame's own, as held
    if (decoded.size() > rows)
        frame.insert(frame.end(), decoded.get() + rows, decoded.get() + decoded.size());
    PutLe32(frame.data() + IMG_OFS_SIZE, static_cast<std::uint32_t>(frame.size()));
    return frame;
}

// The files given, in this order, converted to one depth: each frame is
// checked, counted and held coded as it is made, and the movie built from
// the frames held; the movie is written to `out`. `base` names a series
// numbered from 0 in the JSON entry (empty: files given).
int BuildFromFileList(const BuildMovieJob& job, const std::vector<std::string>& files, const std::string& out,
                      const std::string& base, std::string note, FrameSource source, const Common& common,
                      Clock::time_point start)
{
    auto nameOf = [](std::uint32_t k) { return "converted frame " + std::to_string(k); };
    SeriesCheck check(nameOf(0));
    KeyCensus census;
    std::vector<HeldFrame> held;
    const FramesConversion converted = PrepareFramesInto(files, job.convert, [&](Bytes&& frame) {
        if (held.size() == 65536)
            throw FileError(Shown(files.front()), "too many frames: more than 65536");
        const std::string name = nameOf(static_cast<std::uint32_t>(held.size()));
        check.Add(name, frame);
        census.AddFrame(name, frame);
        held.push_back(Hold(std::move(frame)));
    });
    if (held.size() < 2)
        throw FileError(Shown(files.front()), "a movie needs at least 2 frames, and this gives only one");
    MovieInput input;
    input.count = static_cast<std::uint32_t>(held.size());
    input.nameOf = nameOf;
    input.frameOf = [&](std::uint32_t k) { return Unpack(held[k], nameOf(k)); };
    if (!job.verify) // else the frames are compared with the movie
        input.built = [&](std::uint32_t k) { HeldFrame().swap(held[k]); };
    source.converted = converted.converted;
    source.fileBytes = converted.fileBytes;
    source.fileCount = files.size();
    return BuildMovie(job, input, check.result(), census, base, out, note + converted.note,
                      out == "-" ? files.front() : out, source, common, start);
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
    return BuildFromFileList(job, files, job.output, "", "", source, common, start);
}

// Frames of megabytes come and go one at a time while the coded frames stay:
// blocks of a frame's size are taken from the system directly, so that each
// goes back whole when freed and the small blocks that stay do not pin
// freed frames in the heap (glibc would otherwise raise this bound to the
// largest block freed so far).
void TakeFramesFromTheSystem()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

int RunBuildMovie(BuildMovieJob& job, const Common& common)
{
    auto start = Clock::now();
    TakeFramesFromTheSystem();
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
    if (!found.fromZero.empty()) // numbered from 0: taken whole, frame 0 first
        return BuildFromFileList(job, found.fromZero, out, base,
                                 ", frames " + found.fromZero.front() + " .. " + found.fromZero.back(),
                                 FrameSource(), common, start);
    return BuildFromSeries(job, base, found.count, out, common, start);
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
