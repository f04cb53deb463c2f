// The decoder with AVX-512 byte masks (namespace img_avx512): the plain
// decoder of RowCode.h, one token at a time, each written exactly with
// 64-byte stores and one masked store for its last 1 to 64 bytes. Masked
// bytes are neither read nor written, so no token needs a size class, no
// store runs past a token, and both bounds hold by clipping the mask: a
// literal's last load takes only its own bytes, a token that crosses the
// area's end stores only the bytes inside it. Only RowKernels.h decides to
// call it, and only on a CPU that runs AVX512F and AVX512BW.
#ifndef TAVREL_KERNELS_DECODEAVX512_H
#define TAVREL_KERNELS_DECODEAVX512_H

#include "../RowCode.h"
#include "KernelBase.h"

#if IMG_ROWCODE_AVX512
IMG_AVX512_BEGIN

namespace img_avx512 {

// The first n bytes (0..64).
inline __mmask64 IMG_FirstBytes(uint32_t n)
{
    return _bzhi_u64(~0ull, n);
}

// Byte j of phase p's table picks pixel byte (p + j) mod 3 from a dword that
// holds the pixel; vpshufb picks within each 16-byte lane, and every lane
// holds that dword four times. A store at offset 64k of a run takes phase
// k mod 3 (64 is 1 mod 3).
alignas(64) inline constexpr unsigned char IMG_kPhase3[3][64] = {
    {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1,
     2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2,
     0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1},
    {2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,
     1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2},
};

// Writes exactly n bytes (n >= 1) of copies of the pixel at px.
template <unsigned B> inline void IMG_PutRunT(unsigned char* dst, const unsigned char* px, uint32_t n)
{
    uint32_t q = 0;
    if constexpr (B == 3) {
        const __m512i pixel = _mm512_set1_epi32(static_cast<int>(px[0] | px[1] << 8 | px[2] << 16));
        __m512i v = _mm512_shuffle_epi8(pixel, _mm512_load_si512(IMG_kPhase3[0]));
        if (n > 64) {
            __m512i v1 = _mm512_shuffle_epi8(pixel, _mm512_load_si512(IMG_kPhase3[1]));
            __m512i v2 = _mm512_shuffle_epi8(pixel, _mm512_load_si512(IMG_kPhase3[2]));
            for (; q + 64 < n; q += 64) {
                _mm512_storeu_si512(dst + q, v);
                const __m512i next = v1;
                v1 = v2;
                v2 = v;
                v = next;
            }
        }
        _mm512_mask_storeu_epi8(dst + q, IMG_FirstBytes(n - q), v);
    } else {
        const __m512i v = B == 1 ? _mm512_set1_epi8(static_cast<char>(px[0]))
                                 : _mm512_set1_epi16(static_cast<short>(px[0] | px[1] << 8));
        if (IMG_UNLIKELY(n > 64)) {
            do {
                _mm512_storeu_si512(dst + q, v);
                q += 64;
            } while (q + 64 < n);
        }
        _mm512_mask_storeu_epi8(dst + q, IMG_FirstBytes(n - q), v);
    }
}

// Copies exactly n bytes (n >= 1); reads nothing past src[n - 1].
inline void IMG_PutLiteral(unsigned char* dst, const unsigned char* src, uint32_t n)
{
    uint32_t q = 0;
    if (IMG_UNLIKELY(n > 64)) {
        do {
            _mm512_storeu_si512(dst + q, _mm512_loadu_si512(src + q));
            q += 64;
        } while (q + 64 < n);
    }
    const __mmask64 k = IMG_FirstBytes(n - q);
    _mm512_mask_storeu_epi8(dst + q, k, _mm512_maskz_loadu_epi8(k, src + q));
}

// IMG_PutLiteral for the fast loop, with the lines of the code and of the
// row kAhead bytes on requested in advance. On an image of long literals
// (noise) decoding is copying, and with 1 and 2-byte pixels the copy waited
// on both streams' lines: asking for both 1 KiB ahead, once per 64 bytes,
// made `noise_8` about 15 % faster and `noise_16` 10 %. With 3-byte pixels
// it made `noise_24` slower, so those copy as before. Short literals (64
// bytes or less) copy as before too: their rows are mostly runs and short
// tokens, where the prefetches would be work for nothing. A prefetch never
// faults, so one that reaches past a block is harmless.
template <unsigned B>
inline void IMG_PutLiteralAheadT(unsigned char* dst, const unsigned char* src, uint32_t n)
{
    constexpr uint32_t kAhead = 1024;
    if (B == 3 || n <= 64) {
        IMG_PutLiteral(dst, src, n);
        return;
    }
    // Addresses, not pointers: the lines asked for may lie past the blocks.
    const uintptr_t from = reinterpret_cast<uintptr_t>(src) + kAhead;
    const uintptr_t to = reinterpret_cast<uintptr_t>(dst) + kAhead;
    uint32_t q = 0;
    for (;;) {
        _mm_prefetch(reinterpret_cast<const char*>(from + q), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(to + q), _MM_HINT_T0);
        if (q + 64 >= n)
            break;
        _mm512_storeu_si512(dst + q, _mm512_loadu_si512(src + q));
        q += 64;
    }
    const __mmask64 k = IMG_FirstBytes(n - q);
    _mm512_mask_storeu_epi8(dst + q, k, _mm512_maskz_loadu_epi8(k, src + q));
}

// Decodes one row as IMG_DecodeRowPlainT does, with the same bounds. The
// fast loop runs while neither bound is near: the code has room for the
// longest token and the area for the longest run or literal, and the row
// has not passed its width; then it tests nothing else. The careful loop
// after it tests every bound, token by token.
template <unsigned B>
inline bool IMG_DecodeRowMaskedBodyT(unsigned char* row, uint32_t width, const unsigned char* code,
                                     uint32_t* consumed, uint32_t codeLeft, uint64_t roomLeft)
{
    constexpr uint32_t kLongest = 255 * B; // pixel bytes of one token
    const uint64_t rowBytes = static_cast<uint64_t>(width) * B;
    const unsigned char* p = code;
    const unsigned char* const end = code + codeLeft;
    // Tokens start at or below dstFast: the row goes on, and the area has
    // room for the longest token. None when the area is too small for one.
    const bool fast = codeLeft > 2 + kLongest && roomLeft >= kLongest;
    const unsigned char* const fastEnd = fast ? end - (2 + kLongest) : code;
    unsigned char* dst = row;
    const uint64_t roomFast = fast ? roomLeft - kLongest : 0;
    unsigned char* const dstFast = row + (rowBytes < roomFast ? rowBytes : roomFast);
    while (p < fastEnd && dst <= dstFast) {
        const uint32_t count = p[0];
        const uint32_t second = p[1];
        if (count != 0) {
            IMG_PutRunT<B>(dst, p + 1, count * B);
            dst += count * B;
            p += 1 + B;
        } else {
            p += 2;
            if (second < 3) { // a stop code
                *consumed = static_cast<uint32_t>(p - code);
                return true;
            }
            IMG_PutLiteralAheadT<B>(dst, p, second * B);
            dst += second * B;
            p += second * B;
        }
    }
    uint64_t at = static_cast<uint64_t>(dst - row); // may pass the row by up to 255 pixels
    bool whole = false;
    for (;;) {
        if (at > rowBytes) {
            whole = true;
            break;
        }
        if (p >= end)
            break;
        const uint32_t count = p[0];
        if (count != 0) {
            if (end - p < 1 + B)
                break;
            const uint32_t bytes = count * B;
            if (at < roomLeft)
                IMG_PutRunT<B>(row + at, p + 1,
                               roomLeft - at < bytes ? static_cast<uint32_t>(roomLeft - at) : bytes);
            at += bytes;
            p += 1 + B;
        } else {
            if (end - p < 2)
                break;
            const uint32_t m = p[1];
            p += 2;
            if (m < 3) {
                whole = true;
                break;
            }
            const uint32_t bytes = m * B;
            if (static_cast<uint64_t>(end - p) < bytes)
                break;
            if (at < roomLeft)
                IMG_PutLiteral(row + at, p,
                               roomLeft - at < bytes ? static_cast<uint32_t>(roomLeft - at) : bytes);
            at += bytes;
            p += bytes;
        }
    }
    *consumed = static_cast<uint32_t>(p - code);
    return whole;
}

template <unsigned B>
IMG_KERNEL_ENTRY bool IMG_DecodeRowMaskedT(unsigned char* row, uint32_t width, const unsigned char* code,
                                           uint32_t* consumed, uint32_t codeLeft, uint64_t roomLeft)
{
    return IMG_DecodeRowMaskedBodyT<B>(row, width, code, consumed, codeLeft, roomLeft);
}

// A frame's rows in one call, as the frame loop of RowDecoder.h decodes them
// row by row, so that rows do not pay a call each. *codeLeft is what the
// rows leave of the code; false when a row runs out of it.
template <unsigned B>
IMG_KERNEL_ENTRY bool IMG_DecodeRowsMaskedT(unsigned char* pixels, uint32_t width, uint32_t height,
                                            uint32_t stride, uint32_t rawSize, const unsigned char* code,
                                            uint32_t* codeLeft, IMG_FillAhead* fill)
{
    uint32_t left = *codeLeft;
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t offset = r * stride; // below rawSize
        if (fill != nullptr)
            fill->Before(offset);
        uint32_t used = 0;
        if (!IMG_DecodeRowMaskedBodyT<B>(pixels + offset, width, code, &used, left, rawSize - offset))
            return false;
        code += used;
        left -= used;
    }
    *codeLeft = left;
    return true;
}

} // namespace img_avx512

IMG_AVX512_END
#endif

#endif
