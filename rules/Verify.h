// Checking stored resources: that a compressed bitmap or a movie decodes
// completely, and that what compress and build-movie made gives back their
// input. Every failure is a FileError that names the file and what is wrong.
#ifndef TAVREL_RULES_VERIFY_H
#define TAVREL_RULES_VERIFY_H

#include "Bmp.h"
#include "Tavrel.h"

#include <cstdint>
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
Soundness VerifyImage(ITavrelCodec& codec, const std::string& shown, const Bytes& data);

// After the library failed to decode `data`: the FileError of VerifyImage,
// which names the frame and what is wrong with it; `otherwise` when it
// finds nothing wrong (the library ran out of memory, say).
[[noreturn]] void ThrowWhyNotDecoded(ITavrelCodec& codec, const std::string& shown, const Bytes& data,
                                     const std::string& otherwise);

// `result` (what the library made of `input`) decodes to the pixels, palette
// and headers of `input`.
void VerifyCompressed(ITavrelCodec& codec, const std::string& shown, const Bytes& input,
                      const unsigned char* result, std::size_t length);

// Every frame of `movie` equals, pixel for pixel and with its palette, the
// frame file it was built from.
void VerifyMovie(ITavrelCodec& codec, const std::string& shown, const Bytes& movie, const std::string& base,
                 std::uint32_t count);

} // namespace tavrel

#endif
