/*
 * Checks image sizes against a limit and allocates zeroed pixels; MakeImage checks nothing, so
 * sizes taken from a file go through CheckImageSize first.
 */
#include "Image.h"

namespace tavrel::imageio {

void CheckImageSize(std::uint64_t width, std::uint64_t height, const ReadLimits& limits)
{
    if (width == 0 || height == 0)
        throw ImageError("empty image (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    // Dividing avoids an overflow in width * height: with a limit of 100 and width 30, heights up
    // to 3 pass.
    if (width > limits.maxPixels || height > limits.maxPixels / width)
        throw ImageError("image too large: " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels (at most " + std::to_string(limits.maxPixels) + ")");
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
