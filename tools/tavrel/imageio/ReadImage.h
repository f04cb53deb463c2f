// Any supported file image to decoded images, by its content: BMP, PNG,
// JPEG, GIF. Formats whose library this build lacks are refused by name.
#ifndef TAVREL_IMAGEIO_READIMAGE_H
#define TAVREL_IMAGEIO_READIMAGE_H

#include "Image.h"
#include "Sniff.h"

namespace tavrel::imageio {

// The first image (GIF: the first frame).
Image ReadImage(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});

// Every frame: one for most files, all of an animated GIF.
std::vector<Image> ReadFrames(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});

// The libraries behind the readers, for --version: "libspng 0.7.3, ...".
std::string ReaderLibraries();

} // namespace tavrel::imageio

#endif
