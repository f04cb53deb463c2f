/*
 * Turns decoded frames of one size into BMP files, one per frame, all at one depth. Transparent
 * pixels are first composed over the background, since the choice of depth and palette must see
 * the final colours; after that the depth comes from the options or from the sources.
 * ConvertFrames does this with the whole set in memory and empties each frame once it is written.
 * FrameConverter does it one frame at a time: study() for each frame, plan() once, then convert()
 * for each frame again. Both share the row writers here, and for movies both carry the previous
 * frame from one call to the next.
 */
#include "Convert.h"

#include "BmpWriter.h"
#include "Channel.h"
#include "Flatten.h"
#include "Palette.h"
#include "Quantise.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tavrel::imageio {

namespace {

// Red, green, blue, alpha. kRgb555 has a second role: masks equal to it are written as plain
// BI_RGB, while other masks go into the header as BI_BITFIELDS.
constexpr Masks kRgb565{0xF800, 0x07E0, 0x001F, 0};
constexpr Masks kRgb555{0x7C00, 0x03E0, 0x001F, 0};

std::string Size(const Image& img)
{
    return std::to_string(img.width) + "x" + std::to_string(img.height);
}

// Swapping with an empty temporary gives the memory back at once; clear() would keep the capacity,
// and a long set of frames would stay in memory beside its output.
void Release(Image& img)
{
    Bytes().swap(img.pixels);
}

// Other masks are named by their bit counts: 0x0F00, 0x00F0, 0x000F gives "BI_BITFIELDS 4-4-4".
std::string MaskForm(const Masks& m)
{
    if (m == kRgb565)
        return "RGB565";
    if (m == kRgb555)
        return "RGB555";
    auto bits = [](std::uint32_t v) { return std::to_string(std::popcount(v)); };
    return "BI_BITFIELDS " + bits(m.red) + "-" + bits(m.green) + "-" + bits(m.blue);
}

// Stops at the first frame that fails; an empty list passes. The test is a plain function pointer,
// so a lambda given here cannot capture anything.
bool AllOf(const std::vector<Image>& frames, bool (*test)(const Image&))
{
    for (const Image& f : frames)
        if (!test(f))
            return false;
    return true;
}

// Whether every pixel is grey (r = g = b); an indexed image by its palette.
bool IsGrey(const Image& f)
{
    // The palette is judged whole: one coloured entry makes the frame count as coloured, even if
    // no pixel uses it.
    if (f.form == PixelForm::Indexed) {
        for (const Rgba& c : f.palette)
            if (c.r != c.g || c.g != c.b)
                return false;
        return true;
    }
    // Four bytes a pixel; the alpha byte is not looked at.
    for (std::size_t i = 0; i < f.pixels.size(); i += 4)
        if (f.pixels[i] != f.pixels[i + 1] || f.pixels[i + 1] != f.pixels[i + 2])
            return false;
    return true;
}

// Red stands for all three channels, so this holds only for frames that IsGrey accepted. For
// indexed frames it marks just the entries that pixels use, which can be fewer than the palette
// has.
void AddGreys(const Image& f, std::array<bool, 256>& used)
{
    if (f.form == PixelForm::Indexed) {
        for (unsigned char v : f.pixels)
            used[f.palette[v].r] = true;
        return;
    }
    for (std::size_t i = 0; i < f.pixels.size(); i += 4)
        used[f.pixels[i]] = true;
}

// The greys used, darkest first.
std::vector<Rgba> GreyPalette(const std::array<bool, 256>& used)
{
    // An entry's index is its rank among the greys used: with 0, 128 and 255 marked, 128 gets
    // index 1. GreyBmp builds the reverse table from this.
    std::vector<Rgba> palette;
    for (unsigned v = 0; v < 256; ++v)
        if (used[v])
            palette.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                               static_cast<std::uint8_t>(v), 255});
    return palette;
}

// The depth a source calls for when none is asked: 8 for palette sources,
// 16 for 16-bit BMPs that share their masks, 8 for grey sources, else 24.
unsigned NaturalDepth(const std::vector<Image>& frames)
{
    // The order of the tests matters: a grey palette source is settled here and keeps its own
    // palette.
    if (AllOf(frames, [](const Image& f) { return f.paletteSource; }))
        return 8;
    // 16-bit sources whose masks differ have no common pixel format, so they drop through to the
    // grey test and become 8 or 24-bit.
    if (AllOf(frames, [](const Image& f) { return f.sixteenBitSource; })) {
        bool shared = true;
        for (const Image& f : frames)
            shared = shared && f.sourceMasks == frames[0].sourceMasks;
        if (shared)
            return 16;
    }
    return AllOf(frames, IsGrey) ? 8 : 24;
}

