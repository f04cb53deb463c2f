/*
 * Proves a bitmap, compressed bitmap or movie against the images it was made from, pixel by pixel.
 * CompareWithSources picks the path by kind; the sources first go through the same preparation as
 * for compress or build-movie, the file is decoded through the library where needed, and Compare
 * walks both images. Agreement gives back a sentence for the user, while the first difference is
 * thrown as a SourceMismatch that carries its place and both values.
 */
#include "SourceCheck.h"

#include "FileAccess.h"
#include "LibBuffer.h"
#include "LibraryCall.h"
#include "MovieFrames.h"

#include <cstdio>
#include <cstring>

namespace tavrel {

namespace {

std::string Num(std::uint64_t v)
{
    return std::to_string(v);
}

// One side of the comparison: a BMP file image and its header.
struct Side {
    // Held by reference, so the image must outlive the Side.
    const Bytes& bytes;
    Header h;
    std::string name; // how the messages name it

    // `row` counts as stored, from the bottom; Compare turns it round before it calls this.
    const unsigned char* pixel(std::int32_t x, std::int32_t row) const
    {
        return bytes.data() + h.offBits + row * h.stride() + std::uint64_t(x) * h.bytesPerPixel();
    }
    // The palette entry of an 8-bit pixel; null outside the palette.
    const unsigned char* entry(unsigned index) const
    {
        // Entries take four bytes each from the end of the headers, and one counts only if it ends
        // at or before the pixels.
        const std::uint64_t at = kHeadersSize + 4ull * index;
        return at + 4 <= h.offBits ? bytes.data() + at : nullptr;
    }
};

struct Masks {
    std::uint32_t red, green, blue;
    bool operator==(const Masks&) const = default;
};

// The pixel layout of a 16-bit image: 5-5-5 unless BI_BITFIELDS says otherwise.
Masks MasksOf(const Side& s)
{
    // The three masks take 12 bytes after the headers; an image too short to hold them is treated
    // as 5-5-5.
    if (s.h.compression != IMG_BI_BITFIELDS || s.bytes.size() < kHeadersSize + 12)
        return {0x7C00, 0x3E0, 0x1F};
    const unsigned char* m = s.bytes.data() + kHeadersSize;
    return {Le32(m), Le32(m + 4), Le32(m + 8)};
}

std::string Hex(unsigned red, unsigned green, unsigned blue)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", red & 0xFFu, green & 0xFFu, blue & 0xFFu);
    return text;
}

// A channel of a 16-bit pixel widened to 0..255.
unsigned Channel(std::uint32_t word, std::uint32_t mask)
{
    // An empty mask has no lowest set bit, and the loop below would not find an end.
    if (mask == 0)
        return 0;
    unsigned shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // The largest value the channel can hold, which maps to 255. With mask 0x7C00 the shift is 10
    // and the top 31, so the word 0x4000 gives 16 * 255 / 31 = 131.
    const std::uint64_t top = mask >> shift;
    return static_cast<unsigned>(((word & mask) >> shift) * 255ull / top);
}

std::string Layout(const Side& s)
{
    std::string text = s.h.geometry();
    if (s.h.bitCount != 16)
        return text;
    // Two 16-bit images can agree in size and depth and still differ in layout, so the masks are
    // spelt out to make a mismatch visible in the message.
    const Masks m = MasksOf(s);
    if (m == Masks{0x7C00, 0x3E0, 0x1F})
        return text + " (5-5-5)";
    if (m == Masks{0xF800, 0x7E0, 0x1F})
        return text + " (5-6-5)";
    char masks[48];
    std::snprintf(masks, sizeof masks, " (masks %04X %04X %04X)", static_cast<unsigned>(m.red),
                  static_cast<unsigned>(m.green), static_cast<unsigned>(m.blue));
    return text + masks;
}

// "#RRGGBB"; an 8-bit pixel as "index 7 (#RRGGBB)", a 16-bit one with its word.
std::string PixelText(const Side& s, std::int32_t x, std::int32_t row)
{
    const unsigned char* p = s.pixel(x, row);
    if (s.h.bitCount == 8) {
        const unsigned char* e = s.entry(p[0]);
        // Palette entries are stored blue, green, red, hence the reversed order.
        return "index " + Num(p[0]) + (e ? " (" + Hex(e[2], e[1], e[0]) + ")" : " (outside the palette)");
    }
    if (s.h.bitCount == 16) {
        // Bytes 1F 7C make the word 0x7C1F, which in 5-5-5 has red and blue full and green empty:
        // "#FF00FF (0x7C1F)".
        const std::uint32_t word = p[0] | (p[1] << 8);
        const Masks m = MasksOf(s);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(word));
        return Hex(Channel(word, m.red), Channel(word, m.green), Channel(word, m.blue)) + " (" + hex + ")";
    }
    return Hex(p[2], p[1], p[0]);
}

