#include "GifReader.h"

#include "BmpWriter.h"
#include "GifLzw.h"
#include "Palette.h"
#include "ReadAsBmp.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tavrel::imageio {

namespace {

// The read position over the caller's buffer. giflib keeps a pointer to this object, so it must
// outlive the GifFile opened on it, which is why it is declared first.
struct Source {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* s = static_cast<Source*>(gif->UserData);
    // `at` never passes `size`, so the subtraction cannot wrap. Near the end fewer bytes than
    // wanted are returned, which is how giflib learns that the data ran out.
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

// Draws a frame (its indexes, its place and colour table) onto the canvas
// (RGBA, screen size), clipped to it.
void Draw(const GifImageDesc& d, const ColorMapObject* map, const Bytes& raster, int transparent,
          Image& canvas)
{
    for (int y = 0; y < d.Height; ++y) {
        const long cy = long{d.Top} + y;
        if (cy < 0 || cy >= long{canvas.height})
            continue;
        for (int x = 0; x < d.Width; ++x) {
            const long cx = long{d.Left} + x;
            if (cx < 0 || cx >= long{canvas.width})
                continue;
            const int index = raster[static_cast<std::size_t>(y) * d.Width + x];
            // Skipping the pixel lets the earlier frames show through. NO_TRANSPARENT_COLOR is -1
            // and so matches no index.
            if (index == transparent)
                continue;
            unsigned char* p = canvas.pixels.data() + (static_cast<std::size_t>(cy) * canvas.width + cx) * 4;
            // An index beyond the colour table is drawn as opaque black instead of being read from
            // outside the table.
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

// Clears to transparent zeros, not to the GIF's background colour. The area is cut to the canvas:
// a frame at left 90 and 20 wide clears columns 90 to 99 of a canvas 100 wide.
void ClearRect(const GifImageDesc& d, Image& canvas)
{
    for (long y = std::max(0L, long{d.Top}); y < std::min(long{canvas.height}, long{d.Top} + d.Height); ++y)
        for (long x = std::max(0L, long{d.Left}); x < std::min(long{canvas.width}, long{d.Left} + d.Width);
             ++x)
            std::memset(canvas.pixels.data() + (static_cast<std::size_t>(y) * canvas.width + x) * 4, 0, 4);
}

// The indexes of the image whose descriptor was just read, rows in order
// (interlaced images come in four passes). Its size is checked first.
Bytes ReadRaster(GifFileType* gif, const ReadLimits& limits)
{
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0)
        throw ImageError("damaged GIF: a frame of " + std::to_string(d.Width) + "x" +
                         std::to_string(d.Height));
    CheckImageSize(static_cast<std::uint64_t>(d.Width), static_cast<std::uint64_t>(d.Height), limits);
    Bytes raster(static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height));
    auto line = [&](int y) {
        if (DGifGetLine(gif, raster.data() + static_cast<std::size_t>(y) * d.Width, d.Width) != GIF_OK)
            throw ImageError(Reason(gif->Error));
    };
    if (d.Interlace) {
        // For a height of 10 the passes deliver rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5,
        // 7 and 9. Each line goes straight to its final row, so no reordering is needed later.
        static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
                line(y);
    } else {
        for (int y = 0; y < d.Height; ++y)
            line(y);
    }
    return raster;
}

using GifFile = std::unique_ptr<GifFileType, GifCloser>;

GifFile Open(Source& source)
{
    int error = 0;
    GifFile gif(DGifOpen(&source, ReadFromMemory, &error));
    if (!gif)
        throw ImageError(Reason(error));
    return gif;
}

// Reads past an extension's blocks, handing the first to `first`.
template <typename First> void SkipExtension(GifFileType* gif, First first)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        throw ImageError(Reason(gif->Error));
    // `first` is called even when the extension has no block, so it must accept a null pointer.
    // The loop then reads to the end of the extension, as the next record can be read only from
    // there.
    first(code, block);
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            throw ImageError(Reason(gif->Error));
}

} // namespace

// Records are read one by one (not slurped), so that every frame's size is
// checked before its pixels are allocated, and reading stops after the
// first frame when only that one is wanted. Each frame goes to the sink as
// it is composed: the reader holds the canvas and, for the sink, one copy
// of it (none when only the first is wanted).
void ReadGif(const unsigned char* data, std::size_t size, bool allFrames, const ReadLimits& limits,
             const FrameSink& sink)
{
    Source source{data, size};
    GifFile gif = Open(source);
    // A negative size would turn into a huge number when made unsigned, so it is raised to 0
    // before the check.
    CheckImageSize(static_cast<std::uint64_t>(std::max(0, gif->SWidth)),
                   static_cast<std::uint64_t>(std::max(0, gif->SHeight)), limits);
    Image canvas = MakeImage(static_cast<std::uint32_t>(gif->SWidth),
                             static_cast<std::uint32_t>(gif->SHeight), PixelForm::Rgba);
    // The canvas is RGBA, but its colours come from colour tables, and this flag makes the
    // converter try 8 bits first. Frames with tables of their own can still add up to more than
    // 256 colours.
    canvas.paletteSource = true;
    canvas.sourceBits = 8;

    std::uint32_t count = 0;
    GraphicsControlBlock gcb{};
    // A zeroed block would make index 0 transparent, so "none" has to be set explicitly, here and
    // after each frame.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            throw ImageError(Reason(gif->Error));
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            SkipExtension(gif.get(), [&](int code, GifByteType* block) {
                // The first byte of a block is its length and the data follow it. A graphics
                // control needs 4 bytes, so shorter ones are ignored.
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                    DGifExtensionToGCB(block[0], block + 1, &gcb);
            });
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            throw ImageError(Reason(gif->Error));
        // Tested before the pixels are decoded: with a limit of 3, the fourth image descriptor
        // throws.
        if (count >= limits.maxFrames)
            throw ImageError("too many frames: more than " + std::to_string(count));
        const Bytes raster = ReadRaster(gif.get(), limits);
        const GifImageDesc& d = gif->Image;
        // A frame's own colour table takes precedence over the one shared by the file.
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map == nullptr)
            throw ImageError("damaged GIF: frame " + std::to_string(count + 1) + " has no colour table");
        ++count;
        if (!allFrames) {
            Draw(d, map, raster, gcb.TransparentColor, canvas);
            sink(std::move(canvas));
            return;
        }
        // The canvas is saved before drawing, and only when this frame must be undone afterwards,
        // as the copy costs a full canvas.
        Image before;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            before = canvas;
        Draw(d, map, raster, gcb.TransparentColor, canvas);
        // The sink gets a copy because the next frame is drawn over this canvas. Disposal comes
        // after it, so the sink sees the frame as displayed.
        sink(Image(canvas));
        if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            ClearRect(d, canvas);
        else if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            canvas = std::move(before);
        // A graphics control applies to one image only; without the reset, a frame lacking its own
        // would inherit the previous transparency and disposal.
        gcb = GraphicsControlBlock{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    }
    if (count == 0)
        throw ImageError("damaged GIF: it holds no image");
}

