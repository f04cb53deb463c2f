// The encoder's one primitive, per instruction set: which bytes of 64 row
// bytes equal the byte one pixel further on.
//
// Mask<B>(p), bit i (0..63): byte p[i] equals byte p[i + B]. Reads
// p[0 .. 64 + B). Where kPixelMasks<B> is true, PixelMask<B>(p), bit k
// (0..63): pixel k equals pixel k + 1; reads p[0 .. 64 x B + B).
#ifndef TAVREL_KERNELS_ENCODEMASKS_H
#define TAVREL_KERNELS_ENCODEMASKS_H

#include "KernelBase.h"

// Portable: eight 64-bit words, a zero-byte test on their difference.
struct IMG_MaskWords {
    template <unsigned B> static constexpr bool kPixelMasks = false;
    template <unsigned B> IMG_KERNEL_INLINE static uint64_t Mask(const unsigned char* p)
    {
        constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
        constexpr uint64_t high = 0x8080808080808080ull;
        uint64_t mask = 0;
        for (unsigned q = 0; q < 8; ++q) {
            uint64_t bits;
#if IMG_ROWCODE_LITTLE_ENDIAN
            uint64_t a, b;
            memcpy(&a, p + 8 * q, 8);
            memcpy(&b, p + 8 * q + B, 8);
            const uint64_t x = a ^ b;
            // High bit of each byte: set where the byte of x is zero.
            const uint64_t zero = ~(((x & low7) + low7) | x) & high;
            bits = ((zero >> 7) * 0x0102040810204080ull) >> 56; // byte k -> bit k
#else
            (void)low7;
            (void)high;
            bits = 0;
            for (unsigned k = 0; k < 8; ++k)
                bits |= static_cast<uint64_t>(p[8 * q + k] == p[8 * q + k + B]) << k;
#endif
            mask |= bits << (8 * q);
        }
        return mask;
    }
};

#if IMG_ROWCODE_SSE2
// SSE2: four pcmpeqb/pmovmskb pairs.
struct IMG_MaskSse2 {
    // 2-byte pixels: 64 pixels (128 bytes) compared a pixel at a time, one
    // bit each (pcmpeqw, packsswb, pmovmskb).
    template <unsigned B> static constexpr bool kPixelMasks = B == 2;
    template <unsigned B> IMG_KERNEL_INLINE static uint64_t PixelMask(const unsigned char* p)
    {
        static_assert(B == 2, "pixel masks for 2-byte pixels only");
        uint64_t mask = 0;
        for (unsigned q = 0; q < 4; ++q) {
            const unsigned char* r = p + 32 * q;
            const __m128i e0 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 2)));
            const __m128i e1 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 18)));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1)));
            mask |= static_cast<uint64_t>(bits) << (16 * q);
        }
        return mask;
    }
    template <unsigned B> IMG_KERNEL_INLINE static uint64_t Mask(const unsigned char* p)
    {
        uint64_t mask = 0;
        for (unsigned q = 0; q < 4; ++q) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q + B));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            mask |= static_cast<uint64_t>(bits) << (16 * q);
        }
        return mask;
    }
};
#endif

#endif
