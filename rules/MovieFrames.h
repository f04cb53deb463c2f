// The frames of a movie one after the other, through the library's frame
// reader: each is rebuilt once from the frame before it, so that walking all
// N frames costs N decodings (asking for frame k by index decodes frames 0
// to k every time).
#ifndef TAVREL_RULES_MOVIEFRAMES_H
#define TAVREL_RULES_MOVIEFRAMES_H

#include "Bmp.h"
#include "tavrel_c.h"

#include <cstdint>
#include <string>

namespace tavrel {

class MovieFrames {
public:
    // `data` must hold a movie that passed CheckMovie; the reader keeps a
    // copy of its own.
    MovieFrames(const Bytes& data, const Movie& movie);
    ~MovieFrames();
    MovieFrames(const MovieFrames&) = delete;
    MovieFrames& operator=(const MovieFrames&) = delete;

    // Rebuilds the next frame as a BMP file image (bfReserved zero, as in the
    // frame files of extract-movie); false when it does not decode, and then
    // the walk ends with error() and reason() telling why. Frames come in
    // index order, from 0.
    bool Next();

    std::uint32_t index() const { return next_ - 1; } // of the frame Next() rebuilt
    const Bytes& frame() const { return frame_; }
    const unsigned char* rows() const { return frame_.data() + movie_.header.offBits; }

    // Pixels of the current frame that differ from the frame before (all of
    // them for frame 0); row padding does not count.
    std::uint64_t changed() const { return changed_; }

    // After Next() gave false before the last frame: the library's id and
    // reason (LibraryReason); 0 and "" otherwise.
    int error() const { return error_; }
    const std::string& reason() const { return reason_; }

    // The words for the frame that did not decode: `damaged` when the library
    // refused its data, else "frame K could not be rebuilt: " and the
    // library's reason (out of memory, say).
    std::string failure(const std::string& damaged) const;

private:
    const Movie& movie_;
    tavrel_frames* reader_ = nullptr;
    std::uint32_t next_ = 0;
    Bytes frame_;
    Bytes previous_;
    std::uint64_t changed_ = 0;
    std::uint32_t failed_ = 0; // the frame that did not decode
    int error_ = 0;
    std::string reason_;
};

// Pixels that differ between two frames' rows (`rows` bytes each, at the stride
// of `h`), padding aside.
std::uint64_t ChangedPixels(const Header& h, const unsigned char* a, const unsigned char* b);

} // namespace tavrel

#endif