bool SamePixel(const Side& a, const Side& b, std::int32_t x, std::int32_t row)
{
    const unsigned char* pa = a.pixel(x, row);
    const unsigned char* pb = b.pixel(x, row);
    // The stored bytes must agree, so two 8-bit pixels with different indexes differ even where
    // their palettes give both the same colour.
    if (std::memcmp(pa, pb, a.h.bytesPerPixel()) != 0)
        return false;
    if (a.h.bitCount != 8)
        return true;
    // Same index: the same colour only if both palettes give it.
    const unsigned char* ea = a.entry(pa[0]);
    const unsigned char* eb = b.entry(pb[0]);
    // Two indexes outside their palettes count as equal, one outside and one inside do not. Only
    // the three colour bytes are compared, not the entry's fourth.
    return (ea == nullptr) == (eb == nullptr) && (ea == nullptr || std::memcmp(ea, eb, 3) == 0);
}

// Throws SourceMismatch at the first pixel, in reading order from the
// top-left, in which `got` (the decoded file) differs from `want`. `frame`
// begins the messages of a movie's frame ("frame 3: "), and the difference
// gets `index` then.
void Compare(const std::string& shown, const Side& got, const Side& want, const std::string& frame,
             std::int64_t index)
{
    const Header& h = got.h;
    // Must pass before any pixel is read, since the loops below use one size and depth for both
    // sides.
    if (h.width != want.h.width || h.height != want.h.height || h.bitCount != want.h.bitCount ||
        (h.bitCount == 16 && !(MasksOf(got) == MasksOf(want))))
        throw SourceMismatch(shown, frame + "decodes to " + Layout(got) + ", but " + want.name + " is " +
                                        Layout(want));
    // Equal offsets come first, as they give both ranges one length. Differing palettes are no
    // mismatch in themselves; they only rule out the whole-row shortcut, and an entry that no
    // pixel uses may differ freely.
    const bool samePalette =
        h.bitCount != 8 || (h.offBits == want.h.offBits &&
                            std::equal(got.bytes.begin() + kHeadersSize, got.bytes.begin() + h.offBits,
                                       want.bytes.begin() + kHeadersSize));
    const std::size_t rowBytes = static_cast<std::size_t>(h.width) * h.bytesPerPixel();
    for (std::int32_t y = 0; y < h.height; ++y) {
        // In an image of height 4, y = 0 at the top is stored row 3.
        const std::int32_t row = h.height - 1 - y; // rows are stored bottom first
        if (h.width == 0 ||
            (samePalette && std::memcmp(got.pixel(0, row), want.pixel(0, row), rowBytes) == 0))
            continue;
        for (std::int32_t x = 0; x < h.width; ++x) {
            if (SamePixel(got, want, x, row))
                continue;
            // Reached for the first differing pixel only, as the throw below ends the comparison.
            const std::string value = PixelText(got, x, row), wanted = PixelText(want, x, row);
            PixelDifference where;
            where.frame = index;
            where.x = x;
            where.y = y;
            where.value = value;
            where.source = want.name;
            where.sourceValue = wanted;
            throw SourceMismatch(shown,
                                 frame + "pixel x=" + std::to_string(x) + ", y=" + std::to_string(y) +
                                     " (counted from the top-left) is " + value + ", but " + wanted + " in " +
                                     want.name,
                                 std::move(where));
        }
    }
}

