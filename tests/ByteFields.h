// Byte images and their little-endian fields, for the tests, the fuzz seed
// generator and the benchmark. The offsets and the byte order come from the
// library's format header; these add only bounds-checked access to a vector.
#ifndef TAVREL_TESTS_BYTEFIELDS_H
#define TAVREL_TESTS_BYTEFIELDS_H

#include "ImgFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Header field offsets under short names.
constexpr std::size_t kType = IMG_OFS_TYPE, kSize = IMG_OFS_SIZE, kReserved = IMG_OFS_RESERVED1,
                      kOffBits = IMG_OFS_OFFBITS, kInfoSize = IMG_OFS_BISIZE, kWidth = IMG_OFS_WIDTH,
                      kHeight = IMG_OFS_HEIGHT, kPlanes = IMG_OFS_PLANES, kBitCount = IMG_OFS_BITCOUNT,
                      kCompression = IMG_OFS_COMPRESSION, kSizeImage = IMG_OFS_SIZEIMAGE;

// The field at `offset`; std::out_of_range when it is not wholly inside.
inline std::uint32_t Field32(const Bytes& image, std::size_t offset)
{
    return IMG_Read32(&image.at(offset + 3) - 3);
}

inline std::uint16_t Field16(const Bytes& image, std::size_t offset)
{
    return IMG_Read16(&image.at(offset + 1) - 1);
}

inline void SetField32(Bytes& image, std::size_t offset, std::uint32_t value)
{
    IMG_Write32(&image.at(offset + 3) - 3, value);
}

inline void SetField16(Bytes& image, std::size_t offset, std::uint16_t value)
{
    IMG_Write16(&image.at(offset + 1) - 1, value);
}

#endif
