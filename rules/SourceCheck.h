// verify --source: whether a compressed bitmap or movie decodes to the pixels
// of the images it was made from, converted as compress or build-movie would
// convert them. The format carries no checksum, so this is the only way to
// tell a file whose pixels were overwritten from a sound one.
#ifndef TAVREL_RULES_SOURCECHECK_H
#define TAVREL_RULES_SOURCECHECK_H

#include "Bmp.h"
#include "Conversion.h"
#include "Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// The first pixel that differs, counted from the top-left.
struct PixelDifference {
    std::int64_t frame = -1; // of a movie; -1 for a bitmap
    std::int32_t x = 0, y = 0;
    std::string value;       // "#292A28" or a palette index, as decoded
    std::string source;      // the source's name as shown
    std::string sourceValue; // the same pixel there
};

// The file decodes to other pixels than its sources give. `difference` says
// where; none when the images differ as a whole (size, depth, pixel layout).
class SourceMismatch : public FileError {
public:
    SourceMismatch(const std::string& file, const std::string& reason,
                   std::optional<PixelDifference> difference = std::nullopt)
        : FileError(file, reason), difference_(std::move(difference))
    {
    }
    const std::optional<PixelDifference>& difference() const { return difference_; }

private:
    std::optional<PixelDifference> difference_;
};

// Compares `data` (file `shown`, which VerifyImage found sound, of kind
// `kind`) pixel for pixel with `sources` as compress (one source) or
// build-movie -o (the frames of all sources, in the order given) converts
// them with `flags`. Returns the words for the result line; throws
// SourceMismatch naming the first pixel that differs, counted from the
// top-left, or FileError for a source that cannot be read.
std::string CompareWithSources(const std::string& shown, const Bytes& data, Kind kind,
                               const std::vector<std::string>& sources, const ConversionFlags& flags);

} // namespace tavrel

#endif
