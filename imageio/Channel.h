// Channel values between n-bit fields and 8 bits: one rule for reading masks
// and for packing them, so that a value packed and read back is the same.
#ifndef TAVREL_IMAGEIO_CHANNEL_H
#define TAVREL_IMAGEIO_CHANNEL_H

#include <bit>
#include <cstdint>

namespace tavrel::imageio {

// The largest value of an n-bit field; n is 1 to 32.
constexpr std::uint64_t FieldMax(unsigned bits)
{
    return (std::uint64_t{1} << bits) - 1;
}

// A field value 0..max as 8 bits: its bits repeated (5-bit abcde becomes
// abcdeabc), as Windows and ImageMagick read them; wider fields keep their
// top 8 bits.
constexpr std::uint8_t ExpandField(std::uint64_t v, std::uint64_t max)
{
    const int w = static_cast<int>(std::bit_width(max));
    if (w >= 8)
        return static_cast<std::uint8_t>(v >> (w - 8));
    std::uint64_t out = 0;
    for (int s = 8 - w; s > -w; s -= w)
        out |= s >= 0 ? v << s : v >> -s;
    return static_cast<std::uint8_t>(out);
}

// An 8-bit value as the nearest field value 0..max; for every field value
// v, NarrowToField(ExpandField(v)) is v again.
constexpr std::uint64_t NarrowToField(std::uint32_t v8, std::uint64_t max)
{
    return (v8 * max + 127) / 255;
}

// Where a mask sits in a pixel: its lowest bit and its largest value.
struct MaskField {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint64_t max = 0; // 0 for an empty mask

    constexpr explicit MaskField(std::uint32_t m = 0) : mask(m)
    {
        if (m != 0) {
            shift = static_cast<unsigned>(std::countr_zero(m));
            max = m >> shift;
        }
    }
    constexpr std::uint8_t read(std::uint32_t pixel, std::uint8_t absent) const
    {
        return max == 0 ? absent : ExpandField((pixel & mask) >> shift, max);
    }
    constexpr std::uint32_t pack(std::uint32_t v8) const
    {
        return max == 0 ? 0 : static_cast<std::uint32_t>(NarrowToField(v8, max) << shift) & mask;
    }
};

} // namespace tavrel::imageio

#endif
