// Checking stored resources: that a compressed bitmap or a movie decodes
// completely, and that what compress and build-movie made gives back their
// input. Every failure is a FileError that names the file and what is wrong.
#ifndef TAVREL_RULES_VERIFY_H
#define TAVREL_RULES_VERIFY_H

#include "Bmp.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

struct Soundness {
    Kind kind = Kind::Bitmap;
    Header header;
    std::uint32_t frames = 0;      // movies
    std::uint64_t decodedSize = 0; // the bitmap, or all frames, when decoded
};

// Decodes a bitmap, compressed bitmap or movie completely: every coded row
// must end exactly where the stored lengths say, every frame must decode, and
// the file must end where its header says.
Soundness VerifyImage(const std::string& shown, const Bytes& data);

// "damaged movie: frame K does not decode (...)", for frame k of `m`.
std::string FrameDamage(const Movie& m, std::uint32_t k);

// The words for a library call that failed with `id` on data it should
// have taken: `damaged` when it refused the data, else the library's reason
// (out of memory, say).
std::string FailureOf(int id, const std::string& damaged);

// `result` (what the library made of `input`) decodes to the pixels, palette
// and headers of `input`.
void VerifyCompressed(const std::string& shown, const Bytes& input, const unsigned char* result,
                      std::size_t length);

// Every frame of `movie` equals, pixel for pixel and with its palette, the
// frame file it was built from.
void VerifyMovie(const std::string& shown, const Bytes& movie, const std::string& base, std::uint32_t count);
// The same against frames from elsewhere: frame k is frameOf(k), named
// nameOf(k) in the messages.
void VerifyMovie(const std::string& shown, const Bytes& movie, std::uint32_t count,
                 const std::function<std::string(std::uint32_t)>& nameOf,
                 const std::function<Bytes(std::uint32_t)>& frameOf);

} // namespace tavrel

#endif
