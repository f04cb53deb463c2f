// The doors of the WebAssembly module, called by web/site/tavrel-api.js.
//
// The script first hands every input over: tvr_input(length) reserves an
// input of the module's and gives the place to copy the file image to, so
// each image is held once. A door then checks its inputs exactly as the
// tavrel tool does (the shared rules of rules/), calls the library through
// its C interface (tavrel_c.h) and leaves its outcome in one result that the
// script reads right after the call: bytes, a JSON text, or an error id and
// a reason in plain words. The script runs one call at a time, so one result
// and one set of inputs are all the module keeps; tvr_release gives both
// back, and nothing else outlives a call.
#include "Bmp.h"
#include "Converting.h"
#include "Embed.h"
#include "Error.h"
#include "FrameSeries.h"
#include "LibraryBytes.h"
#include "MemoryFiles.h"
#include "Picture.h"
#include "PixelLimit.h"
#include "Verify.h"
#include "tavrel_c.h"

#include <emscripten/emscripten.h>
#include <emscripten/heap.h>

#include <cstdio>
#include <exception>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

using namespace tavrel;
using tavrel::web::ConvertRequest;
using tavrel::web::LibraryBytes;
using tavrel::web::MemoryFiles;
using tavrel::web::SourceImage;

namespace {

struct Result {
    Bytes data;          // made by the module
    LibraryBytes output; // or handed back by the library
    std::string text;    // JSON (info, pixels, conversions)
    std::string errorId; // "" on success
    std::string reason;

    const unsigned char* bytes() const { return output.get() != nullptr ? output.get() : data.data(); }
    std::size_t length() const { return output.get() != nullptr ? output.length() : data.size(); }
};
Result g_result;

// The file images of the next door, in the order the script gave them.
std::vector<Bytes> g_inputs;

// A refusal, with the library's id for the trouble.
struct Refusal {
    std::string id;
    std::string reason;
};

// The bytes of `data` for the library: an empty input is no null pointer
// (the library's word for a missing argument), but 0 bytes somewhere.
const unsigned char* At(const Bytes& data)
{
    static const unsigned char nothing = 0;
    return data.empty() ? &nothing : data.data();
}

// The library's reason without the id it may start with: the id goes apart.
std::string ReasonWithoutId(int rc)
{
    std::string reason = tavrel_error_reason();
    const std::string prefix = std::string(tavrel_error_name(rc)) + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0)
        reason.erase(0, prefix.size());
    return reason;
}

[[noreturn]] void LibraryFailed(int rc, const std::string& prefix = "")
{
    throw Refusal{tavrel_error_name(rc), prefix + ReasonWithoutId(rc)};
}

// The id of the library's own refusal of what the rules refused (the rules
// give reasons in the tool's words, the library gives ids): `call` runs the
// library over the same input. The rules are the stricter; where the library
// takes what they refused, its headers do not describe the file they are in,
// which the library calls IMG_EID_IMGTYPE.
template <typename Call> std::string LibraryIdFor(Call call)
{
    LibraryBytes out;
    const int rc = call(out);
    return rc != 0 ? tavrel_error_name(rc) : "IMG_EID_IMGTYPE";
}

