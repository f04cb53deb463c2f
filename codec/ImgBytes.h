// Little-endian field access and the checked size arithmetic of BMP images.
#ifndef TAVREL_IMGBYTES_H
#define TAVREL_IMGBYTES_H

#include "ImgDefs.h"

#include <cstdint>

inline std::uint16_t IMG_Read16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t IMG_Read32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void IMG_Write16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void IMG_Write32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Byte offsets of the header fields in a BMP file image.
enum : std::uint32_t {
    IMG_OFS_TYPE = 0,
    IMG_OFS_SIZE = 2,
    IMG_OFS_RESERVED1 = 6,
    IMG_OFS_RESERVED2 = 8,
    IMG_OFS_OFFBITS = 10,
    IMG_OFS_BISIZE = 14,
    IMG_OFS_WIDTH = 18,
    IMG_OFS_HEIGHT = 22,
    IMG_OFS_PLANES = 26,
    IMG_OFS_BITCOUNT = 28,
    IMG_OFS_COMPRESSION = 30,
    IMG_OFS_SIZEIMAGE = 34,
    IMG_OFS_XPELS = 38,
    IMG_OFS_YPELS = 42,
    IMG_OFS_CLRUSED = 46,
    IMG_OFS_CLRIMPORTANT = 50,
};

// Fills the records from the first 14 and the next 40 bytes of `image`.
inline void IMG_ReadFileHeader(const unsigned char* image, BITMAPFILEHEADER* fh)
{
    fh->bfType = IMG_Read16(image + IMG_OFS_TYPE);
    fh->bfSize = IMG_Read32(image + IMG_OFS_SIZE);
    fh->bfReserved1 = IMG_Read16(image + IMG_OFS_RESERVED1);
    fh->bfReserved2 = IMG_Read16(image + IMG_OFS_RESERVED2);
    fh->bfOffBits = IMG_Read32(image + IMG_OFS_OFFBITS);
}

// `info` points at the 40 info-header bytes (offset 14 of a BMP file image).
inline void IMG_ReadInfoHeader(const unsigned char* info, BITMAPINFOHEADER* ih)
{
    const unsigned char* p = info - IMG_FILE_HEADER_SIZE;
    ih->biSize = IMG_Read32(p + IMG_OFS_BISIZE);
    ih->biWidth = static_cast<std::int32_t>(IMG_Read32(p + IMG_OFS_WIDTH));
    ih->biHeight = static_cast<std::int32_t>(IMG_Read32(p + IMG_OFS_HEIGHT));
    ih->biPlanes = IMG_Read16(p + IMG_OFS_PLANES);
    ih->biBitCount = IMG_Read16(p + IMG_OFS_BITCOUNT);
    ih->biCompression = IMG_Read32(p + IMG_OFS_COMPRESSION);
    ih->biSizeImage = IMG_Read32(p + IMG_OFS_SIZEIMAGE);
    ih->biXPelsPerMeter = static_cast<std::int32_t>(IMG_Read32(p + IMG_OFS_XPELS));
    ih->biYPelsPerMeter = static_cast<std::int32_t>(IMG_Read32(p + IMG_OFS_YPELS));
    ih->biClrUsed = IMG_Read32(p + IMG_OFS_CLRUSED);
    ih->biClrImportant = IMG_Read32(p + IMG_OFS_CLRIMPORTANT);
}

// Bytes per pixel of the depths the row codes know: 1, 2 or 3; 0 for any other.
inline std::uint32_t IMG_BytesPerPixel(std::uint32_t bitCount)
{
    switch (bitCount) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    default: return 0;
    }
}

// The largest raw size whose seven-fold product still fits in 32 bits, so
// that the compression budget (7 x raw / 8) is exact in 32-bit arithmetic.
constexpr std::uint32_t IMG_RAW_SIZE_MAX = 613566756u;

// Row stride and raw size of an image, computed with every step checked.
struct IMG_Geometry {
    std::uint32_t stride;  // bytes of one stored row, a multiple of 4
    std::uint32_t rawSize; // stride x height
};

// (bitCount x width / 8 + 3) rounded down to a multiple of 4, then x height.
// False when width or height is negative or a step leaves 32 bits.
inline bool IMG_ComputeGeometry(std::uint32_t bitCount, std::int32_t width, std::int32_t height,
                                IMG_Geometry* g)
{
    if (width < 0 || height < 0)
        return false;
    const std::uint64_t bits = static_cast<std::uint64_t>(bitCount) * static_cast<std::uint32_t>(width);
    const std::uint64_t stride = (bits / 8 + 3) & ~static_cast<std::uint64_t>(3);
    const std::uint64_t raw = stride * static_cast<std::uint32_t>(height);
    if (stride > UINT32_MAX || raw > UINT32_MAX)
        return false;
    g->stride = static_cast<std::uint32_t>(stride);
    g->rawSize = static_cast<std::uint32_t>(raw);
    return true;
}

// a + b, false when the sum leaves 32 bits.
inline bool IMG_CheckedAdd(std::uint32_t a, std::uint32_t b, std::uint32_t* sum)
{
    if (a > UINT32_MAX - b)
        return false;
    *sum = a + b;
    return true;
}

// a x b, false when the product leaves 32 bits.
inline bool IMG_CheckedMul(std::uint32_t a, std::uint32_t b, std::uint32_t* product)
{
    const std::uint64_t p = static_cast<std::uint64_t>(a) * b;
    if (p > UINT32_MAX)
        return false;
    *product = static_cast<std::uint32_t>(p);
    return true;
}

#endif
