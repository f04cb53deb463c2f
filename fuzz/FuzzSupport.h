// Helpers shared by the fuzz targets.
#ifndef TAVREL_FUZZ_FUZZSUPPORT_H
#define TAVREL_FUZZ_FUZZSUPPORT_H

#include "ImgFormat.h" // field offsets and little-endian access

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// A finding that is not a memory error: print it and abort, so that the
// fuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                   \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// Keeps a computed value alive, so reads that produce it are not optimised away.
inline void FuzzSink(unsigned value)
{
    static volatile unsigned sink;
    sink = sink + value;
}

// A heap block of exactly `size` bytes (at least 6, so that the bfSize field
// exists), holding `data` and zeros behind it. Its bfSize is capped at the
// bytes really given: the library trusts bfSize as the input's length, and
// with the cap a read past the input is a read past the block, which the
// address sanitizer reports.
struct FuzzImage {
    FuzzImage(const std::uint8_t* data, std::size_t size)
        : length(size < 6 ? 6 : size), bytes(new unsigned char[length]())
    {
        if (size != 0)
            std::memcpy(bytes.get(), data, size);
        const std::uint32_t given = size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
        if (IMG_Read32(bytes.get() + IMG_OFS_SIZE) > given)
            IMG_Write32(bytes.get() + IMG_OFS_SIZE, given);
    }
    std::size_t length;
    std::unique_ptr<unsigned char[]> bytes;
};

// Takes option bytes off the front of the input; zero once it is used up.
struct FuzzOptions {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t Byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    std::uint16_t Word()
    {
        const std::uint8_t lo = Byte();
        return static_cast<std::uint16_t>(lo | (Byte() << 8));
    }
};

#endif
