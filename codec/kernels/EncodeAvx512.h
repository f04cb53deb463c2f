// The encoder with AVX-512 masks: the walk of EncodeWalkBody.h compiled for
// AVX512F and AVX512BW (namespace img_avx512), over one 64-byte compare
// that gives the mask directly. Only RowKernels.h decides to call it, and
// only on a CPU that runs both.
#ifndef TAVREL_KERNELS_ENCODEAVX512_H
#define TAVREL_KERNELS_ENCODEAVX512_H

#include "EncodeWalk.h"

#if IMG_ROWCODE_AVX512
IMG_AVX512_BEGIN

namespace img_avx512 {

// One vpcmpeqb into a mask register.
struct IMG_MaskAvx512 {
    template <unsigned B> static uint64_t Mask(const unsigned char* p)
    {
        return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_loadu_si512(p + B));
    }
};

#include "EncodeWalkBody.h"

} // namespace img_avx512

IMG_AVX512_END
#endif

#endif
