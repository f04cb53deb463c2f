// The pixel limit of every front end: the largest width x height of an image
// any command reads or decodes, the tool's --max-pixels N or the library's
// default. A few bytes of
// valid row code can claim gigabytes of pixels, so every header is held
// against it before the library or a reader allocates the image.
#ifndef TAVREL_RULES_PIXELLIMIT_H
#define TAVREL_RULES_PIXELLIMIT_H

#include "Error.h"
#include "Image.h"

#include <cstdint>
#include <string>

namespace tavrel {

// Set once, from the command line, before any command runs.
void SetMaxPixels(std::uint64_t limit);
std::uint64_t MaxPixels();

// The readers' limits with the tool's pixel limit.
imageio::ReadLimits ToolReadLimits();

// What the tool adds to a reader's PixelLimitError: how to raise the limit.
std::string PixelLimitHint();

// An image over the limit; what() is figure() followed by PixelLimitHint().
class PixelLimitExceeded : public FileError {
public:
    PixelLimitExceeded(std::string file, const std::string& figure)
        : FileError(std::move(file), figure + PixelLimitHint()), figure_(figure)
    {
    }
    // "60000x60000 is 3600000000 pixels, over the limit of ..." (imageio::PixelLimitText).
    const std::string& figure() const { return figure_; }

private:
    std::string figure_;
};

// Throws PixelLimitExceeded for `name` when width x height is over the limit.
void CheckPixelLimit(const std::string& name, std::uint64_t width, std::uint64_t height);

} // namespace tavrel

#endif
