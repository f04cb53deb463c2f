// Which format a file is, from its first bytes (never from its name).
#ifndef TAVREL_IMAGEIO_SNIFF_H
#define TAVREL_IMAGEIO_SNIFF_H

#include <cstddef>

namespace tavrel::imageio {

enum class Format { Unknown, Bmp, Png, Jpeg, Gif };

Format SniffFormat(const unsigned char* data, std::size_t size);
const char* FormatName(Format f); // "BMP", "PNG", "JPEG", "GIF", "unknown"

} // namespace tavrel::imageio

#endif
