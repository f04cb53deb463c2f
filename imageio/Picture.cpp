/*
 * Turns an uncompressed bitmap in memory into a Picture with its top row first. The header fields
 * fix the stride and the pixel format. 8-bit bitmaps keep their indexes and get an RGB palette,
 * 24-bit ones have their channels reordered, and any other depth is read as 16-bit pixels through
 * channel masks.
 */
#include "Picture.h"

#include "Channel.h"
#include "ImgFormat.h"

#include <algorithm>
#include <bit>

namespace tavrel {

Picture PictureFromBmp(const unsigned char* bmp)
{
    // No length is passed in: the buffer has to hold the headers, palette and rows that these
    // fields describe.
    const std::uint32_t offBits = IMG_Read32(bmp + IMG_OFS_OFFBITS);
    const std::uint32_t infoSize = IMG_Read32(bmp + IMG_OFS_BISIZE);
    const std::uint32_t width = IMG_Read32(bmp + IMG_OFS_WIDTH);
    const std::uint32_t height = IMG_Read32(bmp + IMG_OFS_HEIGHT);
    const unsigned bitCount = IMG_Read16(bmp + IMG_OFS_BITCOUNT);
    const std::uint32_t compression = IMG_Read32(bmp + IMG_OFS_COMPRESSION);
    // Stored rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and a
    // stride of 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * bitCount / 8 + 3) & ~std::size_t{3};

    Picture p;
    p.width = width;
    p.height = height;
    p.indexed = bitCount == 8;
    p.pixels.resize(static_cast<std::size_t>(width) * height * p.bytesPerPixel());
    // Rows are stored bottom up: with height 3, row 0 of the picture is stored row 2.
    auto storedRow = [&](std::uint32_t y) {
        return bmp + offBits + static_cast<std::size_t>(height - 1 - y) * stride;
    };

    if (bitCount == 8) {
        const std::uint64_t paletteStart = std::uint64_t{IMG_FILE_HEADER_SIZE} + infoSize;
        std::uint64_t entries = IMG_Read32(bmp + IMG_OFS_CLRUSED);
        if (entries == 0 || entries > 256)
            entries = 256;
        // Entries end where the pixels start: 64 bytes between the two leave room for 16. The
        // comparison keeps the unsigned subtraction from wrapping.
        entries = std::min<std::uint64_t>(entries, offBits > paletteStart ? (offBits - paletteStart) / 4 : 0);
        unsigned highest = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            const unsigned char* row = storedRow(y);
            std::copy(row, row + width, p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
            for (std::uint32_t x = 0; x < width; ++x)
                highest = std::max<unsigned>(highest, row[x]);
        }
        // Pixels may use indexes past the stored entries. With 16 entries and a highest index of
        // 20 the palette gets 21 colours, the last five black.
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
    // The masks are read only if their 12 bytes fit before the pixels; otherwise the 5-5-5
    // defaults stay.
    if (compression == IMG_BI_BITFIELDS && offBits >= IMG_HEADERS_SIZE + 12)
        for (int c = 0; c < 3; ++c)
            masks[c] = IMG_Read32(bmp + IMG_HEADERS_SIZE + 4 * c) & 0xFFFF;
    // Widened as the conversion widens them (imageio's one rule: bits repeated).
    const imageio::MaskField channels[3] = {imageio::MaskField(masks[0]), imageio::MaskField(masks[1]),
                                            imageio::MaskField(masks[2])};
    // A channel maximum of 31 gives 5 bits and 63 gives 6; a maximum of 0 still counts as 1 bit,
    // and anything wider than 8 bits as 8.
    for (int c = 0; c < 3; ++c)
        p.significantBits[c] = std::clamp(static_cast<unsigned>(std::bit_width(channels[c].max)), 1u, 8u);
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = storedRow(y);
        unsigned char* out = p.pixels.data() + static_cast<std::size_t>(y) * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = IMG_Read16(row + 2 * x);
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = channels[c].read(pixel, 0);
        }
    }
    return p;
}

} // namespace tavrel
