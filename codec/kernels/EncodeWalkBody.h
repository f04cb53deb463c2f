// The body of the fast encoder (see EncodeWalk.h), without an include guard:
// EncodeWalk.h includes it once as it is, EncodeAvx2.h once more inside a
// namespace of its own, compiled for AVX2. It includes nothing itself.

// The pixel at `p` as one number, the first row byte highest.
template <unsigned B> inline uint32_t IMG_LoadPixel(const unsigned char* p)
{
    if constexpr (B == 1)
        return p[0];
    else if constexpr (B == 2)
        return (static_cast<uint32_t>(p[0]) << 8) | p[1];
    else
        return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

template <unsigned B> inline unsigned char* IMG_StorePixel(unsigned char* out, uint32_t v)
{
    if constexpr (B == 3)
        *out++ = static_cast<unsigned char>(v >> 16);
    if constexpr (B >= 2)
        *out++ = static_cast<unsigned char>(v >> 8);
    *out++ = static_cast<unsigned char>(v);
    return out;
}

// How a mask policy M lays out its masks for pixels of B bytes: where
// M::kPixelMasks<B> says so, PixelMask<B> gives one bit per pixel for 64
// pixels (64 x B row bytes a window); else Mask<B> gives one bit per byte
// for 64 bytes, and pixel k's bit is bit k x B of the folded mask.
template <unsigned B, class M> struct IMG_MaskLayout {
    static constexpr bool kPixel = M::template kPixelMasks<B>;
    static constexpr unsigned kBits = kPixel ? 1 : B;        // bits a pixel takes in a mask
    static constexpr unsigned kBytes = kPixel ? 64 * B : 64; // row bytes a window covers
    IMG_KERNEL_INLINE static uint64_t Read(const unsigned char* p)
    {
        if constexpr (kPixel)
            return M::template PixelMask<B>(p);
        else
            return M::template Mask<B>(p);
    }
};

// Equality masks over one row of `bytes` bytes, a window of L::kBytes row
// bytes at a time: a bit tells whether a byte (or a pixel) equals the one B
// bytes further on; bits whose second byte lies past the row are 0. Near
// the row's end the last full window is shifted into place; rows shorter
// than one window go through a copy.
template <unsigned B, class M> struct IMG_RowMasks {
    using L = IMG_MaskLayout<B, M>;
    const unsigned char* row;
    uint64_t bytes;

    // A window inside the row, the common case, apart from the row's end,
    // which stays out of the walks' loops.
    IMG_KERNEL_INLINE uint64_t Mask(uint64_t base) const
    {
        if (base + L::kBytes + B <= bytes)
            return L::Read(row + base);
        return Edge(base);
    }

    // A window that reaches past the row's end.
    uint64_t Edge(uint64_t base) const
    {
        constexpr uint64_t W = L::kBytes;
        if (bytes >= W + B) {
            const uint64_t last = bytes - W - B; // a pixel boundary when the bits are pixels
            const uint64_t shift = L::kPixel ? (base - last) / B : base - last;
            return shift >= 64 ? 0 : L::Read(row + last) >> shift;
        }
        if (base + B >= bytes)
            return 0;
        unsigned char copy[W + B] = {};
        memcpy(copy, row + base, static_cast<size_t>(bytes - base));
        const uint64_t valid = L::kPixel ? (bytes - base - B) / B : bytes - base - B; // below 64
        return L::Read(copy) & ((uint64_t{1} << valid) - 1);
    }
};

// Writes the pending stretch [s, j - n) and then the run of n pixels of
// value v that ends at j; advances *pos by the bytes written.
template <unsigned B>
inline void IMG_EmitSegmentT(const unsigned char* row, uint32_t s, uint32_t j, uint32_t n, uint32_t v,
                             unsigned char* code, uint32_t* pos)
{
    unsigned char* out = code + *pos;
    uint32_t m = j - n - s;
    const unsigned char* lit = row + static_cast<size_t>(s) * B;
    while (m > 255) {
        *out++ = 0;
        *out++ = 255;
        memcpy(out, lit, 255 * B);
        out += 255 * B;
        lit += 255 * B;
        m -= 255;
    }
    if (m >= 3) {
        *out++ = 0;
        *out++ = static_cast<unsigned char>(m);
        IMG_CopyBytes(out, lit, static_cast<size_t>(m) * B);
        out += static_cast<size_t>(m) * B;
    } else {
        for (uint32_t i = 0; i < m; ++i) {
            *out++ = 1;
            memcpy(out, lit + i * B, B);
            out += B;
        }
    }
    while (n > 255) {
        *out++ = 255;
        out = IMG_StorePixel<B>(out, v);
        n -= 255;
    }
    if (n > 0) {
        *out++ = static_cast<unsigned char>(n);
        out = IMG_StorePixel<B>(out, v);
    }
    *pos = static_cast<uint32_t>(out - code);
}

// Segments with a literal of up to 32 bytes take one 32-byte copy and one
// 8-byte header store, with no branch on the literal's length; this many
// pixels must follow a segment's start for the copy to stay in the row.
template <unsigned B> constexpr uint32_t IMG_kWidePixels = (32 + B - 1) / B;

// Whether IMG_EmitSegmentWideT can write a segment of a stretch of m pixels
// and a run of n: a literal of up to 32 bytes, a run of up to 255 pixels.
template <unsigned B> inline bool IMG_WideSegmentT(uint32_t m, uint32_t n)
{
    return IMG_ROWCODE_LITTLE_ENDIAN && n <= 255 && m * B <= 32;
}

// Writes the segment as IMG_EmitSegmentT does, with stores that may run past
// its end but not past the row's bound; for a segment IMG_WideSegmentT
// accepts, in a row that has IMG_kWidePixels<B> pixels from s on.
//
// The stretch is copied whole, 32 bytes, two bytes on; then its first 8
// bytes are rewritten as the literal's header and first pixels (0, m, ...),
// or for a stretch of 0 to 2 pixels as two one-pixel runs (1, p0, 1, p1),
// of which only those of the stretch's pixels are kept. The code of pixels
// 0 .. s takes at most s x (B + 1) bytes, so with 32 row bytes left these
// stores end before the bound.
template <unsigned B>
inline void IMG_EmitSegmentWideT(const unsigned char* row, uint32_t s, uint32_t j, uint32_t n, uint32_t v,
                                 unsigned char* code, uint32_t* pos)
{
    const uint32_t m = j - n - s;
    unsigned char* out = code + *pos;
    const unsigned char* lit = row + static_cast<size_t>(s) * B;
    memcpy(out + 2, lit, 32);
    uint64_t first;
    memcpy(&first, lit, 8);
    constexpr unsigned bits = 8 * B;
    constexpr uint64_t pixel = (uint64_t{1} << bits) - 1;
    const uint64_t twoRuns =
        1 | (first & pixel) << 8 | uint64_t{1} << (8 + bits) | (first >> bits & pixel) << (16 + bits);
    const uint64_t header = static_cast<uint64_t>(m) << 8 | first << 16;
    const bool literal = m >= 3;
    IMG_Store64(out, literal ? header : twoRuns);
    out += literal ? 2 + m * B : m * (1 + B);
    *out++ = static_cast<unsigned char>(n);
    out = IMG_StorePixel<B>(out, v);
    *pos = static_cast<uint32_t>(out - code);
}

// The row walk shared by encoding and measuring: calls segment(s, j, n, v)
// for every segment, in order, exactly as the plain walk does (a run of 3 or
// more closes the pending stretch; the row's last run, whatever its length,
// closes the last segment).
//
// The next segment's run is the first run of 3 or more at or after s: the
// smallest t >= s with pixels t, t + 1, t + 2 equal (pixel s - 1 differs
// from pixel s, so t is where that run starts). Its end is the first pixel
// that differs from the one before it. With no such t the row's last run is
// 1 or 2 pixels long.
//
// Both searches read one mask per window of pixels w .. w + K: bit k x P of
// `same` is set when pixel w + k equals pixel w + k + 1 (P is 1 for a
// policy's pixel masks, where K is 64, else B, where K is 64 / B; pairs
// past the row's end count as different). One window usually serves
// several segments.
template <unsigned B, class M, typename Segment>
IMG_KERNEL_INLINE void IMG_WalkRowT(const unsigned char* row, uint32_t width, Segment&& segment)
{
    if (width == 0) {
        segment(0u, 0u, 0u, 0u);
        return;
    }
    using L = IMG_MaskLayout<B, M>;
    constexpr unsigned P = L::kBits;      // bits per pixel in `same`
    constexpr uint32_t K = L::kBytes / B; // pixels per window
    constexpr uint64_t lanes = P == 1 ? ~0ull : P == 2 ? 0x5555555555555555ull : 0x1249249249249249ull;
    const IMG_RowMasks<B, M> masks{row, static_cast<uint64_t>(width) * B};
    auto window = [&](uint32_t w) IMG_KERNEL_INLINE_LAMBDA {
        const uint64_t e = masks.Mask(static_cast<uint64_t>(w) * B);
        if constexpr (P == 1)
            return e;
        else if constexpr (P == 2)
            return e & (e >> 1) & lanes;
        else
            return e & (e >> 1) & (e >> 2) & lanes;
    };

    uint32_t s = 0; // first pixel of the pending stretch
    uint32_t w = 0; // first pixel of the window
    uint64_t same = window(0);
    for (;;) {
        // The next run of 3: the first t >= s with pixels t, t + 1, t + 2 equal.
        uint64_t starts = same & (same >> P);
        if (s > w)
            starts &= ~0ull << ((s - w) * P);
        while (starts == 0) {
            w += K - 1; // starts up to K - 2 were covered
            if (w + 2 >= width) {
                const unsigned char* last = row + static_cast<size_t>(width - 1) * B;
                const uint32_t n = width - s >= 2 && memcmp(last - B, last, B) == 0 ? 2 : 1;
                segment(s, width, n, IMG_LoadPixel<B>(last));
                return;
            }
            same = window(w);
            starts = same & (same >> P);
        }
        const uint32_t t = w + IMG_CountTrailingZeros64(starts) / P;
        // Its end: the first pixel after t that differs from the one before.
        uint64_t ends = ~same & lanes & (~0ull << ((t - w) * P));
        while (ends == 0) {
            w += K; // pixels up to w + K equal pixel t
            same = window(w);
            ends = ~same & lanes;
        }
        uint32_t e = w + IMG_CountTrailingZeros64(ends) / P + 1;
        if (e > width)
            e = width;
        segment(s, e, e - t, IMG_LoadPixel<B>(row + static_cast<size_t>(t) * B));
        if (e == width)
            return;
        s = e;
        if (s - w + 3 > K) { // too little of the window is left
            w = s;
            same = window(w);
        }
    }
}

// Codes one row, end marker included; *written receives its length. With
// IMG_CODE_TO_BOUND it may write anywhere up to the row's bound. Returns the
// number of segments.
template <unsigned B, class M, IMG_CodeRoom R = IMG_CODE_EXACT>
IMG_KERNEL_ENTRY uint32_t IMG_EncodeRowFastT(const unsigned char* row, uint32_t width, unsigned char* code,
                                             uint32_t* written)
{
    uint32_t pos = 0;
    uint32_t segments = 0;
    // Segments starting before `wide` have IMG_kWidePixels<B> pixels from their start on.
    const uint32_t wide = width >= IMG_kWidePixels<B> ? width - IMG_kWidePixels<B> + 1 : 0;
    auto segment = [&](uint32_t s, uint32_t j, uint32_t n, uint32_t v) IMG_KERNEL_INLINE_LAMBDA {
        ++segments;
        if (R == IMG_CODE_TO_BOUND && IMG_WideSegmentT<B>(j - n - s, n) && s < wide)
            IMG_EmitSegmentWideT<B>(row, s, j, n, v, code, &pos);
        else
            IMG_EmitSegmentT<B>(row, s, j, n, v, code, &pos);
    };
    IMG_WalkRowT<B, M>(row, width, segment);
    code[pos] = 0;
    code[pos + 1] = 0;
    *written = pos + 2;
    return segments;
}

// The length IMG_EncodeRowFastT would write for the row, without writing.
template <unsigned B, class M>
inline uint64_t IMG_RowCodeLengthFastT(const unsigned char* row, uint32_t width)
{
    uint64_t length = 2;
    auto segment = [&](uint32_t s, uint32_t j, uint32_t n, uint32_t)
                       IMG_KERNEL_INLINE_LAMBDA { length += IMG_SegmentLengthT<B>(j - n - s, n); };
    IMG_WalkRowT<B, M>(row, width, segment);
    return length;
}
