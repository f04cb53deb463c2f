// The command line's side of conversion: --depth, --rgb555, --dither,
// --colors and --background, as compress, build-movie and verify take them.
#ifndef TAVREL_TOOL_CONVERSIONOPTIONS_H
#define TAVREL_TOOL_CONVERSIONOPTIONS_H

#include "Conversion.h"

#include <CLI/CLI.hpp>

namespace tavrel {

void AddConversionOptions(CLI::App* sub, ConversionFlags& flags);

} // namespace tavrel

#endif
