// A plain per-pixel implementation of the row code, kept as the reference
// that the library's fast coder is checked against (differential test) and
// measured against (benchmark). Written for clarity, not speed: pixels are
// compared and copied byte by byte, every stored byte is checked against the
// room left, every read against the code left.
//
// Tokens (B bytes per pixel): n, pixel (run of n = 1..255); 00, m, m pixels
// (literal of m = 3..255); 00 00 end marker; 00 01 and 00 02 also end a row.
#ifndef TAVREL_TESTS_SCALARROWCODE_H
#define TAVREL_TESTS_SCALARROWCODE_H

#include <cstdint>

namespace scalar {

template <unsigned B> bool SamePixel(const unsigned char* a, const unsigned char* b)
{
    for (unsigned i = 0; i < B; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

template <unsigned B> void PutPixel(unsigned char*& out, const unsigned char* pixel)
{
    for (unsigned i = 0; i < B; ++i)
        *out++ = pixel[i];
}

// The pending stretch [s, j - n) as literals, then the run of n pixels that
// ends at j as run tokens.
template <unsigned B>
void EmitSegment(const unsigned char* row, std::uint32_t s, std::uint32_t j, std::uint32_t n,
                 unsigned char*& out)
{
    std::uint32_t left = j - n - s;
    std::uint32_t next = s;
    while (left > 255) {
        *out++ = 0;
        *out++ = 255;
        for (std::uint32_t q = 0; q < 255; ++q)
            PutPixel<B>(out, row + static_cast<std::size_t>(next++) * B);
        left -= 255;
    }
    if (left >= 3) {
        *out++ = 0;
        *out++ = static_cast<unsigned char>(left);
        for (std::uint32_t q = 0; q < left; ++q)
            PutPixel<B>(out, row + static_cast<std::size_t>(next++) * B);
    } else {
        for (std::uint32_t q = 0; q < left; ++q) {
            *out++ = 1;
            PutPixel<B>(out, row + static_cast<std::size_t>(next++) * B);
        }
    }
    if (n == 0)
        return;
    const unsigned char* pixel = row + static_cast<std::size_t>(j - 1) * B;
    while (n > 255) {
        *out++ = 255;
        PutPixel<B>(out, pixel);
        n -= 255;
    }
    *out++ = static_cast<unsigned char>(n);
    PutPixel<B>(out, pixel);
}

// Codes one row into `code` (room for width x (B + 1) + 2 bytes); returns
// the code length, end marker included.
template <unsigned B>
std::uint32_t EncodeRow(const unsigned char* row, std::uint32_t width, unsigned char* code)
{
    unsigned char* out = code;
    std::uint32_t s = 0; // first pixel of the pending stretch
    std::uint32_t n = 0; // length of the current run
    for (std::uint32_t j = 0; j < width; ++j) {
        const unsigned char* p = row + static_cast<std::size_t>(j) * B;
        if (j > 0 && SamePixel<B>(p, p - B)) {
            ++n;
            continue;
        }
        if (n >= 3) {
            EmitSegment<B>(row, s, j, n, out);
            s = j;
        }
        n = 1;
    }
    EmitSegment<B>(row, s, width, n, out);
    *out++ = 0;
    *out++ = 0;
    return static_cast<std::uint32_t>(out - code);
}

// Decodes one row: reads no code byte at or past codeLeft, stores no byte
// at or past row[roomLeft]. *consumed gets the code bytes taken; returns
// false when the code ends before the row does.
template <unsigned B>
bool DecodeRow(unsigned char* row, std::uint32_t width, const unsigned char* code, std::uint32_t* consumed,
               std::uint32_t codeLeft, std::uint64_t roomLeft)
{
    std::uint64_t i = 0; // code bytes taken
    std::uint64_t k = 0; // pixels written
    auto put = [&](std::uint64_t at, unsigned char value) {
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
                *consumed = static_cast<std::uint32_t>(i);
                return true;
            }
            if (i + static_cast<std::uint64_t>(m) * B > codeLeft)
                break;
            for (unsigned q = 0; q < m; ++q, ++k)
                for (unsigned b = 0; b < B; ++b)
                    put(k * B + b, code[i + q * B + b]);
            i += static_cast<std::uint64_t>(m) * B;
        }
        if (k > width) {
            *consumed = static_cast<std::uint32_t>(i);
            return true;
        }
    }
    *consumed = static_cast<std::uint32_t>(i);
    return false;
}

} // namespace scalar

#endif
