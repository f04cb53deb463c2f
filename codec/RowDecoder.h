// The row decoder the library calls: the chosen kernel (RowKernels.h) for
// B = 1, 2, 3 bytes per pixel. Whichever kernel runs, it reads and stores
// within the bounds of RowCode.h and leaves the row area byte for byte as
// the plain decoder does.
#ifndef TAVREL_ROWDECODER_H
#define TAVREL_ROWDECODER_H

#include "RowKernels.h"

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
    return IMG_RowTable<B>().decodeRow(row, width, code, consumed, codeLeft, roomLeft, shortTokens, stage);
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
    return IMG_RowTable<B>().decodeRows(pixels, width, height, stride, rawSize, code, codeLeft, stage, fill);
}

#endif
