// compress's path for one file, for commands that compress images on the way
// (rc): the same conversion, coding, checks and result line as compress.
#ifndef TAVREL_TOOL_COMPRESSFILE_H
#define TAVREL_TOOL_COMPRESSFILE_H

#include "Conversion.h"

#include <string>

namespace tavrel {

// Compresses `in` into `out` as `compress IN OUT` does with the conversion
// options `convert`; returns compress's result line. A FileError (naming the
// file and the reason) or UsageError when it cannot.
std::string CompressFile(const std::string& in, const std::string& out, bool force,
                         const ConversionFlags& convert);

} // namespace tavrel

#endif