// Whether every pixel (opaque) survives packing into the masks.
bool FitsMasks(const Image& f, const Masks& masks)
{
    // Each channel is packed and read back. In a 5-bit field 8 packs to 1 and reads as 8, so it
    // survives; 10 also packs to 1, reads as 8 and fails. An empty mask reads as 0, so it passes
    // only where that channel is 0.
    const MaskField fields[3] = {MaskField(masks.red), MaskField(masks.green), MaskField(masks.blue)};
    std::vector<unsigned char> rgb(std::size_t{f.width} * 3);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        RowRgb(f, y, rgb.data());
        for (std::size_t i = 0; i < rgb.size(); ++i)
            if (fields[i % 3].read(fields[i % 3].pack(rgb[i]), 0) != rgb[i])
                return false;
    }
    return true;
}

bool FitsMasks(const std::vector<Image>& frames, const Masks& masks)
{
    for (const Image& f : frames)
        if (!FitsMasks(f, masks))
            return false;
    return true;
}

// The entries must match in order as well as in value, because the indexes are later copied
// unchanged. Needs at least one frame.
bool SharedPalette(const std::vector<Image>& frames, unsigned colours)
{
    for (const Image& f : frames)
        if (f.form != PixelForm::Indexed || f.palette != frames[0].palette)
            return false;
    // The palettes are equal by now, so the first one's size speaks for all. Unused entries count
    // towards the limit.
    return frames[0].palette.size() <= colours;
}

// Palette, bitfields and masks stay at their defaults; the callers fill in what their depth needs.
BmpLayout LayoutOf(const Image& img, unsigned bits)
{
    BmpLayout layout;
    layout.width = img.width;
    layout.height = img.height;
    layout.bits = bits;
    return layout;
}

// With `exact` null the image must be Indexed and `palette` in its own order, as the index bytes
// are copied as they are. Otherwise each pixel's colour is looked up in `exact`, whose colours()
// must be the palette given. The caller releases the image.
Bytes IndexedBmp(Image& img, const std::vector<Rgba>& palette, const ExactPalette* exact)
{
    BmpLayout layout = LayoutOf(img, 8);
    layout.palette = palette;
    BmpImage bmp(layout);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        unsigned char* out = bmp.row(y);
        if (exact == nullptr) {
            // Only the width is copied; padding at the end of the BMP row keeps the zeros it was
            // created with.
            std::memcpy(out, img.pixels.data() + std::size_t{y} * img.width, img.width);
            continue;
        }
        // Alpha 0 matches no pixel, since each is made opaque before the comparison, so the first
        // pixel is sure to be looked up. After that a run of one colour costs a single lookup.
        Rgba last{0, 0, 0, 0};
        std::uint8_t lastIndex = 0;
        for (std::uint32_t x = 0; x < img.width; ++x) {
            Rgba c = img.at(x, y);
            c.a = 255;
            if (!(c == last)) {
                last = c;
                lastIndex = exact->indexOf(c);
            }
            out[x] = lastIndex;
        }
    }
    return bmp.take();
}

// `palette` must hold every grey in the image: one that is missing would silently become index 0.
// Unlike IndexedBmp, this releases the image itself.
Bytes GreyBmp(Image& img, const std::vector<Rgba>& palette)
{
    std::array<std::uint8_t, 256> index{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        index[palette[i].r] = static_cast<std::uint8_t>(i);
    BmpLayout layout = LayoutOf(img, 8);
    layout.palette = palette;
    BmpImage bmp(layout);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        unsigned char* out = bmp.row(y);
        for (std::uint32_t x = 0; x < img.width; ++x)
            out[x] = index[img.at(x, y).r];
    }
    Release(img);
    return bmp.take();
}

std::string GreyForm(std::size_t levels)
{
    return "8-bit grey, " + std::to_string(levels) + (levels == 1 ? " level" : " levels");
}

