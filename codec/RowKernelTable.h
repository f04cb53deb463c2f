// One table per row kernel: its name, whether the CPU runs it, and for each
// depth its row encoders, its length count and its row and frame decoders.
// The kernel in use is chosen once (RowKernels.h) and a frame takes its
// functions from its table: adding a kernel means adding one table here.
#ifndef TAVREL_ROWKERNELTABLE_H
#define TAVREL_ROWKERNELTABLE_H

#include "Portability.h"
#include "RowCode.h"
#include "kernels/DecodeAvx2.h"
#include "kernels/DecodeAvx512.h"
#include "kernels/DecodePatterns.h"
#include "kernels/DecodeSsse3.h"
#include "kernels/DecodeWide.h"
#include "kernels/EncodeAvx2.h"
#include "kernels/EncodeAvx512.h"
#include "kernels/EncodeMasks.h"
#include "kernels/EncodeWalk.h"
#include "kernels/KernelBase.h"

// The kernels' ids (the list: RowKernels.h), in the order of preference.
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

// A row encoder of a kernel: codes one row, end marker included, sets
// *written to its length and returns the row's segments.
using IMG_RowEncodeFn = uint32_t (*)(const unsigned char*, uint32_t, unsigned char*, uint32_t*);

// The length a kernel's encoders write for a row, without writing.
using IMG_RowLengthFn = uint64_t (*)(const unsigned char*, uint32_t);

// A row decoder of a kernel (see IMG_DecodeRowT in RowDecoder.h).
using IMG_RowDecodeFn = bool (*)(unsigned char*, uint32_t, const unsigned char*, uint32_t*, uint32_t,
                                 uint64_t, bool*, unsigned char*);

// A frame decoder of a kernel (see IMG_DecodeRowsT in RowDecoder.h).
using IMG_RowsDecodeFn = bool (*)(unsigned char*, uint32_t, uint32_t, uint32_t, uint32_t,
                                  const unsigned char*, uint32_t*, unsigned char*, IMG_FillAhead*);

// A kernel's row encoders: `many` for rows of many segments (short literals
// written by fixed-size stores that may run up to the row's bound,
// IMG_RowCodeBound, or the row marked), `few` for others (exactly: faster
// on rows of long runs and long literals), `exact` for a room that ends
// before the bound. All write the plain coder's code.
struct IMG_RowEncoders {
    IMG_RowEncodeFn many, few, exact;
};

// What a kernel does at one depth.
template <unsigned B> struct IMG_RowDepthTable {
    IMG_RowEncoders encode;
    IMG_RowLengthFn codeLength;
    IMG_RowDecodeFn decodeRow;
    IMG_RowsDecodeFn decodeRows;
};

struct IMG_RowKernelTable {
    const char* name;
    bool (*supported)();
    IMG_RowDepthTable<1> depth1;
    IMG_RowDepthTable<2> depth2;
    IMG_RowDepthTable<3> depth3;

    template <unsigned B> const IMG_RowDepthTable<B>& at() const
    {
        if constexpr (B == 1)
            return depth1;
        else if constexpr (B == 2)
            return depth2;
        else
            return depth3;
    }
};

// ---- entries shared by several kernels -----------------------------------------

template <unsigned B>
IMG_KERNEL_ENTRY uint32_t IMG_EncodeRowPlainEntryT(const unsigned char* row, uint32_t width,
                                                   unsigned char* code, uint32_t* written)
{
    *written = IMG_EncodeRowPlainT<B>(row, width, code);
    return 0;
}

template <unsigned B>
inline bool IMG_DecodeRowPlainEntryT(unsigned char* row, uint32_t width, const unsigned char* code,
                                     uint32_t* consumed, uint32_t codeLeft, uint64_t roomLeft, bool*,
                                     unsigned char*)
{
    return IMG_DecodeRowPlainT<B>(row, width, code, consumed, codeLeft, roomLeft);
}

// A frame's rows, each decoded by the kernel's `Row`; each row starts
// `stride` bytes after the one before in an area of `rawSize` bytes.
// `fill`, when given, zero-fills the fresh area row by row ahead of them.
template <unsigned B, IMG_RowDecodeFn Row>
bool IMG_DecodeRowsWithT(unsigned char* pixels, uint32_t width, uint32_t height, uint32_t stride,
                         uint32_t rawSize, const unsigned char* code, uint32_t* codeLeft,
                         unsigned char* stage, IMG_FillAhead* fill)
{
    uint32_t left = *codeLeft;
    bool shortTokens = B < 3; // how the row before looked: picks the faster way to decode
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t offset = r * stride; // below rawSize
        if (fill != nullptr)
            fill->Before(offset);
        uint32_t used = 0;
        if (!Row(pixels + offset, width, code, &used, left, rawSize - offset, &shortTokens, stage))
            return false;
        code += used;
        left -= used;
    }
    *codeLeft = left;
    return true;
}

