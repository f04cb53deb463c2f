// JPEG through libjpeg-turbo's TurboJPEG API: greyscale, YCbCr and
// (Adobe) CMYK images as opaque 8-bit RGBA.
#ifndef TAVREL_IMAGEIO_JPEGREADER_H
#define TAVREL_IMAGEIO_JPEGREADER_H

#include "Image.h"

namespace tavrel::imageio {

Image ReadJpeg(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});
// The header alone: size and depth, checked against the limits.
ImageShape ReadJpegShape(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});
std::string JpegReaderVersion(); // "libjpeg-turbo (TurboJPEG)"

} // namespace tavrel::imageio

#endif
