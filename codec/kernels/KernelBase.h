// What the row kernels share, on the encoding and the decoding side alike:
// which vector instructions the build may use, exact short copies and word
// stores (bit scans: Portability.h). C headers and compiler intrinsics only.
#ifndef TAVREL_KERNELS_KERNELBASE_H
#define TAVREL_KERNELS_KERNELBASE_H

#include "../Portability.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// SSE2 is part of every x86-64 target (and of 32-bit ones built for it);
// IMG_ROWCODE_PORTABLE leaves it out, for a build of the word kernels only.
#if !defined(IMG_ROWCODE_PORTABLE) &&                                                                        \
    (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define IMG_ROWCODE_SSE2 1
#include <emmintrin.h>
#else
#define IMG_ROWCODE_SSE2 0
#endif

// AVX2 kernels sit beside the SSE2 ones in the same build, compiled for AVX2
// through target attributes (IMG_AVX2_BEGIN .. IMG_AVX2_END), and run only on
// a CPU that has AVX2 (RowKernels.h). GCC and clang only: not in MSVC mode,
// whose intrinsics headers declare AVX2 for /arch:AVX2 builds alone, nor
// with MinGW's GCC, which cannot keep 32-byte stack slots aligned on
// Windows. IMG_ROWCODE_NO_AVX2 leaves them out.
#if IMG_ROWCODE_SSE2 && !defined(IMG_ROWCODE_NO_AVX2) && (defined(__x86_64__) || defined(__i386__)) &&       \
    !defined(_MSC_VER) && !(defined(__MINGW32__) && !defined(__clang__))
#define IMG_ROWCODE_AVX2 1
#include <immintrin.h>
#if defined(__clang__)
#define IMG_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define IMG_AVX2_END _Pragma("clang attribute pop")
#else
#define IMG_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define IMG_AVX2_END _Pragma("GCC pop_options")
#endif
#else
#define IMG_ROWCODE_AVX2 0
#endif

// AVX-512 kernels (64-byte vectors, byte-masked loads and stores: AVX512F
// and AVX512BW, and BMI2 for the masks) likewise, under the same conditions as AVX2.
// IMG_ROWCODE_NO_AVX512 leaves them out.
#if IMG_ROWCODE_AVX2 && !defined(IMG_ROWCODE_NO_AVX512)
#define IMG_ROWCODE_AVX512 1
#if defined(__clang__)
#define IMG_AVX512_BEGIN                                                                                     \
    _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw,bmi2\"))), apply_to = function)")
#define IMG_AVX512_END _Pragma("clang attribute pop")
#else
#define IMG_AVX512_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw,bmi2\")")
#define IMG_AVX512_END _Pragma("GCC pop_options")
#endif
#else
#define IMG_ROWCODE_AVX512 0
#endif

// The avx512vbmi2 kernel's encoder adds AVX512_VBMI2 (word compress),
// AVX512_VBMI (byte permutes) and POPCNT, under the same conditions.
#if IMG_ROWCODE_AVX512
#if defined(__clang__)
#define IMG_AVX512VBMI2_BEGIN                                                                                \
    _Pragma(                                                                                                 \
        "clang attribute push(__attribute__((target(\"avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt\"))), \
            apply_to = function)")
#define IMG_AVX512VBMI2_END _Pragma("clang attribute pop")
#else
#define IMG_AVX512VBMI2_BEGIN                                                                                \
    _Pragma("GCC push_options")                                                                              \
        _Pragma("GCC target(\"avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt\")")
#define IMG_AVX512VBMI2_END _Pragma("GCC pop_options")
#endif
#endif

// SSSE3 kernels (pshufb for 3-byte patterns) likewise, through target
// attributes; 16-byte vectors only, so MinGW's GCC builds them too.
#if IMG_ROWCODE_SSE2 && !defined(IMG_ROWCODE_NO_SSSE3) && (defined(__x86_64__) || defined(__i386__)) &&      \
    !defined(_MSC_VER)
#define IMG_ROWCODE_SSSE3 1
#include <tmmintrin.h>
#if defined(__clang__)
#define IMG_SSSE3_BEGIN                                                                                      \
    _Pragma("clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)")
#define IMG_SSSE3_END _Pragma("clang attribute pop")
#else
#define IMG_SSSE3_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"ssse3\")")
#define IMG_SSSE3_END _Pragma("GCC pop_options")
#endif
#else
#define IMG_ROWCODE_SSSE3 0
#endif

#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define IMG_ROWCODE_LITTLE_ENDIAN 0
#else
#define IMG_ROWCODE_LITTLE_ENDIAN 1 // every Windows target, and GCC/clang's little-endian ones
#endif

// Kernel entry points stay out of line: the dispatch of RowKernels.h calls
// one of them per row, and the frame loops stay small.
#if defined(__GNUC__) || defined(__clang__)
#define IMG_KERNEL_ENTRY __attribute__((noinline))
#elif defined(_MSC_VER)
#define IMG_KERNEL_ENTRY __declspec(noinline)
#else
#define IMG_KERNEL_ENTRY
#endif

// The encoder's row walk and the steps inside its loops (a window's mask
// and the segment callbacks) are inlined whatever else the file compiles.
// Left to GCC's budget for the whole file, which a file holding every
// kernel exhausts, some stayed calls made once per window or per segment,
// or kept the walk's counters in memory. IMG_KERNEL_INLINE_LAMBDA does the
// same for a lambda, where MSVC takes no such word.
#if defined(__GNUC__) || defined(__clang__)
#define IMG_KERNEL_INLINE __attribute__((always_inline)) inline
#define IMG_KERNEL_INLINE_LAMBDA __attribute__((always_inline))
#elif defined(_MSC_VER)
#define IMG_KERNEL_INLINE __forceinline
#define IMG_KERNEL_INLINE_LAMBDA
#else
#define IMG_KERNEL_INLINE inline
#define IMG_KERNEL_INLINE_LAMBDA
#endif

// Where a row encoder may write: exactly its code (nothing past the end
// marker), or anywhere up to the row's worst-case bound, IMG_RowCodeBound,
// which lets a segment be written with a few fixed-size stores.
enum IMG_CodeRoom { IMG_CODE_EXACT, IMG_CODE_TO_BOUND };

inline void IMG_Store64(unsigned char* dst, uint64_t v)
{
    memcpy(dst, &v, 8);
}

inline void IMG_Store32(unsigned char* dst, uint64_t v)
{
    const uint32_t w = static_cast<uint32_t>(v);
    memcpy(dst, &w, 4);
}

// Copies exactly n bytes (the buffers do not overlap): 16-byte blocks, the
// last one ending at n, or two overlapping words for short copies.
inline void IMG_CopyBytes(unsigned char* dst, const unsigned char* src, size_t n)
{
    if (n >= 16) {
        size_t i = 0;
        for (; i + 32 < n; i += 32) {
            memcpy(dst + i, src + i, 16);
            memcpy(dst + i + 16, src + i + 16, 16);
        }
        if (i + 16 < n)
            memcpy(dst + i, src + i, 16);
        memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + n - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + n - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + n - 4, &b, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

#endif
