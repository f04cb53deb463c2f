/*
 * Unpacks a BMP in memory into a Picture with its top row first and no row padding: palette
 * indices for 8-bit images, RGB bytes for 24 and 16-bit ones. PictureFromBmp reads the header
 * fields at fixed offsets, then takes one branch per depth; the 16-bit one builds a Channel from
 * each colour mask and widens the pixels through it. No buffer size is passed in, so the caller
 * must hand over a complete bitmap whose header has been checked. A bit count other than 8 or 24
 * is handled as 16.
 */
#include "Picture.h"

#include <algorithm>
#include <bit>

namespace tavrel {

namespace {

// Put together byte by byte, so neither the alignment of `p` nor the host's byte order matters.
std::uint32_t Le32At(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One colour channel of a 16-bit pixel: where its bits sit and how to widen
// them to 8 bits.
struct Channel {
    unsigned shift = 0;
    unsigned bits = 0;

    explicit Channel(std::uint32_t mask)
    {
        // An empty mask has no lowest set bit: countr_zero would give 32, and shifting by that is
        // undefined. With `bits` left at 0, Widen returns 0.
        if (mask == 0)
            return;
        shift = static_cast<unsigned>(std::countr_zero(mask));
        // Counts the unbroken run of ones from the lowest: 0x03E0 gives shift 5 and 5 bits.
        bits = static_cast<unsigned>(std::countr_one(mask >> shift));
    }

    unsigned char Widen(std::uint32_t pixel) const
    {
        if (bits == 0)
            return 0;
        std::uint32_t v = (pixel >> shift) & ((1u << bits) - 1u);
        // A channel of 8 bits or more keeps its top 8.
        if (bits >= 8)
            return static_cast<unsigned char>(v >> (bits - 8));
        // Repeat the bits: 5-bit 31 becomes 255, 0 stays 0, and the mapping
        // can be undone exactly.
        std::uint32_t out = 0;
        // For 5 bits, 22 (10110) is written twice, giving the 10 bits 1011010110 (726); dropping
        // the 2 surplus low bits leaves 181.
        unsigned filled = 0;
        for (; filled < 8; filled += bits)
            out = (out << bits) | v;
        return static_cast<unsigned char>(out >> (filled - 8));
    }
};

} // namespace

Picture PictureFromBmp(const unsigned char* bmp)
{
    const std::uint32_t offBits = Le32At(bmp + 10);
    const std::uint32_t infoSize = Le32At(bmp + 14);
    const std::uint32_t width = Le32At(bmp + 18);
    const std::uint32_t height = Le32At(bmp + 22);
    const unsigned bitCount = static_cast<unsigned>(bmp[28] | (bmp[29] << 8));
    const std::uint32_t compression = Le32At(bmp + 30);
    // Stored rows are padded to a multiple of 4 bytes: a 24-bit row 3 pixels wide has 9 bytes and
    // takes 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * bitCount / 8 + 3) & ~std::size_t{3};

    Picture p;
    p.width = width;
    p.height = height;
    p.indexed = bitCount == 8;
    p.pixels.resize(static_cast<std::size_t>(width) * height * p.bytesPerPixel());
    // `y` counts from the top while the file stores the bottom row first, so y = 0 is the last row
    // in the file. Height is read as unsigned and has to be positive.
    auto storedRow = [&](std::uint32_t y) {
        return bmp + offBits + static_cast<std::size_t>(height - 1 - y) * stride;
    };

    if (bitCount == 8) {
        const std::uint64_t paletteStart = 14ull + infoSize;
        std::uint64_t entries = Le32At(bmp + 46);
        if (entries == 0 || entries > 256)
            entries = 256;
        // The palette cannot reach into the pixel data: with a 40-byte info header and pixels at
        // 118, (118 - 54) / 4 leaves 16 entries.
        entries = std::min<std::uint64_t>(entries, offBits > paletteStart ? (offBits - paletteStart) / 4 : 0);
        unsigned highest = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            const unsigned char* row = storedRow(y);
            std::copy(row, row + width, p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
            for (std::uint32_t x = 0; x < width; ++x)
                highest = std::max<unsigned>(highest, row[x]);
        }
        // Pixels may use indices the file gives no colour for; the palette grows to cover them, in
        // black. With 16 entries and a highest index of 20 it gets 21.
        const std::size_t count = std::max<std::size_t>(static_cast<std::size_t>(entries), highest + 1u);
        p.palette.assign(count * 3, 0);
        for (std::size_t i = 0; i < entries; ++i) {
            const unsigned char* e = bmp + paletteStart + 4 * i; // B, G, R, reserved
            p.palette[3 * i] = e[2];
            p.palette[3 * i + 1] = e[1];
            p.palette[3 * i + 2] = e[0];
        }
        return p;
    }

    if (bitCount == 24) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const unsigned char* row = storedRow(y);
            unsigned char* out = p.pixels.data() + static_cast<std::size_t>(y) * width * 3;
            for (std::uint32_t x = 0; x < width; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        }
        return p;
    }

    // 16-bit: BI_RGB is 5-5-5; BI_BITFIELDS names its masks right after the
    // 40-byte info header (inside a longer header they sit at the same place).
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    // The masks are read only when the pixel data starts late enough to leave room for them;
    // otherwise 5-5-5 stays. Cutting them to 16 bits also keeps the shifts in Channel below 32.
    if (compression == 3 && offBits >= 14 + 40 + 12)
        for (int c = 0; c < 3; ++c)
            masks[c] = Le32At(bmp + 54 + 4 * c) & 0xFFFF;
    const Channel channels[3] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2])};
    // A channel with an empty mask still reports 1 significant bit, and one wider than 8 reports
    // the 8 that Widen keeps.
    for (int c = 0; c < 3; ++c)
        p.significantBits[c] = std::clamp(channels[c].bits, 1u, 8u);
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = storedRow(y);
        unsigned char* out = p.pixels.data() + static_cast<std::size_t>(y) * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = channels[c].Widen(pixel);
        }
    }
    return p;
}

} // namespace tavrel