// Runs one door: clears the result, turns every refusal into an error id and
// a reason. `fallbackId` names a failure that no check foresaw.
template <typename Job> int Run(const char* fallbackId, Job job)
{
    g_result = Result{};
    try {
        job();
        g_inputs.clear();
        return 0;
    } catch (const Refusal& r) {
        g_result.errorId = r.id;
        g_result.reason = r.reason;
    } catch (const std::bad_alloc&) {
        g_result.errorId = "IMG_EID_MEMALLOC";
        g_result.reason = "not enough memory";
    } catch (const PixelLimitExceeded& e) {
        // The figure without the tool's option: the page has the default limit.
        g_result.errorId = "TAVREL_EID_PIXELLIMIT";
        g_result.reason = e.file().empty() ? e.figure() : e.file() + ": " + e.figure();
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
    g_result.data = Bytes();
    g_result.output = LibraryBytes();
    g_inputs.clear();
    return -1;
}

// Input `k` of the door; a door asked with fewer is a fault of the script.
Bytes& Input(std::size_t k)
{
    if (k >= g_inputs.size())
        throw Refusal{"IMG_EID_INVALIDPARA", "input " + std::to_string(k + 1) + " was not given"};
    return g_inputs[k];
}

Header CheckedForCompression(const Bytes& data, const std::string& prefix = "")
{
    try {
        return CheckForCompression("", data);
    } catch (const PixelLimitExceeded& e) {
        throw Refusal{"TAVREL_EID_PIXELLIMIT", prefix + e.figure()};
    } catch (const FileError& e) {
        throw Refusal{LibraryIdFor([&](LibraryBytes& out) {
                          return tavrel_compress_bmp(At(data), data.size(), out.data(), out.size());
                      }),
                      prefix + e.what()};
    }
}

void Compress(const Bytes& data)
{
    CheckedForCompression(data);
    const int rc = tavrel_compress_bmp(At(data), data.size(), g_result.output.data(), g_result.output.size());
    if (rc != 0)
        LibraryFailed(rc);
}

void Decompress(Bytes& data)
{
    const auto libraryId = [&] {
        return LibraryIdFor([&](LibraryBytes& out) {
            return tavrel_extract_bmp(At(data), data.size(), out.data(), out.size());
        });
    };
    Header first;
    try {
        first = ReadHeader("", data);
    } catch (const FileError& e) {
        throw Refusal{libraryId(), e.what()}; // no BMP headers at all
    }
    if (first.os2)
        throw Refusal{"IMG_EID_HASCOMPRESS", "an OS/2 bitmap, not a compressed one"};
    if (KindOf(first) == Kind::Bitmap) {
        // What compress stores when coding does not pay: already an ordinary
        // bitmap, handed back as it is (as the tool's decompress writes it).
        Header h = CheckedForCompression(data);
        data.resize(h.fileSize);
        g_result.data = std::move(data);
        return;
    }
    try {
        CheckForDecompression("", data);
    } catch (const PixelLimitExceeded& e) {
        throw Refusal{"TAVREL_EID_PIXELLIMIT", e.figure()};
    } catch (const FileError& e) {
        throw Refusal{libraryId(), e.what()};
    }
    const int rc = tavrel_extract_bmp(At(data), data.size(), g_result.output.data(), g_result.output.size());
    if (rc != 0)
        LibraryFailed(rc, "damaged: ");
}

Movie CheckedMovie(const Bytes& data)
{
    try {
        return CheckMovie("", data);
    } catch (const PixelLimitExceeded& e) {
        throw Refusal{"TAVREL_EID_PIXELLIMIT", e.figure()};
    } catch (const FileError& e) {
        throw Refusal{LibraryIdFor([&](LibraryBytes&) {
                          return tavrel_movie_info(At(data), data.size(), nullptr, nullptr);
                      }),
                      e.what()};
    }
}

// A frame as a BMP file has it: the library leaves the key colour in the
// reserved header fields, a BMP file has zeros there (as the frames the tool
// extracts have).
void ClearReserved(unsigned char* frame)
{
    PutLe32(frame + IMG_OFS_RESERVED1, 0);
}

void Frame(const Bytes& data, unsigned index)
{
    const Movie m = CheckedMovie(data);
    const std::size_t n = m.frames.size();
    if (index >= n)
        throw Refusal{"IMG_EID_INVALIDFRAMENUM", "the movie has " + std::to_string(n) + " frame" +
                                                     (n == 1 ? "" : "s") + " (indexes 0 to " +
                                                     std::to_string(n - 1) + "); there is no frame " +
                                                     std::to_string(index)};
    LibraryBytes& out = g_result.output;
    const int rc = tavrel_extract_frame(At(data), data.size(), index, out.data(), out.size());
    if (rc != 0)
        LibraryFailed(rc, "frame " + std::to_string(index) + " could not be rebuilt: ");
    if (out.length() != m.frameImageSize() || Le32(out.get() + IMG_OFS_SIZE) != m.frameImageSize())
        throw FileError("", "the library returned a frame of an unexpected size");
    ClearReserved(out.get());
}

// The frames go through the tool's series check, over files of the
// module's memory in the library's naming, then to the library in memory.
const std::string kSeriesBase = "frame";

void BuildMovie(const std::vector<Bytes>& frames, bool autoKey, std::uint32_t key)
{
    const std::size_t count = frames.size();
    if (count < 2)
        throw Refusal{"IMG_EID_INVALIDPARA", "a movie needs at least 2 frames"};
    if (count > 65536)
        throw Refusal{"IMG_EID_INVALIDPARA",
                      "too many frames: " + std::to_string(count) + " (at most 65536)"};
    std::vector<const unsigned char*> images;
    std::vector<std::size_t> lengths;
    for (std::size_t k = 0; k < count; ++k) {
        CheckedForCompression(frames[k], "frame " + std::to_string(k + 1) + ": ");
        images.push_back(frames[k].data());
        lengths.push_back(frames[k].size());
    }
    {
        MemoryFiles files;
        const auto n = static_cast<std::uint32_t>(count);
        for (std::uint32_t k = 0; k < n; ++k)
            files.Add(FrameName(kSeriesBase, n, k), frames[k]);
        try {
            CheckSeries(kSeriesBase, n, nullptr);
        } catch (const FileError& e) {
            throw Refusal{LibraryIdFor([&](LibraryBytes& out) {
                              return tavrel_movie_from_frames(images.data(), lengths.data(), count, 0,
                                                              out.data(), out.size());
                          }),
                          e.file() + ": " + e.what()};
        }
    }
    std::uint32_t chosen = key & 0xFFFFFFu;
    if (autoKey) {
        const int rc = tavrel_choose_key(images.data(), lengths.data(), count, &chosen);
        if (rc != 0)
            LibraryFailed(rc);
    }
    LibraryBytes& out = g_result.output;
    const int rc =
        tavrel_movie_from_frames(images.data(), lengths.data(), count, chosen, out.data(), out.size());
    if (rc != 0)
        LibraryFailed(rc);
    CheckMovie("", Bytes(out.get(), out.get() + out.length())); // what is handed out must read back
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
    // A stored resource is decoded completely, as `tavrel verify` decodes
    // it: what is damaged goes into "problem".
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

// Reserves input `count` of the next door (inputs are counted from 0 in the
// order they are reserved) with `length` bytes and gives their place, for
// the script to copy the file image to; null when memory runs out.
EMSCRIPTEN_KEEPALIVE unsigned char* tvr_input(unsigned length)
{
    try {
        g_inputs.emplace_back(length);
        return g_inputs.back().data() != nullptr
                   ? g_inputs.back().data()
                   : reinterpret_cast<unsigned char*>(&g_inputs.back()); // non-null: 0 bytes to copy
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Outcome of the last door.
EMSCRIPTEN_KEEPALIVE const unsigned char* tvr_result_data()
{
    return g_result.bytes();
}
EMSCRIPTEN_KEEPALIVE unsigned tvr_result_length()
{
    return static_cast<unsigned>(g_result.length());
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

// Gives back everything the module holds between calls: the last result,
// inputs given for a door that was not run, the conversion's inputs.
EMSCRIPTEN_KEEPALIVE void tvr_release()
{
    g_result = Result{};
    std::vector<Bytes>().swap(g_inputs);
    std::vector<SourceImage>().swap(g_sources);
}

// The module's heap: {"heap": bytes of memory, "in_use": bytes allocated}.
EMSCRIPTEN_KEEPALIVE int tvr_memory()
{
    g_result = Result{};
    const struct mallinfo info = mallinfo();
    g_result.text = "{\"heap\":" + std::to_string(emscripten_get_heap_size()) +
                    ",\"in_use\":" + std::to_string(static_cast<unsigned long>(info.uordblks)) + "}";
    return 0;
}

// Each door returns 0 on success, -1 with an error id and a reason; it
// works on the inputs given since the last door and gives them back.
EMSCRIPTEN_KEEPALIVE int tvr_compress()
{
    return Run("IMG_EID_IMGTYPE", [&] { Compress(Input(0)); });
}

EMSCRIPTEN_KEEPALIVE int tvr_decompress()
{
    return Run("IMG_EID_IMGTYPE", [&] { Decompress(Input(0)); });
}

EMSCRIPTEN_KEEPALIVE int tvr_frame(unsigned index)
{
    return Run("IMG_EID_IMGTYPE", [&] { Frame(Input(0), index); });
}

// Every input a frame, frame 0 first; `autoKey` 1 chooses the key as every
// host does (tavrel_choose_key, the tool's --key auto), else `key`
// (0x00RRGGBB) is used.
EMSCRIPTEN_KEEPALIVE int tvr_build_movie(int autoKey, unsigned key)
{
    return Run("IMG_EID_IMGTYPE", [&] { BuildMovie(g_inputs, autoKey != 0, key); });
}

// Whether a `width` x `height` image may be decoded for a conversion: the
// check a decoded image meets, made from its file's header before the
// browser decodes it (TAVREL_EID_PIXELLIMIT with the figure).
EMSCRIPTEN_KEEPALIVE int tvr_check_size(const char* name, unsigned width, unsigned height)
{
    return Run("IMG_EID_IMGTYPE", [&] { web::CheckDecodedSize(name, width, height); });
}

// The next conversion's options: `depth` 0, 8, 16 or 24; `dither` "" (auto),
// "none", "ordered" or "diffusion"; `colours` 0 (not given) or 2 to 256;
// `background` "" or "RRGGBB". Clears the conversion's inputs.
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

// One input of the next conversion, made of the inputs given: input 0 a
// file image (`decoded` 0), or `width` x `height` pixels the browser decoded
// from a `format` file: RGBA, or, when input 1 is given (a palette of RGBA
// quads), one index each; `channelBits` 16 when the file's samples were
// 16-bit (the browser gives 8).
EMSCRIPTEN_KEEPALIVE int tvr_convert_source(const char* name, int decoded, unsigned width, unsigned height,
                                            const char* format, int paletteSource, unsigned sourceBits,
                                            unsigned channelBits)
{
    return Run("IMG_EID_MEMALLOC", [&] {
        SourceImage s;
        s.name = name;
        s.decoded = decoded != 0;
        (s.decoded ? s.pixels : s.file) = std::move(Input(0));
        if (g_inputs.size() > 1)
            s.palette = std::move(g_inputs[1]);
        s.width = width;
        s.height = height;
        s.format = format;
        s.paletteSource = paletteSource != 0;
        s.sourceBits = sourceBits;
        s.channelBits = channelBits;
        g_sources.push_back(std::move(s));
    });
}

// The first conversion input as a bitmap the library takes; the result's
// text is {"note": ...}, what was done ("" when the file went as it is).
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

// Every conversion input as the frames of one movie, their bytes one after
// the other; the result's text is {"note": ..., "lengths": [...]}.
EMSCRIPTEN_KEEPALIVE int tvr_convert_frames()
{
    return Run("IMG_EID_IMGTYPE", [&] {
        std::vector<SourceImage> sources = std::move(g_sources);
        g_sources.clear();
        std::string note;
        std::vector<Bytes> frames = web::ConvertFrames(std::move(sources), g_request, note);
        std::size_t total = 0;
        for (const Bytes& f : frames)
            total += f.size();
        g_result.data.reserve(total);
        std::string lengths;
        for (Bytes& f : frames) {
            lengths += (lengths.empty() ? "" : ",") + std::to_string(f.size());
            g_result.data.insert(g_result.data.end(), f.begin(), f.end());
            Bytes().swap(f);
        }
        g_result.text = "{\"note\":" + Quoted(note) + ",\"lengths\":[" + lengths + "]}";
    });
}

// A C header holding input 0 as one array, as `tavrel embed FILE -o HEADER
// [--name NAME]` writes it; `arrayName` "" names it after the file.
EMSCRIPTEN_KEEPALIVE int tvr_embed(const char* fileName, const char* headerName, const char* arrayName)
{
    return Run("IMG_EID_INVALIDPARA", [&] {
        const Bytes& data = Input(0);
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
EMSCRIPTEN_KEEPALIVE int tvr_pixels()
{
    return Run("IMG_EID_IMGTYPE", [&] {
        const Bytes& data = Input(0);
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

// What input 0 is, as JSON: kind, geometry, sizes, a movie's key and frame table.
EMSCRIPTEN_KEEPALIVE int tvr_info()
{
    return Run("IMG_EID_IMGTYPE", [&] { g_result.text = InfoJson(Input(0)); });
}

} // extern "C"
