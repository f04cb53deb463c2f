// The fast decoder: the plain decoder of RowCode.h with wide stores, for
// B = 1, 2, 3 bytes per pixel, over the pattern policy P (DecodePatterns.h).
// Both bounds hold exactly, and the row area ends up byte for byte as the
// plain decoder leaves it.
//
// A token that lies wholly inside the area is written with wide stores, 16
// bytes at a time (a run as a 16-byte pattern of its pixel; for 3-byte
// pixels three patterns, one for each phase), the last store ending exactly
// at the token's end; short tokens take two overlapping words, or a fixed
// number of 16-byte stores that later tokens of the row overwrite: in a
// frame's stage, from which the row's bytes are then copied
// (IMG_DecodeRowStagedT), or in the row itself below the reach its tokens
// are known to have (IMG_DecodeRowTwoPassT). A token that crosses the area's
// end is written byte by byte up to it.
#ifndef TAVREL_KERNELS_DECODEWIDE_H
#define TAVREL_KERNELS_DECODEWIDE_H

#include "KernelBase.h"

#include "DecodeWideBody.h"

#endif
