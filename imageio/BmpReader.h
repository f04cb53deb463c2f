// Windows and OS/2 bitmaps of every common kind: 1/2/4/8-bit palette,
// BI_RLE4, BI_RLE8, 16 and 32-bit with any BI_BITFIELDS masks (alpha too),
// 24-bit, top-down rows, OS/2 1.x and 2.x, V4 and V5 headers.
// Every offset and count is checked against the bytes given before use.
#ifndef TAVREL_IMAGEIO_BMPREADER_H
#define TAVREL_IMAGEIO_BMPREADER_H

#include "Image.h"

#include <cstddef>
#include <cstdint>

namespace tavrel::imageio {

// OS/2 info headers: 12 bytes (1.x), or 16 to 64 (2.x) but for the Windows
// sizes among them (40, 52, 56); Windows' others are 108 and 124. Every
// reader of BMP headers tells them apart by this rule.
constexpr std::uint32_t kOs2CoreHeaderSize = 12;
constexpr bool IsOs2v2HeaderSize(std::uint32_t size)
{
    return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
}
constexpr bool IsOs2HeaderSize(std::uint32_t size)
{
    return size == kOs2CoreHeaderSize || IsOs2v2HeaderSize(size);
}

// Palette sources (8 bits or fewer) come back Indexed, the others Rgba.
// Throws ImageError with the reason.
Image ReadBmp(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});

} // namespace tavrel::imageio

#endif
