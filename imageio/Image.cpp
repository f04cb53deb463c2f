/*
 * Guards image dimensions and allocates pixel buffers. CheckImageSize refuses empty and oversized
 * images, with PixelLimitText wording the refusal over the pixel limit; MakeImage does no such
 * check itself.
 */
#include "Image.h"

#include <cmath>

namespace tavrel::imageio {

std::string PixelLimitText(std::uint64_t width, std::uint64_t height, std::uint64_t limit)
{
    // The product of two 32-bit figures fits 64 bits; wider ones are shown as such.
    const bool fits = width <= UINT32_MAX && height <= UINT32_MAX;
    std::string text = std::to_string(width) + "x" + std::to_string(height) + " is " +
                       (fits ? std::to_string(width * height) : "more than 2^64") +
                       " pixels, over the limit of " + std::to_string(limit);
    // The square root, when the limit is a whole square.
    auto side = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(limit)));
    // The floating-point root can be slightly off for large limits, so the loops settle it in
    // integers. The bound on side keeps (side + 1) squared within 64 bits. A limit of 20000
    // settles at 141, whose square is 19881, and no square is shown.
    if (side < UINT32_MAX) {
        while (side * side > limit)
            --side;
        while ((side + 1) * (side + 1) <= limit)
            ++side;
        if (side * side == limit)
            text += " (" + std::to_string(side) + "x" + std::to_string(side) + ")";
    }
    return text;
}

void CheckImageSize(std::uint64_t width, std::uint64_t height, const ReadLimits& limits)
{
    if (width == 0 || height == 0)
        throw ImageError("empty image (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    // Dividing avoids an overflowing product, and width is known to be non-zero here. With a limit
    // of 100 and width 30, height 3 passes and 4 does not.
    if (width > limits.maxPixels || height > limits.maxPixels / width)
        throw PixelLimitError(PixelLimitText(width, height, limits.maxPixels));
    if (width * height > IMG_RAW_SIZE_MAX / 3)
        throw ImageError("image too large: " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels, more than a bitmap of the library holds");
}

Image MakeImage(std::uint32_t width, std::uint32_t height, PixelForm form)
{
    Image img;
    img.width = width;
    img.height = height;
    img.form = form;
    img.pixels.assign(std::size_t{width} * height * img.bytesPerPixel(), 0);
    return img;
}

} // namespace tavrel::imageio
