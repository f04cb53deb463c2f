/*
 * Decodes a GIF held in memory into RGBA pictures of the full screen size. giflib pulls its bytes
 * through ReadFromMemory, which keeps its place in a Source on ReadGif's stack, so that Source has
 * to outlive the GIF handle. ReadGif paints the frames in order on one canvas, stores a copy after
 * each, and only then applies the frame's disposal. A frame may cover part of the screen or leave
 * pixels see-through, so a picture can depend on those before it.
 */
#include "GifReader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tavrel::imageio {

namespace {

struct Source {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* s = static_cast<Source*>(gif->UserData);
    // `at` never passes `size`, so the difference cannot wrap; at the end of the data the count
    // falls short, which giflib takes as a read error.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), s->size - s->at);
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* g) const
    {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};

std::string Reason(int error)
{
    const char* text = GifErrorString(error);
    return std::string("damaged GIF: ") + (text != nullptr ? text : "unknown error");
}

// Draws frame k onto the canvas (RGBA, screen size), clipped to it.
void Draw(const GifFileType* gif, int k, int transparent, Image& canvas)
{
    const SavedImage& frame = gif->SavedImages[k];
    const GifImageDesc& d = frame.ImageDesc;
    // A frame's own colour table goes before the one shared by the whole file.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (map == nullptr)
        throw ImageError("damaged GIF: frame " + std::to_string(k + 1) + " has no colour table");
    for (int y = 0; y < d.Height; ++y) {
        const long cy = long{d.Top} + y;
        if (cy < 0 || cy >= long{canvas.height})
            continue;
        for (int x = 0; x < d.Width; ++x) {
            const long cx = long{d.Left} + x;
            if (cx < 0 || cx >= long{canvas.width})
                continue;
            const int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
            // Without transparency the value is NO_TRANSPARENT_COLOR, -1, which no index equals,
            // so the whole frame is drawn.
            if (index == transparent)
                continue;
            unsigned char* p = canvas.pixels.data() + (static_cast<std::size_t>(cy) * canvas.width + cx) * 4;
            // An index past the end of the colour table is drawn as opaque black instead of
            // reading beyond it.
            GifColorType c{0, 0, 0};
            if (index < map->ColorCount)
                c = map->Colors[index];
            p[0] = c.Red;
            p[1] = c.Green;
            p[2] = c.Blue;
            p[3] = 255;
        }
    }
}

void ClearRect(const GifImageDesc& d, Image& canvas)
{
    // Clipped to the canvas as in Draw; the cleared pixels become fully transparent, not the
    // file's background colour.
    for (long y = std::max(0L, long{d.Top}); y < std::min(long{canvas.height}, long{d.Top} + d.Height); ++y)
        for (long x = std::max(0L, long{d.Left}); x < std::min(long{canvas.width}, long{d.Left} + d.Width);
             ++x)
            std::memset(canvas.pixels.data() + (static_cast<std::size_t>(y) * canvas.width + x) * 4, 0, 4);
}

} // namespace

std::vector<Image> ReadGif(const unsigned char* data, std::size_t size, bool allFrames,
                           const ReadLimits& limits)
{
    Source source{data, size};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadFromMemory, &error));
    if (!gif)
        throw ImageError(Reason(error));
    // Comes before DGifSlurp and MakeImage, so an oversized screen is refused before memory is
    // spent on its pixels.
    CheckImageSize(static_cast<std::uint64_t>(std::max(0, gif->SWidth)),
                   static_cast<std::uint64_t>(std::max(0, gif->SHeight)), limits);
    // Decodes all frames even when only the first is wanted, so damage in a later one refuses the
    // file either way.
    if (DGifSlurp(gif.get()) != GIF_OK)
        throw ImageError(Reason(gif->Error));
    if (gif->ImageCount <= 0)
        throw ImageError("damaged GIF: it holds no image");
    const int count = allFrames ? gif->ImageCount : 1;
    if (static_cast<std::uint64_t>(count) > limits.maxFrames)
        throw ImageError("too many frames: " + std::to_string(count));

    std::vector<Image> frames;
    Image canvas = MakeImage(static_cast<std::uint32_t>(gif->SWidth),
                             static_cast<std::uint32_t>(gif->SHeight), PixelForm::Rgba);
    canvas.paletteSource = true;
    canvas.sourceBits = 8;
    for (int k = 0; k < count; ++k) {
        // A frame without a graphics control block ends up with no transparent index and no
        // disposal: the next frame draws over it.
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif.get(), k, &gcb);
        // The copy has to be taken before Draw changes the canvas, and is made only for the frames
        // that will be undone.
        Image before;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            before = canvas;
        Draw(gif.get(), k, gcb.TransparentColor, canvas);
        frames.push_back(canvas);
        if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            ClearRect(gif->SavedImages[k].ImageDesc, canvas);
        else if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            canvas = std::move(before);
    }
    return frames;
}

std::string GifReaderVersion()
{
    return "giflib " + std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
           std::to_string(GIFLIB_RELEASE);
}

} // namespace tavrel::imageio
