// verify --source: whether a compressed bitmap or movie decodes to the pixels
// of the images it was made from, converted as compress or build-movie would
// convert them. The format carries no checksum, so this is the only way to
// tell a file whose pixels were overwritten from a sound one.
#ifndef TAVREL_TOOL_SOURCECHECK_H
#define TAVREL_TOOL_SOURCECHECK_H

#include "Bmp.h"
#include "Conversion.h"
#include "Error.h"
#include "JsonReport.h"
#include "Tavrel.h"

#include <string>
#include <vector>

namespace tavrel {

// The file decodes to other pixels than its sources give. `details` holds
// the JSON members that say where ("difference": frame, x, y, both values),
// empty when the images differ as a whole (size, depth, pixel layout).
class SourceMismatch : public FileError {
public:
    SourceMismatch(const std::string& file, const std::string& reason, std::string details)
        : FileError(file, reason), details_(std::move(details))
    {
    }
    const std::string& details() const { return details_; }

private:
    std::string details_;
};

// Compares `data` (file `shown`, which VerifyImage found sound, of kind
// `kind`) pixel for pixel with `sources` as compress (one source) or
// build-movie -o (the frames of all sources, in the order given) converts
// them with `flags`. Returns the words for the result line; throws
// SourceMismatch naming the first pixel that differs, counted from the
// top-left, or FileError for a source that cannot be read.
std::string CompareWithSources(ITavrelCodec& codec, const std::string& shown, const Bytes& data, Kind kind,
                               const std::vector<std::string>& sources, const ConversionFlags& flags);

} // namespace tavrel

#endif
