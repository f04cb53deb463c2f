// The row code, decoding side (token table in RowEncoder.h), for B = 1, 2, 3
// bytes per pixel.
//
// The decoder keeps two bounds of the frame it works in: it reads no code
// byte past `codeLeft` and stores no pixel byte past `roomLeft` (the bytes
// from the row's start to the end of the frame's row area). Inside the area
// a token is written in full, even when it carries the row past its width
// (into the padding and the next row's place); bytes past the area are
// dropped. A row ends on any stop code, or right after a token that takes it
// past `width` pixels.
#ifndef TAVREL_ROWDECODER_H
#define TAVREL_ROWDECODER_H

#include <cstdint>
#include <cstring>

// Writes `count` copies of the B-byte pixel `px` at out[offset...], dropping
// what falls at or past `room`.
template <unsigned B>
inline void IMG_FillRunT(unsigned char* out, std::uint64_t offset, std::uint64_t room,
                         const unsigned char* px, std::uint32_t count)
{
    if (offset >= room)
        return;
    std::uint64_t bytes = static_cast<std::uint64_t>(count) * B;
    if (bytes > room - offset)
        bytes = room - offset;
    unsigned char* dst = out + offset;
    if constexpr (B == 1) {
        std::memset(dst, px[0], static_cast<std::size_t>(bytes));
    } else {
        for (std::uint64_t i = 0; i < bytes; ++i)
            dst[i] = px[i % B];
    }
}

template <unsigned B>
inline void IMG_CopyLiteralT(unsigned char* out, std::uint64_t offset, std::uint64_t room,
                             const unsigned char* src, std::uint32_t count)
{
    if (offset >= room)
        return;
    std::uint64_t bytes = static_cast<std::uint64_t>(count) * B;
    if (bytes > room - offset)
        bytes = room - offset;
    std::memcpy(out + offset, src, static_cast<std::size_t>(bytes));
}

// Decodes one row. *consumed receives the code bytes taken, the closing stop
// code included. Returns false when the code ends (at `codeLeft`) before the
// row does; the frame then fails.
template <unsigned B>
inline bool IMG_DecodeRowT(unsigned char* row, std::uint32_t width, const unsigned char* code,
                           std::uint32_t* consumed, std::uint32_t codeLeft, std::uint64_t roomLeft)
{
    std::uint32_t i = 0;
    std::uint64_t k = 0; // pixels written so far, may pass width by up to 255
    for (;;) {
        if (i >= codeLeft)
            break;
        const std::uint32_t count = code[i];
        if (count != 0) {
            if (codeLeft - i < 1 + B)
                break;
            IMG_FillRunT<B>(row, k * B, roomLeft, code + i + 1, count);
            k += count;
            i += 1 + B;
        } else {
            if (codeLeft - i < 2)
                break;
            const std::uint32_t m = code[i + 1];
            i += 2;
            if (m < 3) {
                *consumed = i;
                return true;
            }
            if (codeLeft - i < m * B)
                break;
            IMG_CopyLiteralT<B>(row, k * B, roomLeft, code + i, m);
            k += m;
            i += m * B;
        }
        if (k > width) {
            *consumed = i;
            return true;
        }
    }
    *consumed = i;
    return false;
}

#endif
