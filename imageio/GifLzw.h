// The LZW code of one GIF image decoded into its indexes, each index passed
// through a table as it is first met: the straight path's decoder, which
// makes the BMP's indexes as it goes. It takes the plain streams encoders
// write and declines the rest (a code past the table, a full table without
// a clear code, too little or too much data), which giflib then reads.
#ifndef TAVREL_IMAGEIO_GIFLZW_H
#define TAVREL_IMAGEIO_GIFLZW_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavrel::imageio {

// What an index becomes; kUnseenIndex until `enter` sets it (once, the
// first time the index appears), after which it must be below 256.
constexpr std::uint16_t kUnseenIndex = 0x100;
using IndexTable = std::array<std::uint16_t, 256>;

// Decodes `code` (the sub-blocks' bytes joined, without their length
// bytes) of minimum code size `minSize` into exactly `pixels` bytes at
// `out`, top row first. False where the stream is not a plain one.
bool DecodeGifLzw(const unsigned char* code, std::size_t size, unsigned minSize, unsigned char* out,
                  std::size_t pixels, IndexTable& table, const std::function<void(unsigned)>& enter);

} // namespace tavrel::imageio

#endif
