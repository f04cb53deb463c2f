// The body of the fast decoder (see DecodeWide.h), without an include guard:
// DecodeWide.h includes it once as it is, DecodeAvx2.h once more inside a
// namespace of its own, compiled for AVX2. It includes nothing itself.
//
// P, the pattern policy, says whether it stores 32 bytes at once
// (P::kWide: Store32, a four-word constructor, Copy32) or 16.

// Stores the 16-byte pattern `p` over exactly `bytes` (16 or more) bytes at
// dst, 64 bytes a step, the last store ending at the end. The pattern's
// period must divide 16.
template <class P> inline void IMG_FillPattern(unsigned char* dst, const P& p, uint32_t bytes)
{
    uint32_t q = 0;
    if constexpr (P::kWide) {
        for (; q + 64 < bytes; q += 64) {
            p.Store32(dst + q);
            p.Store32(dst + q + 32);
        }
    }
    for (; q + 64 < bytes; q += 64) {
        p.Store(dst + q);
        p.Store(dst + q + 16);
        p.Store(dst + q + 32);
        p.Store(dst + q + 48);
    }
    for (; q + 16 < bytes; q += 16)
        p.Store(dst + q);
    p.Store(dst + bytes - 16);
}

// The three phase patterns of a 3-byte pixel: `a` starts with its first
// byte, `b` with its second, `c` with its third, so that a store at offset o
// of a run takes the pattern of phase o mod 3. With a wide P each holds 32
// bytes and goes on in phase (a's second half is b, b's is c, c's is a); its
// 16-byte Store writes the first half. P::Phases3 builds them where it can
// shuffle bytes; else they come from words (little-endian):
// rep(a b c) is a b c a b c a b.
template <class P> struct IMG_Phases3 {
    P a, b, c;
};

template <class P> inline IMG_Phases3<P> IMG_MakePhases3T(const unsigned char* px)
{
    if constexpr (P::kShuffle) {
        return P::Phases3(px);
    } else {
        const uint64_t x0 = px[0] | static_cast<uint64_t>(px[1]) << 8 | static_cast<uint64_t>(px[2]) << 16;
        const uint64_t x1 = px[1] | static_cast<uint64_t>(px[2]) << 8 | static_cast<uint64_t>(px[0]) << 16;
        const uint64_t x2 = px[2] | static_cast<uint64_t>(px[0]) << 8 | static_cast<uint64_t>(px[1]) << 16;
        constexpr uint64_t rep = 0x0001000001000001ull; // x | x << 24 | x << 48
        const uint64_t r0 = x0 * rep, r1 = x1 * rep, r2 = x2 * rep;
        if constexpr (P::kWide)
            return {P(r0, r2, r1, r0), P(r1, r0, r2, r1), P(r2, r1, r0, r2)};
        else
            return {P(r0, r2), P(r1, r0), P(r2, r1)};
    }
}

// The 8-byte pattern word of a 1 or 2-byte pixel (little-endian): a store
// of it at any multiple of B is in phase.
template <unsigned B> inline uint64_t IMG_PatternWordT(const unsigned char* px)
{
    static_assert(B <= 2, "3-byte pixels take three phase patterns");
    if constexpr (B == 1)
        return px[0] * 0x0101010101010101ull;
    else
        return (px[0] | static_cast<uint64_t>(px[1]) << 8) * 0x0001000100010001ull;
}

