// Any supported file image to decoded images, by its content: BMP, PNG,
// JPEG, GIF. Formats whose library this build lacks are refused by name.
#ifndef TAVREL_IMAGEIO_READIMAGE_H
#define TAVREL_IMAGEIO_READIMAGE_H

#include "Image.h"
#include "Sniff.h"

#include <optional>

namespace tavrel::imageio {

// The first image (GIF: the first frame).
Image ReadImage(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});

// Every frame: one for most files, all of an animated GIF; together at
// most four times the pixels of the largest image.
std::vector<Image> ReadFrames(const unsigned char* data, std::size_t size, const ReadLimits& limits = {});

// Every frame handed to `sink` as it is read, so that only one is held at a
// time (and no bound on them together applies).
void ForEachFrame(const unsigned char* data, std::size_t size, const ReadLimits& limits,
                  const FrameSink& sink);

// How many frames the file holds (the images of a GIF, 1 for the other
// formats), counted without decoding any.
std::uint32_t CountFrames(const unsigned char* data, std::size_t size);

// The image's size and source depth from the header alone, for formats
// whose conversion needs nothing more to be foreseen (JPEG: always 24-bit
// unless asked otherwise); none for the others.
std::optional<ImageShape> ShapeFromHeader(const unsigned char* data, std::size_t size,
                                          const ReadLimits& limits = {});

// The libraries behind the readers, for --version: "libspng 0.7.3, ...".
std::string ReaderLibraries();

} // namespace tavrel::imageio

#endif
