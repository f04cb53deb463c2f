// The decoder's one primitive, per instruction set: 16 bytes of a pattern
// held in registers and stored with one wide store, plus a prefetch hint.
//
// Pattern(lo, hi) holds the pattern's bytes in memory order (lo first);
// Store(dst) writes all 16 at dst, unaligned.
#ifndef TAVREL_KERNELS_DECODEPATTERNS_H
#define TAVREL_KERNELS_DECODEPATTERNS_H

#include "KernelBase.h"

// Portable: two 64-bit words.
struct IMG_PatternWords {
    static constexpr bool kWide = false;
    static constexpr bool kShuffle = false;
    uint64_t lo, hi;
    IMG_PatternWords(uint64_t l, uint64_t h) : lo(l), hi(h) {}
    void Store(unsigned char* dst) const
    {
        memcpy(dst, &lo, 8);
        memcpy(dst + 8, &hi, 8);
    }
    static void Prefetch(const unsigned char* p)
    {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(p);
#else
        (void)p;
#endif
    }
};

#if IMG_ROWCODE_SSE2
// SSE2: one movdqu.
struct IMG_PatternSse2 {
    static constexpr bool kWide = false;
    static constexpr bool kShuffle = false;
    __m128i v;
    IMG_PatternSse2(uint64_t lo, uint64_t hi)
        : v(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)))
    {
    }
    void Store(unsigned char* dst) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }
    static void Prefetch(const unsigned char* p)
    {
        _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    }
};
#endif

#endif
