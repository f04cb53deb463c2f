// The row encoder the library calls: the chosen kernel (RowKernels.h) for
// B = 1, 2, 3 bytes per pixel. The code is the one the plain encoder of
// RowCode.h writes, whichever kernel runs.
#ifndef TAVREL_ROWENCODER_H
#define TAVREL_ROWENCODER_H

#include "RowCode.h"
#include "RowKernels.h"
#include "kernels/EncodeAvx2.h"
#include "kernels/EncodeMasks.h"
#include "kernels/EncodeWalk.h"

// Codes one row, end marker included, into `code` (room for
// IMG_RowCodeBound<B>(width) bytes; nothing is written past the code's end);
// *written receives its length.
template <unsigned B>
inline void IMG_EncodeRowT(const unsigned char* row, uint32_t width, unsigned char* code, uint32_t* written)
{
    switch (IMG_ActiveRowKernel()) {
    case IMG_ROWKERNEL_PLAIN: *written = IMG_EncodeRowPlainT<B>(row, width, code); return;
#if IMG_ROWCODE_AVX2
    case IMG_ROWKERNEL_AVX2:
    case IMG_ROWKERNEL_AVX512: // AVX-512 masks and literal copies measured no faster
        img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2>(row, width, code, written);
        return;
#endif
#if IMG_ROWCODE_SSE2
    case IMG_ROWKERNEL_SSE2:
    case IMG_ROWKERNEL_SSSE3: // pshufb does not help the encoder
        IMG_EncodeRowFastT<B, IMG_MaskSse2>(row, width, code, written);
        return;
#endif
    default: IMG_EncodeRowFastT<B, IMG_MaskWords>(row, width, code, written); return;
    }
}

// The length IMG_EncodeRowT would write for the row, without writing.
template <unsigned B> inline uint64_t IMG_RowCodeLengthT(const unsigned char* row, uint32_t width)
{
    switch (IMG_ActiveRowKernel()) {
    case IMG_ROWKERNEL_PLAIN: return IMG_RowCodeLengthPlainT<B>(row, width);
#if IMG_ROWCODE_AVX2
    case IMG_ROWKERNEL_AVX2:
    case IMG_ROWKERNEL_AVX512: return img_avx2::IMG_RowCodeLengthFastT<B, img_avx2::IMG_MaskAvx2>(row, width);
#endif
#if IMG_ROWCODE_SSE2
    case IMG_ROWKERNEL_SSE2:
    case IMG_ROWKERNEL_SSSE3: return IMG_RowCodeLengthFastT<B, IMG_MaskSse2>(row, width);
#endif
    default: return IMG_RowCodeLengthFastT<B, IMG_MaskWords>(row, width);
    }
}

#endif
