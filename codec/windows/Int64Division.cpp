// 64-bit division for 32-bit x86 in MSVC-mode builds. The compiler turns a
// 64-bit '/' or '%' into a call of _aulldiv, _aullrem, _alldiv or _allrem,
// helpers that Microsoft's C runtime supplies as a static library; the C
// runtime DLL does not export them, and this build links no static part of
// that runtime. They are defined here with the helpers' calling convention
// (the callee pops both operands, the result comes back in EDX:EAX, which is
// __stdcall's), using only 32-bit division, shifts and subtraction, so that
// nothing in here calls them again. Division by zero stays undefined, as in C.
#include <stdint.h>

namespace {

uint64_t DivideUnsigned(uint64_t n, uint64_t d, uint64_t* remainder)
{
    if ((n >> 32) == 0 && (d >> 32) == 0) { // the common case: one hardware division
        const uint32_t n32 = static_cast<uint32_t>(n), d32 = static_cast<uint32_t>(d);
        *remainder = n32 % d32;
        return n32 / d32;
    }
    if (d > n) {
        *remainder = n;
        return 0;
    }
    // Shift and subtract: align the divisor's top bit with the dividend's, then
    // take one quotient bit a step.
    int shift = 0;
    while ((d << 1) > d && (d << 1) <= n) {
        d <<= 1;
        ++shift;
    }
    uint64_t quotient = 0;
    for (; shift >= 0; --shift, d >>= 1) {
        quotient <<= 1;
        if (n >= d) {
            n -= d;
            quotient |= 1;
        }
    }
    *remainder = n;
    return quotient;
}

uint64_t Magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

} // namespace

extern "C" uint64_t __stdcall IMG_Aulldiv(uint64_t n, uint64_t d) __asm__("__aulldiv");
extern "C" uint64_t __stdcall IMG_Aullrem(uint64_t n, uint64_t d) __asm__("__aullrem");
extern "C" int64_t __stdcall IMG_Alldiv(int64_t n, int64_t d) __asm__("__alldiv");
extern "C" int64_t __stdcall IMG_Allrem(int64_t n, int64_t d) __asm__("__allrem");

extern "C" uint64_t __stdcall IMG_Aulldiv(uint64_t n, uint64_t d)
{
    uint64_t remainder;
    return DivideUnsigned(n, d, &remainder);
}

extern "C" uint64_t __stdcall IMG_Aullrem(uint64_t n, uint64_t d)
{
    uint64_t remainder;
    DivideUnsigned(n, d, &remainder);
    return remainder;
}

// Signed: the quotient truncates towards zero, the remainder takes the
// dividend's sign.
extern "C" int64_t __stdcall IMG_Alldiv(int64_t n, int64_t d)
{
    uint64_t remainder;
    const uint64_t q = DivideUnsigned(Magnitude(n), Magnitude(d), &remainder);
    return static_cast<int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

extern "C" int64_t __stdcall IMG_Allrem(int64_t n, int64_t d)
{
    uint64_t remainder;
    DivideUnsigned(Magnitude(n), Magnitude(d), &remainder);
    return static_cast<int64_t>(n < 0 ? 0 - remainder : remainder);
}
