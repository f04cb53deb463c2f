// The row encoder the library calls: the chosen kernel (RowKernels.h) for
// B = 1, 2, 3 bytes per pixel. The code is the one the plain encoder of
// RowCode.h writes, whichever kernel runs; the bytes past it up to the row's
// bound are the kernel's scratch.
#ifndef TAVREL_ROWENCODER_H
#define TAVREL_ROWENCODER_H

#include "RowKernels.h"

// The chosen kernel's row encoders, taken once for a frame (their roles:
// IMG_RowEncoders in RowKernelTable.h).
template <unsigned B> inline IMG_RowEncoders IMG_ChooseRowEncoders()
{
    return IMG_RowTable<B>().encode;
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
    return IMG_RowTable<B>().codeLength(row, width);
}

#endif
