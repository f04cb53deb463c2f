// Windows and OS/2 bitmaps of every common kind: 1/2/4/8-bit palette,
// BI_RLE4, BI_RLE8, 16 and 32-bit with any BI_BITFIELDS masks (alpha too),
// 24-bit, top-down rows, OS/2 1.x and 2.x, V4 and V5 headers.
// Every offset and count is checked against the bytes given before use.
#ifndef TAVREL_IMAGEIO_BMPREADER_H
#define TAVREL_IMAGEIO_BMPREADER_H

#include "Image.h"

#include <cstddef>

namespace tavrel::imageio {

// Palette sources (8 bits or fewer) come back Indexed, the others Rgba.
// Throws ImageError with the reason.
Image ReadBmp(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});

} // namespace tavrel::imageio

#endif
