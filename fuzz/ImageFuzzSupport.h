// What the fuzz targets of the tool's image readers share.
#ifndef TAVREL_FUZZ_IMAGEFUZZSUPPORT_H
#define TAVREL_FUZZ_IMAGEFUZZSUPPORT_H

#include "Convert.h"
#include "Image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// A heap block of exactly the input's length (one byte when it is empty),
// so that a read past the input is a read past the block.
inline std::unique_ptr<unsigned char[]> FuzzExactCopy(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(block.get(), data, size);
    return block;
}

// Caps sizes so that a header cannot ask for more memory than the fuzzer allows.
inline tavrel::imageio::ReadLimits FuzzReadLimits()
{
    tavrel::imageio::ReadLimits limits;
    limits.maxPixels = 1u << 22;
    return limits;
}

// The depth and the dithering that the input's length picks.
inline tavrel::imageio::ConvertOptions FuzzConversion(std::size_t size)
{
    static const unsigned kDepths[] = {0, 16, 24, 8};
    tavrel::imageio::ConvertOptions options;
    options.depth = kDepths[size % 4];
    options.dither = static_cast<tavrel::imageio::Dither>(size / 4 % 4);
    return options;
}

#endif