// Where a movie frame's source equals the frame before's, one row: keep[x]
// set where pixel x is unchanged.
void UnchangedRow(const unsigned char* rgb, const PreviousFrame& previous, std::uint32_t width,
                  std::uint32_t y, unsigned char* keep)
{
    // Sources are compared, not outputs, as dithering can give equal sources different results.
    // `previous` must hold a frame of the same size.
    const unsigned char* before = previous.rgb.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x)
        keep[x] = std::memcmp(rgb + 3 * x, before + 3 * x, 3) == 0 ? 1 : 0;
}

// Counts what Auto dithered, for the report.
void CountDithered(const Image& f, const DitherMap& map, ConvertReport& r)
{
    // The sums run over all frames, so the reported percentage is weighted by pixels. The share is
    // rounded to the nearest pixel, and the product is taken in 64 bits so that a large frame
    // cannot overflow it.
    const std::uint64_t pixels = std::uint64_t{f.width} * f.height;
    r.pixels += pixels;
    r.ditheredPixels += static_cast<std::uint64_t>(map.share() * double(pixels) + 0.5);
}

// One frame's indexes into `palette`, dithered here (rather than by the
// quantiser) where only part of the frame is dithered or a movie keeps
// pixels of the frame before.
void RemapOwn(const Image& f, const std::vector<Rgba>& palette, Dither dither, const DitherMap* map,
              PreviousFrame* previous, const std::vector<unsigned char*>& rows)
{
    PaletteDitherer ditherer(f.width, palette, dither, map);
    std::vector<unsigned char> rgb(std::size_t{f.width} * 3), keep(f.width);
    std::vector<unsigned char> sourceRgb;
    // The new source rows are gathered aside, so the earlier frame stays whole while this one is
    // compared with it.
    if (previous != nullptr)
        sourceRgb.resize(rgb.size() * f.height);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        RowRgb(f, y, rgb.data());
        // False for a movie's first frame, which has nothing to keep but is still stored for the
        // next one.
        const bool keeps = previous != nullptr && previous->held;
        if (keeps)
            UnchangedRow(rgb.data(), *previous, f.width, y, keep.data());
        ditherer.row(rgb.data(), y, rows[y], keeps ? keep.data() : nullptr,
                     keeps ? previous->out.data() + std::size_t{y} * f.width : nullptr);
        if (previous != nullptr)
            std::memcpy(sourceRgb.data() + std::size_t{y} * rgb.size(), rgb.data(), rgb.size());
    }
    // Stores the source for the next comparison and the indexes for reuse. Those indexes are read
    // against the palette of the next frame, so a movie must send every quantised frame through
    // here.
    if (previous != nullptr) {
        previous->rgb.swap(sourceRgb);
        previous->out.resize(std::size_t{f.width} * f.height);
        for (std::uint32_t y = 0; y < f.height; ++y)
            std::memcpy(previous->out.data() + std::size_t{y} * f.width, rows[y], f.width);
        previous->held = true;
    }
}

