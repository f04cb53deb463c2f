// The row code, and its plain coder: the reference every fast kernel of
// kernels/ is checked against and measured against. One implementation for
// the three depths, parameterised by the bytes per pixel B (1, 2 or 3).
//
// A row's code is a string of tokens, the pixels counted in the count byte:
//
//   n, pixel              run: n (1..255) copies of one pixel   1 + B bytes
//   00, m, m pixels       literal: m (3..255) pixels in order   2 + m*B bytes
//   00 00                 end marker, closes every row          2 bytes
//   00 01, 00 02          stop codes: the decoder ends the row on them too,
//                         the encoder never writes them
//
// A pixel is its B bytes exactly as the row stores them.
//
// Encoding: the encoder walks the row once, keeping the current run (its
// length n) and the pending stretch (pixels since the last segment that are
// not in the current run). A run of 3 or more closes the stretch: the stretch
// is written as literals (255-pixel tokens first, then the rest; a rest of 1
// or 2 pixels becomes one-pixel runs), then the run as run tokens of at most
// 255. Runs of 1 or 2 stay in the stretch, except the row's last run, which
// is always written as a run token. Worst case: width x (B + 1) + 2 bytes
// (every pixel a one-pixel run, plus the end marker).
//
// Decoding works inside two bounds of the frame: no code byte is read past
// `codeLeft`, no pixel byte is stored past `roomLeft` (the bytes from the
// row's start to the end of the frame's row area). Inside the area a token
// is written in full, even when it carries the row past its width (into the
// padding and the next row's place); bytes past the area are dropped. A row
// ends on any stop code, or right after a token that takes it past `width`
// pixels.
//
// The plain coder below does exactly that, a pixel and a byte at a time;
// RowEncoder.h and RowDecoder.h choose between it and the kernels.
#ifndef TAVREL_ROWCODE_H
#define TAVREL_ROWCODE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Worst-case code length of a row of `width` pixels.
template <unsigned B> constexpr uint64_t IMG_RowCodeBound(uint32_t width)
{
    return static_cast<uint64_t>(width) * (B + 1) + 2;
}

// Code length of one segment: a stretch of m pixels, then a run of n.
template <unsigned B> inline uint64_t IMG_SegmentLengthT(uint32_t m, uint32_t n)
{
    uint64_t bytes = 0;
    if (m > 255) {
        const uint32_t full = (m - 1) / 255; // full tokens leave 1..255 pixels
        bytes += static_cast<uint64_t>(full) * (2 + 255 * B);
        m -= full * 255;
    }
    bytes += m >= 3 ? 2 + static_cast<uint64_t>(m) * B : static_cast<uint64_t>(m) * (1 + B);
    bytes += static_cast<uint64_t>((n + 254) / 255) * (1 + B);
    return bytes;
}

