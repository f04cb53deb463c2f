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
//
// Speed: the walk does not look at pixels one by one. It compares 64 row
// bytes with the same bytes shifted by one pixel (SSE2 on x86, 64-bit words
// elsewhere), folds the result to one bit per pixel ("equals the next
// pixel"), and finds with one bit scan where the next run of 3 or more
// starts, and where a run ends. Stretches without such a run are skipped a
// window at a time. Every byte written is the one the plain per-pixel walk
// writes, and nothing is written past the code's end.
#ifndef TAVREL_ROWENCODER_H
#define TAVREL_ROWENCODER_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(IMG_ROWCODE_PORTABLE) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#define IMG_ROWCODE_SSE2 1
#include <emmintrin.h>
#else
#define IMG_ROWCODE_SSE2 0
#endif

// The pixel at `p` as one number, the first row byte highest.
template <unsigned B> inline std::uint32_t IMG_LoadPixel(const unsigned char* p)
{
    if constexpr (B == 1)
        return p[0];
    else if constexpr (B == 2)
        return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
    else
        return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

template <unsigned B> inline unsigned char* IMG_StorePixel(unsigned char* out, std::uint32_t v)
{
    if constexpr (B == 3)
        *out++ = static_cast<unsigned char>(v >> 16);
    if constexpr (B >= 2)
        *out++ = static_cast<unsigned char>(v >> 8);
    *out++ = static_cast<unsigned char>(v);
    return out;
}

// Worst-case code length of a row of `width` pixels.
template <unsigned B> constexpr std::uint64_t IMG_RowCodeBound(std::uint32_t width)
{
    return static_cast<std::uint64_t>(width) * (B + 1) + 2;
}

// Copies exactly n bytes (the buffers do not overlap): 16-byte blocks, the
// last one ending at n, or two overlapping words for short copies.
inline void IMG_CopyBytes(unsigned char* dst, const unsigned char* src, std::size_t n)
{
    if (n >= 16) {
        std::size_t i = 0;
        for (; i + 32 < n; i += 32) {
            std::memcpy(dst + i, src + i, 16);
            std::memcpy(dst + i + 16, src + i + 16, 16);
        }
        if (i + 16 < n)
            std::memcpy(dst + i, src + i, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

// Bit i (0..63): byte p[i] equals byte p[i + B]. Reads p[0 .. 64 + B).
template <unsigned B> inline std::uint64_t IMG_ShiftEqualMask(const unsigned char* p)
{
    std::uint64_t mask = 0;
#if IMG_ROWCODE_SSE2
    for (unsigned q = 0; q < 4; ++q) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q + B));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * q);
    }
#else
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t high = 0x8080808080808080ull;
    for (unsigned q = 0; q < 8; ++q) {
        std::uint64_t a, b;
        std::memcpy(&a, p + 8 * q, 8);
        std::memcpy(&b, p + 8 * q + B, 8);
        const std::uint64_t x = a ^ b;
        // High bit of each byte: set where the byte of x is zero.
        const std::uint64_t zero = ~(((x & low7) + low7) | x) & high;
        std::uint64_t bits;
        if constexpr (std::endian::native == std::endian::little) {
            bits = ((zero >> 7) * 0x0102040810204080ull) >> 56; // byte k -> bit k
        } else {
            bits = 0;
            for (unsigned k = 0; k < 8; ++k)
                bits |= static_cast<std::uint64_t>(p[8 * q + k] == p[8 * q + k + B]) << k;
        }
        mask |= bits << (8 * q);
    }
#endif
    return mask;
}

// Equality masks over one row of `bytes` bytes: bit i of Mask(base) tells
// whether row[base + i] equals row[base + i + B]; bits whose second byte
// lies past the row are 0. Near the row's end the last full window is
// shifted into place; rows shorter than one window go through a copy.
template <unsigned B> struct IMG_RowMasks {
    const unsigned char* row;
    std::uint64_t bytes;

    std::uint64_t Mask(std::uint64_t base) const
    {
        if (base + 64 + B <= bytes)
            return IMG_ShiftEqualMask<B>(row + base);
        if (bytes >= 64 + B) {
            const std::uint64_t last = bytes - 64 - B;
            const std::uint64_t shift = base - last;
            return shift >= 64 ? 0 : IMG_ShiftEqualMask<B>(row + last) >> shift;
        }
        if (base + B >= bytes)
            return 0;
        unsigned char copy[64 + B] = {};
        std::memcpy(copy, row + base, static_cast<std::size_t>(bytes - base));
        const std::uint64_t valid = bytes - base - B; // below 64
        return IMG_ShiftEqualMask<B>(copy) & ((std::uint64_t{1} << valid) - 1);
    }
};

