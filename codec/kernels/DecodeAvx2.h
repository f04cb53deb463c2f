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
struct IMG_PatternAvx2 {
    static constexpr bool kWide = true;
    __m256i v;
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
    static void Prefetch(const unsigned char* p)
    {
        _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    }
};

#include "DecodeWideBody.h"

} // namespace img_avx2

IMG_AVX2_END
#endif

#endif
