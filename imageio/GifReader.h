// GIF through giflib: the first frame, or every frame as it is shown
// (composed over the frames before it, with their disposal), as 8-bit RGBA
// with transparent pixels at alpha 0.
#ifndef TAVREL_IMAGEIO_GIFREADER_H
#define TAVREL_IMAGEIO_GIFREADER_H

#include "Image.h"

namespace tavrel::imageio {

// Hands the first frame, or every frame in order, to `sink`.
void ReadGif(const unsigned char* data, std::size_t size, bool allFrames, const ReadLimits& limits,
             const FrameSink& sink);
// The images the file holds, counted without decoding any; a damaged file
// counts those before the damage.
std::uint32_t CountGifFrames(const unsigned char* data, std::size_t size);
std::string GifReaderVersion(); // "giflib 5.2.1"

} // namespace tavrel::imageio

#endif