// Writes exactly `bytes` (count x B, count >= 1) bytes of copies of the
// pixel `px` at dst. The pattern words hold the pixel's bytes in memory
// order (little-endian): rep(a b c) is a b c a b c a b.
template <unsigned B, class P>
inline void IMG_FillExactT(unsigned char* dst, const unsigned char* px, uint32_t bytes)
{
    if constexpr (!IMG_ROWCODE_LITTLE_ENDIAN) {
        for (uint32_t i = 0; i < bytes; ++i)
            dst[i] = px[i % B];
    } else if constexpr (B <= 2) {
        const uint64_t r = IMG_PatternWordT<B>(px);
        if (bytes >= 16) {
            IMG_FillPattern(dst, P(r, r), bytes);
        } else if (bytes >= 8) {
            IMG_Store64(dst, r);
            IMG_Store64(dst + bytes - 8, r);
        } else if (bytes >= 4) {
            IMG_Store32(dst, r);
            IMG_Store32(dst + bytes - 4, r);
        } else {
            for (uint32_t i = 0; i < bytes; ++i)
                dst[i] = px[i % B];
        }
    } else {
        if (bytes >= 16) {
            // 48 bytes are 16 pixels: three stores of phases 0, 1, 2.
            const IMG_Phases3<P> phases = IMG_MakePhases3T<P>(px);
            const P& a = phases.a;
            const P& b = phases.b;
            const P& c = phases.c;
            uint32_t q = 0;
            if constexpr (P::kWide) {
                for (; q + 96 < bytes; q += 96) {
                    a.Store32(dst + q);
                    c.Store32(dst + q + 32);
                    b.Store32(dst + q + 64);
                }
            }
            for (; q + 96 < bytes; q += 96) {
                a.Store(dst + q);
                b.Store(dst + q + 16);
                c.Store(dst + q + 32);
                a.Store(dst + q + 48);
                b.Store(dst + q + 64);
                c.Store(dst + q + 80);
            }
            if (q + 48 < bytes) {
                a.Store(dst + q);
                b.Store(dst + q + 16);
                c.Store(dst + q + 32);
                q += 48;
            }
            if (q + 16 < bytes)
                a.Store(dst + q);
            if (q + 32 < bytes)
                b.Store(dst + q + 16);
            c.Store(dst + bytes - 16); // bytes - 16 has phase 2
            return;
        }
        // r0 starts with the pixel's first byte, r1 with its second, r2 with
        // its third: a store at offset o takes r(o mod 3).
        const uint64_t x0 = px[0] | static_cast<uint64_t>(px[1]) << 8 | static_cast<uint64_t>(px[2]) << 16;
        const uint64_t x1 = px[1] | static_cast<uint64_t>(px[2]) << 8 | static_cast<uint64_t>(px[0]) << 16;
        const uint64_t x2 = px[2] | static_cast<uint64_t>(px[0]) << 8 | static_cast<uint64_t>(px[1]) << 16;
        constexpr uint64_t rep = 0x0001000001000001ull; // x | x << 24 | x << 48
        const uint64_t r0 = x0 * rep, r1 = x1 * rep, r2 = x2 * rep;
        if (bytes >= 8) { // 9, 12, 15
            IMG_Store64(dst, r0);
            IMG_Store64(dst + bytes - 8, r1); // phase 1
        } else if (bytes == 6) {
            IMG_Store32(dst, r0);
            IMG_Store32(dst + 2, r2);
        } else {
            dst[0] = px[0];
            dst[1] = px[1];
            dst[2] = px[2];
        }
    }
}

// Writes `count` copies of the B-byte pixel `px` at out[offset...], dropping
// what falls at or past `room`.
template <unsigned B>
inline void IMG_FillRunT(unsigned char* out, uint64_t offset, uint64_t room, const unsigned char* px,
                         uint32_t count)
{
    if (offset >= room)
        return;
    uint64_t bytes = static_cast<uint64_t>(count) * B;
    if (bytes > room - offset)
        bytes = room - offset;
    unsigned char* dst = out + offset;
    for (uint64_t i = 0; i < bytes; ++i)
        dst[i] = px[i % B];
}

// Copies exactly n bytes, 32 at a time where P stores that much.
template <class P> inline void IMG_CopyExactT(unsigned char* dst, const unsigned char* src, uint32_t n)
{
    if constexpr (P::kWide) {
        if (n >= 32) {
            uint32_t i = 0;
            for (; i + 64 < n; i += 64) {
                P::Copy32(dst + i, src + i);
                P::Copy32(dst + i + 32, src + i + 32);
            }
            if (i + 32 < n)
                P::Copy32(dst + i, src + i);
            P::Copy32(dst + n - 32, src + n - 32);
            return;
        }
    }
    IMG_CopyBytes(dst, src, n);
}