// Writes the pending stretch [s, j - n) and then the run of n pixels of
// value v that ends at j; advances *pos by the bytes written.
template <unsigned B>
inline void IMG_EmitSegmentT(const unsigned char* row, std::uint32_t s, std::uint32_t j, std::uint32_t n,
                             std::uint32_t v, unsigned char* code, std::uint32_t* pos)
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
        IMG_CopyBytes(out, lit, static_cast<std::size_t>(m) * B);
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
template <unsigned B> inline std::uint64_t IMG_SegmentLengthT(std::uint32_t m, std::uint32_t n)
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
// for every segment, in order, exactly as the per-pixel walk does (a run of
// 3 or more closes the pending stretch; the row's last run, whatever its
// length, closes the last segment).
//
// The next segment's run is the first run of 3 or more at or after s: the
// smallest t >= s with pixels t, t + 1, t + 2 equal (pixel s - 1 differs
// from pixel s, so t is where that run starts). Its end is the first pixel
// that differs from the one before it. With no such t the row's last run is
// 1 or 2 pixels long.
//
// Both searches read one mask per window of pixels w .. w + K: bit k x B of
// `same` is set when pixel w + k equals pixel w + k + 1 (k < K = 64 / B;
// pairs past the row's end count as different). One window usually serves
// several segments.
template <unsigned B, typename Segment>
inline void IMG_WalkRowT(const unsigned char* row, std::uint32_t width, Segment&& segment)
{
    if (width == 0) {
        segment(0u, 0u, 0u, 0u);
        return;
    }
    constexpr std::uint32_t K = 64 / B;
    constexpr std::uint64_t lanes = B == 1 ? ~0ull : B == 2 ? 0x5555555555555555ull : 0x1249249249249249ull;
    const IMG_RowMasks<B> masks{row, static_cast<std::uint64_t>(width) * B};
    auto window = [&](std::uint32_t w) {
        const std::uint64_t e = masks.Mask(static_cast<std::uint64_t>(w) * B);
        if constexpr (B == 1)
            return e;
        else if constexpr (B == 2)
            return e & (e >> 1) & lanes;
        else
            return e & (e >> 1) & (e >> 2) & lanes;
    };

    std::uint32_t s = 0; // first pixel of the pending stretch
    std::uint32_t w = 0; // first pixel of the window
    std::uint64_t same = window(0);
    for (;;) {
        // The next run of 3: the first t >= s with pixels t, t + 1, t + 2 equal.
        std::uint64_t starts = same & (same >> B);
        if (s > w)
            starts &= ~0ull << ((s - w) * B);
        while (starts == 0) {
            w += K - 1; // starts up to K - 2 were covered
            if (w + 2 >= width) {
                const unsigned char* last = row + static_cast<std::size_t>(width - 1) * B;
                const std::uint32_t n = width - s >= 2 && std::memcmp(last - B, last, B) == 0 ? 2 : 1;
                segment(s, width, n, IMG_LoadPixel<B>(last));
                return;
            }
            same = window(w);
            starts = same & (same >> B);
        }
        const std::uint32_t t = w + static_cast<std::uint32_t>(std::countr_zero(starts)) / B;
        // Its end: the first pixel after t that differs from the one before.
        std::uint64_t ends = ~same & lanes & (~0ull << ((t - w) * B));
        while (ends == 0) {
            w += K; // pixels up to w + K equal pixel t
            same = window(w);
            ends = ~same & lanes;
        }
        std::uint32_t e = w + static_cast<std::uint32_t>(std::countr_zero(ends)) / B + 1;
        if (e > width)
            e = width;
        segment(s, e, e - t, IMG_LoadPixel<B>(row + static_cast<std::size_t>(t) * B));
        if (e == width)
            return;
        s = e;
        if (s - w + 3 > K) { // too little of the window is left
            w = s;
            same = window(w);
        }
    }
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
template <unsigned B> inline std::uint64_t IMG_RowCodeLengthT(const unsigned char* row, std::uint32_t width)
{
    std::uint64_t length = 2;
    IMG_WalkRowT<B>(row, width, [&](std::uint32_t s, std::uint32_t j, std::uint32_t n, std::uint32_t) {
        length += IMG_SegmentLengthT<B>(j - n - s, n);
    });
    return length;
}

#endif
