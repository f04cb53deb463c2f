// The BMP images the conversion hands to the library: bottom-up, a 40-byte
// info header, 8-bit with a palette, 16-bit with BI_BITFIELDS masks or
// BI_RGB 5-5-5, or 24-bit. Rows are filled in place, top row first.
#ifndef TAVREL_IMAGEIO_BMPWRITER_H
#define TAVREL_IMAGEIO_BMPWRITER_H

#include "Image.h"

namespace tavrel::imageio {

struct BmpLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bits = 24;        // 8, 16 or 24
    std::vector<Rgba> palette; // 8-bit: 1 to 256 entries
    bool bitfields = false;    // 16-bit: BI_BITFIELDS with `masks`, else BI_RGB 5-5-5
    Masks masks;
};

class BmpImage {
public:
    // Headers written, pixel rows zeroed. Throws ImageError when the image
    // would not fit in a BMP file's 32-bit sizes.
    explicit BmpImage(const BmpLayout& layout);

    unsigned char* row(std::uint32_t y) { return file_.data() + offBits_ + (height_ - 1 - y) * stride_; }
    std::uint64_t stride() const { return stride_; }
    Bytes take() { return std::move(file_); }

private:
    Bytes file_;
    std::uint64_t offBits_ = 0;
    std::uint64_t stride_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace tavrel::imageio

#endif
