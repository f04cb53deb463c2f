// The encoder of the avx512vbmi2 kernel (namespace img_vbmi2), for rows of
// many segments. It does not search for one run after the other: one pass
// marks, 64 pixels at a time, every pixel that starts a run of 3 or more
// and every pixel that ends one, and lists the marked pixels in order with
// two word compresses (vpcompressw) per 64 pixels. Equal neighbours are
// found 64 bytes a compare for 1-byte pixels, 32 words for 2-byte ones, and
// for 3-byte ones 16 pixels spread to dwords by vpermb.
//
// The list alternates start, end, start, end (a run of 3 or more ends at
// least two pixels after it starts, and the next starts after it ends), so
// segment i is the stretch from the end of run i - 1 to the start of run i,
// then run i: the same segments as the walk of EncodeWalkBody.h finds, in
// the same order, without a branch on where a run lies.
//
// Rows after one of few segments, and rows shorter than IMG_kMarkMinWidth,
// are walked (RowEncoder.h). Reached only where RowKernels.h chose the
// kernel, on a CPU that runs AVX512_VBMI2 and AVX512_VBMI.
#ifndef TAVREL_KERNELS_ENCODEAVX512_H
#define TAVREL_KERNELS_ENCODEAVX512_H

#include "EncodeAvx2.h"

#if IMG_ROWCODE_AVX512
IMG_AVX512VBMI2_BEGIN

namespace img_vbmi2 {

// Rows of at least this many pixels may be marked; shorter ones are walked.
constexpr uint32_t IMG_kMarkMinWidth = 128;

// Pixels marked and listed in one go: the list of a chunk stays on the stack.
constexpr uint32_t IMG_kMarkChunk = 1024;

// For 3-byte pixels: byte 4i + c of table 0 picks byte c of pixel i of 17
// (c = 0, 1, 2), of table 1 that of pixel i + 1; vpermb spreads 16 pixels and
// their next ones to dwords (the fourth byte masked to 0).
struct IMG_Spread3Table {
    unsigned char bytes[2][64];
    constexpr IMG_Spread3Table() : bytes{}
    {
        for (unsigned t = 0; t < 2; ++t)
            for (unsigned j = 0; j < 64; ++j)
                bytes[t][j] = static_cast<unsigned char>(j % 4 == 3 ? 0 : 3 * (j / 4 + t) + j % 4);
    }
};
alignas(64) inline constexpr IMG_Spread3Table IMG_kSpread3{};

// Bit k: pixel b + k equals pixel b + k + 1, for the pixels of a row of
// `width` pixels of B bytes (at least 65 pixels); pairs past the row's end
// count as different.
template <unsigned B> inline uint64_t IMG_SameNextT(const unsigned char* row, uint32_t width, uint32_t b)
{
    auto same = [&](uint32_t at) {
        const unsigned char* p = row + static_cast<size_t>(at) * B;
        if constexpr (B == 1) {
            return static_cast<uint64_t>(
                _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 1)));
        } else if constexpr (B == 2) { // 32 a compare
            const uint32_t low = _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 2));
            const uint32_t high =
                _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(p + 64), _mm512_loadu_si512(p + 66));
            return low | static_cast<uint64_t>(high) << 32;
        } else { // 16 a compare, each pixel and the next spread to dwords
            const __m512i here = _mm512_load_si512(IMG_kSpread3.bytes[0]);
            const __m512i next = _mm512_load_si512(IMG_kSpread3.bytes[1]);
            uint64_t mask = 0;
            for (unsigned h = 0; h < 4; ++h) {
                // 17 pixels, 51 bytes: nothing read past pixel 64.
                const __m512i bytes = _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, 51), p + 48 * h);
                const __m512i pixels = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, here, bytes);
                const __m512i nexts = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, next, bytes);
                mask |= static_cast<uint64_t>(_mm512_cmpeq_epi32_mask(pixels, nexts)) << (16 * h);
            }
            return mask;
        }
    };
    if (b + 65 <= width)
        return same(b);
    if (b + 1 >= width)
        return 0;
    const uint32_t last = width - 65; // the last window that fits, shifted into place (by 1 to 63)
    return same(last) >> (b - last);
}