template <unsigned B>
inline void IMG_CopyLiteralT(unsigned char* out, uint64_t offset, uint64_t room, const unsigned char* src,
                             uint32_t count)
{
    if (offset >= room)
        return;
    uint64_t bytes = static_cast<uint64_t>(count) * B;
    if (bytes > room - offset)
        bytes = room - offset;
    memcpy(out + offset, src, static_cast<size_t>(bytes));
}

// Writes IMG_SHORT_TOKEN<B> bytes of copies of the pixel at dst: a run of
// up to that many bytes and what follows it, which later tokens overwrite.
// (32 bytes for 1-byte pixels, 64 for wider ones: the best measured.)
template <unsigned B> constexpr uint32_t IMG_SHORT_TOKEN = B == 1 ? 32 : 64;

template <unsigned B, class P> inline void IMG_FillShortT(unsigned char* dst, const unsigned char* px)
{
    if constexpr (!IMG_ROWCODE_LITTLE_ENDIAN) {
        for (unsigned i = 0; i < IMG_SHORT_TOKEN<B>; ++i)
            dst[i] = px[i % B];
    } else if constexpr (B == 1 || B == 2) {
        const uint64_t r = IMG_PatternWordT<B>(px);
        const P p(r, r);
        if constexpr (P::kWide) {
            for (unsigned q = 0; q < IMG_SHORT_TOKEN<B>; q += 32)
                p.Store32(dst + q);
        } else {
            for (unsigned q = 0; q < IMG_SHORT_TOKEN<B>; q += 16)
                p.Store(dst + q);
        }
    } else {
        const IMG_Phases3<P> phases = IMG_MakePhases3T<P>(px);
        if constexpr (P::kWide) {
            phases.a.Store32(dst);      // phase 0
            phases.c.Store32(dst + 32); // phase 2
        } else {
            phases.a.Store(dst);
            phases.b.Store(dst + 16);
            phases.c.Store(dst + 32);
            phases.a.Store(dst + 48);
        }
    }
}

// One pass: every token written exactly, 16 bytes at a time, the last
// store ending at the token's end. Suits rows of long tokens.
template <unsigned B, class P>
inline bool IMG_DecodeRowExactT(unsigned char* row, uint32_t width, const unsigned char* code,
                                uint32_t* consumed, uint32_t codeLeft, uint64_t roomLeft, uint32_t* tokens)
{
    const uint64_t rowBytes = static_cast<uint64_t>(width) * B;
    uint32_t i = 0;
    uint64_t at = 0; // bytes written so far, may pass the row by up to 255 pixels
    for (;;) {
        if (i >= codeLeft)
            break;
        const uint32_t count = code[i];
        if (count != 0) {
            if (codeLeft - i < 1 + B)
                break;
            const uint32_t bytes = count * B;
            if (at + bytes <= roomLeft)
                IMG_FillExactT<B, P>(row + at, code + i + 1, bytes);
            else
                IMG_FillRunT<B>(row, at, roomLeft, code + i + 1, count);
            at += bytes;
            i += 1 + B;
        } else {
            if (codeLeft - i < 2)
                break;
            const uint32_t m = code[i + 1];
            i += 2;
            if (m < 3) {
                *consumed = i;
                return true;
            }
            const uint32_t bytes = m * B;
            if (codeLeft - i < bytes)
                break;
            if (at + bytes <= roomLeft)
                IMG_CopyExactT<P>(row + at, code + i, bytes);
            else
                IMG_CopyLiteralT<B>(row, at, roomLeft, code + i, m);
            at += bytes;
            i += bytes;
        }
        ++*tokens;
        if (at > rowBytes) {
            *consumed = i;
            return true;
        }
    }
    *consumed = i;
    return false;
}

