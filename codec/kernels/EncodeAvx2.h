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
    template <unsigned B> static uint64_t Mask(const unsigned char* p)
    {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + B));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + B));
        const uint32_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
        const uint32_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
        return lo | static_cast<uint64_t>(hi) << 32;
    }
};

#include "EncodeWalkBody.h"

} // namespace img_avx2

IMG_AVX2_END
#endif

#endif