// Tries the lossless forms first: greys, a palette the frames share, then a palette of the exact
// colours. Only then does it quantise. With `mayFallBack` it returns false instead of quantising,
// having changed neither the frames nor `out`, so the caller can still write them at another
// depth.
bool To8Bit(std::vector<Image>& frames, const ConvertOptions& o, bool mayFallBack, ConvertReport& r,
            std::vector<Bytes>& out)
{
    // Grey sources that are no palette sources (those keep their palettes).
    if (mayFallBack && !AllOf(frames, [](const Image& f) { return f.paletteSource; }) &&
        AllOf(frames, IsGrey)) {
        // The greys of all frames are pooled first, so that one palette serves every frame.
        std::array<bool, 256> used{};
        for (const Image& f : frames)
            AddGreys(f, used);
        const std::vector<Rgba> palette = GreyPalette(used);
        for (Image& f : frames)
            out.push_back(GreyBmp(f, palette));
        r.form = GreyForm(palette.size());
        return true;
    }
    if (SharedPalette(frames, o.colours)) {
        std::vector<Rgba> palette = frames[0].palette;
        for (Image& f : frames) {
            out.push_back(IndexedBmp(f, palette, nullptr));
            Release(f);
        }
        r.form = EightBitForm(palette.size());
        return true;
    }
    // One colour set for all frames. The && skips the remaining frames once one does not fit.
    ExactPalette exact(o.colours);
    bool fits = true;
    for (const Image& f : frames)
        fits = fits && exact.addImage(f);
    if (fits) {
        for (Image& f : frames) {
            out.push_back(IndexedBmp(f, exact.colours(), &exact));
            Release(f);
        }
        r.form = EightBitForm(exact.colours().size());
        return true;
    }
    if (mayFallBack)
        return false;

    // The quantiser gets pointers into `frames`, so the vector must not be resized while it is in
    // use, and a frame's pixels may be released only after its own remapping.
    std::vector<Image*> pointers;
    for (Image& f : frames) {
        ExpandToRgba(f);
        pointers.push_back(&f);
    }
    // A movie is held to 255 colours: 256 asked gives 255, while 64 stays 64.
    Quantiser quantiser(pointers, o.movie ? std::min(o.colours, 255u) : o.colours);
    r.reduced = r.quantised = true;
    r.dither = o.dither;
    PreviousFrame previous;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        Image& f = frames[k];
        BmpLayout layout = LayoutOf(f, 8);
        layout.palette = quantiser.palette();
        std::vector<unsigned char*> rows(f.height);
        // Indexes go to a packed buffer first, top row first and without padding. The BMP's
        // palette is written when BmpImage is constructed, and remapping may still refine it, so
        // the image is made afterwards.
        Bytes area(std::size_t{f.width} * f.height);
        for (std::uint32_t y = 0; y < f.height; ++y)
            rows[y] = area.data() + std::size_t{y} * f.width;
        std::optional<DitherMap> map;
        if (o.dither == Dither::Auto) {
            map.emplace(f, kSmallStepForPalette, nullptr);
            CountDithered(f, *map, r);
        }
        // With Auto, a share of 0.4 takes RemapOwn, a share of 1 is plain diffusion by the
        // quantiser, and a map with nothing marked means no dither. Movies take RemapOwn in each
        // case, because it can keep unchanged pixels.
        const bool partly = map && map->any() && map->share() < 1;
        if (o.movie || partly) {
            RemapOwn(f, quantiser.palette(), o.dither, map ? &*map : nullptr, o.movie ? &previous : nullptr,
                     rows);
        } else {
            // The whole frame or none of it: the quantiser's own remapping.
            const Dither whole = !map ? o.dither : map->any() ? Dither::Diffusion : Dither::None;
            quantiser.remap(k, whole, rows);
        }
        Release(f);
        layout.palette = quantiser.palette(); // as refined by the remapping
        BmpImage bmp(layout);
        for (std::uint32_t y = 0; y < f.height; ++y)
            std::memcpy(bmp.row(y), rows[y], f.width);
        out.push_back(bmp.take());
    }
    r.form = EightBitForm(quantiser.palette().size());
    return true;
}

// `previous`: a movie's frame before, kept where the source did not change
// (and replaced by this frame); null for a still image.
Bytes Bmp16(Image& f, const Masks& masks, bool bitfields, Dither dither, ConvertReport& r,
            PreviousFrame* previous)
{
    // These fields serve only the test for lost colours below; the pixels themselves are written
    // by the ditherer.
    const MaskField fields[3] = {MaskField(masks.red), MaskField(masks.green), MaskField(masks.blue)};
    BmpLayout layout = LayoutOf(f, 16);
    layout.bitfields = bitfields;
    layout.masks = masks;
    BmpImage bmp(layout);
    std::optional<DitherMap> map;
    if (dither == Dither::Auto) {
        map.emplace(f, SmallStepForFields(masks), &masks);
        CountDithered(f, *map, r);
    }
    FieldDitherer ditherer(f.width, masks, dither, map ? &*map : nullptr);
    const std::size_t rowBytes = std::size_t{f.width} * 2;
    std::vector<unsigned char> rgb(std::size_t{f.width} * 3), keep(f.width);
    // Collects this frame while `previous` is still being read, and replaces it after the last
    // row.
    PreviousFrame next;
    if (previous != nullptr) {
        next.rgb.resize(rgb.size() * f.height);
        next.out.resize(rowBytes * f.height);
        next.held = true;
    }
    for (std::uint32_t y = 0; y < f.height; ++y) {
        RowRgb(f, y, rgb.data());
        // Tests the source before dithering. `r` is shared by all frames, so once one channel
        // value is lost the flag stays set and the test is skipped from then on.
        for (std::size_t i = 0; i < rgb.size() && !r.reduced; ++i) {
            const MaskField& m = fields[i % 3];
            r.reduced = m.read(m.pack(rgb[i]), 0) != rgb[i];
        }
        const bool keeps = previous != nullptr && previous->held;
        if (keeps)
            UnchangedRow(rgb.data(), *previous, f.width, y, keep.data());
        ditherer.row(rgb.data(), y, bmp.row(y), keeps ? keep.data() : nullptr,
                     keeps ? previous->out.data() + y * rowBytes : nullptr);
        if (previous != nullptr) {
            std::memcpy(next.rgb.data() + y * rgb.size(), rgb.data(), rgb.size());
            // Rows are stored without the file's padding: at width 3 a row is 6 bytes here but
            // takes 8 in the BMP, which aligns rows to 4 bytes.
            std::memcpy(next.out.data() + y * rowBytes, bmp.row(y), rowBytes);
        }
    }
    if (previous != nullptr)
        *previous = std::move(next);
    Release(f);
    return bmp.take();
}