// Two passes over the row's tokens. The first only reads the count bytes:
// where the row ends, how it ends, and how far its tokens write (`reach`).
// The second writes the tokens. Every byte below `reach` is written by some
// token, in order, so a short token (IMG_SHORT_TOKEN<B> bytes or less) may be
// written with a fixed number of 16-byte stores that run past its own end,
// as long as they stay below `reach` and inside the area: the next tokens
// overwrite those bytes.
// Longer tokens, and tokens too close to `reach`, are written exactly. Suits
// rows of many short tokens, whose many size classes would otherwise cost a
// mispredicted branch each.
template <unsigned B, class P>
inline bool IMG_DecodeRowTwoPassT(unsigned char* row, uint32_t width, const unsigned char* code,
                                  uint32_t* consumed, uint32_t codeLeft, uint64_t roomLeft, uint32_t* tokens)
{
    const uint64_t rowBytes = static_cast<uint64_t>(width) * B;
    // Pass 1: parse.
    uint32_t end = 0;   // just past the last token that is written
    uint64_t reach = 0; // bytes the row's tokens write, from the row's start
    uint32_t taken;     // code bytes consumed
    bool whole = false;
    for (;;) {
        if (end >= codeLeft) {
            taken = end;
            break;
        }
        const uint32_t count = code[end];
        if (count != 0) {
            if (codeLeft - end < 1 + B) {
                taken = end;
                break;
            }
            reach += count * B;
            end += 1 + B;
        } else {
            if (codeLeft - end < 2) {
                taken = end;
                break;
            }
            const uint32_t m = code[end + 1];
            if (m < 3) {
                taken = end + 2;
                whole = true;
                break;
            }
            if (codeLeft - end - 2 < m * B) {
                taken = end + 2; // the literal's count is taken, as its bytes are missing
                break;
            }
            // The next count byte lies past the literal: ask for the
            // literal's lines now, so that this pass does not wait for them
            // one after another (and the second pass finds them in cache).
            for (uint32_t q = 64; q < m * B; q += 64)
                P::Prefetch(code + end + 2 + q);
            reach += m * B;
            end += 2 + m * B;
        }
        ++*tokens;
        if (reach > rowBytes) {
            taken = end;
            whole = true;
            break;
        }
    }
    // Pass 2: write.
    const uint64_t wideLimit = reach < roomLeft ? reach : roomLeft;
    uint32_t i = 0;
    uint64_t at = 0;
    while (i < end) {
        const uint32_t count = code[i];
        if (count != 0) {
            const uint32_t bytes = count * B;
            if (bytes <= IMG_SHORT_TOKEN<B> && at + IMG_SHORT_TOKEN<B> <= wideLimit)
                IMG_FillShortT<B, P>(row + at, code + i + 1);
            else if (at + bytes <= roomLeft)
                IMG_FillExactT<B, P>(row + at, code + i + 1, bytes);
            else
                IMG_FillRunT<B>(row, at, roomLeft, code + i + 1, count);
            at += bytes;
            i += 1 + B;
        } else {
            const uint32_t bytes = code[i + 1] * B;
            i += 2;
            if (bytes <= IMG_SHORT_TOKEN<B> && at + IMG_SHORT_TOKEN<B> <= wideLimit &&
                codeLeft - i >= IMG_SHORT_TOKEN<B>) { // the copy reads that much code too
                if constexpr (P::kWide) {
                    for (unsigned q = 0; q < IMG_SHORT_TOKEN<B>; q += 32)
                        P::Copy32(row + at + q, code + i + q);
                } else {
                    for (unsigned q = 0; q < IMG_SHORT_TOKEN<B>; q += 16)
                        memcpy(row + at + q, code + i + q, 16);
                }
            } else if (at + bytes <= roomLeft)
                IMG_CopyExactT<P>(row + at, code + i, bytes);
            else
                IMG_CopyLiteralT<B>(row, at, roomLeft, code + i, bytes / B);
            at += bytes;
            i += bytes;
        }
    }
    *consumed = taken;
    return whole;
}

