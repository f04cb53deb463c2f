// The table of every kernel (RowKernelTable.h): the one place that compiles
// the kernels' functions for the library.
#include "RowKernelTable.h"

const IMG_RowKernelTable* const IMG_kRowKernels[IMG_ROWKERNEL_COUNT] = {
    &IMG_kPlainKernel, &IMG_kWordsKernel,  &IMG_kSse2Kernel,        &IMG_kSsse3Kernel,
    &IMG_kAvx2Kernel,  &IMG_kAvx512Kernel, &IMG_kAvx512Vbmi2Kernel,
};