// Appends the positions of the set bits of `marked` (bit k: position b + k,
// b + 63 below 65536) to list[0 .. count); returns the new count. Writes 32
// entries past the new count.
inline uint32_t IMG_ListMarks(uint64_t marked, uint32_t b, uint16_t* list, uint32_t count)
{
    const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i low = _mm512_add_epi16(lanes, _mm512_set1_epi16(static_cast<short>(b)));
    const __m512i high = _mm512_add_epi16(low, _mm512_set1_epi16(32));
    const auto lowBits = static_cast<uint32_t>(marked);
    const auto highBits = static_cast<uint32_t>(marked >> 32);
    _mm512_storeu_si512(list + count, _mm512_maskz_compress_epi16(lowBits, low));
    count += static_cast<uint32_t>(_mm_popcnt_u32(lowBits));
    _mm512_storeu_si512(list + count, _mm512_maskz_compress_epi16(highBits, high));
    return count + static_cast<uint32_t>(_mm_popcnt_u32(highBits));
}

// Codes a row of at least IMG_kMarkMinWidth pixels, end marker included,
// writing anywhere up to its bound; returns the number of segments.
template <unsigned B>
IMG_KERNEL_ENTRY uint32_t IMG_EncodeRowMarkedT(const unsigned char* row, uint32_t width, unsigned char* code,
                                               uint32_t* written)
{
    uint32_t pos = 0;
    uint32_t segments = 0;
    uint32_t s = 0;                                       // first pixel of the pending stretch
    const uint32_t wide = width - IMG_kWidePixels<B> + 1; // segments starting before it take wide stores
    auto segment = [&](uint32_t t, uint32_t e) {          // the run [t, e) closes the stretch
        const uint32_t v = IMG_LoadPixel<B>(row + static_cast<size_t>(t) * B);
        if (s < wide && IMG_WideSegmentT<B>(t - s, e - t))
            IMG_EmitSegmentWideT<B>(row, s, e, e - t, v, code, &pos);
        else
            IMG_EmitSegmentT<B>(row, s, e, e - t, v, code, &pos);
        ++segments;
        s = e;
    };

    bool open = false; // a run's start was listed, its end not yet
    uint32_t start = 0;
    uint64_t before = 0; // equality bits of the 64 pixels before b
    uint64_t here = IMG_SameNextT<B>(row, width, 0);
    for (uint32_t chunk = 0; chunk < width; chunk += IMG_kMarkChunk) {
        uint16_t list[IMG_kMarkChunk + 32];
        uint32_t count = 0;
        const uint32_t chunkEnd = width - chunk < IMG_kMarkChunk ? width : chunk + IMG_kMarkChunk;
        for (uint32_t b = chunk; b < chunkEnd; b += 64) {
            const uint64_t after = IMG_SameNextT<B>(row, width, b + 64);
            const uint64_t next = here >> 1 | after << 63;   // pixel k + 1 equals k + 2
            const uint64_t prev = here << 1 | before >> 63;  // pixel k - 1 equals k
            const uint64_t prev2 = here << 2 | before >> 62; // pixel k - 2 equals k - 1
            const uint64_t starts = here & next & ~prev;     // k, k + 1, k + 2 equal, k - 1 not
            const uint64_t ends = ~here & prev & prev2;      // k - 2, k - 1, k equal, k + 1 not
            count = IMG_ListMarks(starts | ends, b - chunk, list, count);
            before = here;
            here = after;
        }
        uint32_t q = 0;
        if (open && count > 0) {
            segment(start, chunk + list[0] + 1u);
            open = false;
            q = 1;
        }
        for (; q + 1 < count; q += 2)
            segment(chunk + list[q], chunk + list[q + 1] + 1u);
        if (q < count) {
            open = true;
            start = chunk + list[q];
        }
    }
    if (s < width) { // the row's last run, of 1 or 2 pixels
        const unsigned char* last = row + static_cast<size_t>(width - 1) * B;
        const uint32_t n = width - s >= 2 && memcmp(last - B, last, B) == 0 ? 2 : 1;
        IMG_EmitSegmentT<B>(row, s, width, n, IMG_LoadPixel<B>(last), code, &pos);
        ++segments;
    }
    code[pos] = 0;
    code[pos + 1] = 0;
    *written = pos + 2;
    return segments;
}

} // namespace img_vbmi2

IMG_AVX512VBMI2_END
#endif
#endif
