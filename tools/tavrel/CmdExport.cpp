// export: a look at a stored resource in formats every viewer opens. A bitmap
// or compressed bitmap becomes a PNG file; a movie an animated GIF, or a
// folder of PNG files, one per frame, named like its frame files.
#include "Bmp.h"
#include "Clobber.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "FrameSeries.h"
#include "JsonReport.h"
#include "LibBuffer.h"
#include "LibraryCall.h"
#include "MovieFrames.h"
#include "Paths.h"
#include "Picture.h"
#include "Summary.h"
#include "Verify.h"
#ifdef TAVREL_HAVE_PNG_WRITER
#include "PngWriter.h"
#endif
#ifdef TAVREL_HAVE_GIF_WRITER
#include "GifWriter.h"
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace tavrel {

namespace {

namespace fs = std::filesystem;

// The arguments of one export. "-" stands for standard input in in and for standard output in out.
// fps matters only to ExportGif; the other two exports ignore it.
struct ExportJob {
    std::string in;
    std::string out;
    unsigned fps = 10;
};

// Ignores case in name only: suffix must be given in lower case. "LOGO.PNG" matches ".png", but
// nothing containing a capital would ever match ".PNG".
bool EndsWith(const std::string& name, const std::string& suffix)
{
    // Without this test the iterator below would start before the beginning of a short name.
    if (name.size() < suffix.size())
        return false;
    // The cast matters for bytes above 127, as in UTF-8 names: where char is signed they are
    // negative, which std::tolower does not accept.
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A trailing slash or backslash makes OUT a folder even if it does not exist yet; without one,
// only an existing folder counts. A lookup error counts as "not a folder".
bool IsFolderTarget(const std::string& out)
{
    std::error_code ec;
    return out != "-" && (out.back() == '/' || out.back() == '\\' || fs::is_directory(PathOf(out), ec));
}

// Standard output or a device (/dev/null, a FIFO): written in place in the
// format of what is exported, whatever its name.
bool IsStreamTarget(const std::string& out)
{
    return out == "-" || IsSpecialFile(out);
}

// Encodes one picture. target is used only in messages, so that an encoder failure, a plain
// runtime_error, reaches the user as a FileError with the file's name. In a build without the PNG
// writer it always throws, which spares the callers any #ifdef.
Bytes Png(const std::string& target, const Picture& picture)
{
#ifdef TAVREL_HAVE_PNG_WRITER
    if (picture.width == 0 || picture.height == 0)
        throw FileError(target, "a PNG file needs at least one pixel; the image is " +
                                    std::to_string(picture.width) + "x" + std::to_string(picture.height));
    try {
        return EncodePng(picture);
    } catch (const std::runtime_error& e) {
        throw FileError(target, e.what());
    }
#else
    (void)picture;
    throw FileError(target, "this tavrel was built without PNG support (libspng)");
#endif
}

// The JSON fields common to all three exports. Each caller chains its own onto the returned
// object, such as frame_count or output_size.
JsonObject Entry(const std::string& shown, const std::string& out, const Header& h, const char* format)
{
    JsonObject entry;
    entry.Str("file", shown)
        .Str("output", ShownOutput(out))
        .Str("format", format)
        .Int("width", h.width)
        .Int("height", h.height)
        .Num("depth", h.bitCount);
    return entry;
}

std::string Sized(const std::string& name, std::size_t bytes)
{
    return ShownOutput(name) + " (" + std::to_string(bytes) + " bytes)";
}

// Handles plain and compressed bitmaps alike: once the picture has been obtained, the rest is the
// same for both. The target is checked before any decoding, so a refusal comes early.
int ExportBitmap(const ExportJob& job, const Common& common, const std::string& shown, const Bytes& data,
                 Kind kind, Clock::time_point start)
{
    // A stream has no meaningful extension, so it takes the PNG data whatever its name; any other
    // target must end in .png.
    if (!(IsStreamTarget(job.out) || EndsWith(job.out, ".png")))
        throw UsageError("a bitmap exports to a PNG file: give OUT ending in .png");
    if (job.out == "-")
        ClaimStdoutForData(common.force); // before the work
    // This call is not told about --force, unlike CheckOutput after it: forcing permits replacing
    // an ordinary file, not a bitmap or movie.
    RefuseWritingOverAnInputKind(Writer::Export, job.out, shown);
    CheckOutput(job.out, common.force);
    Header h;
    Picture picture;
    // A compressed bitmap goes through the library into a buffer and is read from there; a plain
    // one is already in the form PictureFromBmp reads. Each has its own header check, which comes
    // before its pixels are touched.
    if (kind == Kind::CompressedBitmap) {
        h = CheckForDecompression(shown, data);
        LibBuffer decoded;
        // A nonzero result is the library's error id, which FailureOf turns into the message
        // together with the fallback text given here.
        if (int id = Heard(tavrel_extract_bmp(data.data(), data.size(), decoded.receive(), decoded.length())))
            throw FileError(shown, FailureOf(id, "damaged: its coded rows do not decode to a " +
                                                     h.geometry() + " image"));
        picture = PictureFromBmp(decoded.get());
    } else {
        h = CheckForCompression(shown, data);
        picture = PictureFromBmp(data.data());
    }
    // The whole PNG is built in memory first, so an encoding error throws before WriteOutput is
    // called.
    Bytes png = Png(job.out, picture);
    WriteOutput(job.out, png.data(), png.size(), common.force);
    Tell(shown + ": " + h.geometry() + " -> " + Sized(job.out, png.size()) + ", PNG " +
             (picture.indexed ? "with its palette" : "RGB") + ", lossless, " + SecondsSince(start),
         Entry(shown, job.out, h, "png").Num("output_size", png.size()).Seconds("seconds", start));
    return 0;
}

// Works in four passes: name all files, check all targets, encode all frames, write all files.
// Each pass finishes before the next starts, so a refused target or a damaged frame stops the
// export before any PNG is written.
int ExportFrameFiles(const ExportJob& job, const Common& common, const std::string& shown, const Bytes& data,
                     const Movie& m, Clock::time_point start)
{
    const std::uint32_t n = static_cast<std::uint32_t>(m.frames.size());
    // The files take the movie's stem inside the target folder: movies/ball.tvm exported to
    // frames/ gives the base frames/ball. Standard input has no name, so "frame" stands in.
    std::string stem = job.in == "-" ? std::string("frame") : NameOf(PathOf(job.in).stem());
    const std::string base = NameOf(PathOf(job.out) / PathOf(stem));
    std::vector<std::string> targets(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // FrameName returns a name with a four-character extension, which is cut off and replaced:
        // a name of 12 characters keeps its first 8 and gains .png. The numbering thus stays that
        // of FrameName.
        std::string name = FrameName(base, n, i);
        targets[i] = name.substr(0, name.size() - 4) + ".png";
    }
    std::error_code ec;
    // A folder given with a trailing slash may not exist yet; it is created along with any missing
    // parents.
    if (!fs::is_directory(PathOf(job.out), ec)) {
        fs::create_directories(PathOf(job.out), ec);
        if (ec)
            throw FileError(job.out, "cannot create the output folder: " + ec.message());
    }
    // Checking every name up front means that a file in the way of the last frame is found before
    // the first one is decoded.
    for (const std::string& t : targets) {
        RefuseWritingOverAnInputKind(Writer::Export, t, shown);
        CheckOutput(t, common.force);
    }

    // Every frame is rebuilt and encoded before the first file is written.
    MovieFrames walk(data, m);
    // Holds every encoded file at once, so memory grows with the total size of the PNGs, not with
    // that of the raw pixels.
    std::vector<Bytes> pngs;
    std::uint64_t bytes = 0;
    Progress progress("frame", n);
    for (std::uint32_t i = 0; i < n; ++i) {
        progress.Show(i + 1);
        // Next moves the walk on by one frame, and frame() is read only after it succeeds. Frames
        // therefore come strictly in order, and i has to stay in step with the walk.
        if (!walk.Next())
            throw FileError(shown,
                            walk.failure("damaged movie: frame " + std::to_string(i) + " does not decode"));
        pngs.push_back(Png(targets[i], PictureFromBmp(walk.frame().data())));
        bytes += pngs.back().size();
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        WriteOutput(targets[i], pngs[i].data(), pngs[i].size(), common.force);
        // Swapping with an empty temporary frees the written frame's memory at once; clear() would
        // keep the capacity until the end.
        Bytes().swap(pngs[i]);
    }
    // The progress display is removed before the result line is printed.
    progress.Clear();
    Tell(shown + ": " + std::to_string(n) + " frames, " + m.header.geometry() + " -> " + targets.front() +
             " .. " + targets.back() + " (" + std::to_string(bytes) + " bytes), PNG, lossless, " +
             SecondsSince(start),
         Entry(shown, job.out, m.header, "png frames")
             .Num("frame_count", n)
             .Strings("outputs", targets)
             .Num("output_size", bytes)
             .Seconds("seconds", start));
    return 0;
}

// Makes one pass over the movie: each decoded frame goes straight to the writer with its delay,
// and the finished file is written in one piece at the end. A frame that fails to decode therefore
// leaves nothing half written.
int ExportGif(const ExportJob& job, const Common& common, const std::string& shown, const Bytes& data,
              const Movie& m, Clock::time_point start)
{
#ifdef TAVREL_HAVE_GIF_WRITER
    const std::uint32_t n = static_cast<std::uint32_t>(m.frames.size());
    if (job.out == "-")
        ClaimStdoutForData(common.force); // before any frame is decoded
    RefuseWritingOverAnInputKind(Writer::Export, job.out, shown);
    CheckOutput(job.out, common.force);
    // A pointer, because the writer is constructed inside a try block but used after it. An error
    // from its constructor is reported against the output file.
    std::unique_ptr<GifWriter> gif;
    try {
        gif = std::make_unique<GifWriter>(static_cast<std::uint32_t>(m.header.width),
                                          static_cast<std::uint32_t>(m.header.height));
    } catch (const std::runtime_error& e) {
        throw FileError(job.out, e.what());
    }
    // One delay per frame, indexed like the frames. GIF counts delays in hundredths of a second,
    // and 12 frames a second would need 8 1/3 of them, which no single whole number can express.
    const std::vector<unsigned> delays = GifDelays(n, job.fps);
    MovieFrames walk(data, m);
    std::uint32_t quantised = 0;
    Progress progress("frame", n);
    Bytes file;
    try {
        for (std::uint32_t i = 0; i < n; ++i) {
            progress.Show(i + 1);
            if (!walk.Next())
                throw FileError(
                    shown, walk.failure("damaged movie: frame " + std::to_string(i) + " does not decode"));
            // AddFrame returns true when it had to reduce the frame's colours; the count decides
            // the wording of the report and goes into the JSON as quantised_frames.
            quantised += gif->AddFrame(PictureFromBmp(walk.frame().data()), delays[i]) ? 1 : 0;
        }
        file = gif->Finish();
    } catch (const std::runtime_error& e) {
        // The FileError thrown in the loop already blames the movie and passes through unchanged.
        // Any other runtime_error here is put down to the output and gets that file's name.
        if (dynamic_cast<const FileError*>(&e))
            throw;
        throw FileError(job.out, e.what());
    }
    progress.Clear();
    WriteOutput(job.out, file.data(), file.size(), common.force);
    Tell(shown + ": " + std::to_string(n) + " frames, " + m.header.geometry() + " -> " +
             Sized(job.out, file.size()) + ", GIF at " + std::to_string(job.fps) + " fps, " +
             (quantised == 0 ? std::string("every colour kept")
                             : std::to_string(quantised) + " frame" + (quantised == 1 ? "" : "s") +
                                   " reduced to 256 colours") +
             ", " + SecondsSince(start),
         Entry(shown, job.out, m.header, "gif")
             .Num("frame_count", n)
             .Num("fps", job.fps)
             .Num("quantised_frames", quantised)
             .Num("output_size", file.size())
             .Seconds("seconds", start));
    return 0;
#else
    (void)common, (void)data, (void)m, (void)start;
    RefuseWritingOverAnInputKind(Writer::Export, job.out, shown); // a usage error comes first
    throw FileError(job.out, "this tavrel was built without GIF support (giflib)");
#endif
}

// Chooses the export by what the data holds, not by the input's name. Anything that is not a movie
// goes to ExportBitmap, whose own checks reject what it cannot read. The clock starts before
// reading, so the reported time includes it.
int RunExport(const ExportJob& job, const Common& common)
{
    auto start = Clock::now();
    const std::string shown = Shown(job.in);
    Bytes data = ReadInput(job.in);
    Header first = ReadHeader(shown, data);
    Kind kind = KindOf(first);
    if (kind != Kind::Movie)
        return ExportBitmap(job, common, shown, data, kind, start);
    Movie m = CheckMovie(shown, data);
    // Folders are tested before the extension, so an existing folder called clips.gif receives PNG
    // frames instead of being taken for a GIF file.
    if (IsFolderTarget(job.out))
        return ExportFrameFiles(job, common, shown, data, m, start);
    if (!(IsStreamTarget(job.out) || EndsWith(job.out, ".gif")))
        throw UsageError("a movie exports to an animated GIF (OUT ending in .gif) or to a folder (OUT ending "
                         "in /)");
    return ExportGif(job, common, shown, data, m, start);
}

} // namespace

void AddExportCommand(CommandLine& cli)
{
    // Shared with the callback, which runs after this function has returned and reads the values
    // parsed into this object.
    auto job = std::make_shared<ExportJob>();
    CLI::App* sub = cli.Add("export", "Write a bitmap as PNG, a movie as an animated GIF or as PNG frames",
                            Writes::Files, [job](const Common& common) { return RunExport(*job, common); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    sub->add_option("IN", job->in, "A bitmap, compressed bitmap or movie (- for standard input)")->required();
    sub->add_option("OUT", job->out,
                    "OUT.png for a bitmap; OUT.gif, or a folder (ending in / or existing), for a movie")
        ->required();
    // The lower bound keeps a rate of zero away from GifDelays; the upper one, 50, corresponds to
    // a delay of 2 hundredths of a second per frame.
    sub->add_option("--fps", job->fps, "Frames a second of the GIF (default: 10)")
        ->type_name("N")
        ->check(CLI::Range(1u, 50u));
    sub->footer("PNG files keep every pixel as the bitmap holds it (8-bit images keep their\n"
                "palette). A GIF frame keeps every colour unless it has more than 256; only\n"
                "then is it reduced to 256, by the quantiser of --depth 8 and undithered,\n"
                "its frequent colours exact. Frames in a folder are named like the frame\n"
                "files of extract-movie, with .png. No output is written over a bitmap,\n"
                "compressed bitmap or movie, not even with --force. Examples:\n"
                "  tavrel export logo.tvr logo.png\n"
                "  tavrel export --fps 12 ball.tvm ball.gif\n"
                "  tavrel export ball.tvm frames/");
}

} // namespace tavrel