Bytes Bmp24(Image& f)
{
    BmpImage bmp(LayoutOf(f, 24));
    std::vector<unsigned char> rgb(std::size_t{f.width} * 3);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        RowRgb(f, y, rgb.data());
        unsigned char* p = bmp.row(y);
        // BMP stores blue first, so red and blue change places.
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            p[i] = rgb[i + 2];
            p[i + 1] = rgb[i + 1];
            p[i + 2] = rgb[i];
        }
    }
    Release(f);
    return bmp.take();
}

void To16Bit(std::vector<Image>& frames, const Masks& masks, bool bitfields, const ConvertOptions& o,
             ConvertReport& r, std::vector<Bytes>& out)
{
    // Lives across the loop so that each movie frame is compared with the one before it; the
    // frames must therefore be in playing order.
    PreviousFrame previous;
    for (Image& f : frames)
        out.push_back(Bmp16(f, masks, bitfields, o.dither, r, o.movie ? &previous : nullptr));
    r.form = "16-bit " + MaskForm(masks);
    // If no value was lost, dithering is not reported.
    if (r.reduced)
        r.dither = o.dither;
}

void To24Bit(std::vector<Image>& frames, std::vector<Bytes>& out)
{
    for (Image& f : frames)
        out.push_back(Bmp24(f));
}

} // namespace

std::string EightBitForm(std::size_t colours)
{
    return "8-bit, " + std::to_string(colours) + (colours == 1 ? " colour" : " colours");
}

// Depth 0 means none was asked, and the sources decide. rgb555 implies 16 bits, so it goes with
// depth 0 or 16 only.
void CheckOptions(const ConvertOptions& o)
{
    if (o.depth != 0 && o.depth != 8 && o.depth != 16 && o.depth != 24)
        throw ImageError("depth " + std::to_string(o.depth) + " is not 8, 16 or 24");
    if (o.colours < 2 || o.colours > 256)
        throw ImageError("colours " + std::to_string(o.colours) + " is not between 2 and 256");
    if (o.rgb555 && o.depth != 0 && o.depth != 16)
        throw ImageError("5-5-5 pixels are 16-bit, not " + std::to_string(o.depth) + "-bit");
}

std::string ConvertReport::describe() const
{
    std::string text = form;
    if (quantised)
        text += ", quantised";
    if (reduced && dither == Dither::Auto) {
        // Guards against division by zero when no pixels were counted.
        const double share = pixels == 0 ? 0 : double(ditheredPixels) / double(pixels);
        if (ditheredPixels == 0) {
            text += ", undithered (auto: no gradients)";
        } else {
            // Rounded to the nearest percent: 3 pixels of 1000 round to 0 and are shown as "<1",
            // so that some dithering is never reported as 0%.
            const int percent = static_cast<int>(share * 100 + 0.5);
            text += ", diffusion dither on " + (percent < 1 ? std::string("<1") : std::to_string(percent)) +
                    "% (auto)";
        }
    } else if (reduced && dither != Dither::None) {
        text += std::string(", ") + DitherName(dither) + " dither";
    }
    if (flattened) {
        // Six hex digits and the terminating zero fit in the eight bytes.
        char colour[8];
        std::snprintf(colour, sizeof colour, "%02X%02X%02X", background.r, background.g, background.b);
        text += std::string(", transparent pixels over #") + colour;
    }
    if (channelsReducedFrom > 8)
        text += ", " + std::to_string(channelsReducedFrom) + "-bit channels reduced to 8";
    return text;
}