std::string CompareBitmap(const std::string& shown, const Bytes& data, Kind kind,
                          const std::string& sourceFile, const ConversionFlags& flags)
{
    Bytes source = Files().read(sourceFile);
    const std::string sourceShown = Shown(sourceFile);
    const Prepared prepared = PrepareBitmap(sourceShown, source, flags);
    // Built after PrepareBitmap has run, and named so that a message says when the source was
    // converted.
    const Side want{source, CheckForCompression(sourceShown, source),
                    sourceShown + (prepared.converted ? " as compress converts it" : "")};
    // Declared outside the block because `image` refers to it later; the library's buffer is
    // released when the block ends, so its bytes are copied here first.
    Bytes decoded;
    if (kind == Kind::CompressedBitmap) {
        LibBuffer result;
        if (int id = Heard(tavrel_extract_bmp(data.data(), data.size(), result.receive(), result.length())))
            throw FileError(shown, "its coded rows could not be decoded again: " + LibraryReason(id));
        decoded.assign(result.get(), result.get() + result.size());
    }
    const Bytes& image = kind == Kind::CompressedBitmap ? decoded : data;
    const Side got{image, ReadHeader(shown, image), shown};
    // The index -1 stands for an image that is no movie frame.
    Compare(shown, got, want, "", -1);
    return "pixels equal those of " + want.name;
}

std::string CompareMovie(const std::string& shown, const Bytes& data, const std::vector<std::string>& sources,
                         const ConversionFlags& flags)
{
    const PreparedFrames prepared = PrepareFrames(sources, flags);
    const std::string how = prepared.note.empty() ? "" : " as build-movie converts them";
    const Movie m = CheckMovie(shown, data);
    const std::size_t n = m.frames.size();
    // The loop below indexes the prepared frames by the movie's count, so the two must agree
    // first.
    if (prepared.frames.size() != n)
        throw SourceMismatch(shown, "holds " + Num(n) + " frames, but the sources give " +
                                        Num(prepared.frames.size()));
    // A frame is named by its own file where each source gives one.
    auto sourceOf = [&](std::size_t k) {
        // Three files for three frames are named one by one; a single file that gives three frames
        // yields "frame 2 of" that file; two files that give five frames yield "frame 2 of the
        // sources".
        std::string name = sources.size() == n   ? Shown(sources[k])
                           : sources.size() == 1 ? "frame " + Num(k) + " of " + Shown(sources[0])
                                                 : "frame " + Num(k) + " of the sources";
        return name + (how.empty() ? "" : " as build-movie converts it");
    };
    MovieFrames walk(data, m);
    for (std::size_t k = 0; k < n; ++k) {
        // The loop stays within the movie's count, so false here means a frame that did not
        // decode, not the end of the walk.
        if (!walk.Next())
            throw FileError(shown, "frame " + Num(k) + " could not be rebuilt again: " + walk.reason());
        const Bytes& frame = prepared.frames[k];
        const Side want{frame, ReadHeader(sourceOf(k), frame), sourceOf(k)};
        // Refers to the walk's own buffer, which the next call of Next() replaces, so it must not
        // be kept past this turn.
        const Side got{walk.frame(), ReadHeader(shown, walk.frame()), shown};
        Compare(shown, got, want, "frame " + Num(k) + ": ", static_cast<std::int64_t>(k));
    }
    return "pixels of all " + Num(n) + " frames equal those of " +
           (sources.size() == 1 ? Shown(sources[0]) : Num(sources.size()) + " sources") + how;
}

} // namespace

std::string CompareWithSources(const std::string& shown, const Bytes& data, Kind kind,
                               const std::vector<std::string>& sources, const ConversionFlags& flags)
{
    if (kind == Kind::Movie)
        return CompareMovie(shown, data, sources, flags);
    // Refuses an empty list too, so front() below has an element.
    if (sources.size() != 1)
        throw UsageError(shown + " is a " + (kind == Kind::Bitmap ? "bitmap" : "compressed bitmap") +
                         ": give one --source IMAGE (several are the frames of a movie)");
    return CompareBitmap(shown, data, kind, sources.front(), flags);
}

} // namespace tavrel
