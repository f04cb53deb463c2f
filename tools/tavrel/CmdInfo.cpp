// info: what a file is, as text or JSON.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Conversion.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "KeyColour.h"
#include "MovieFrames.h"
#include "Summary.h"

#include "Sniff.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>

namespace tavrel {

namespace {

// Describes each named file as a block of text or a JSON object. RunInfo passes the files one by
// one to Examine, which reads the bytes, tells the kind and gathers its findings in a Facts; Text
// or Json then formats that record without touching the file again. Two sorts of failure are kept
// apart: error means the file could not be described and makes the exit status 1, while problem
// belongs to a file that is described but not usable as it is. DescribeConversion adds what
// compress would make of a file the library does not take.
std::string Ratio(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
    // An empty whole gives 1.0000 instead of a division by zero; 250 of 1000 gives 0.2500. Even
    // the largest 64-bit quotient needs 20 digits plus five characters, which fits the buffer.
    std::snprintf(text, sizeof text, "%.4f", whole == 0 ? 1.0 : double(part) / double(whole));
    return text;
}

// One file's description, filled in as far as the file allows.
struct Facts {
    std::string file;
    std::string error; // unreadable: nothing else is known
    std::string kind;
    Header h;
    std::string problem;        // readable, but the library could not use it
    // For a movie this covers all frames together; it stays 0 for plain bitmaps and other images.
    std::uint64_t expanded = 0; // decoded or extracted size
    // Set only once CheckMovie has returned, so a movie that fails its checks has the kind but no
    // frame table. The formatters test this member, not kind, before they use frames.
    std::optional<Movie> movie;
    std::optional<AfterRows> after;     // a bitmap the library may compress
    // Shorter than the frame table when a frame does not decode; the formatters must compare an
    // index with its size first.
    std::vector<std::uint64_t> changed; // per frame: pixels unlike the frame before's
    // A file the library does not take as it is but compress converts: what
    // it is and the bitmap compress makes of it.
    std::optional<Prepared> conversion;
    Header converted;
    std::uint64_t size = 0;     // bytes of the file
    std::uint64_t afterEnd = 0; // bytes after the end bfSize gives, ignored
};

// Fills in what compress would make of a file the library does not take as
// it is; the reader's reason, when it cannot read it either, is the problem.
void DescribeConversion(Facts& f, const Bytes& data)
{
    try {
        // A forecast, when there is one, gives size and depth without PrepareBitmap being run;
        // otherwise the conversion is really carried out below.
        if (std::optional<Foreseen> foreseen = ForeseeConversion(f.file, data, ConversionFlags{})) {
            f.converted.width = static_cast<std::int32_t>(foreseen->width);
            f.converted.height = static_cast<std::int32_t>(foreseen->height);
            f.converted.bitCount = static_cast<std::uint16_t>(foreseen->prepared.report.depth);
            f.conversion = std::move(foreseen->prepared);
            f.problem.clear();
            return;
        }
        // PrepareBitmap works on its argument in place, and the header read afterwards is that of
        // the converted bitmap, so it gets a copy and the caller's bytes stay as they are.
        Bytes copy = data;
        Prepared p = PrepareBitmap(f.file, copy, ConversionFlags{});
        // Nothing was converted, so a problem noted by the caller stands.
        if (!p.converted)
            return;
        f.converted = ReadHeader(f.file, copy);
        f.conversion = std::move(p);
        f.problem.clear();
    } catch (const FileError& e) {
        // The earlier reason wins: a bitmap arrives with the message of CheckForCompression, while
        // a PNG arrives with none and takes this one.
        if (f.problem.empty())
            f.problem = e.what();
    }
}

// Rebuilds every frame of a movie to count what each changed; the frames
// that decode get their count, the first that does not is the problem.
void CountChanges(Facts& f, const Bytes& data)
{
    // Needs f.movie to be set already.
    MovieFrames walk(data, *f.movie);
    // The number of counts so far is also the index of the next frame. If frame 3 of 5 fails,
    // changed holds the counts of frames 0 to 2 and the message names frame 3.
    while (f.changed.size() < f.movie->frames.size()) {
        if (!walk.Next()) {
            f.problem = walk.failure("frame " + std::to_string(f.changed.size()) + " does not decode");
            return;
        }
        f.changed.push_back(walk.changed());
    }
}

Facts Examine(const std::string& name)
{
    Facts f;
    f.file = Shown(name);
    try {
        Bytes data = ReadInput(name);
        f.size = data.size();
        const imageio::Format format = imageio::SniffFormat(data.data(), data.size());
        // Unknown goes on to the header reader as well, whose own message then explains a file
        // that is nothing known.
        if (format != imageio::Format::Unknown && format != imageio::Format::Bmp) {
            f.kind = "image";
            DescribeConversion(f, data);
            // No header was read for such an image, so without a conversion there is nothing to
            // describe and the problem is raised to an error.
            if (!f.conversion)
                f.error = f.problem;
            return f;
        }
        // Stands outside the inner try on purpose: without a header nothing can be described, so a
        // failure here becomes error, not problem.
        f.h = ReadHeader(f.file, data);
        f.afterEnd = BytesAfterEnd(data, f.h);
        Kind kind = KindOf(f.h);
        // From here on the header is known, so a failed check is kept as problem and the file is
        // still described.
        try {
            switch (kind) {
            case Kind::Bitmap:
                f.kind = "bitmap";
                try {
                    CheckForCompression(f.file, data);
                } catch (const FileError& e) {
                    // Stored before the call because DescribeConversion clears it when compress
                    // can convert the bitmap, and keeps it otherwise. The break then leaves after
                    // empty.
                    f.problem = e.what();
                    DescribeConversion(f, data);
                    break;
                }
                f.after = LookAfterRows(data, f.h);
                break;
            case Kind::CompressedBitmap:
                f.kind = "compressed bitmap";
                // Worked out from the header before the check, so the size is there even when the
                // check throws.
                f.expanded = f.h.offBits + f.h.rawSize();
                CheckForDecompression(f.file, data);
                break;
            case Kind::Movie:
                f.kind = "movie";
                // Assigned before the frames are walked, so damage found by CountChanges still
                // leaves the frame table to show.
                f.movie = CheckMovie(f.file, data);
                f.expanded = f.movie->frameImageSize() * f.movie->frames.size();
                CountChanges(f, data);
                break;
            }
        } catch (const FileError& e) {
            f.problem = e.what();
        }
    } catch (const FileError& e) {
        f.error = e.what();
    }
    return f;
}

// Expects an empty error, which RunInfo sees to; unlike Json it has no branch for one.
std::string Text(const Facts& f)
{
    std::ostringstream s;
    const Header& h = f.h;
    s << f.file << ": " << f.kind;
    // For an image h was never filled, so this branch draws on converted and size and returns
    // before the header is used.
    if (f.conversion) {
        const Header& c = f.converted;
        s << ", " << f.conversion->source << ", " << c.width << "x" << c.height << ", " << f.size
          << " bytes; compress converts it to " << f.conversion->report.describe()
          << FramesNote(f.file, f.conversion->framesInInput) << "\n";
        return s.str();
    }
    if (f.movie)
        s << ", " << f.movie->frames.size() << " frames (" << f.movie->rawFrames() << " raw)";
    s << ", " << h.geometry() << ", " << CompressionName(h.compression);
    if (f.movie)
        s << ", key " << KeyDescription(f.movie->key, h.bitCount);
    s << ", " << h.fileSize << " bytes";
    // A problem suppresses the decoded size here, as the header it comes from did not pass the
    // check.
    if (f.kind == "compressed bitmap" && f.problem.empty())
        s << ", " << f.expanded << " when decoded (" << Percent(h.fileSize, f.expanded) << ")";
    if (f.movie)
        s << ", " << f.expanded << " when extracted (" << Percent(h.fileSize, f.expanded) << ")";
    s << IgnoredAfterEnd(f.afterEnd);
    // A profile takes precedence: the count of trailing bytes is told only when there is none.
    if (f.after && f.after->profile)
        s << "; its colour profile lies after the pixel rows (compress keeps it as a plain copy, "
             "or strips the profile with --strip-profile)";
    else if (f.after && f.after->bytes != 0)
        s << "; " << f.after->bytes << " bytes after the pixel rows (dropped when compressed)";
    if (!f.problem.empty())
        s << "; not usable: " << f.problem;
    s << "\n";
    if (f.movie) {
        char line[96];
        std::snprintf(line, sizeof line, "  %7s  %-6s  %10s  %10s  %10s\n", "frame", "stored", "length",
                      "offset", "changed");
        s << line;
        for (std::size_t k = 0; k < f.movie->frames.size(); ++k) {
            const MovieFrame& fr = f.movie->frames[k];
            // The first frame that does not decode and those after it have no count and show a
            // question mark.
            const std::string changed = k < f.changed.size() ? std::to_string(f.changed[k]) : "?";
            // The column widths must match those of the heading line above. The casts make the
            // arguments fit %lu whatever their own integer types are.
            std::snprintf(line, sizeof line, "  %7lu  %-6s  %10lu  %10lu  %10s\n",
                          static_cast<unsigned long>(k), fr.raw ? "raw" : "coded",
                          static_cast<unsigned long>(fr.length), static_cast<unsigned long>(fr.offset),
                          changed.c_str());
            s << line;
        }
    }
    return s.str();
}

std::string Json(const Facts& f)
{
    std::ostringstream s;
    s << "{\"file\": " << JsonString(f.file);
    // An unreadable file still yields an object, holding just its name and the reason.
    if (!f.error.empty()) {
        s << ", \"error\": " << JsonString(f.error) << "}";
        return s.str();
    }
    const Header& h = f.h;
    if (f.conversion) {
        const Header& c = f.converted;
        const imageio::ConvertReport& r = f.conversion->report;
        // Here depth is that of the source and converted_depth that of the bitmap compress makes;
        // size is the file's own length, as no header gives it.
        s << ", \"kind\": " << JsonString(f.kind) << ", \"format\": " << JsonString(f.conversion->format)
          << ", \"source\": " << JsonString(f.conversion->source) << ", \"width\": " << c.width
          << ", \"height\": " << c.height << ", \"depth\": " << f.conversion->sourceBits
          << ", \"coded\": false"
          << ", \"size\": " << f.size << ", \"converted_depth\": " << c.bitCount
          << ", \"conversion\": " << JsonString(r.describe())
          << ", \"channels_reduced\": " << (r.channelsReducedFrom != 0 ? "true" : "false")
          << ", \"frames_in_input\": " << f.conversion->framesInInput << "}";
        return s.str();
    }
    s << ", \"kind\": " << JsonString(f.kind) << ", \"width\": " << h.width << ", \"height\": " << h.height
      << ", \"depth\": " << h.bitCount << ", \"compression\": " << JsonString(CompressionName(h.compression))
      << ", \"coded\": " << (h.coded() ? "true" : "false") << ", \"size\": " << h.fileSize;
    // Unlike the text form, this gives the size and ratio even when there is a problem; readers
    // must look at that key too.
    if (f.kind == "compressed bitmap")
        s << ", \"decoded_size\": " << f.expanded << ", \"ratio\": " << Ratio(h.fileSize, f.expanded);
    if (f.movie) {
        s << ", \"decoded_size\": " << f.expanded << ", \"ratio\": " << Ratio(h.fileSize, f.expanded)
          << ", \"key\": " << JsonString(KeyText(f.movie->key))
          << ", \"frame_count\": " << f.movie->frames.size() << ", \"raw_frames\": " << f.movie->rawFrames()
          << ", \"frames\": [";
        for (std::size_t k = 0; k < f.movie->frames.size(); ++k) {
            const MovieFrame& fr = f.movie->frames[k];
            s << (k ? ", " : "") << "{\"index\": " << k
              << ", \"stored\": " << (fr.raw ? "\"raw\"" : "\"coded\"") << ", \"length\": " << fr.length
              << ", \"offset\": " << fr.offset;
            // Left out for frames that were not decoded, where the text form prints a question
            // mark.
            if (k < f.changed.size())
                s << ", \"changed\": " << f.changed[k];
            s << "}";
        }
        s << "]";
    }
    // Present for every bitmap that passed the compression check, even with 0 bytes after the
    // rows.
    if (f.after)
        s << ", \"bytes_after_rows\": " << f.after->bytes
          << ", \"profile_after_rows\": " << (f.after->profile ? "true" : "false");
    if (f.afterEnd != 0) // told when there are some, like problem
        s << ", \"bytes_after_end\": " << f.afterEnd;
    if (!f.problem.empty())
        s << ", \"problem\": " << JsonString(f.problem);
    s << "}";
    return s.str();
}

struct InfoJob {
    std::vector<std::string> files;
};

int RunInfo(const InfoJob& job)
{
    // One unreadable file makes the final status 1 but does not stop the others; a problem leaves
    // it at 0.
    int status = 0;
    for (const std::string& file : job.files) {
        Facts f = Examine(file);
        if (!f.error.empty()) {
            Complain(f.file, f.error);
            status = 1;
        }
        // JSON gets an entry for failed files too, marked by the second argument; in text mode the
        // complaint above is all they get.
        if (JsonReporting())
            AddJsonEntry(Json(f), f.error.empty());
        else if (f.error.empty())
            Print(Text(f));
    }
    return status;
}

} // namespace

void AddInfoCommand(CommandLine& cli)
{
    auto job = std::make_shared<InfoJob>();
    CLI::App* sub = cli.Add("info", "Describe bitmaps, compressed bitmaps, movies and other images",
                            Writes::Nothing, [job](const Common&) { return RunInfo(*job); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    // Bound to a vector, so CLI11 takes one or more names, kept in the order given.
    sub->add_option("FILE", job->files, "Files to describe (- for standard input)")->required();
    sub->footer("Shows kind, width, height, depth, compression, sizes and ratio; for a movie\n"
                "also the key colour and the frame table; for an image the library does not\n"
                "take as it is (PNG, JPEG, GIF, other BMPs), what compress converts it to\n"
                "(a JPEG from its header alone), and the frames of an animated GIF.\n"
                "Examples:\n"
                "  tavrel info samples/*.bmp\n"
                "  tavrel info --json ball.tvm");
}

} // namespace tavrel