// The table of a kernel whose decoder works row by row.
template <unsigned B, IMG_RowDecodeFn Row>
constexpr IMG_RowDepthTable<B> IMG_RowDepth(IMG_RowEncoders encode, IMG_RowLengthFn codeLength)
{
    return {encode, codeLength, Row, IMG_DecodeRowsWithT<B, Row>};
}

// The word encoders with a segment mask M (words, sse2 and ssse3 kernels).
template <unsigned B, typename M> constexpr IMG_RowEncoders IMG_WalkEncoders()
{
    return {IMG_EncodeRowFastT<B, M, IMG_CODE_TO_BOUND>, IMG_EncodeRowFastT<B, M>, IMG_EncodeRowFastT<B, M>};
}

// ---- the kernels ---------------------------------------------------------------

inline bool IMG_AlwaysSupported()
{
    return true;
}

template <unsigned B> constexpr IMG_RowDepthTable<B> IMG_PlainDepth()
{
    constexpr IMG_RowEncodeFn plain = IMG_EncodeRowPlainEntryT<B>;
    return IMG_RowDepth<B, IMG_DecodeRowPlainEntryT<B>>({plain, plain, plain}, IMG_RowCodeLengthPlainT<B>);
}
inline constexpr IMG_RowKernelTable IMG_kPlainKernel = {"plain", IMG_AlwaysSupported, IMG_PlainDepth<1>(),
                                                        IMG_PlainDepth<2>(), IMG_PlainDepth<3>()};

template <unsigned B> constexpr IMG_RowDepthTable<B> IMG_WordsDepth()
{
    return IMG_RowDepth<B, IMG_DecodeRowFastT<B, IMG_PatternWords>>(IMG_WalkEncoders<B, IMG_MaskWords>(),
                                                                    IMG_RowCodeLengthFastT<B, IMG_MaskWords>);
}
inline constexpr IMG_RowKernelTable IMG_kWordsKernel = {"words", IMG_AlwaysSupported, IMG_WordsDepth<1>(),
                                                        IMG_WordsDepth<2>(), IMG_WordsDepth<3>()};

// A kernel this build leaves out: named, never supported, the words
// kernel's functions in its place.
constexpr IMG_RowKernelTable IMG_AbsentKernel(const char* name)
{
    return {name, [] { return false; }, IMG_WordsDepth<1>(), IMG_WordsDepth<2>(), IMG_WordsDepth<3>()};
}

#if IMG_ROWCODE_SSE2
inline bool IMG_Sse2Supported()
{
    return true;
}
template <unsigned B> constexpr IMG_RowDepthTable<B> IMG_Sse2Depth()
{
    return IMG_RowDepth<B, IMG_DecodeRowFastT<B, IMG_PatternSse2>>(IMG_WalkEncoders<B, IMG_MaskSse2>(),
                                                                   IMG_RowCodeLengthFastT<B, IMG_MaskSse2>);
}
inline constexpr IMG_RowKernelTable IMG_kSse2Kernel = {"sse2", IMG_Sse2Supported, IMG_Sse2Depth<1>(),
                                                       IMG_Sse2Depth<2>(), IMG_Sse2Depth<3>()};
#else
inline constexpr IMG_RowKernelTable IMG_kSse2Kernel = IMG_AbsentKernel("sse2");
#endif

#if IMG_ROWCODE_SSSE3
// pshufb helps the decoder only: the encoder is sse2's.
template <unsigned B> constexpr IMG_RowDepthTable<B> IMG_Ssse3Depth()
{
    return IMG_RowDepth<B, img_ssse3::IMG_DecodeRowFastT<B, img_ssse3::IMG_PatternSsse3>>(
        IMG_WalkEncoders<B, IMG_MaskSse2>(), IMG_RowCodeLengthFastT<B, IMG_MaskSse2>);
}
inline constexpr IMG_RowKernelTable IMG_kSsse3Kernel = {"ssse3", IMG_CpuHasSsse3, IMG_Ssse3Depth<1>(),
                                                        IMG_Ssse3Depth<2>(), IMG_Ssse3Depth<3>()};
#else
inline constexpr IMG_RowKernelTable IMG_kSsse3Kernel = IMG_AbsentKernel("ssse3");
#endif

