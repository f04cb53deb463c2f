// info: what a file is, as text or JSON.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "KeyColour.h"
#include "Summary.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>

namespace tavrel {

namespace {

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string Ratio(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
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
    std::uint64_t expanded = 0; // decoded or extracted size
    std::optional<Movie> movie;
};

Facts Examine(const std::string& name)
{
    Facts f;
    f.file = Shown(name);
    try {
        Bytes data = ReadInput(name);
        f.h = ReadHeader(f.file, data);
        Kind kind = KindOf(f.h);
        try {
            switch (kind) {
            case Kind::Bitmap:
                f.kind = "bitmap";
                CheckForCompression(f.file, data);
                break;
            case Kind::CompressedBitmap:
                f.kind = "compressed bitmap";
                f.expanded = f.h.offBits + f.h.rawSize();
                CheckForDecompression(f.file, data);
                break;
            case Kind::Movie:
                f.kind = "movie";
                f.movie = CheckMovie(f.file, data);
                f.expanded = f.movie->frameImageSize() * f.movie->frames.size();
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

std::string Text(const Facts& f)
{
    std::ostringstream s;
    const Header& h = f.h;
    s << f.file << ": " << f.kind;
    if (f.movie)
        s << ", " << f.movie->frames.size() << " frames (" << f.movie->rawFrames() << " raw)";
    s << ", " << h.geometry() << ", " << CompressionName(h.compression);
    if (f.movie)
        s << ", key " << KeyDescription(f.movie->key, h.bitCount);
    s << ", " << h.fileSize << " bytes";
    if (f.kind == "compressed bitmap" && f.problem.empty())
        s << ", " << f.expanded << " when decoded (" << Percent(h.fileSize, f.expanded) << ")";
    if (f.movie)
        s << ", " << f.expanded << " when extracted (" << Percent(h.fileSize, f.expanded) << ")";
    if (!f.problem.empty())
        s << "; not usable: " << f.problem;
    s << "\n";
    if (f.movie) {
        char line[96];
        std::snprintf(line, sizeof line, "  %7s  %-6s  %10s  %10s\n", "frame", "stored", "length", "offset");
        s << line;
        for (std::size_t k = 0; k < f.movie->frames.size(); ++k) {
            const MovieFrame& fr = f.movie->frames[k];
            std::snprintf(line, sizeof line, "  %7lu  %-6s  %10lu  %10lu\n", static_cast<unsigned long>(k),
                          fr.raw ? "raw" : "coded", static_cast<unsigned long>(fr.length),
                          static_cast<unsigned long>(fr.offset));
            s << line;
        }
    }
    return s.str();
}

std::string Json(const Facts& f)
{
    std::ostringstream s;
    s << "  {\"file\": " << JsonString(f.file);
    if (!f.error.empty()) {
        s << ", \"error\": " << JsonString(f.error) << "}";
        return s.str();
    }
    const Header& h = f.h;
    s << ", \"kind\": " << JsonString(f.kind) << ", \"width\": " << h.width << ", \"height\": " << h.height
      << ", \"depth\": " << h.bitCount << ", \"compression\": " << JsonString(CompressionName(h.compression))
      << ", \"coded\": " << (h.coded() ? "true" : "false") << ", \"size\": " << h.fileSize;
    if (f.kind == "compressed bitmap")
        s << ", \"decoded_size\": " << f.expanded << ", \"ratio\": " << Ratio(h.fileSize, f.expanded);
    if (f.movie) {
        s << ", \"extracted_size\": " << f.expanded << ", \"ratio\": " << Ratio(h.fileSize, f.expanded)
          << ", \"key\": " << JsonString(KeyText(f.movie->key))
          << ", \"frame_count\": " << f.movie->frames.size() << ", \"raw_frames\": " << f.movie->rawFrames()
          << ", \"frames\": [";
        for (std::size_t k = 0; k < f.movie->frames.size(); ++k) {
            const MovieFrame& fr = f.movie->frames[k];
            s << (k ? ", " : "") << "{\"index\": " << k
              << ", \"stored\": " << (fr.raw ? "\"raw\"" : "\"coded\"") << ", \"length\": " << fr.length
              << ", \"offset\": " << fr.offset << "}";
        }
        s << "]";
    }
    if (!f.problem.empty())
        s << ", \"problem\": " << JsonString(f.problem);
    s << "}";
    return s.str();
}

struct InfoJob {
    std::vector<std::string> files;
    bool json = false;
};

int RunInfo(const InfoJob& job)
{
    int status = 0;
    std::string json = "[\n";
    for (std::size_t i = 0; i < job.files.size(); ++i) {
        Facts f = Examine(job.files[i]);
        if (!f.error.empty()) {
            Complain(f.file, f.error);
            status = 1;
        }
        if (job.json)
            json += Json(f) + (i + 1 < job.files.size() ? ",\n" : "\n");
        else if (f.error.empty())
            Print(Text(f));
    }
    if (job.json)
        Print(json + "]\n");
    return status;
}

} // namespace

void AddInfoCommand(CommandLine& cli)
{
    auto job = std::make_shared<InfoJob>();
    CLI::App* sub = cli.Add("info", "Describe bitmaps, compressed bitmaps and movies", Writes::Nothing,
                            [job](const Common&) { return RunInfo(*job); });
    sub->add_option("FILE", job->files, "Files to describe (- for standard input)")->required();
    sub->add_flag("--json", job->json, "Print a JSON array, one object per file");
    sub->footer("Shows kind, width, height, depth, compression, sizes and ratio; for a movie\n"
                "also the key colour and the frame table. Examples:\n"
                "  tavrel info samples/*.bmp\n"
                "  tavrel info --json ball.tvm");
}

} // namespace tavrel
