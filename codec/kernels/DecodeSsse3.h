// The decoder with SSSE3 patterns: the body of DecodeWideBody.h compiled for
// SSSE3 (namespace img_ssse3), 16-byte stores as with SSE2, but a 3-byte
// pixel's phase patterns built with one pshufb each. Only RowKernels.h
// decides to call it, and only on a CPU that runs SSSE3.
#ifndef TAVREL_KERNELS_DECODESSSE3_H
#define TAVREL_KERNELS_DECODESSSE3_H

#include "DecodeWide.h"

#if IMG_ROWCODE_SSSE3
IMG_SSSE3_BEGIN

namespace img_ssse3 {

template <class P> struct IMG_Phases3;

struct IMG_PatternSsse3 {
    static constexpr bool kWide = false;
    static constexpr bool kShuffle = true;
    __m128i v;
    explicit IMG_PatternSsse3(__m128i x) : v(x) {}
    IMG_PatternSsse3(uint64_t lo, uint64_t hi)
        : v(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)))
    {
    }
    void Store(unsigned char* dst) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }
    static void Prefetch(const unsigned char* p)
    {
        _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    }
    // The phase patterns of a 3-byte pixel (see IMG_Phases3): its bytes in
    // every dword, then one pshufb each.
    static IMG_Phases3<IMG_PatternSsse3> Phases3(const unsigned char* px);
};

#include "DecodeWideBody.h"

inline IMG_Phases3<IMG_PatternSsse3> IMG_PatternSsse3::Phases3(const unsigned char* px)
{
    const __m128i pixel = _mm_set1_epi32(static_cast<int>(px[0] | px[1] << 8 | px[2] << 16));
    // Byte k of a pattern starting in phase p takes pixel byte (p + k) mod 3.
    const __m128i a = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0);
    const __m128i b = _mm_setr_epi8(1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1);
    const __m128i c = _mm_setr_epi8(2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2);
    return {IMG_PatternSsse3(_mm_shuffle_epi8(pixel, a)), IMG_PatternSsse3(_mm_shuffle_epi8(pixel, b)),
            IMG_PatternSsse3(_mm_shuffle_epi8(pixel, c))};
}

} // namespace img_ssse3

IMG_SSSE3_END
#endif

#endif
