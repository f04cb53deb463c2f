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

// A row encoder of a kernel: codes one row, end marker included, sets
// *written to its length and returns the row's segments.
using IMG_RowEncodeFn = uint32_t (*)(const unsigned char*, uint32_t, unsigned char*, uint32_t*);

// The chosen kernel's row encoders, picked once for a frame: `many` for rows
// of many segments (short literals written by fixed-size stores that may run
// up to the row's bound, IMG_RowCodeBound, or the row marked), `few` for
// others (exactly: faster on rows of long runs and long literals), `exact`
// for a room that ends before the bound. All write the plain coder's code.
struct IMG_RowEncoders {
    IMG_RowEncodeFn many, few, exact;
};

template <unsigned B>
IMG_KERNEL_ENTRY uint32_t IMG_EncodeRowPlainEntryT(const unsigned char* row, uint32_t width,
                                                   unsigned char* code, uint32_t* written)
{
    *written = IMG_EncodeRowPlainT<B>(row, width, code);
    return 0;
}

#if IMG_ROWCODE_AVX512
// Marks rows long enough for it, walks the others.
template <unsigned B>
IMG_KERNEL_ENTRY uint32_t IMG_EncodeRowMarkedOrWalkedT(const unsigned char* row, uint32_t width,
                                                       unsigned char* code, uint32_t* written)
{
    if (width >= img_vbmi2::IMG_kMarkMinWidth)
        return img_vbmi2::IMG_EncodeRowMarkedT<B>(row, width, code, written);
    return img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2, IMG_CODE_TO_BOUND>(row, width, code,
                                                                                      written);
}
#endif

template <unsigned B> inline IMG_RowEncoders IMG_ChooseRowEncoders()
{
    switch (IMG_ActiveRowKernel()) {
    case IMG_ROWKERNEL_PLAIN:
        return {IMG_EncodeRowPlainEntryT<B>, IMG_EncodeRowPlainEntryT<B>, IMG_EncodeRowPlainEntryT<B>};
#if IMG_ROWCODE_AVX512
    case IMG_ROWKERNEL_AVX512_VBMI2:
        return {IMG_EncodeRowMarkedOrWalkedT<B>, img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2>,
                img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2>};
#endif
#if IMG_ROWCODE_AVX2
    case IMG_ROWKERNEL_AVX2:
    case IMG_ROWKERNEL_AVX512: // AVX-512 masks and literal copies measured no faster
        return {img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2, IMG_CODE_TO_BOUND>,
                img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2>,
                img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2>};
#endif
#if IMG_ROWCODE_SSE2
    case IMG_ROWKERNEL_SSE2:
    case IMG_ROWKERNEL_SSSE3: // pshufb does not help the encoder
        return {IMG_EncodeRowFastT<B, IMG_MaskSse2, IMG_CODE_TO_BOUND>, IMG_EncodeRowFastT<B, IMG_MaskSse2>,
                IMG_EncodeRowFastT<B, IMG_MaskSse2>};
#endif
    default:
        return {IMG_EncodeRowFastT<B, IMG_MaskWords, IMG_CODE_TO_BOUND>, IMG_EncodeRowFastT<B, IMG_MaskWords>,
                IMG_EncodeRowFastT<B, IMG_MaskWords>};
    }
}

// Whether the row after one of `segments` segments and `width` pixels counts
// as a row of many segments: at least one per 128 pixels.
inline bool IMG_ManySegments(uint32_t segments, uint32_t width)
{
    return static_cast<uint64_t>(segments) * 128 >= width;
}

// Codes one row, end marker included, into `code`, which has room for
// IMG_RowCodeBound<B>(width) bytes: it may write anywhere up to that bound.
// *written receives the code's length. `manySegments` carries a frame's hint
// from row to row (whether the row before had many segments, which picks
// the faster way to code the next), or is null.
template <unsigned B>
inline void IMG_EncodeRowT(const unsigned char* row, uint32_t width, unsigned char* code, uint32_t* written,
                           bool* manySegments = nullptr)
{
    const IMG_RowEncoders encoders = IMG_ChooseRowEncoders<B>();
    if (manySegments == nullptr) {
        encoders.many(row, width, code, written);
        return;
    }
    const uint32_t segments = (*manySegments ? encoders.many : encoders.few)(row, width, code, written);
    *manySegments = IMG_ManySegments(segments, width);
}

// The same code, writing nothing past its end marker: for a caller whose
// room ends before the row's bound.
template <unsigned B>
inline void IMG_EncodeRowExactT(const unsigned char* row, uint32_t width, unsigned char* code,
                                uint32_t* written)
{
    IMG_ChooseRowEncoders<B>().exact(row, width, code, written);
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