// Staged: the row's tokens are written into a stage, a scratch row of
// IMG_StageBytes<B>(width) bytes, each with whole wide stores that may run
// past its end (the next token overwrites the surplus, and the stage has
// room for the last one's), and then the bytes the tokens own are copied to
// the row, so that every other byte of the area stays as it was. One walk
// over the tokens and no size classes: suits rows of many short tokens.
// Near the end of the code (less than IMG_STAGE_CODE_SLACK bytes left, where
// a wide load could pass it) tokens are written exactly.
constexpr uint32_t IMG_STAGE_CODE_SLACK = 2 + 255 * 3 + 32; // a literal's whole reach, rounded up

template <unsigned B> constexpr uint64_t IMG_StageBytes(uint32_t width)
{
    // A token starts at most at the row's end and writes 255 pixels, rounded
    // up to whole stores (96 bytes for 3-byte runs).
    return static_cast<uint64_t>(width) * B + 255 * 3 + 96;
}

// Writes count copies of the pixel at dst, and then up to 31 (95 for 3-byte
// pixels) bytes more: whole stores only.
template <unsigned B, class P>
inline void IMG_StageRunT(unsigned char* dst, const unsigned char* px, uint32_t bytes)
{
    if constexpr (B <= 2) {
        const uint64_t r = IMG_PatternWordT<B>(px);
        const P p(r, r);
        if constexpr (P::kWide) {
            p.Store32(dst);
        } else {
            p.Store(dst);
            p.Store(dst + 16);
        }
        if (bytes > 32) {
            for (uint32_t q = 32; q < bytes; q += 32) {
                if constexpr (P::kWide) {
                    p.Store32(dst + q);
                } else {
                    p.Store(dst + q);
                    p.Store(dst + q + 16);
                }
            }
        }
    } else {
        const IMG_Phases3<P> ph = IMG_MakePhases3T<P>(px);
        if constexpr (P::kWide) {
            ph.a.Store32(dst); // phase 0; 32 is in phase 2, 64 in phase 1
            for (uint32_t q = 32; q < bytes; q += 96) {
                ph.c.Store32(dst + q);
                ph.b.Store32(dst + q + 32);
                ph.a.Store32(dst + q + 64);
            }
        } else {
            uint32_t q = 0;
            do {
                ph.a.Store(dst + q);
                ph.b.Store(dst + q + 16);
                ph.c.Store(dst + q + 32);
                q += 48;
            } while (q < bytes);
        }
    }
}

// Copies `bytes` of a literal and up to 31 bytes more, in 32-byte blocks
// (the caller leaves that much code readable).
template <class P> inline void IMG_StageCopyT(unsigned char* dst, const unsigned char* src, uint32_t bytes)
{
    uint32_t q = 0;
    do {
        if constexpr (P::kWide) {
            P::Copy32(dst + q, src + q);
        } else {
            memcpy(dst + q, src + q, 16);
            memcpy(dst + q + 16, src + q + 16, 16);
        }
        q += 32;
    } while (q < bytes);
}

