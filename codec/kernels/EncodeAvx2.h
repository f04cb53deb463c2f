// The encoder with AVX2 masks: the walk of EncodeWalkBody.h compiled for AVX2
// (namespace img_avx2), over 32-byte compares. Only RowKernels.h decides to
// call it, and only on a CPU that runs AVX2.
#ifndef TAVREL_KERNELS_ENCODEAVX2_H
#define TAVREL_KERNELS_ENCODEAVX2_H

#include "EncodeWalk.h"

#if IMG_ROWCODE_AVX2
IMG_AVX2_BEGIN

namespace img_avx2 {

// Two vpcmpeqb/vpmovmskb pairs.
struct IMG_MaskAvx2 {
    template <unsigned B> IMG_KERNEL_INLINE static uint64_t Mask(const unsigned char* p)
    {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + B));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + B));
        const uint32_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
        const uint32_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
        return lo | static_cast<uint64_t>(hi) << 32;
    }
    // 2-byte pixels: 64 pixels (128 bytes) compared a pixel at a time, one
    // bit each (vpcmpeqw, packed to bytes, vpmovmskb).
    template <unsigned B> static constexpr bool kPixelMasks = B == 2;
    template <unsigned B> IMG_KERNEL_INLINE static uint64_t PixelMask(const unsigned char* p)
    {
        static_assert(B == 2, "pixel masks for 2-byte pixels only");
        uint64_t mask = 0;
        for (unsigned h = 0; h < 2; ++h) {
            const unsigned char* q = p + 64 * h;
            const __m256i e0 =
                _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2)));
            const __m256i e1 =
                _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 34)));
            // packs interleaves the two halves per 128-bit lane; put them back in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(e0, e1), 0xD8);
            mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(packed))) << (32 * h);
        }
        return mask;
    }
};

#include "EncodeWalkBody.h"

} // namespace img_avx2

IMG_AVX2_END
#endif

#endif