// Uses the frames up: they are flattened in place and their pixels released as they are written.
// The report is built in a local and copied at the end, so the caller's stays untouched if this
// throws.
std::vector<Bytes> ConvertFrames(std::vector<Image>& frames, const ConvertOptions& options,
                                 ConvertReport* report)
{
    CheckOptions(options);
    if (frames.empty())
        throw ImageError("no frames to convert");
    // Frames are numbered from 1 in the message.
    for (std::size_t k = 1; k < frames.size(); ++k)
        if (frames[k].width != frames[0].width || frames[k].height != frames[0].height)
            throw ImageError("frame " + std::to_string(k + 1) + " is " + Size(frames[k]) + ", the first is " +
                             Size(frames[0]));
    ConvertReport r;
    r.background = options.background;
    for (Image& f : frames) {
        if (f.channelBits > 8)
            r.channelsReducedFrom = std::max<unsigned>(r.channelsReducedFrom, f.channelBits);
        if (HasTransparency(f)) {
            r.flattened = true;
            Flatten(f, options.background);
        }
    }
    const unsigned asked = options.rgb555 ? 16 : options.depth;
    const unsigned depth = asked != 0 ? asked : NaturalDepth(frames);
    std::vector<Bytes> out;
    r.depth = depth;
    // To8Bit may fall back only when no depth was asked; a caller who asked for 8 bits gets a
    // quantised image instead.
    if (depth == 8 && !To8Bit(frames, options, asked == 0, r, out))
        r.depth = 24; // more colours than a palette holds: keep them all
    if (r.depth == 16) {
        Masks masks = options.rgb555 ? kRgb555 : kRgb565;
        if (asked == 0) {
            masks = frames[0].sourceMasks;
            // Transparency has been composed by now, so no alpha field is needed.
            masks.alpha = 0;
            // Colours composed over the background may need more levels
            // than the source's fields: then keep them all in 24 bits.
            if (r.flattened && !FitsMasks(frames, masks))
                r.depth = 24;
        }
        // BI_RGB at 16 bits already means 5-5-5, so only other masks need to be written to the
        // header.
        if (r.depth == 16)
            To16Bit(frames, masks, !(masks == kRgb555), options, r, out);
    }
    // A separate test rather than an else, because both the 8-bit and the 16-bit branch can fall
    // back to 24 bits.
    if (r.depth == 24) {
        To24Bit(frames, out);
        r.form = "24-bit";
    }
    if (report != nullptr)
        *report = r;
    return out;
}

FrameConverter::FrameConverter(const ConvertOptions& options) : options_(options), exact_(options.colours)
{
    CheckOptions(options);
    report_.background = options.background;
    // 0 leaves the choice to plan(), which makes it from what study() gathered.
    asked_ = options.rgb555 ? 16 : options.depth;
}

// convert() is handed each frame anew, so it must be flattened just as study() did; otherwise its
// colours could differ from those the palette was planned for.
void FrameConverter::prepare(Image& f) const
{
    if (HasTransparency(f))
        Flatten(f, options_.background);
}

// Works on its own copy of the frame and keeps only running facts. Each flag can only turn from
// true to false, so the result covers all frames once the last has been studied.
void FrameConverter::study(Image frame)
{
    Image& f = frame;
    if (studied_ == 0) {
        width_ = f.width;
        height_ = f.height;
        firstMasks_ = f.sourceMasks;
        firstMasks_.alpha = 0;
    } else if (f.width != width_ || f.height != height_) {
        throw ImageError("frame " + std::to_string(studied_ + 1) + " is " + Size(f) + ", the first is " +
                         std::to_string(width_) + "x" + std::to_string(height_));
    }
    if (f.channelBits > 8)
        report_.channelsReducedFrom = std::max<unsigned>(report_.channelsReducedFrom, f.channelBits);
    if (HasTransparency(f)) {
        report_.flattened = true;
        Flatten(f, options_.background);
    }
    allPalette_ = allPalette_ && f.paletteSource;
    // Greys are collected only while all frames so far are grey; after the first that is not, they
    // are no longer needed.
    if (asked_ == 0 && allGrey_) {
        allGrey_ = IsGrey(f);
        if (allGrey_)
            AddGreys(f, greys_);
    }
    // The first frame has no masks to compare with yet; it supplies them just below.
    allSixteen_ = allSixteen_ && f.sixteenBitSource && (studied_ == 0 || f.sourceMasks == sixteenMasks_);
    if (studied_ == 0)
        sixteenMasks_ = f.sourceMasks;
    // Palettes and colours matter only while an 8-bit result other than the grey one is possible.
    // With no depth asked, the first frame that is no palette source ends this for good.
    if (asked_ == 8 || (asked_ == 0 && allPalette_)) {
        if (studied_ == 0)
            firstPalette_ = f.palette;
        shared_ = shared_ && f.form == PixelForm::Indexed && f.palette == firstPalette_;
        exactFits_ = exactFits_ && exact_.addImage(f);
    }
    // Tested even if nothing has been flattened so far, since a later frame may be, and plan()
    // then needs the answer for all of them.
    if (asked_ == 0 && allSixteen_)
        fitsMasks_ = fitsMasks_ && FitsMasks(f, firstMasks_);
    // Raised last, because the tests above use 0 to recognise the first frame.
    ++studied_;
}

