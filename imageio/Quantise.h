// Reducing opaque images of many colours to one palette of at most 256,
// shared by all of them: one histogram over every image, then each image
// remapped. The palette comes from the built-in variance cut (VarianceCut.h),
// the same in the tool, the web page and Python; a build configured with
// TAVREL_WITH_IMAGEQUANT=ON takes libimagequant's (GPL-3) instead.
#ifndef TAVREL_IMAGEIO_QUANTISE_H
#define TAVREL_IMAGEIO_QUANTISE_H

#include "Dither.h"
#include "Image.h"

#include <memory>

namespace tavrel::imageio {

// True when this build can quantise (always, since the built-in quantiser
// needs nothing); QuantiserVersion() names the quantiser.
bool QuantiserAvailable();
std::string QuantiserVersion();

class Quantiser {
public:
    // frames: Rgba images, opaque, alive while the quantiser is. Throws
    // ImageError when quantising is not available or fails.
    Quantiser(const std::vector<Image*>& frames, unsigned colours);
    ~Quantiser();
    Quantiser(const Quantiser&) = delete;
    Quantiser& operator=(const Quantiser&) = delete;

    const std::vector<Rgba>& palette() const { return palette_; }
    // Writes frame k's indexes into rows[y] (each width bytes).
    void remap(std::size_t k, Dither dither, const std::vector<unsigned char*>& rows);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<Image*> frames_;
    std::vector<Rgba> palette_;
};

} // namespace tavrel::imageio

#endif