// The compressed pixel data are passed over block by block, never decoded.
std::uint32_t CountGifFrames(const unsigned char* data, std::size_t size)
{
    Source source{data, size};
    GifFile gif = Open(source);
    std::uint32_t count = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        // Damage in the records or image data ends the count with the frames completed so far. A
        // file that cannot be opened, or a damaged extension, still throws.
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
            return count;
        if (type == EXTENSION_RECORD_TYPE) {
            SkipExtension(gif.get(), [](int, GifByteType*) {});
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetImageDesc(gif.get()) != GIF_OK || DGifGetCode(gif.get(), &codeSize, &block) != GIF_OK)
            return count;
        while (block != nullptr)
            if (DGifGetCodeNext(gif.get(), &block) != GIF_OK)
                return count;
        // Counted only once the last data block has been passed, so an image cut short is left
        // out.
        ++count;
    }
}

// The first frame of a GIF whose frame covers the screen, without the
// canvas: its code decoded straight into the indexes of the 8-bit BMP,
// whose palette is the frame's colours in the order they first appear
// (transparent pixels: the background), as the conversion's exact palette
// orders them. ReadGif and ConvertImage would draw an RGBA canvas, scan it
// for transparency and look every pixel's colour up.
std::optional<DirectBmp> GifAsBmp(const unsigned char* data, std::size_t size, const ConvertOptions& options,
                                  const ReadLimits& limits)
{
    try {
        CheckOptions(options);
        if (options.rgb555 || (options.depth != 0 && options.depth != 8) || limits.maxFrames == 0)
            return std::nullopt;
        Source source{data, size};
        GifFile gif = Open(source);
        CheckImageSize(static_cast<std::uint64_t>(std::max(0, gif->SWidth)),
                       static_cast<std::uint64_t>(std::max(0, gif->SHeight)), limits);
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif.get(), &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
                return std::nullopt;
            if (type == EXTENSION_RECORD_TYPE) {
                SkipExtension(gif.get(), [&](int code, GifByteType* block) {
                    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                        DGifExtensionToGCB(block[0], block + 1, &gcb);
                });
                continue;
            }
            if (type == IMAGE_DESC_RECORD_TYPE)
                break;
        }
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            return std::nullopt;
        const GifImageDesc& d = gif->Image;
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (d.Left != 0 || d.Top != 0 || d.Width != gif->SWidth || d.Height != gif->SHeight || d.Interlace ||
            map == nullptr)
            return std::nullopt;
        const auto width = static_cast<std::uint32_t>(d.Width), height = static_cast<std::uint32_t>(d.Height);

        // Each index's entry in the BMP's palette, made when the index first
        // appears.
        IndexTable table;
        table.fill(kUnseenIndex);
        ExactPalette exact(options.colours);
        bool transparent = false, fits = true;
        auto enter = [&](unsigned index) {
            Rgba c{0, 0, 0, 255};
            if (static_cast<int>(index) == gcb.TransparentColor) {
                c = options.background;
                transparent = true;
            } else if (static_cast<int>(index) < map->ColorCount) {
                const GifColorType& e = map->Colors[index];
                c = {e.Red, e.Green, e.Blue, 255};
            }
            fits = fits && exact.add(c);
            table[index] = fits ? exact.indexOf(c) : 0;
        };
        // The image's code, its sub-blocks joined, decoded here rather than
        // by giflib: the indexes come out through the table as they are
        // written (see GifLzw.cpp).
        int minSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif.get(), &minSize, &block) != GIF_OK)
            return std::nullopt;
        Bytes code;
        while (block != nullptr) {
            code.insert(code.end(), block + 1, block + 1 + block[0]);
            if (DGifGetCodeNext(gif.get(), &block) != GIF_OK)
                return std::nullopt;
        }
        Bytes indexes(std::size_t{width} * height);
        if (!DecodeGifLzw(code.data(), code.size(), static_cast<unsigned>(minSize), indexes.data(),
                          indexes.size(), table, enter))
            return std::nullopt;
        // More colours than the palette holds: the general path decides.
        if (!fits)
            return std::nullopt;

        BmpLayout layout;
        layout.width = width;
        layout.height = height;
        layout.bits = 8;
        layout.palette = exact.colours();
        BmpImage bmp(layout);
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(bmp.row(y), indexes.data() + std::size_t{y} * width, width);
        DirectBmp out{bmp.take(), {}, 8};
        out.report.background = options.background;
        out.report.depth = 8;
        out.report.form = EightBitForm(exact.colours().size());
        out.report.flattened = transparent;
        return out;
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

std::string GifReaderVersion()
{
    return "giflib " + std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
           std::to_string(GIFLIB_RELEASE);
}

} // namespace tavrel::imageio
