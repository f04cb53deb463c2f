// The decoded image every reader produces and the conversion consumes: whole
// rows top to bottom, either 8-bit RGBA or 8-bit indexes into a palette.
#ifndef TAVREL_IMAGEIO_IMAGE_H
#define TAVREL_IMAGEIO_IMAGE_H

#include "ImgFormat.h"
#include "tavrel_c.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel::imageio {

using Bytes = std::vector<unsigned char>;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class PixelForm { Rgba, Indexed };

// Bit masks of a 16-bit BMP source, kept so that such a source can stay
// 16-bit in its own form.
struct Masks {
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const Masks&, const Masks&) = default;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelForm form = PixelForm::Rgba;
    Bytes pixels;              // width x height x (4 for Rgba, 1 for Indexed), top row first
    std::vector<Rgba> palette; // Indexed: every index in pixels has an entry
    // What the source was: at most 256 colours by construction (palette PNG,
    // GIF, BMP of 8 bits or fewer), or a 16-bit BMP with these masks.
    bool paletteSource = false;
    bool sixteenBitSource = false;
    Masks sourceMasks;
    std::uint16_t sourceBits = 0; // bits per pixel of the source, for summaries
    // Bits of each channel in the source: 16 for a PNG of 16-bit samples,
    // which are reduced to the 8 bits of `pixels`.
    std::uint8_t channelBits = 8;

    std::size_t bytesPerPixel() const { return form == PixelForm::Rgba ? 4 : 1; }
    Rgba at(std::uint32_t x, std::uint32_t y) const
    {
        std::size_t i = (std::size_t{y} * width + x) * bytesPerPixel();
        if (form == PixelForm::Indexed)
            return palette[pixels[i]];
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// A reader or the conversion could not handle an image; what() is the reason
// (the caller names the file).
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds every reader applies before it allocates. The pixel limit is the
// library's default one (tavrel_c.h) unless the caller sets another.
struct ReadLimits {
    std::uint64_t maxPixels = TAVREL_DEFAULT_MAX_PIXELS;
    std::uint32_t maxFrames = 10000;
};

// What a file's header says of its image, read without decoding it.
struct ImageShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t sourceBits = 0;
};

// Takes the frames of a file one by one, as a reader makes them.
using FrameSink = std::function<void(Image&&)>;

// An image over the pixel limit: what() names its size and the limit.
class PixelLimitError : public ImageError {
public:
    using ImageError::ImageError;
};

// "60000x60000 is 3600000000 pixels, over the limit of 268435456 (16384x16384)";
// the square is shown when the limit is one.
std::string PixelLimitText(std::uint64_t width, std::uint64_t height, std::uint64_t limit);

// Throws ImageError unless width x height is a non-empty image within limits
// (PixelLimitError when over maxPixels) and a 24-bit bitmap of it fits the
// library's raw-size bound, whatever the limit.
void CheckImageSize(std::uint64_t width, std::uint64_t height, const ReadLimits& limits);

// An image of the given geometry with its pixel buffer allocated (zeroed).
Image MakeImage(std::uint32_t width, std::uint32_t height, PixelForm form);

} // namespace tavrel::imageio

#endif
