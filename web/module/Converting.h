// Depth conversion for the module's doors: the tool's own rules and code
// (Conversion.cpp, imageio's conversion core), fed with BMP file images as
// the tool reads them, or with pixels that the browser decoded from PNG,
// JPEG and GIF files (this build has no readers for those).
#ifndef TAVREL_WEB_CONVERTING_H
#define TAVREL_WEB_CONVERTING_H

#include "Bmp.h"
#include "Error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::web {

// The options as the tool's command line has them.
struct ConvertRequest {
    unsigned depth = 0; // 0: what the source holds without loss
    bool rgb555 = false;
    std::string dither;     // "", "none", "ordered", "diffusion"
    unsigned colours = 0;   // 0: not given
    std::string background; // "" (white) or "RRGGBB"
};

// One input: a file image the module reads itself (BMP), or pixels, top
// row first, that the browser decoded from `format` ("PNG", "JPEG", "GIF"):
// RGBA, or one index each into `palette` (RGBA quads) when it is not empty.
// `paletteSource`: the file holds at most 256 colours by its kind.
struct SourceImage {
    std::string name;
    Bytes file;
    bool decoded = false;
    std::uint32_t width = 0, height = 0;
    Bytes pixels;
    Bytes palette;
    std::string format;
    bool paletteSource = false;
    unsigned sourceBits = 0;
    unsigned channelBits = 8; // 16: the file's 16-bit samples were decoded to 8
};

// Whether a decoded `width` x `height` image may be converted: within the
// rules' pixel limit (PixelLimitExceeded naming the figure) and the readers'
// other bounds (FileError). Checked on the file's header before the browser
// decodes it, and again on what it decoded.
void CheckDecodedSize(const std::string& name, std::uint64_t width, std::uint64_t height);

// A bitmap the library takes, as `tavrel compress` makes it; `note` gets
// what was done ("" when the file goes as it is). FileError on refusal.
Bytes ConvertOne(SourceImage&& source, const ConvertRequest& request, std::string& note);

// The frames of a movie as `tavrel build-movie -o` makes them: one depth, at
// 8 bits one palette shared by all.
std::vector<Bytes> ConvertFrames(std::vector<SourceImage>&& sources, const ConvertRequest& request,
                                 std::string& note);

} // namespace tavrel::web

#endif