#if IMG_ROWCODE_AVX2
template <unsigned B> constexpr IMG_RowEncoders IMG_Avx2Encoders()
{
    return {img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2, IMG_CODE_TO_BOUND>,
            img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2>,
            img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2>};
}
template <unsigned B> constexpr IMG_RowDepthTable<B> IMG_Avx2Depth()
{
    return IMG_RowDepth<B, img_avx2::IMG_DecodeRowFastT<B, img_avx2::IMG_PatternAvx2>>(
        IMG_Avx2Encoders<B>(), img_avx2::IMG_RowCodeLengthFastT<B, img_avx2::IMG_MaskAvx2>);
}
inline constexpr IMG_RowKernelTable IMG_kAvx2Kernel = {"avx2", IMG_CpuHasAvx2, IMG_Avx2Depth<1>(),
                                                       IMG_Avx2Depth<2>(), IMG_Avx2Depth<3>()};
#else
inline constexpr IMG_RowKernelTable IMG_kAvx2Kernel = IMG_AbsentKernel("avx2");
#endif

#if IMG_ROWCODE_AVX512
template <unsigned B>
inline bool IMG_DecodeRowMaskedEntryT(unsigned char* row, uint32_t width, const unsigned char* code,
                                      uint32_t* consumed, uint32_t codeLeft, uint64_t roomLeft, bool*,
                                      unsigned char*)
{
    return img_avx512::IMG_DecodeRowMaskedT<B>(row, width, code, consumed, codeLeft, roomLeft);
}

// The masked decoder has a frame loop of its own and needs no stage.
template <unsigned B>
inline bool IMG_DecodeRowsMaskedEntryT(unsigned char* pixels, uint32_t width, uint32_t height,
                                       uint32_t stride, uint32_t rawSize, const unsigned char* code,
                                       uint32_t* codeLeft, unsigned char*, IMG_FillAhead* fill)
{
    return img_avx512::IMG_DecodeRowsMaskedT<B>(pixels, width, height, stride, rawSize, code, codeLeft, fill);
}

// AVX-512 masks and literal copies measured no faster for the encoder: it
// is avx2's.
template <unsigned B> constexpr IMG_RowDepthTable<B> IMG_Avx512Depth()
{
    return {IMG_Avx2Encoders<B>(), img_avx2::IMG_RowCodeLengthFastT<B, img_avx2::IMG_MaskAvx2>,
            IMG_DecodeRowMaskedEntryT<B>, IMG_DecodeRowsMaskedEntryT<B>};
}
inline constexpr IMG_RowKernelTable IMG_kAvx512Kernel = {"avx512", IMG_CpuHasAvx512, IMG_Avx512Depth<1>(),
                                                         IMG_Avx512Depth<2>(), IMG_Avx512Depth<3>()};

// Marks rows long enough for it, walks the others.
template <unsigned B>
IMG_KERNEL_ENTRY uint32_t IMG_EncodeRowMarkedOrWalkedT(const unsigned char* row, uint32_t width,
                                                       unsigned char* code, uint32_t* written)
{
    if (width >= img_vbmi2::IMG_kMarkMinWidth)
        return img_vbmi2::IMG_EncodeRowMarkedT<B>(row, width, code, written);
    return img_avx2::IMG_EncodeRowFastT<B, img_avx2::IMG_MaskAvx2, IMG_CODE_TO_BOUND>(row, width, code,
                                                                                      written);
}

// avx512 with the marking encoder for rows of many segments; the same decoder.
template <unsigned B> constexpr IMG_RowDepthTable<B> IMG_Avx512Vbmi2Depth()
{
    IMG_RowDepthTable<B> t = IMG_Avx512Depth<B>();
    t.encode.many = IMG_EncodeRowMarkedOrWalkedT<B>;
    return t;
}
inline constexpr IMG_RowKernelTable IMG_kAvx512Vbmi2Kernel = {
    "avx512vbmi2", IMG_CpuHasAvx512Vbmi2, IMG_Avx512Vbmi2Depth<1>(), IMG_Avx512Vbmi2Depth<2>(),
    IMG_Avx512Vbmi2Depth<3>()};
#else
inline constexpr IMG_RowKernelTable IMG_kAvx512Kernel = IMG_AbsentKernel("avx512");
inline constexpr IMG_RowKernelTable IMG_kAvx512Vbmi2Kernel = IMG_AbsentKernel("avx512vbmi2");
#endif

// Every kernel, by its id (RowKernels.h), defined in RowKernelTable.cpp
// alone. A file that takes the tables' addresses compiles every kernel's
// functions, and the linker keeps the copy of whichever file comes first:
// defined here in the header, a large caller's copy (the benchmark's) could
// be the one the library ran.
extern const IMG_RowKernelTable* const IMG_kRowKernels[IMG_ROWKERNEL_COUNT];

#endif
