// The tool's pixel limit: the largest width x height of an image any command
// reads or decodes, --max-pixels N or the library's default. A few bytes of
// valid row code can claim gigabytes of pixels, so every header is held
// against it before the library or a reader allocates the image.
#ifndef TAVREL_TOOL_PIXELLIMIT_H
#define TAVREL_TOOL_PIXELLIMIT_H

#include "imageio/Image.h"

#include <cstdint>
#include <string>

namespace tavrel {

// Set once, from the command line, before any command runs.
void SetMaxPixels(std::uint64_t limit);
std::uint64_t MaxPixels();

// The readers' limits with the tool's pixel limit.
imageio::ReadLimits ToolReadLimits();

// What the tool adds to a reader's PixelLimitError.
std::string PixelLimitHint();

// Throws FileError(name, ...) naming the image's size and the limit when
// width x height is over it.
void CheckPixelLimit(const std::string& name, std::uint64_t width, std::uint64_t height);

} // namespace tavrel

#endif
