// The doors of the WebAssembly module, called by web/site/tavrel-api.js.
//
// Every door takes whole file images as (pointer, length) in the module's
// memory, checks them exactly as the tavrel tool does before the library sees
// them (the library trusts bfSize and the other header fields), and leaves
// its outcome in one result that the script reads right after the call:
// bytes, a JSON text, or an error id and a reason in plain words. The script
// runs one call at a time, so one result is all the module keeps.
//
// The library's diagnostic lines go to the module's standard output, which
// the script sends to the browser console and reads the error id from; they
// never reach the result.
#include "Bmp.h"
#include "Converting.h"
#include "Embed.h"
#include "Error.h"
#include "FrameSeries.h"
#include "KeyColour.h"
#include "LibBuffer.h"
#include "Picture.h"
#include "PixelLimit.h"
#include "ScratchFolder.h"
#include "Tavrel.h"
#include "Verify.h"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

using namespace tavrel;
using tavrel::web::ConvertRequest;
using tavrel::web::ScratchFolder;
using tavrel::web::SourceImage;

namespace {

struct Result {
    Bytes data;
    std::string text;    // JSON (info, pixels, conversions)
    std::string errorId; // "" on success
    std::string reason;
};
Result g_result;

// A refusal of the module itself, with the id of the library's that names
// the same trouble.
struct Refusal {
    const char* id;
    std::string reason;
};

// What a door expects: a bitmap to compress, a compressed bitmap, a movie.
enum class Expect { Bitmap, Coded, Movie };

// Which of the library's ids describes why a file was refused before the
// library saw it (the tool's checks give reasons, not ids): the id the
// library itself reports for that trouble.
const char* IdForRefusedImage(const Bytes& data, Expect expect)
{
    const std::uint16_t wantType = expect == Expect::Movie ? kMovieType : kBmpType;
    if (data.size() < 2 || Le16(data.data()) != wantType)
        return "IMG_EID_IMGTYPE";
    if (data.size() >= kHeadersSize) {
        const std::uint32_t compression = Le32(data.data() + IMG_OFS_COMPRESSION);
        if (expect == Expect::Bitmap ? !IMG_IsCodable(compression) : !IMG_IsCoded(compression))
            return "IMG_EID_HASCOMPRESS";
        if (IMG_BytesPerPixel(Le16(data.data() + IMG_OFS_BITCOUNT)) == 0)
            return "IMG_EID_PIXELFORMAT";
    }
    return "IMG_EID_IMGTYPE"; // truncated or damaged headers
}

// Runs one door: clears the result, turns every refusal into an error id and
// a reason. `fallbackId` names a failure of the library that printed no id.
template <typename Job> int Run(const char* fallbackId, Job job)
{
    g_result = Result{};
    try {
        job();
        return 0;
    } catch (const Refusal& r) {
        g_result.errorId = r.id;
        g_result.reason = r.reason;
    } catch (const std::bad_alloc&) {
        g_result.errorId = "IMG_EID_MEMALLOC";
        g_result.reason = "not enough memory";
    } catch (const web::CannotQuantise& e) {
        g_result.errorId = "IMG_EID_PIXELFORMAT";
        g_result.reason = e.file() + ": " + e.what();
    } catch (const UsageError& e) {
        g_result.errorId = "IMG_EID_INVALIDPARA";
        g_result.reason = e.what();
    } catch (const FileError& e) {
        g_result.errorId = fallbackId;
        g_result.reason = e.file().empty() ? e.what() : e.file() + ": " + e.what();
    } catch (const std::exception& e) {
        // Nothing else is expected; but no input may end the module.
        g_result.errorId = fallbackId;
        g_result.reason = e.what();
    }
    g_result.data.clear();
    return -1;
}

Bytes Copy(const unsigned char* p, unsigned length)
{
    return Bytes(p, p + length);
}

// The page's word for an image over the pixel limit: the C interface's id,
// and the figure without the tool's option (the page has the default limit).
Refusal OverTheLimit(const PixelLimitExceeded& e, const std::string& prefix = "")
{
    return Refusal{"TAVREL_EID_PIXELLIMIT", prefix + e.figure()};
}

Header CheckedForCompression(const Bytes& data)
{
    try {
        return CheckForCompression("", data);
    } catch (const PixelLimitExceeded& e) {
        throw OverTheLimit(e);
    } catch (const FileError& e) {
        throw Refusal{IdForRefusedImage(data, Expect::Bitmap), e.what()};
    }
}

void Compress(const Bytes& data)
{
    CheckedForCompression(data);
    CTavrelImp codec;
    LibBuffer out;
    unsigned long length = 0;
    if (!codec.X_IMG_CompressBmp(data.data(), out.receive(), &length, 0) || out.get() == nullptr)
        throw FileError("", "the library could not compress it");
    g_result.data.assign(out.get(), out.get() + length);
}

void Decompress(const Bytes& data)
{
    Header first;
    try {
        first = ReadHeader("", data);
    } catch (const FileError& e) {
        throw Refusal{"IMG_EID_IMGTYPE", e.what()}; // no BMP headers at all
    }
    if (first.os2)
        throw Refusal{"IMG_EID_HASCOMPRESS", "an OS/2 bitmap, not a compressed one"};
    if (KindOf(first) == Kind::Bitmap) {
        // What compress stores when coding does not pay: already an ordinary
        // bitmap, handed back as it is (as the tool's decompress writes it).
        Header h = CheckedForCompression(data);
        g_result.data.assign(data.begin(), data.begin() + h.fileSize);
        return;
    }
    Header h;
    try {
        h = CheckForDecompression("", data);
    } catch (const PixelLimitExceeded& e) {
        throw OverTheLimit(e);
    } catch (const FileError& e) {
        throw Refusal{IdForRefusedImage(data, Expect::Coded), e.what()};
    }
    CTavrelImp codec;
    LibBuffer out;
    unsigned long length = 0;
    if (!codec.X_IMG_ExtractBmp(data.data(), out.receive(), &length, 0) || out.get() == nullptr)
        throw FileError("", "damaged: its coded rows do not decode to a " + h.geometry() + " image");
    g_result.data.assign(out.get(), out.get() + length);
}

Movie CheckedMovie(const Bytes& data)
{
    try {
        return CheckMovie("", data);
    } catch (const PixelLimitExceeded& e) {
        throw OverTheLimit(e);
    } catch (const FileError& e) {
        // The library's own word for a whole movie whose frame index counts no frames.
        const bool whole = data.size() >= kHeadersSize && Le16(data.data()) == kMovieType &&
                           Le32(data.data() + IMG_OFS_SIZE) <= data.size();
        const std::uint64_t indexAt = whole ? Le32(data.data() + IMG_OFS_OFFBITS) : data.size();
        const bool emptyIndex = indexAt + 4 <= data.size() && Le32(data.data() + indexAt) == 0;
        throw Refusal{emptyIndex ? "IMG_EID_INVALIDFRAMENUM" : IdForRefusedImage(data, Expect::Movie),
                      e.what()};
    }
}

void Frame(const Bytes& data, unsigned index)
{
    Movie m = CheckedMovie(data);
    const std::size_t n = m.frames.size();
    if (index >= n)
        throw Refusal{"IMG_EID_INVALIDFRAMENUM", "the movie has " + std::to_string(n) + " frame" +
                                                     (n == 1 ? "" : "s") + " (indexes 0 to " +
                                                     std::to_string(n - 1) + "); there is no frame " +
                                                     std::to_string(index)};
    if (index > 0xFFFF)
        throw Refusal{"IMG_EID_INVALIDPARA", "frame indexes above 65535 cannot be extracted one by one"};
    CTavrelImp codec;
    LibBuffer frame;
    if (!codec.X_IMG_ExtractMovieByIdx(data.data(), frame.receive(), static_cast<unsigned short>(index), 0) ||
        frame.get() == nullptr)
        throw FileError("", "frame " + std::to_string(index) + " could not be rebuilt: damaged frame data");
    const std::uint64_t size = m.frameImageSize();
    if (Le32(frame.get() + IMG_OFS_SIZE) != size)
        throw FileError("", "the library returned a frame of an unexpected size");
    g_result.data.assign(frame.get(), frame.get() + size);
    // The library leaves the key colour in the reserved header fields; a BMP
    // file has zeros there, as the frames the tool extracts have.
    PutLe32(g_result.data.data() + IMG_OFS_RESERVED1, 0);
}

// The frames become a series in the library's own naming in a folder of the
// module's in-memory file system, checked by the tool's series check; the
// library then builds the movie from those files, as it does on disk.
const std::string kSeriesBase = "frame";

void BuildMovie(const std::vector<Bytes>& frames, bool autoKey, std::uint32_t key)
{
    const std::uint32_t count = static_cast<std::uint32_t>(frames.size());
    if (count < 2)
        throw Refusal{"IMG_EID_INVALIDPARA", "a movie needs at least 2 frames"};
    if (count > 65536)
        throw Refusal{"IMG_EID_INVALIDPARA",
                      "too many frames: " + std::to_string(count) + " (at most 65536)"};
    for (std::uint32_t k = 0; k < count; ++k) {
        try {
            CheckForCompression("", frames[k]);
        } catch (const PixelLimitExceeded& e) {
            throw OverTheLimit(e, "frame " + std::to_string(k + 1) + ": ");
        } catch (const FileError& e) {
            throw Refusal{IdForRefusedImage(frames[k], Expect::Bitmap),
                          "frame " + std::to_string(k + 1) + ": " + e.what()};
        }
    }
    ScratchFolder folder("/movie-frames");
    for (std::uint32_t k = 0; k < count; ++k)
        if (!web::WriteScratchFile(FrameName(kSeriesBase, count, k), frames[k].data(),
                                   Le32(frames[k].data() + IMG_OFS_SIZE)))
            throw Refusal{"IMG_EID_MEMALLOC", "not enough memory for the frames"};
    KeyCensus census;
    try {
        CheckSeries(kSeriesBase, count, &census);
    } catch (const FileError& e) {
        throw Refusal{"IMG_EID_IMGTYPE", e.file() + ": " + e.what()};
    }
    const std::uint32_t chosen = autoKey ? census.Choose().key : (key & 0xFFFFFFu);
    CTavrelImp codec;
    LibBuffer movie;
    unsigned long length = 0;
    if (!codec.X_IMG_CompressMovie(kSeriesBase.c_str(), count, movie.receive(), &length, chosen, 0) ||
        movie.get() == nullptr)
        throw FileError("", "the library could not build a movie from these frames");
    g_result.data.assign(movie.get(), movie.get() + length);
    CheckMovie("", g_result.data); // what is handed out must read back
}

// Inputs and options of the next conversion, given door by door.
std::vector<SourceImage> g_sources;
ConvertRequest g_request;

std::string Quoted(const std::string& s)
{
    std::string q = "\"";
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            q += escaped;
            continue;
        }
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string InfoJson(const Bytes& data)
{
    Header h;
    try {
        h = ReadHeader("", data);
    } catch (const FileError& e) {
        throw Refusal{"IMG_EID_IMGTYPE", e.what()};
    }
    std::string j = "{\"kind\":";
    const Kind kind = KindOf(h);
    // The kind words of `tavrel info`.
    j += kind == Kind::Movie              ? "\"movie\""
         : kind == Kind::CompressedBitmap ? "\"compressed bitmap\""
                                          : "\"bitmap\"";
    j += ",\"width\":" + std::to_string(h.width) + ",\"height\":" + std::to_string(h.height) +
         ",\"depth\":" + std::to_string(h.bitCount) +
         ",\"compression\":" + Quoted(h.os2 ? "OS/2" : CompressionName(h.compression)) +
         ",\"coded\":" + (kind != Kind::Bitmap && h.coded() ? "true" : "false") +
         ",\"size\":" + std::to_string(h.fileSize);
    if (kind == Kind::Movie) {
        Movie m = CheckedMovie(data);
        j += ",\"decoded_size\":" + std::to_string(m.frameImageSize() * m.frames.size()) +
             ",\"frame_size\":" + std::to_string(m.frameImageSize()) + ",\"key\":" + Quoted(KeyText(m.key)) +
             ",\"frame_count\":" + std::to_string(m.frames.size()) +
             ",\"raw_frames\":" + std::to_string(m.rawFrames()) + ",\"frames\":[";
        for (std::size_t k = 0; k < m.frames.size(); ++k) {
            const MovieFrame& f = m.frames[k];
            j += (k ? ",{" : "{") + std::string("\"index\":") + std::to_string(k) +
                 ",\"stored\":" + (f.raw ? "\"raw\"" : "\"coded\"") +
                 ",\"length\":" + std::to_string(f.length) + ",\"offset\":" + std::to_string(f.offset) + "}";
        }
        j += "]";
    } else {
        j += ",\"decoded_size\":" + std::to_string(h.offBits + h.rawSize());
    }
    // A stored resource is decoded completely, as `tavrel verify` does: what
    // is damaged goes into "problem".
    if (kind != Kind::Bitmap) {
        try {
            VerifyImage("", data);
        } catch (const FileError& e) {
            j += ",\"problem\":" + Quoted(e.what());
        }
    }
    return j + "}";
}

} // namespace

