// PNG through libspng: every colour type and bit depth. Palette images come
// back Indexed (with the tRNS alpha in their palette), the others as 8-bit
// RGBA (16-bit samples keep their high byte).
#ifndef TAVREL_IMAGEIO_PNGREADER_H
#define TAVREL_IMAGEIO_PNGREADER_H

#include "Image.h"

namespace tavrel::imageio {

Image ReadPng(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});
std::string PngReaderVersion(); // "libspng 0.7.3"

} // namespace tavrel::imageio

#endif
