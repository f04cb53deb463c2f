/*
 * Recognises a format by comparing the start of the data with known signatures; the rest of the
 * file is not examined, so a match does not mean the file is valid.
 */
#include "Sniff.h"

#include <cstring>

namespace tavrel::imageio {

namespace {

// The size is tested first, so memcmp does not read past a file shorter than the signature.
bool StartsWith(const unsigned char* data, std::size_t size, const char* magic, std::size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

} // namespace

Format SniffFormat(const unsigned char* data, std::size_t size)
{
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        return Format::Png;
    if (StartsWith(data, size, "\xFF\xD8\xFF", 3))
        return Format::Jpeg;
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6))
        return Format::Gif;
    if (StartsWith(data, size, "BM", 2))
        return Format::Bmp;
    return Format::Unknown;
}

const char* FormatName(Format f)
{
    switch (f) {
    case Format::Bmp: return "BMP";
    case Format::Png: return "PNG";
    case Format::Jpeg: return "JPEG";
    case Format::Gif: return "GIF";
    default: return "unknown";
    }
}

} // namespace tavrel::imageio
