// A picture in memory as the PNG and GIF writers take it: top row first, either
// palette indexes (one byte a pixel) or RGB triples (three bytes a pixel).
#ifndef TAVREL_TOOL_PICTURE_H
#define TAVREL_TOOL_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool indexed = false;
    std::vector<unsigned char> palette; // RGB triples, at most 256 (indexed only)
    std::vector<unsigned char> pixels;  // width x height indexes or RGB triples
    // Bits of each channel the source really held (16-bit images: 5, 5, 5 or
    // 5, 6, 5); values were widened to 8 bits by repeating their bits.
    unsigned significantBits[3] = {8, 8, 8};

    std::size_t bytesPerPixel() const { return indexed ? 1 : 3; }
};

// The pixels of an uncompressed 8, 16 or 24-bit BMP file image whose headers
// have been checked against its length (CheckForCompression): 8-bit images
// keep their palette and indexes, 16-bit and 24-bit ones become RGB. Indexes
// beyond the palette get black entries, so that every index stays meaningful.
Picture PictureFromBmp(const unsigned char* bmp);

} // namespace tavrel

#endif
