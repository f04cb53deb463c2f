// The decoder with AVX2 stores: the body of DecodeWideBody.h compiled for
// AVX2 (namespace img_avx2), with 32-byte stores and copies. Only
// RowKernels.h decides to call it, and only on a CPU that runs AVX2.
#ifndef TAVREL_KERNELS_DECODEAVX2_H
#define TAVREL_KERNELS_DECODEAVX2_H

#include "DecodeWide.h"

#if IMG_ROWCODE_AVX2
IMG_AVX2_BEGIN

namespace img_avx2 {

// 32 bytes in a ymm register. Built from two words the pattern is 16 bytes
// twice; Store writes its first 16 bytes, Store32 all of them.
template <class P> struct IMG_Phases3;

struct IMG_PatternAvx2 {
    static constexpr bool kWide = true;
    static constexpr bool kShuffle = true;
    __m256i v;
    explicit IMG_PatternAvx2(__m256i x) : v(x) {}
    IMG_PatternAvx2(uint64_t lo, uint64_t hi)
        : v(_mm256_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo),
                              static_cast<long long>(hi), static_cast<long long>(lo)))
    {
    }
    IMG_PatternAvx2(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3)
        : v(_mm256_set_epi64x(static_cast<long long>(w3), static_cast<long long>(w2),
                              static_cast<long long>(w1), static_cast<long long>(w0)))
    {
    }
    void Store(unsigned char* dst) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(v));
    }
    void Store32(unsigned char* dst) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v); }
    static void Copy32(unsigned char* dst, const unsigned char* src)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
    }
    // The phase patterns of a 3-byte pixel (see IMG_Phases3): its bytes in
    // every dword, then one vpshufb each.
    static IMG_Phases3<IMG_PatternAvx2> Phases3(const unsigned char* px);
    static void Prefetch(const unsigned char* p)
    {
        _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    }
};

#include "DecodeWideBody.h"

inline IMG_Phases3<IMG_PatternAvx2> IMG_PatternAvx2::Phases3(const unsigned char* px)
{
    const __m256i pixel = _mm256_set1_epi32(static_cast<int>(px[0] | px[1] << 8 | px[2] << 16));
    // Byte k of a lane starting in phase p takes pixel byte (p + k) mod 3;
    // the second lane starts 16 bytes on, one phase later.
    const __m256i a = _mm256_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, //
                                       1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1);
    const __m256i b = _mm256_setr_epi8(1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, //
                                       2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2);
    const __m256i c = _mm256_setr_epi8(2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, //
                                       0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0);
    return {IMG_PatternAvx2(_mm256_shuffle_epi8(pixel, a)), IMG_PatternAvx2(_mm256_shuffle_epi8(pixel, b)),
            IMG_PatternAvx2(_mm256_shuffle_epi8(pixel, c))};
}

} // namespace img_avx2

IMG_AVX2_END
#endif

#endif
