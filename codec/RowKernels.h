// The one place that chooses how rows are coded: the plain coder of
// RowCode.h or one of the fast kernels of kernels/. Every kernel writes the
// same bytes; they differ only in speed and in the instructions they need.
//
//   plain   RowCode.h: a pixel and a byte at a time (the reference)
//   words   64-bit words, any target
//   sse2    16-byte vectors, every x86-64 target
//   ssse3   sse2 with pshufb for 3-byte pixels' patterns (asked at run time)
//   avx2    32-byte vectors, x86 CPUs that have AVX2 (asked once, at run time)
//   avx512  64-byte vectors and byte-masked stores, x86 CPUs that have
//           AVX512F, AVX512BW and BMI2 (asked likewise)
//   avx512vbmi2  avx512 with an encoder that lists a row's run starts and
//           ends with word compresses (AVX512_VBMI2 and AVX512_VBMI, asked
//           likewise)
//
// The best kernel the CPU runs is chosen on first use (IMG_RowKernelsInit),
// and with it the kernel's table (RowKernelTable.h), from which a frame
// takes its functions. Tests and the benchmark may force another one
// (IMG_SelectRowKernel).
#ifndef TAVREL_ROWKERNELS_H
#define TAVREL_ROWKERNELS_H

#include "RowKernelTable.h"

#include <stdint.h>

// The kernel's name ("sse2"), or "unknown".
inline const char* IMG_RowKernelName(int32_t kernel)
{
    return kernel >= 0 && kernel < IMG_ROWKERNEL_COUNT ? IMG_kRowKernels[kernel]->name : "unknown";
}

// Whether this build and this CPU can run the kernel.
inline bool IMG_RowKernelSupported(int32_t kernel)
{
    return kernel >= 0 && kernel < IMG_ROWKERNEL_COUNT && IMG_kRowKernels[kernel]->supported();
}

inline int32_t IMG_BestRowKernel()
{
    for (int32_t kernel = IMG_ROWKERNEL_COUNT - 1; kernel > IMG_ROWKERNEL_WORDS; --kernel)
        if (IMG_RowKernelSupported(kernel))
            return kernel;
    return IMG_ROWKERNEL_WORDS;
}

// The kernel in use, -1 until the first row picks the best one. Written and
// read whole (relaxed), so threads that race on the first pick store the
// same value.
inline volatile int32_t IMG_g_rowKernel = -1;

inline int32_t IMG_LoadRowKernel()
{
    return IMG_AtomicLoadRelaxed(&IMG_g_rowKernel);
}

inline void IMG_StoreRowKernel(int32_t kernel)
{
    IMG_AtomicStoreRelaxed(&IMG_g_rowKernel, kernel);
}

// Chooses the best kernel the CPU runs, once: what the first frame calls.
inline int32_t IMG_RowKernelsInit()
{
    const int32_t kernel = IMG_BestRowKernel();
    IMG_StoreRowKernel(kernel);
    return kernel;
}

inline int32_t IMG_ActiveRowKernel()
{
    const int32_t kernel = IMG_LoadRowKernel();
    return kernel >= 0 ? kernel : IMG_RowKernelsInit();
}

// The depth's functions of the kernel in use: what a frame asks once.
template <unsigned B> inline const IMG_RowDepthTable<B>& IMG_RowTable()
{
    return IMG_kRowKernels[IMG_ActiveRowKernel()]->template at<B>();
}

// Forces a kernel (-1: the best one again). Returns false, and changes
// nothing, when the kernel cannot run here. For tests and the benchmark,
// between frames: rows of one frame must see one kernel.
inline bool IMG_SelectRowKernel(int32_t kernel)
{
    if (kernel < 0)
        kernel = IMG_BestRowKernel();
    if (!IMG_RowKernelSupported(kernel))
        return false;
    IMG_StoreRowKernel(kernel);
    return true;
}

#endif