template <unsigned B, class P>
inline bool IMG_DecodeRowStagedT(unsigned char* row, uint32_t width, const unsigned char* code,
                                 uint32_t* consumed, uint32_t codeLeft, uint64_t roomLeft, uint32_t* tokens,
                                 unsigned char* stage)
{
    const uint32_t rowBytes = width * B; // the stage's size fits 32 bits: the frame checked it
    // Fast part: pointers, so that the step from one token to the next (a
    // chain through each literal's count byte) is a load and an add.
    const unsigned char* p = code;
    const unsigned char* const fastEnd =
        code + (codeLeft > IMG_STAGE_CODE_SLACK ? codeLeft - IMG_STAGE_CODE_SLACK : 0);
    unsigned char* out = stage;
    unsigned char* const rowEnd = stage + rowBytes;
    uint32_t seen = 0;
    bool whole = false;
    bool done = false;
    while (p < fastEnd) {
        const uint32_t count = p[0];
        if (count != 0) {
            IMG_StageRunT<B, P>(out, p + 1, count * B);
            out += count * B;
            p += 1 + B;
        } else {
            const uint32_t bytes = p[1] * B;
            p += 2;
            if (bytes < 3 * B) {
                whole = done = true;
                break;
            }
            IMG_StageCopyT<P>(out, p, bytes);
            out += bytes;
            p += bytes;
        }
        ++seen;
        if (out > rowEnd) {
            whole = done = true;
            break;
        }
    }
    uint32_t i = static_cast<uint32_t>(p - code);
    uint32_t at = static_cast<uint32_t>(out - stage); // bytes the row's tokens own so far
    // The last tokens of the code: every read checked, every token exact.
    while (!done) {
        if (i >= codeLeft)
            break;
        const uint32_t count = code[i];
        if (count != 0) {
            if (codeLeft - i < 1 + B)
                break;
            IMG_FillExactT<B, P>(stage + at, code + i + 1, count * B);
            at += count * B;
            i += 1 + B;
        } else {
            if (codeLeft - i < 2)
                break;
            const uint32_t m = code[i + 1];
            i += 2;
            if (m < 3) {
                whole = true;
                break;
            }
            if (codeLeft - i < m * B)
                break;
            IMG_CopyExactT<P>(stage + at, code + i, m * B);
            at += m * B;
            i += m * B;
        }
        ++seen;
        if (at > rowBytes) {
            whole = true;
            break;
        }
    }
    *tokens += seen;
    IMG_CopyExactT<P>(row, stage, at < roomLeft ? at : static_cast<uint32_t>(roomLeft));
    *consumed = i;
    return whole;
}

// Decodes one row. *consumed receives the code bytes taken, the closing stop
// code included. Returns false when the code ends (at `codeLeft`) before the
// row does; the frame then fails.
//
// Every way of decoding leaves the same bytes. The staged one (with a
// frame's stage) and the two-pass one (without) are faster for rows of many
// short tokens, the one-pass one for rows of long runs and literals. A frame
// passes `shortTokens`, which tells how the row before looked (rows of one
// image tend to look alike) and is updated for the next row; without it the
// row's first token decides. The short-token methods suit a row
// whose tokens are short on average, or, where a short run's pattern is
// cheap to build (pixels of 1 or 2 bytes, or a byte shuffle), a row of more
// than IMG_MANY_TOKENS tokens even when some of them are long: screen rows,
// whose text comes between long runs of the background (measured: 24-bit
// screen decoding 1.4 x faster with SSSE3 and AVX2, 1.05 x at 8 and 16 bits;
// rows of 255-pixel literals keep one pass).
constexpr uint32_t IMG_MANY_TOKENS = 16;

template <unsigned B, class P>
IMG_KERNEL_ENTRY bool IMG_DecodeRowFastT(unsigned char* row, uint32_t width, const unsigned char* code,
                                         uint32_t* consumed, uint32_t codeLeft, uint64_t roomLeft,
                                         bool* shortTokens = nullptr, unsigned char* stage = nullptr)
{
    const bool twoPass =
        shortTokens != nullptr ? *shortTokens : codeLeft >= 2 && (code[0] != 0 ? code[0] : code[1]) * B < 48;
    uint32_t tokens = 0;
    bool ok;
    if (!twoPass)
        ok = IMG_DecodeRowExactT<B, P>(row, width, code, consumed, codeLeft, roomLeft, &tokens);
    else if (IMG_ROWCODE_LITTLE_ENDIAN && stage != nullptr)
        ok = IMG_DecodeRowStagedT<B, P>(row, width, code, consumed, codeLeft, roomLeft, &tokens, stage);
    else
        ok = IMG_DecodeRowTwoPassT<B, P>(row, width, code, consumed, codeLeft, roomLeft, &tokens);
    if (shortTokens != nullptr)
        *shortTokens = ((B < 3 || P::kShuffle) && tokens > IMG_MANY_TOKENS) ||
                       static_cast<uint64_t>(tokens) * (B < 3 ? 80 : 24) > static_cast<uint64_t>(width) * B;
    return ok;
}
