// The tool's side of input formats and depth conversion: the options that
// compress and build-movie share, and turning whatever file was given into
// BMP images the library takes. An 8/16/24-bit BMP the library takes as it
// is reaches it untouched unless the options ask for another form.
#ifndef TAVREL_TOOL_CONVERSION_H
#define TAVREL_TOOL_CONVERSION_H

#include "Bmp.h"

#include "Convert.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace tavrel {

struct ConversionFlags {
    unsigned depth = 0;
    bool rgb555 = false;
    std::string dither;     // "" for the default
    unsigned colours = 0;   // 0: not given (256)
    std::string background; // "" for white

    // The options as the conversion takes them; UsageError for a wrong mix.
    imageio::ConvertOptions options() const;
    bool given() const
    {
        return depth != 0 || rgb555 || !dither.empty() || colours != 0 || !background.empty();
    }
};

// --depth, --rgb555, --dither, --colors, --background.
void AddConversionOptions(CLI::App* sub, ConversionFlags& flags);

// Replaces `data` (the bytes of file `shown`) by the BMP image the library
// is to compress; returns what was done for the result line
// (", from PNG: 8-bit, 42 colours"), or "" when the file goes as it is.
// FileError names the file and the reason it cannot be read.
std::string PrepareBitmap(const std::string& shown, Bytes& data, const ConversionFlags& flags);

// The files of `build-movie -o`, in the order given (the caller sorts them):
// every frame as a BMP image of one depth, sharing one palette at 8 bits.
struct PreparedFrames {
    std::vector<Bytes> frames;
    std::string note; // for the result line
};
PreparedFrames PrepareFrames(const std::vector<std::string>& files, const ConversionFlags& flags);

// "f2" before "f10": digit runs compare by their value.
bool NaturalLess(const std::string& a, const std::string& b);

// For --version: the readers' libraries and whether quantising is built in.
std::string ImageLibrariesText();

} // namespace tavrel

#endif
