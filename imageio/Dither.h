// Reducing opaque RGB rows to fewer levels, row by row: to the bit fields of
// a 16-bit pixel, or to the entries of a palette. `Ordered` adds an 8x8 Bayer
// threshold before rounding; `Diffusion` spreads each pixel's rounding error
// over its neighbours (Floyd-Steinberg). A pixel already at a level keeps it
// under `None` and `Diffusion`.
#ifndef TAVREL_IMAGEIO_DITHER_H
#define TAVREL_IMAGEIO_DITHER_H

#include "Channel.h"
#include "Image.h"
#include "Palette.h"

#include <array>
#include <optional>

namespace tavrel::imageio {

enum class Dither { Auto, None, Ordered, Diffusion };
const char* DitherName(Dither d); // "none", "ordered", "diffusion"
std::optional<Dither> DitherFromName(const std::string& name);

// Row y of an image as opaque RGB, 3 bytes per pixel.
void RowRgb(const Image& img, std::uint32_t y, unsigned char* rgb);

// Rows of RGB (3 bytes a pixel) to packed 16-bit little-endian pixels.
class FieldDitherer {
public:
    FieldDitherer(std::uint32_t width, const Masks& masks, Dither dither);
    void row(const unsigned char* rgb, std::uint32_t y, unsigned char* out);

private:
    std::uint32_t width_;
    std::array<MaskField, 3> fields_;
    Dither dither_;
    std::vector<int> error_, nextError_; // (width + 2) x 3, 1/16 units
};

// Rows of RGB to palette indexes.
class PaletteDitherer {
public:
    PaletteDitherer(std::uint32_t width, const std::vector<Rgba>& palette, Dither dither);
    void row(const unsigned char* rgb, std::uint32_t y, unsigned char* out);

private:
    std::uint32_t width_;
    std::vector<Rgba> palette_;
    NearestColour nearest_;
    Dither dither_;
    int spread_; // ordered: the threshold's range, from the palette's size
    std::vector<int> error_, nextError_;
};

} // namespace tavrel::imageio

#endif
