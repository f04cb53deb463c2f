/*
 * Encodes an animated GIF into memory through giflib. The constructor opens the encoder on a byte
 * vector and writes the screen and loop records, AddFrame gives a picture indexes and a colour
 * table of its own and writes them, and Finish closes the encoder and hands the bytes over. The
 * vector and the giflib handle live together in State, where a null handle marks a finished
 * writer. Errors from giflib become exceptions through Fail.
 */
#include "GifWriter.h"

#include "Quantise.h"

#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace tavrel {

namespace {

[[noreturn]] void Fail(const char* step, int error)
{
    // GifErrorString gives null for a code it does not know, and a std::string must not be built
    // from null, hence the fallback word below.
    const char* reason = GifErrorString(error);
    throw std::runtime_error(std::string("GIF encoder: ") + step + ": " + (reason ? reason : "failed"));
}

// UserData is the pointer given to EGifOpen, the address of State::bytes. State stays at one heap
// address, so the pointer holds while the vector's own buffer moves as it grows. giflib takes a
// returned count other than `length` as a failed write.
int Append(GifFileType* gif, const GifByteType* bytes, int length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// A colour table of `count` colours (GIF tables have a power-of-two size;
// the rest is black).
ColourMap MakeMap(const unsigned char* rgb, std::size_t count)
{
    // Doubling from 2 gives 5 colours a table of 8, the last three black; a count of 0, 1 or 2
    // gives a table of 2.
    int size = 2;
    while (static_cast<std::size_t>(size) < count)
        size *= 2;
    ColourMap map(GifMakeMapObject(size, nullptr));
    if (!map)
        throw std::bad_alloc();
    for (int i = 0; i < size; ++i) {
        const bool used = static_cast<std::size_t>(i) < count;
        map->Colors[i].Red = used ? rgb[3 * i] : 0;
        map->Colors[i].Green = used ? rgb[3 * i + 1] : 0;
        map->Colors[i].Blue = used ? rgb[3 * i + 2] : 0;
    }
    return map;
}

// Indexes and table of an RGB frame: exact while it has at most 256 colours.
bool ExactIndexes(const Picture& frame, std::vector<unsigned char>& indexes,
                  std::vector<unsigned char>& table)
{
    std::unordered_map<std::uint32_t, unsigned char> seen;
    const std::size_t n = static_cast<std::size_t>(frame.width) * frame.height;
    indexes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = frame.pixels.data() + 3 * i;
        const std::uint32_t colour = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        auto it = seen.find(colour);
        if (it == seen.end()) {
            // The 257th distinct colour ends the attempt. By then `indexes` is partly filled and
            // `table` holds 256 entries, so the caller has to rebuild both.
            if (seen.size() == 256)
                return false;
            // The size is read before the insertion, so the first colour gets index 0 and the last
            // possible one 255, which still fits a byte. Its position in `table` is the same
            // number.
            it = seen.emplace(colour, static_cast<unsigned char>(seen.size())).first;
            table.insert(table.end(), p, p + 3);
        }
        indexes[i] = it->second;
    }
    return true;
}

// A frame of more colours through the quantiser of 8-bit conversion, which
// keeps its frequent colours exact; undithered, so that flat areas stay flat
// and the noise of one frame's dithering does not flicker into the next.
void Quantise(const Picture& frame, std::vector<unsigned char>& indexes, std::vector<unsigned char>& table)
{
    imageio::Image img = imageio::MakeImage(frame.width, frame.height, imageio::PixelForm::Rgba);
    const std::size_t n = static_cast<std::size_t>(frame.width) * frame.height;
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(img.pixels.data() + 4 * i, frame.pixels.data() + 3 * i, 3);
        img.pixels[4 * i + 3] = 255;
    }
    // The buffer takes its final size before `rows` points into it, as a later resize could move
    // it.
    indexes.resize(n);
    std::vector<unsigned char*> rows(frame.height);
    for (std::uint32_t y = 0; y < frame.height; ++y)
        rows[y] = indexes.data() + static_cast<std::size_t>(y) * frame.width;
    try {
        imageio::Quantiser quantiser({&img}, 256);
        quantiser.remap(0, imageio::Dither::None, rows);
        // ExactIndexes left 256 colours here; with the new palette appended after them, the
        // indexes would point at the wrong entries.
        table.clear();
        for (const imageio::Rgba& c : quantiser.palette())
            table.insert(table.end(), {c.r, c.g, c.b});
    } catch (const imageio::ImageError& e) {
        throw std::runtime_error(std::string("GIF encoder: could not reduce the frame to 256 colours: ") +
                                 e.what());
    }
}

} // namespace

