// PNG files of pictures, lossless: an indexed picture keeps its palette and
// indexes, an RGB picture keeps its 8-bit channels and notes in an sBIT chunk
// how many bits of each were significant in the source.
#ifndef TAVREL_TOOL_PNGWRITER_H
#define TAVREL_TOOL_PNGWRITER_H

#include "Picture.h"

#include <vector>

namespace tavrel {

// The PNG file image; std::runtime_error with the encoder's reason on failure.
std::vector<unsigned char> EncodePng(const Picture& picture);

} // namespace tavrel

#endif