// Call after the last study() and before the first convert(), which relies on the mode, masks and
// palette set here. The choices follow the order of NaturalDepth and To8Bit, so both routes settle
// on the same form.
void FrameConverter::plan()
{
    if (studied_ == 0)
        throw ImageError("no frames to convert");
    unsigned depth = asked_;
    bool grey = false;
    if (depth == 0) {
        // Palette and 16-bit sources come before grey, and an asked depth of 8 skips the grey
        // form, as in To8Bit.
        grey = !allPalette_ && !allSixteen_ && allGrey_;
        depth = allPalette_ || grey ? 8 : allSixteen_ ? 16 : 24;
    }
    report_.depth = depth;
    if (grey) {
        mode_ = Mode::Grey;
        greyPalette_ = GreyPalette(greys_);
        report_.form = GreyForm(greyPalette_.size());
    } else if (depth == 8) {
        if (shared_ && firstPalette_.size() <= options_.colours) {
            mode_ = Mode::Shared;
            report_.form = EightBitForm(firstPalette_.size());
        } else if (exactFits_) {
            mode_ = Mode::Exact;
            report_.form = EightBitForm(exact_.colours().size());
        } else if (asked_ == 0) {
            report_.depth = 24; // more colours than a palette holds: keep them all
        } else {
            // The form is left unset: convert() throws in this mode, and such frames have to go
            // through ConvertFrames.
            mode_ = Mode::Quantise;
        }
    }
    if (report_.depth == 16) {
        masks_ = options_.rgb555 ? kRgb555 : kRgb565;
        if (asked_ == 0) {
            masks_ = firstMasks_;
            // Colours composed over the background may need more levels
            // than the source's fields: then keep them all in 24 bits.
            if (report_.flattened && !fitsMasks_)
                report_.depth = 24;
        }
        if (report_.depth == 16) {
            mode_ = Mode::Sixteen;
            report_.form = "16-bit " + MaskForm(masks_);
        }
    }
    if (report_.depth == 24) {
        mode_ = Mode::TwentyFour;
        report_.form = "24-bit";
    }
}

// Movie frames must come in playing order, as previous_ passes from call to call. At 16 bits the
// report also grows here, so it is complete only after the last frame.
Bytes FrameConverter::convert(Image frame)
{
    prepare(frame);
    switch (mode_) {
    case Mode::Shared: {
        Bytes bmp = IndexedBmp(frame, firstPalette_, nullptr);
        Release(frame);
        return bmp;
    }
    case Mode::Exact: {
        Bytes bmp = IndexedBmp(frame, exact_.colours(), &exact_);
        Release(frame);
        return bmp;
    }
    case Mode::Grey: return GreyBmp(frame, greyPalette_);
    case Mode::Sixteen: {
        Bytes bmp = Bmp16(frame, masks_, !(masks_ == kRgb555), options_.dither, report_,
                          options_.movie ? &previous_ : nullptr);
        // Whether colours are lost is known only once pixels are packed, so the dither is recorded
        // here and not in plan().
        if (report_.reduced)
            report_.dither = options_.dither;
        return bmp;
    }
    case Mode::TwentyFour: return Bmp24(frame);
    case Mode::Quantise: break;
    }
    throw ImageError("quantising needs every frame at once");
}

// One frame in gives one file out, so front() exists; its bytes are moved out before the temporary
// vector is destroyed.
Bytes ConvertImage(Image&& image, const ConvertOptions& options, ConvertReport* report)
{
    std::vector<Image> frames;
    frames.push_back(std::move(image));
    return std::move(ConvertFrames(frames, options, report).front());
}

} // namespace tavrel::imageio
