/*
 * Picks, by the file's first bytes, the decoder that can write BMP rows directly, and holds the
 * row helpers and report for such decoders. An empty result means that the caller must take the
 * general path.
 */
#include "ReadAsBmp.h"

#include "Sniff.h"

#include <utility>

namespace tavrel::imageio {

// Without the three libraries, options and limits go unused.
std::optional<DirectBmp> ReadAsBmp([[maybe_unused]] const unsigned char* data,
                                   [[maybe_unused]] std::size_t size,
                                   [[maybe_unused]] const ConvertOptions& options,
                                   [[maybe_unused]] const ReadLimits& limits)
{
    switch (SniffFormat(data, size)) {
#ifdef TAVREL_HAVE_PNG
    case Format::Png: return PngAsBmp(data, size, options, limits);
#endif
#ifdef TAVREL_HAVE_JPEG
    case Format::Jpeg: return JpegAsBmp(data, size, options, limits);
#endif
#ifdef TAVREL_HAVE_GIF
    case Format::Gif: return GifAsBmp(data, size, options, limits);
#endif
    default: return std::nullopt;
    }
}

// Equality ignores channel order, so the test holds before or after SwapRedBlue; an empty row
// counts as grey.
bool GreyRow24(const unsigned char* row, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x, row += 3)
        if (row[0] != row[1] || row[1] != row[2])
            return false;
    return true;
}

void SwapRedBlue(unsigned char* row, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x, row += 3)
        std::swap(row[0], row[2]);
}

ConvertReport TwentyFourBitReport(const ConvertOptions& options)
{
    ConvertReport r;
    r.background = options.background;
    r.depth = 24;
    r.form = "24-bit";
    return r;
}

} // namespace tavrel::imageio
