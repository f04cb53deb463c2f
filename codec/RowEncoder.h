// The row encoder the library calls: the chosen kernel (RowKernels.h) for
// B = 1, 2, 3 bytes per pixel. The code is the one the plain encoder of
// RowCode.h writes, whichever kernel runs; the bytes past it up to the row's
// bound are the kernel's scratch.
#ifndef TAVREL_ROWENCODER_H
#define TAVREL_ROWENCODER_H

#include "RowCode.h"
#include "RowKernels.h"
#include "kernels/EncodeAvx2.h"
#include "kernels/EncodeAvx512.h"
#include "kernels/EncodeMasks.h"
#include "kernels/EncodeWalk.h"

// Codes one row, end marker included, into `code`, which has room for
// IMG_RowCodeBound<B>(width) bytes: it may write anywhere up to that bound.
// *written receives the code's length. `manySegments` carries a frame's hint
// from row to row (whether the row before had many segments, which picks the
// faster way to code the next where a kernel has two), or is null.
template <unsigned B>
inline void IMG_EncodeRowT(const unsigned char* row, uint32_t width, unsigned char* code, uint32_t* written,
                           bool* manySegments = nullptr)
{
    (void)manySegments; // only kernels with two ways to code a row use it
    switch (IMG_ActiveRowKernel()) {
    case IMG_ROWKERNEL_PLAIN: *written = IMG_EncodeRowPlainT<B>(row, width, code); return;
#if IMG_ROWCODE_AVX512
    case IMG_ROWKERNEL_AVX512_VBMI2: {
        // Rows after a row of many segments are marked, others walked.
        const bool mark = (manySegments == nullptr || *manySegments) && width >= img_vbmi2::IMG_kMarkMinWidth;
        const uint32_t segments =
            mark ? img_vbmi2::IMG_EncodeRowMarkedT<B>(row, width, code, written)
                 : img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2, IMG_CODE_TO_BOUND>(row, width,
                                                                                              code, written);
        if (manySegments != nullptr)
            *manySegments = IMG_MarkNextRow(segments, width);
        return;
    }
#endif
#if IMG_ROWCODE_AVX2
    case IMG_ROWKERNEL_AVX2:
    case IMG_ROWKERNEL_AVX512: // AVX-512 masks and literal copies measured no faster
        img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2, IMG_CODE_TO_BOUND>(row, width, code, written);
        return;
#endif
#if IMG_ROWCODE_SSE2
    case IMG_ROWKERNEL_SSE2:
    case IMG_ROWKERNEL_SSSE3: // pshufb does not help the encoder
        IMG_EncodeRowFastT<B, IMG_MaskSse2, IMG_CODE_TO_BOUND>(row, width, code, written);
        return;
#endif
    default: IMG_EncodeRowFastT<B, IMG_MaskWords, IMG_CODE_TO_BOUND>(row, width, code, written); return;
    }
}

// The same code, writing nothing past its end marker: for a caller whose
// room ends before the row's bound.
template <unsigned B>
inline void IMG_EncodeRowExactT(const unsigned char* row, uint32_t width, unsigned char* code,
                                uint32_t* written)
{
    switch (IMG_ActiveRowKernel()) {
    case IMG_ROWKERNEL_PLAIN: *written = IMG_EncodeRowPlainT<B>(row, width, code); return;
#if IMG_ROWCODE_AVX2
    case IMG_ROWKERNEL_AVX2:
    case IMG_ROWKERNEL_AVX512:
    case IMG_ROWKERNEL_AVX512_VBMI2:
        img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2>(row, width, code, written);
        return;
#endif
#if IMG_ROWCODE_SSE2
    case IMG_ROWKERNEL_SSE2:
    case IMG_ROWKERNEL_SSSE3: IMG_EncodeRowFastT<B, IMG_MaskSse2>(row, width, code, written); return;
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
    case IMG_ROWKERNEL_AVX512:
    case IMG_ROWKERNEL_AVX512_VBMI2:
        return img_avx2::IMG_RowCodeLengthFastT<B, img_avx2::IMG_MaskAvx2>(row, width);
#endif
#if IMG_ROWCODE_SSE2
    case IMG_ROWKERNEL_SSE2:
    case IMG_ROWKERNEL_SSSE3: return IMG_RowCodeLengthFastT<B, IMG_MaskSse2>(row, width);
#endif
    default: return IMG_RowCodeLengthFastT<B, IMG_MaskWords>(row, width);
    }
}

#endif
