/*
 * Builds a complete BMP in one buffer: the constructor sizes it, writes headers and any palette or
 * masks, and leaves the rows zeroed. Callers then fill rows through row() and move the buffer out
 * with take(), after which row() must not be used.
 */
#include "BmpWriter.h"

namespace tavrel::imageio {

namespace {

void Put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, std::uint32_t v)
{
    // Low byte first whatever the host's order: 40 is stored as 40, 0, 0, 0.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr std::uint32_t kPixelsPerMetre = 2835; // 72 dpi

} // namespace

BmpImage::BmpImage(const BmpLayout& layout) : height_(layout.height)
{
    std::uint64_t tables = 0;
    if (layout.bits == 8)
        tables = 4 * layout.palette.size();
    else if (layout.bits == 16 && layout.bitfields)
        tables = 12;
    // 54 is the 14-byte file header plus the 40-byte info header.
    offBits_ = 54 + tables;
    // Rounds up to four bytes: five 24-bit pixels take 15 bytes, so 16.
    stride_ = (std::uint64_t{layout.width} * layout.bits / 8 + 3) & ~std::uint64_t{3};
    const std::uint64_t pixels = stride_ * layout.height;
    // Tested before allocating, as the size fields hold 32 bits.
    if (offBits_ + pixels > 0xFFFFFFFFu)
        throw ImageError("image too large for a BMP file: " + std::to_string(pixels) + " bytes of pixels");
    // The zeros also serve as reserved fields, row padding and each palette entry's fourth byte.
    file_.assign(offBits_ + pixels, 0);
    unsigned char* p = file_.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<std::uint32_t>(file_.size()));
    Put32(p + 10, static_cast<std::uint32_t>(offBits_));
    Put32(p + 14, 40);
    Put32(p + 18, layout.width);
    // Positive, meaning bottom-up, which matches the flip in row().
    Put32(p + 22, layout.height);
    Put16(p + 26, 1);
    Put16(p + 28, layout.bits);
    Put32(p + 30, layout.bits == 16 && layout.bitfields ? 3 : 0);
    Put32(p + 34, static_cast<std::uint32_t>(pixels));
    Put32(p + 38, kPixelsPerMetre);
    Put32(p + 42, kPixelsPerMetre);
    if (layout.bits == 8) {
        Put32(p + 46, static_cast<std::uint32_t>(layout.palette.size()));
        unsigned char* e = p + 54;
        for (const Rgba& c : layout.palette) {
            e[0] = c.b;
            e[1] = c.g;
            e[2] = c.r;
            e += 4;
        }
    } else if (layout.bits == 16 && layout.bitfields) {
        Put32(p + 54, layout.masks.red);
        Put32(p + 58, layout.masks.green);
        Put32(p + 62, layout.masks.blue);
    }
}

} // namespace tavrel::imageio
