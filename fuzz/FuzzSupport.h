// Helpers shared by the fuzz targets.
#ifndef TAVREL_FUZZ_FUZZSUPPORT_H
#define TAVREL_FUZZ_FUZZSUPPORT_H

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

inline std::uint32_t FuzzRead32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void FuzzWrite32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint16_t FuzzRead16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void FuzzWrite16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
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
        if (FuzzRead32(bytes.get() + 2) > given)
            FuzzWrite32(bytes.get() + 2, given);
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
