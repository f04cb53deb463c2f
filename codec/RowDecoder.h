// The row decoder the library calls: the chosen kernel (RowKernels.h) for
// B = 1, 2, 3 bytes per pixel. Whichever kernel runs, it reads and stores
// within the bounds of RowCode.h and leaves the row area byte for byte as
// the plain decoder does.
#ifndef TAVREL_ROWDECODER_H
#define TAVREL_ROWDECODER_H

#include "RowCode.h"
#include "RowKernels.h"
#include "kernels/DecodeAvx2.h"
#include "kernels/DecodeAvx512.h"
#include "kernels/DecodePatterns.h"
#include "kernels/DecodeSsse3.h"
#include "kernels/DecodeWide.h"

// Decodes one row. *consumed receives the code bytes taken, the closing stop
// code included. Returns false when the code ends (at `codeLeft`) before the
// row does; the frame then fails. `shortTokens` carries a frame's hint from
// row to row (see IMG_DecodeRowFastT), and `stage` is the frame's scratch
// row of IMG_StageBytes<B>(width) bytes, or null; the plain decoder ignores both.
template <unsigned B>
inline bool IMG_DecodeRowT(unsigned char* row, uint32_t width, const unsigned char* code, uint32_t* consumed,
                           uint32_t codeLeft, uint64_t roomLeft, bool* shortTokens = nullptr,
                           unsigned char* stage = nullptr)
{
    switch (IMG_ActiveRowKernel()) {
    case IMG_ROWKERNEL_PLAIN: return IMG_DecodeRowPlainT<B>(row, width, code, consumed, codeLeft, roomLeft);
#if IMG_ROWCODE_AVX512
    case IMG_ROWKERNEL_AVX512:
    case IMG_ROWKERNEL_AVX512_VBMI2: // the same decoder
        return img_avx512::IMG_DecodeRowMaskedT<B>(row, width, code, consumed, codeLeft, roomLeft);
#endif
#if IMG_ROWCODE_SSSE3
    case IMG_ROWKERNEL_SSSE3:
        return img_ssse3::IMG_DecodeRowFastT<B, img_ssse3::IMG_PatternSsse3>(
            row, width, code, consumed, codeLeft, roomLeft, shortTokens, stage);
#endif
#if IMG_ROWCODE_AVX2
    case IMG_ROWKERNEL_AVX2:
        return img_avx2::IMG_DecodeRowFastT<B, img_avx2::IMG_PatternAvx2>(
            row, width, code, consumed, codeLeft, roomLeft, shortTokens, stage);
#endif
#if IMG_ROWCODE_SSE2
    case IMG_ROWKERNEL_SSE2:
        return IMG_DecodeRowFastT<B, IMG_PatternSse2>(row, width, code, consumed, codeLeft, roomLeft,
                                                      shortTokens, stage);
#endif
    default:
        return IMG_DecodeRowFastT<B, IMG_PatternWords>(row, width, code, consumed, codeLeft, roomLeft,
                                                       shortTokens, stage);
    }
}

// Decodes a frame's `height` rows, each `stride` bytes after the one before
// in an area of `rawSize` bytes, from `code`; *codeLeft holds the code's
// length and receives what the rows leave of it. Returns false when a row
// runs out of code. One kernel decodes every row of the frame. `fill`, when
// given, zero-fills the fresh area row by row ahead of the rows.
template <unsigned B>
inline bool IMG_DecodeRowsT(unsigned char* pixels, uint32_t width, uint32_t height, uint32_t stride,
                            uint32_t rawSize, const unsigned char* code, uint32_t* codeLeft,
                            unsigned char* stage, IMG_FillAhead* fill = nullptr)
{
#if IMG_ROWCODE_AVX512
    const int32_t kernel = IMG_ActiveRowKernel();
    if (kernel == IMG_ROWKERNEL_AVX512 || kernel == IMG_ROWKERNEL_AVX512_VBMI2)
        return img_avx512::IMG_DecodeRowsMaskedT<B>(pixels, width, height, stride, rawSize, code, codeLeft,
                                                    fill);
#endif
    uint32_t left = *codeLeft;
    bool shortTokens = B < 3; // how the row before looked: picks the faster way to decode
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t offset = r * stride; // below rawSize
        if (fill != nullptr)
            fill->Before(offset);
        uint32_t used = 0;
        if (!IMG_DecodeRowT<B>(pixels + offset, width, code, &used, left, rawSize - offset, &shortTokens,
                               stage))
            return false;
        code += used;
        left -= used;
    }
    *codeLeft = left;
    return true;
}

#endif
