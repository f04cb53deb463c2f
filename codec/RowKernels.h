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
// The best kernel the CPU runs is chosen on first use. Tests and the
// benchmark may force another one (IMG_SelectRowKernel).
#ifndef TAVREL_ROWKERNELS_H
#define TAVREL_ROWKERNELS_H

#include "Portability.h"
#include "kernels/KernelBase.h"

#include <stdint.h>

enum : int32_t {
    IMG_ROWKERNEL_PLAIN = 0,
    IMG_ROWKERNEL_WORDS = 1,
    IMG_ROWKERNEL_SSE2 = 2,
    IMG_ROWKERNEL_SSSE3 = 3,
    IMG_ROWKERNEL_AVX2 = 4,
    IMG_ROWKERNEL_AVX512 = 5,
    IMG_ROWKERNEL_AVX512_VBMI2 = 6,
    IMG_ROWKERNEL_COUNT = 7,
};

inline const char* IMG_RowKernelName(int32_t kernel)
{
    switch (kernel) {
    case IMG_ROWKERNEL_PLAIN: return "plain";
    case IMG_ROWKERNEL_WORDS: return "words";
    case IMG_ROWKERNEL_SSE2: return "sse2";
    case IMG_ROWKERNEL_SSSE3: return "ssse3";
    case IMG_ROWKERNEL_AVX2: return "avx2";
    case IMG_ROWKERNEL_AVX512: return "avx512";
    case IMG_ROWKERNEL_AVX512_VBMI2: return "avx512vbmi2";
    default: return "unknown";
    }
}

// Whether the CPU runs SSSE3 code.
inline bool IMG_CpuHasSsse3()
{
#if IMG_ROWCODE_SSSE3
    __builtin_cpu_init(); // may run before the constructor that would do it
    return __builtin_cpu_supports("ssse3") != 0;
#else
    return false;
#endif
}

// Whether the CPU runs AVX2 code (and the system keeps its registers).
inline bool IMG_CpuHasAvx2()
{
#if IMG_ROWCODE_AVX2
    __builtin_cpu_init(); // may run before the constructor that would do it
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Whether the CPU runs AVX-512 code with byte masks (and the system keeps
// its registers).
inline bool IMG_CpuHasAvx512()
{
#if IMG_ROWCODE_AVX512
    __builtin_cpu_init(); // may run before the constructor that would do it
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("bmi2") != 0;
#else
    return false;
#endif
}

// Whether the CPU runs the AVX-512 kernel and AVX512_VBMI2 and AVX512_VBMI
// besides.
inline bool IMG_CpuHasAvx512Vbmi2()
{
#if IMG_ROWCODE_AVX512
    return IMG_CpuHasAvx512() && __builtin_cpu_supports("avx512vbmi2") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("popcnt") != 0;
#else
    return false;
#endif
}

// Whether this build and this CPU can run the kernel.
inline bool IMG_RowKernelSupported(int32_t kernel)
{
    switch (kernel) {
    case IMG_ROWKERNEL_PLAIN:
    case IMG_ROWKERNEL_WORDS: return true;
    case IMG_ROWKERNEL_SSE2: return IMG_ROWCODE_SSE2 != 0;
    case IMG_ROWKERNEL_SSSE3: return IMG_CpuHasSsse3();
    case IMG_ROWKERNEL_AVX2: return IMG_CpuHasAvx2();
    case IMG_ROWKERNEL_AVX512: return IMG_CpuHasAvx512();
    case IMG_ROWKERNEL_AVX512_VBMI2: return IMG_CpuHasAvx512Vbmi2();
    default: return false;
    }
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

inline int32_t IMG_ActiveRowKernel()
{
    int32_t kernel = IMG_LoadRowKernel();
    if (kernel < 0) {
        kernel = IMG_BestRowKernel();
        IMG_StoreRowKernel(kernel);
    }
    return kernel;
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