std::vector<unsigned> GifDelays(std::size_t frames, unsigned fps)
{
    std::vector<unsigned> delays(frames);
    // Rounds the start time of a frame, not its length, so errors do not add up. At 24 fps the
    // starts are 0, 4, 8, 13 and the delays 4, 4, 5. Above 100 fps some delays come out as 0.
    auto at = [fps](std::size_t i) { return static_cast<long long>(std::llround(100.0 * double(i) / fps)); };
    for (std::size_t i = 0; i < frames; ++i)
        delays[i] = static_cast<unsigned>(at(i + 1) - at(i));
    return delays;
}

struct GifWriter::State {
    std::vector<unsigned char> bytes;
    GifFileType* gif = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

GifWriter::GifWriter(std::uint32_t width, std::uint32_t height) : state_(std::make_unique<State>())
{
    if (width == 0 || height == 0 || width > 65535 || height > 65535)
        throw std::runtime_error("a GIF frame must be 1 to 65535 pixels wide and high, not " +
                                 std::to_string(width) + "x" + std::to_string(height));
    state_->width = width;
    state_->height = height;
    int error = 0;
    state_->gif = EGifOpen(&state_->bytes, Append, &error);
    if (!state_->gif)
        Fail("open", error);
    GifFileType* gif = state_->gif;
    // The version goes out in the file header together with the screen descriptor, so it must be
    // chosen before that call. The extensions written later need GIF89a.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, nullptr) != GIF_OK)
        Fail("screen", gif->Error);
    // Loop forever: the application extension every viewer understands.
    static const GifByteType kLoopApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof kLoopApp, kLoopApp) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) != GIF_OK ||
        EGifPutExtensionTrailer(gif) != GIF_OK)
        Fail("loop", gif->Error);
}

GifWriter::~GifWriter()
{
    // Reached with an open handle only when Finish was not called. Closing still writes the file's
    // end through Append, which works because state_ is destroyed after this body.
    if (state_->gif) {
        int error = 0;
        EGifCloseFile(state_->gif, &error);
    }
}

bool GifWriter::AddFrame(const Picture& frame, unsigned delay)
{
    GifFileType* gif = state_->gif;
    if (!gif)
        throw std::logic_error("GifWriter: frame after Finish");
    if (frame.width != state_->width || frame.height != state_->height)
        throw std::runtime_error("GIF encoder: every frame must have the size of the first");

    std::vector<unsigned char> indexes;
    std::vector<unsigned char> table;
    bool quantised = false;
    // For an indexed picture the pixels are already one index a byte and are written as they are;
    // otherwise `rows` moves to the computed indexes below.
    const unsigned char* rows = frame.pixels.data();
    if (frame.indexed) {
        table = frame.palette;
    } else {
        if (!ExactIndexes(frame, indexes, table)) {
            Quantise(frame, indexes, table);
            quantised = true;
        }
        rows = indexes.data();
    }
    ColourMap map = MakeMap(table.data(), table.size() / 3);

    GraphicsControlBlock gcb{};
    // Frames are opaque and cover the whole screen, so the old one can stay until it is overdrawn.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = static_cast<int>(delay);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    // A graphics control extension applies to the image that follows it, so it has to precede the
    // image descriptor.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
        Fail("frame timing", gif->Error);
    const int w = static_cast<int>(frame.width);
    if (EGifPutImageDesc(gif, 0, 0, w, static_cast<int>(frame.height), false, map.get()) != GIF_OK)
        Fail("frame", gif->Error);
    // EGifPutLine wants a buffer it may write to, while the picture is const, so rows go through
    // this reused copy.
    std::vector<GifPixelType> line(frame.width);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        const unsigned char* row = rows + static_cast<std::size_t>(y) * frame.width;
        line.assign(row, row + frame.width);
        if (EGifPutLine(gif, line.data(), w) != GIF_OK)
            Fail("pixels", gif->Error);
    }
    return quantised;
}

std::vector<unsigned char> GifWriter::Finish()
{
    int error = 0;
    GifFileType* gif = state_->gif;
    // Cleared before the close, so that the destructor does not close the handle again when Fail
    // throws, and AddFrame refuses further frames.
    state_->gif = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK)
        Fail("close", error);
    return std::move(state_->bytes);
}

} // namespace tavrel
