// A file image straight to the BMP the conversion makes of it, for the
// kinds of file where no decoded Image is needed in between: an opaque
// 8-bit RGB PNG and a colour JPEG become 24-bit rows as they are decoded,
// the first frame of a GIF its 8-bit rows through a table of its indexes.
// The bytes and the report are those of ConvertImage(ReadImage(...)); the
// decoded RGBA image, its scans and the per-pixel conversion are skipped.
#ifndef TAVREL_IMAGEIO_READASBMP_H
#define TAVREL_IMAGEIO_READASBMP_H

#include "Convert.h"

#include <optional>

namespace tavrel::imageio {

struct DirectBmp {
    Bytes bmp;
    ConvertReport report;
    std::uint16_t sourceBits = 0; // as Image::sourceBits
};

// None where the file or the options call for the general path: another
// format or kind (grey, alpha, 16-bit samples, interlaced, palette PNG,
// CMYK or grey JPEG), options other than the natural depth or 24 bits
// (GIF: the natural depth or 8), a result the general path alone can make
// (a colour image whose pixels all turn out grey; a GIF of more colours
// than the palette takes), and any file the decoder refuses, so that the
// general path says why.
std::optional<DirectBmp> ReadAsBmp(const unsigned char* data, std::size_t size, const ConvertOptions& options,
                                   const ReadLimits& limits = {});

// The same, one format each (the test compares each with the general path).
std::optional<DirectBmp> PngAsBmp(const unsigned char* data, std::size_t size, const ConvertOptions& options,
                                  const ReadLimits& limits);
std::optional<DirectBmp> JpegAsBmp(const unsigned char* data, std::size_t size, const ConvertOptions& options,
                                   const ReadLimits& limits);
std::optional<DirectBmp> GifAsBmp(const unsigned char* data, std::size_t size, const ConvertOptions& options,
                                  const ReadLimits& limits);

// Whether every pixel of a 24-bit row is grey (the three bytes equal).
bool GreyRow24(const unsigned char* row, std::uint32_t width);

// In a row of RGB triples, red and blue swapped: the BMP's B, G, R.
void SwapRedBlue(unsigned char* row, std::uint32_t width);

// The report of a conversion to 24 bits of an opaque source of 8-bit channels.
ConvertReport TwentyFourBitReport(const ConvertOptions& options);

} // namespace tavrel::imageio

#endif
