// What the library needs from the compiler and the platform beyond the C
// headers. The library builds for targets without a C++ standard library,
// so every file of codec/ includes C headers only and takes from here what
// would otherwise come from <atomic> or <bit>.
#ifndef TAVREL_PORTABILITY_H
#define TAVREL_PORTABILITY_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// ---- relaxed atomics -------------------------------------------------------
// Loads and stores of a 32-bit word that never tear and never race, with no
// ordering towards other memory: enough for a status word that several
// threads may write and read at once.

inline int32_t IMG_AtomicLoadRelaxed(const volatile int32_t* p)
{
#if defined(__GNUC__) || defined(__clang__)
    return __atomic_load_n(p, __ATOMIC_RELAXED);
#elif defined(_MSC_VER)
    return *p; // aligned 32-bit loads are atomic on every Windows target
#else
#error "no relaxed atomic load for this compiler"
#endif
}

inline void IMG_AtomicStoreRelaxed(volatile int32_t* p, int32_t v)
{
#if defined(__GNUC__) || defined(__clang__)
    __atomic_store_n(p, v, __ATOMIC_RELAXED);
#elif defined(_MSC_VER)
    _InterlockedExchange(reinterpret_cast<volatile long*>(p), v);
#else
#error "no relaxed atomic store for this compiler"
#endif
}

// ---- bit scans ---------------------------------------------------------------

// Index of the lowest set bit; `v` must not be 0.
inline unsigned IMG_CountTrailingZeros32(uint32_t v)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(v));
#elif defined(_MSC_VER)
    unsigned long index;
    _BitScanForward(&index, v);
    return static_cast<unsigned>(index);
#endif
}

inline unsigned IMG_CountTrailingZeros64(uint64_t v)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(v));
#elif defined(_MSC_VER) && defined(_WIN64)
    unsigned long index;
    _BitScanForward64(&index, v);
    return static_cast<unsigned>(index);
#elif defined(_MSC_VER)
    const uint32_t low = static_cast<uint32_t>(v);
    return low != 0 ? IMG_CountTrailingZeros32(low)
                    : 32 + IMG_CountTrailingZeros32(static_cast<uint32_t>(v >> 32));
#endif
}

// Branch hints for the hot loops of the row kernels.
#if defined(__GNUC__) || defined(__clang__)
#define IMG_LIKELY(x) __builtin_expect(!!(x), 1)
#define IMG_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define IMG_LIKELY(x) (x)
#define IMG_UNLIKELY(x) (x)
#endif

#endif
