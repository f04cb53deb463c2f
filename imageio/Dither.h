// Reducing opaque RGB rows to fewer levels, row by row: to the bit fields of
// a 16-bit pixel, or to the entries of a palette. `Ordered` follows an 8x8
// Bayer matrix: for bit fields as a threshold of one level's step, for a
// palette by choosing among a mix of nearby entries whose mean is the colour
// (pattern dithering), so that a colour the palette holds stays flat.
// `Diffusion` spreads each pixel's rounding error over its neighbours
// (Floyd-Steinberg). `Auto` is diffusion limited to the regions a DitherMap
// picks. A pixel already at a level keeps it under `None` and `Diffusion`.
#ifndef TAVREL_IMAGEIO_DITHER_H
#define TAVREL_IMAGEIO_DITHER_H

#include "Channel.h"
#include "Image.h"
#include "Palette.h"

#include <array>
#include <optional>
#include <unordered_map>

namespace tavrel::imageio {

enum class Dither { Auto, None, Ordered, Diffusion };
const char* DitherName(Dither d); // "auto", "none", "ordered", "diffusion"
std::optional<Dither> DitherFromName(const std::string& name);

// Row y of an image as opaque RGB, 3 bytes per pixel.
void RowRgb(const Image& img, std::uint32_t y, unsigned char* rgb);

// Where `Auto` dithers. Dithering pays where a reduction would turn a smooth
// gradient into visible bands; on flat colour and hard edges it only adds
// texture that run-length coding pays for. The image is judged in blocks of
// kBlock x kBlock pixels by the differences between neighbouring pixels (the
// largest of a pair's three channels): a block is smooth when at least
// kMinSmallSteps pairs differ by 1 to `smallStep` and at most one pair in
// kEdgeShare differs by more (an edge). Flat blocks, blocks with edges, and
// (for bit fields) blocks whose every pixel the fields hold exactly, are
// left undithered.
class DitherMap {
public:
    static constexpr std::uint32_t kBlock = 16;
    static constexpr std::uint32_t kMinSmallSteps = 8;
    static constexpr std::uint32_t kEdgeShare = 32;

    DitherMap() = default; // every pixel
    // `exact`: the 16-bit fields, whose exact pixels need no dithering; none for a palette.
    DitherMap(const Image& img, int smallStep, const Masks* exact);
    bool at(std::uint32_t x, std::uint32_t y) const
    {
        return all_ || blocks_[std::size_t{y / kBlock} * across_ + x / kBlock] != 0;
    }
    bool any() const { return any_; }
    // The share of pixels dithered, 0 to 1.
    double share() const { return share_; }

private:
    bool all_ = true, any_ = true;
    double share_ = 1;
    std::uint32_t across_ = 0;
    std::vector<std::uint8_t> blocks_;
};

// The small step of DitherMap for a reduction: two of the coarsest field's
// steps; for a palette a fixed 24 levels (its spacing is not even).
int SmallStepForFields(const Masks& masks);
constexpr int kSmallStepForPalette = 24;

// Rows of RGB (3 bytes a pixel) to packed 16-bit little-endian pixels.
class FieldDitherer {
public:
    // `map`: where Auto dithers (alive while this is); null: everywhere.
    FieldDitherer(std::uint32_t width, const Masks& masks, Dither dither, const DitherMap* map = nullptr);
    // `keep` (width flags) and `kept` (a row of this ditherer's output): where
    // keep[x] is set, pixel x is kept's pixel, and its error spreads as any other.
    void row(const unsigned char* rgb, std::uint32_t y, unsigned char* out,
             const unsigned char* keep = nullptr, const unsigned char* kept = nullptr);

private:
    std::uint32_t width_;
    std::array<MaskField, 3> fields_;
    Dither dither_;
    const DitherMap* map_;
    std::vector<int> error_, nextError_; // (width + 2) x 3, 1/16 units
};

// Rows of RGB to palette indexes.
class PaletteDitherer {
public:
    PaletteDitherer(std::uint32_t width, const std::vector<Rgba>& palette, Dither dither,
                    const DitherMap* map = nullptr);
    void row(const unsigned char* rgb, std::uint32_t y, unsigned char* out,
             const unsigned char* keep = nullptr, const unsigned char* kept = nullptr);

    // Pattern dithering: the entries a colour is mixed of, kPattern of them
    // ordered by lightness, chosen so that their mean comes near the colour.
    static constexpr unsigned kPattern = 8;
    using Pattern = std::array<std::uint8_t, kPattern>;
    const Pattern& pattern(std::uint8_t r, std::uint8_t g, std::uint8_t b);

private:
    std::uint32_t width_;
    std::vector<Rgba> palette_;
    NearestColour nearest_;
    Dither dither_;
    const DitherMap* map_;
    std::vector<int> error_, nextError_;
    std::unordered_map<std::uint32_t, Pattern> patterns_;
};

} // namespace tavrel::imageio

#endif
