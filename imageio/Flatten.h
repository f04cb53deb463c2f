// Transparency: an image's pixels composed over a solid background colour.
#ifndef TAVREL_IMAGEIO_FLATTEN_H
#define TAVREL_IMAGEIO_FLATTEN_H

#include "Image.h"

namespace tavrel::imageio {

// True when some pixel is less than opaque (for Indexed: some entry in use).
bool HasTransparency(const Image& img);

// Every pixel (Indexed: every palette entry) over `background`, opaque after.
void Flatten(Image& img, Rgba background);

// An Indexed image as Rgba, in place.
void ExpandToRgba(Image& img);

} // namespace tavrel::imageio

#endif
