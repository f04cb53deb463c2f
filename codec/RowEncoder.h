// The row code, encoding side: one implementation for the three depths,
// parameterised by the bytes per pixel B (1, 2 or 3).
//
// A row's code is a string of tokens, the pixels counted in the count byte:
//
//   n, pixel              run: n (1..255) copies of one pixel   1 + B bytes
//   00, m, m pixels       literal: m (3..255) pixels in order   2 + m*B bytes
//   00 00                 end marker, closes every row          2 bytes
//   00 01, 00 02          stop codes: the decoder ends the row on them too,
//                         the encoder never writes them
//
// A pixel is its B bytes exactly as the row stores them. The encoder walks
// the row once, keeping the current run (value v, length n) and the pending
// stretch (pixels since the last segment that are not in the current run).
// A run of 3 or more closes the stretch: the stretch is written as literals
// (255-pixel tokens first, then the rest; a rest of 1 or 2 pixels becomes
// one-pixel runs), then the run as run tokens of at most 255. Runs of 1 or 2
// stay in the stretch, except the row's last run, which is always written as
// a run token. Worst case: width x (B + 1) + 2 bytes (every pixel a
// one-pixel run, plus the end marker).
#ifndef TAVREL_ROWENCODER_H
#define TAVREL_ROWENCODER_H

#include <cstdint>
#include <cstring>

// The pixel at `p` as one number, the first row byte highest.
template <unsigned B>
inline std::uint32_t IMG_LoadPixel(const unsigned char* p)
{
    if constexpr (B == 1)
        return p[0];
    else if constexpr (B == 2)
        return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
    else
        return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

template <unsigned B>
inline unsigned char* IMG_StorePixel(unsigned char* out, std::uint32_t v)
{
    if constexpr (B == 3)
        *out++ = static_cast<unsigned char>(v >> 16);
    if constexpr (B >= 2)
        *out++ = static_cast<unsigned char>(v >> 8);
    *out++ = static_cast<unsigned char>(v);
    return out;
}

// Worst-case code length of a row of `width` pixels.
template <unsigned B>
constexpr std::uint64_t IMG_RowCodeBound(std::uint32_t width)
{
    return static_cast<std::uint64_t>(width) * (B + 1) + 2;
}

// Writes the pending stretch [s, j - n) and then the run of n pixels of
// value v that ends at j; advances *pos by the bytes written.
template <unsigned B>
inline void IMG_EmitSegmentT(const unsigned char* row, std::uint32_t s, std::uint32_t j,
                             std::uint32_t n, std::uint32_t v, unsigned char* code,
                             std::uint32_t* pos)
{
    unsigned char* out = code + *pos;
    std::uint32_t m = j - n - s;
    const unsigned char* lit = row + static_cast<std::size_t>(s) * B;
    while (m > 255) {
        *out++ = 0;
        *out++ = 255;
        std::memcpy(out, lit, 255 * B);
        out += 255 * B;
        lit += 255 * B;
        m -= 255;
    }
    if (m >= 3) {
        *out++ = 0;
        *out++ = static_cast<unsigned char>(m);
        std::memcpy(out, lit, static_cast<std::size_t>(m) * B);
        out += static_cast<std::size_t>(m) * B;
    } else {
        for (std::uint32_t i = 0; i < m; ++i) {
            *out++ = 1;
            std::memcpy(out, lit + i * B, B);
            out += B;
        }
    }
    while (n > 255) {
        *out++ = 255;
        out = IMG_StorePixel<B>(out, v);
        n -= 255;
    }
    if (n > 0) {
        *out++ = static_cast<unsigned char>(n);
        out = IMG_StorePixel<B>(out, v);
    }
    *pos = static_cast<std::uint32_t>(out - code);
}

// Code length of one segment, the same count IMG_EmitSegmentT writes.
template <unsigned B>
inline std::uint64_t IMG_SegmentLengthT(std::uint32_t m, std::uint32_t n)
{
    std::uint64_t bytes = 0;
    if (m > 255) {
        const std::uint32_t full = (m - 1) / 255; // full tokens leave 1..255 pixels
        bytes += static_cast<std::uint64_t>(full) * (2 + 255 * B);
        m -= full * 255;
    }
    bytes += m >= 3 ? 2 + static_cast<std::uint64_t>(m) * B : static_cast<std::uint64_t>(m) * (1 + B);
    bytes += static_cast<std::uint64_t>((n + 254) / 255) * (1 + B);
    return bytes;
}

// The row walk shared by encoding and measuring: calls segment(s, j, n, v)
// for every segment, in order.
template <unsigned B, typename Segment>
inline void IMG_WalkRowT(const unsigned char* row, std::uint32_t width, Segment&& segment)
{
    std::uint32_t s = 0;
    std::uint32_t n = 0;
    std::uint32_t v = 0;
    for (std::uint32_t j = 0; j < width; ++j) {
        const std::uint32_t p = IMG_LoadPixel<B>(row + static_cast<std::size_t>(j) * B);
        if (j > 0 && p == v) {
            ++n;
            continue;
        }
        if (n >= 3) {
            segment(s, j, n, v);
            s = j;
        }
        v = p;
        n = 1;
    }
    segment(s, width, n, v);
}

// Codes one row, end marker included; *written receives its length.
template <unsigned B>
inline void IMG_EncodeRowT(const unsigned char* row, std::uint32_t width, unsigned char* code,
                           std::uint32_t* written)
{
    std::uint32_t pos = 0;
    IMG_WalkRowT<B>(row, width, [&](std::uint32_t s, std::uint32_t j, std::uint32_t n, std::uint32_t v) {
        IMG_EmitSegmentT<B>(row, s, j, n, v, code, &pos);
    });
    code[pos] = 0;
    code[pos + 1] = 0;
    *written = pos + 2;
}

// The length IMG_EncodeRowT would write for the row, without writing.
template <unsigned B>
inline std::uint64_t IMG_RowCodeLengthT(const unsigned char* row, std::uint32_t width)
{
    std::uint64_t length = 2;
    IMG_WalkRowT<B>(row, width, [&](std::uint32_t s, std::uint32_t j, std::uint32_t n, std::uint32_t) {
        length += IMG_SegmentLengthT<B>(j - n - s, n);
    });
    return length;
}

#endif