extern "C" {

// Outcome of the last door.
EMSCRIPTEN_KEEPALIVE const unsigned char* tvr_result_data()
{
    return g_result.data.data();
}
EMSCRIPTEN_KEEPALIVE unsigned tvr_result_length()
{
    return static_cast<unsigned>(g_result.data.size());
}
EMSCRIPTEN_KEEPALIVE const char* tvr_result_text()
{
    return g_result.text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* tvr_error_id()
{
    return g_result.errorId.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* tvr_error_reason()
{
    return g_result.reason.c_str();
}
// Gives the result's memory back once the script has copied it.
EMSCRIPTEN_KEEPALIVE void tvr_result_clear()
{
    g_result = Result{};
}

// Each door returns 0 on success, -1 with an error id and a reason.
EMSCRIPTEN_KEEPALIVE int tvr_compress(const unsigned char* bmp, unsigned length)
{
    return Run("IMG_EID_IMGTYPE", [&] { Compress(Copy(bmp, length)); });
}

EMSCRIPTEN_KEEPALIVE int tvr_decompress(const unsigned char* tvr, unsigned length)
{
    return Run("IMG_EID_IMGTYPE", [&] { Decompress(Copy(tvr, length)); });
}

EMSCRIPTEN_KEEPALIVE int tvr_frame(const unsigned char* movie, unsigned length, unsigned index)
{
    return Run("IMG_EID_IMGTYPE", [&] { Frame(Copy(movie, length), index); });
}

// `frames` and `lengths` hold `count` pointers and lengths; `autoKey` 1
// chooses a key that occurs in no frame where there is one (as the tool's
// --key auto does), else `key` (0x00RRGGBB) is used.
EMSCRIPTEN_KEEPALIVE int tvr_build_movie(const unsigned char* const* frames, const unsigned* lengths,
                                         unsigned count, int autoKey, unsigned key)
{
    return Run("IMG_EID_IMGTYPE", [&] {
        std::vector<Bytes> copies;
        copies.reserve(count);
        for (unsigned k = 0; k < count; ++k)
            copies.push_back(Copy(frames[k], lengths[k]));
        BuildMovie(copies, autoKey != 0, key);
    });
}

// The next conversion's options: `depth` 0, 8, 16 or 24; `dither` "",
// "none", "ordered" or "diffusion"; `colours` 0 (not given) or 2 to 256;
// `background` "" or "RRGGBB". Clears the inputs.
EMSCRIPTEN_KEEPALIVE void tvr_convert_options(unsigned depth, int rgb555, const char* dither,
                                              unsigned colours, const char* background)
{
    g_sources.clear();
    g_request = ConvertRequest{};
    g_request.depth = depth;
    g_request.rgb555 = rgb555 != 0;
    g_request.dither = dither;
    g_request.colours = colours;
    g_request.background = background;
}

// One input of the next conversion: a file image (`decoded` 0), or
// `width` x `height` pixels the browser decoded from a `format` file: RGBA,
// or with a palette of `paletteLength` / 4 RGBA entries one index each;
// `channelBits` 16 when the file's samples were 16-bit (the browser gives 8).
EMSCRIPTEN_KEEPALIVE int tvr_convert_source(const unsigned char* bytes, unsigned length, const char* name,
                                            int decoded, unsigned width, unsigned height, const char* format,
                                            int paletteSource, unsigned sourceBits, unsigned channelBits,
                                            const unsigned char* palette, unsigned paletteLength)
{
    return Run("IMG_EID_MEMALLOC", [&] {
        SourceImage s;
        s.name = name;
        s.decoded = decoded != 0;
        (s.decoded ? s.pixels : s.file) = Copy(bytes, length);
        s.palette = Copy(palette, paletteLength);
        s.width = width;
        s.height = height;
        s.format = format;
        s.paletteSource = paletteSource != 0;
        s.sourceBits = sourceBits;
        s.channelBits = channelBits;
        g_sources.push_back(std::move(s));
    });
}

// The first input as a bitmap the library takes; the result's text is
// {"note": ...}, what was done ("" when the file went as it is).
EMSCRIPTEN_KEEPALIVE int tvr_convert()
{
    return Run("IMG_EID_IMGTYPE", [&] {
        std::vector<SourceImage> sources = std::move(g_sources);
        g_sources.clear();
        if (sources.empty())
            throw Refusal{"IMG_EID_INVALIDPARA", "no image to convert"};
        std::string note;
        g_result.data = web::ConvertOne(std::move(sources.front()), g_request, note);
        g_result.text = "{\"note\":" + Quoted(note) + "}";
    });
}

// Every input as the frames of one movie, their bytes one after the other;
// the result's text is {"note": ..., "lengths": [...]}.
EMSCRIPTEN_KEEPALIVE int tvr_convert_frames()
{
    return Run("IMG_EID_IMGTYPE", [&] {
        std::vector<SourceImage> sources = std::move(g_sources);
        g_sources.clear();
        std::string note;
        std::vector<Bytes> frames = web::ConvertFrames(std::move(sources), g_request, note);
        std::string lengths;
        for (const Bytes& f : frames) {
            lengths += (lengths.empty() ? "" : ",") + std::to_string(f.size());
            g_result.data.insert(g_result.data.end(), f.begin(), f.end());
        }
        g_result.text = "{\"note\":" + Quoted(note) + ",\"lengths\":[" + lengths + "]}";
    });
}

// A C header holding the file as one array, as `tavrel embed FILE -o
// HEADER [--name NAME]` writes it; `arrayName` "" names it after the file.
EMSCRIPTEN_KEEPALIVE int tvr_embed(const unsigned char* file, unsigned length, const char* fileName,
                                   const char* headerName, const char* arrayName)
{
    return Run("IMG_EID_INVALIDPARA", [&] {
        const Bytes data = Copy(file, length);
        if (data.empty())
            throw Refusal{"IMG_EID_INVALIDPARA", "empty file: C has no arrays of length 0"};
        EmbedItem item;
        item.name = *arrayName != '\0' ? std::string(arrayName) : IdentifierFor(fileName);
        if (!IsIdentifier(item.name))
            throw Refusal{"IMG_EID_INVALIDPARA",
                          "'" + item.name + "' is not a C identifier (letters, digits and _, not a keyword)"};
        item.description = EmbedDescription(fileName, data);
        item.data = data.data();
        item.size = data.size();
        const std::string header = EmbedHeader({item}, EmbedGuard(headerName));
        g_result.data.assign(header.begin(), header.end());
    });
}

// The pixels of a bitmap the library takes, as RGBA top row first, widened
// to 8 bits as `tavrel export` widens them for its PNG files; the result's
// text is {"width": W, "height": H}.
EMSCRIPTEN_KEEPALIVE int tvr_pixels(const unsigned char* bmp, unsigned length)
{
    return Run("IMG_EID_IMGTYPE", [&] {
        const Bytes data = Copy(bmp, length);
        CheckedForCompression(data);
        const Picture picture = PictureFromBmp(data.data());
        const std::size_t count = std::size_t{picture.width} * picture.height;
        g_result.data.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* rgb = picture.indexed ? picture.palette.data() + 3 * picture.pixels[i]
                                                       : picture.pixels.data() + 3 * i;
            unsigned char* out = g_result.data.data() + 4 * i;
            out[0] = rgb[0];
            out[1] = rgb[1];
            out[2] = rgb[2];
            out[3] = 255;
        }
        g_result.text = "{\"width\":" + std::to_string(picture.width) +
                        ",\"height\":" + std::to_string(picture.height) + "}";
    });
}

// What a file is, as JSON: kind, geometry, sizes, a movie's key and frame table.
EMSCRIPTEN_KEEPALIVE int tvr_info(const unsigned char* file, unsigned length)
{
    return Run("IMG_EID_IMGTYPE", [&] { g_result.text = InfoJson(Copy(file, length)); });
}

} // extern "C"