template <unsigned B> bool IMG_PlainSamePixel(const unsigned char* a, const unsigned char* b)
{
    for (unsigned i = 0; i < B; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

template <unsigned B> void IMG_PlainPutPixel(unsigned char*& out, const unsigned char* pixel)
{
    for (unsigned i = 0; i < B; ++i)
        *out++ = pixel[i];
}

// Calls segment(s, j, n) for every segment of the row, in order: the pending
// stretch [s, j - n), then the run of n pixels that ends at j.
template <unsigned B, typename Segment>
inline void IMG_WalkRowPlainT(const unsigned char* row, uint32_t width, Segment&& segment)
{
    uint32_t s = 0; // first pixel of the pending stretch
    uint32_t n = 0; // length of the current run
    for (uint32_t j = 0; j < width; ++j) {
        const unsigned char* p = row + static_cast<size_t>(j) * B;
        if (j > 0 && IMG_PlainSamePixel<B>(p, p - B)) {
            ++n;
            continue;
        }
        if (n >= 3) {
            segment(s, j, n);
            s = j;
        }
        n = 1;
    }
    segment(s, width, n);
}

// Writes one segment as the token table says.
template <unsigned B>
void IMG_EmitSegmentPlainT(const unsigned char* row, uint32_t s, uint32_t j, uint32_t n, unsigned char*& out)
{
    uint32_t left = j - n - s;
    uint32_t next = s;
    while (left > 255) {
        *out++ = 0;
        *out++ = 255;
        for (uint32_t q = 0; q < 255; ++q)
            IMG_PlainPutPixel<B>(out, row + static_cast<size_t>(next++) * B);
        left -= 255;
    }
    if (left >= 3) {
        *out++ = 0;
        *out++ = static_cast<unsigned char>(left);
        for (uint32_t q = 0; q < left; ++q)
            IMG_PlainPutPixel<B>(out, row + static_cast<size_t>(next++) * B);
    } else {
        for (uint32_t q = 0; q < left; ++q) {
            *out++ = 1;
            IMG_PlainPutPixel<B>(out, row + static_cast<size_t>(next++) * B);
        }
    }
    if (n == 0)
        return;
    const unsigned char* pixel = row + static_cast<size_t>(j - 1) * B;
    while (n > 255) {
        *out++ = 255;
        IMG_PlainPutPixel<B>(out, pixel);
        n -= 255;
    }
    *out++ = static_cast<unsigned char>(n);
    IMG_PlainPutPixel<B>(out, pixel);
}

// Codes one row into `code` (room for IMG_RowCodeBound<B>(width) bytes);
// returns the code length, end marker included. (The walk of
// IMG_WalkRowPlainT, written out: this is the figure the benchmark holds the
// kernels against.)
template <unsigned B>
uint32_t IMG_EncodeRowPlainT(const unsigned char* row, uint32_t width, unsigned char* code)
{
    unsigned char* out = code;
    uint32_t s = 0; // first pixel of the pending stretch
    uint32_t n = 0; // length of the current run
    for (uint32_t j = 0; j < width; ++j) {
        const unsigned char* p = row + static_cast<size_t>(j) * B;
        if (j > 0 && IMG_PlainSamePixel<B>(p, p - B)) {
            ++n;
            continue;
        }
        if (n >= 3) {
            IMG_EmitSegmentPlainT<B>(row, s, j, n, out);
            s = j;
        }
        n = 1;
    }
    IMG_EmitSegmentPlainT<B>(row, s, width, n, out);
    *out++ = 0;
    *out++ = 0;
    return static_cast<uint32_t>(out - code);
}

// The length IMG_EncodeRowPlainT would write for the row, without writing.
template <unsigned B> inline uint64_t IMG_RowCodeLengthPlainT(const unsigned char* row, uint32_t width)
{
    uint64_t length = 2;
    IMG_WalkRowPlainT<B>(row, width, [&](uint32_t s, uint32_t j, uint32_t n) {
        length += IMG_SegmentLengthT<B>(j - n - s, n);
    });
    return length;
}

// Decodes one row: reads no code byte at or past codeLeft, stores no byte at
// or past row[roomLeft]. *consumed gets the code bytes taken, the closing
// stop code included; returns false when the code ends before the row does.
template <unsigned B>
bool IMG_DecodeRowPlainT(unsigned char* row, uint32_t width, const unsigned char* code, uint32_t* consumed,
                         uint32_t codeLeft, uint64_t roomLeft)
{
    uint64_t i = 0; // code bytes taken
    uint64_t k = 0; // pixels written
    auto put = [&](uint64_t at, unsigned char value) {
        if (at < roomLeft)
            row[at] = value;
    };
    for (;;) {
        if (i + 1 > codeLeft)
            break;
        const unsigned count = code[i];
        if (count != 0) {
            if (i + 1 + B > codeLeft)
                break;
            for (unsigned q = 0; q < count; ++q, ++k)
                for (unsigned b = 0; b < B; ++b)
                    put(k * B + b, code[i + 1 + b]);
            i += 1 + B;
        } else {
            if (i + 2 > codeLeft)
                break;
            const unsigned m = code[i + 1];
            i += 2;
            if (m < 3) {
                *consumed = static_cast<uint32_t>(i);
                return true;
            }
            if (i + static_cast<uint64_t>(m) * B > codeLeft)
                break;
            for (unsigned q = 0; q < m; ++q, ++k)
                for (unsigned b = 0; b < B; ++b)
                    put(k * B + b, code[i + q * B + b]);
            i += static_cast<uint64_t>(m) * B;
        }
        if (k > width) {
            *consumed = static_cast<uint32_t>(i);
            return true;
        }
    }
    *consumed = static_cast<uint32_t>(i);
    return false;
}

// Zero-fills a fresh row area just ahead of the rows that write it, so that
// what the rows leave is zero while a frame whose code fails early touches
// only the pages its first rows reach. A row writes at most width + 255
// pixels (it ends on the first token that takes it past its width), so
// before row r every byte up to r's start plus that reach is zero or
// written; a null fill decodes into the area as it is.
struct IMG_FillAhead {
    unsigned char* area;
    uint64_t size;   // the area's bytes
    uint64_t reach;  // the most bytes one row stores from its start
    uint64_t filled; // bytes zeroed so far, from the start

    // Zeroes up to `rowStart` + reach (within the area).
    void Before(uint64_t rowStart)
    {
        const uint64_t want = rowStart + reach < size ? rowStart + reach : size;
        if (want > filled) {
            memset(area + filled, 0, static_cast<size_t>(want - filled));
            filled = want;
        }
    }
};

template <unsigned B>
inline IMG_FillAhead IMG_MakeFillAhead(unsigned char* area, uint32_t size, uint32_t width)
{
    return {area, size, (static_cast<uint64_t>(width) + 255) * B, 0};
}

#endif
