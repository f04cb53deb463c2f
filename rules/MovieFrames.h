// The frames of a movie one after the other, each rebuilt by the library from
// the frame before it, so that walking all N frames costs N decodings (asking
// the library for frame k by index decodes frames 0 to k every time).
#ifndef TAVREL_RULES_MOVIEFRAMES_H
#define TAVREL_RULES_MOVIEFRAMES_H

#include "Bmp.h"
#include "Tavrel.h"

#include <cstdint>
#include <string>

namespace tavrel {

class MovieFrames {
public:
    // `data` must hold a movie that passed CheckMovie, and outlive this walk.
    MovieFrames(ITavrelCodec& codec, const Bytes& data, const Movie& movie);

    // Rebuilds the next frame as a BMP file image (bfReserved zero, as in the
    // frame files of extract-movie); false when it does not decode, and then
    // the walk ends. Frames come in index order, from 0.
    bool Next();

    std::uint32_t index() const { return next_ - 1; } // of the frame Next() rebuilt
    const Bytes& frame() const { return frame_; }
    const unsigned char* rows() const { return frame_.data() + movie_.header.offBits; }

    // Pixels of the current frame that differ from the frame before (all of
    // them for frame 0); row padding does not count.
    std::uint64_t changed() const { return changed_; }

private:
    ITavrelCodec& codec_;
    const Bytes& data_;
    const Movie& movie_;
    std::uint32_t next_ = 0;
    Bytes frame_;
    Bytes previous_;
    Bytes pair_; // a movie of two frames: the previous one raw, then the next
    std::uint64_t changed_ = 0;
};

// Pixels that differ between two frames' rows (`rows` bytes each, at the stride
// of `h`), padding aside.
std::uint64_t ChangedPixels(const Header& h, const unsigned char* a, const unsigned char* b);

} // namespace tavrel

#endif
