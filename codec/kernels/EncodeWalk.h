// The fast encoder: the plain walk of RowCode.h, found with bit masks
// instead of pixel by pixel. It writes every byte the plain walk writes;
// exactly those (IMG_CODE_EXACT), or with segments of short literals written
// by fixed-size stores that may run past them, up to the row's bound
// (IMG_CODE_TO_BOUND).
//
// 64 row bytes are compared with the same bytes shifted by one pixel (the
// mask policy M, EncodeMasks.h), folded to one bit per pixel ("equals the
// next pixel"); one bit scan finds where the next run of 3 or more starts,
// another where a run ends. Stretches without such a run are skipped a
// window at a time.
#ifndef TAVREL_KERNELS_ENCODEWALK_H
#define TAVREL_KERNELS_ENCODEWALK_H

#include "../RowCode.h"
#include "KernelBase.h"

#include "EncodeWalkBody.h"

#endif
