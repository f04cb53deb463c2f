#include "GifLzw.h"

#include <cstring>
#include <vector>

namespace tavrel::imageio {

// Every code past the clear and end codes stands for the string of the
// code before it and one byte more, and that string is already in the
// output: it starts where the code before was written. So an entry is a
// place and a length in the output, and a code is written by copying from
// an earlier part of the output, instead of walking a chain of prefixes a
// byte at a time. Roots are written through the table, so the copies carry
// the table's values.
bool DecodeGifLzw(const unsigned char* code, std::size_t size, unsigned minSize, unsigned char* out,
                  std::size_t pixels, IndexTable& table, const std::function<void(unsigned)>& enter)
{
    if (minSize < 2 || minSize > 8)
        return false;
    constexpr unsigned kMaxCodes = 4096;
    struct Entry {
        std::size_t start;
        std::size_t length;
    };
    std::vector<Entry> entries(kMaxCodes);
    const unsigned clear = 1u << minSize, end = clear + 1;
    unsigned width = minSize + 1, next = clear + 2;
    std::uint64_t bits = 0;
    unsigned held = 0;
    std::size_t at = 0, pos = 0;
    bool havePrevious = false;
    Entry previous{0, 0};
    auto root = [&](unsigned v) {
        if (table[v] == kUnseenIndex)
            enter(v);
        out[pos++] = static_cast<unsigned char>(table[v]);
    };
    while (pos < pixels) {
        while (held < width) {
            if (at == size)
                return false; // the data ends before the image
            bits |= std::uint64_t{code[at++]} << held;
            held += 8;
        }
        const unsigned c = static_cast<unsigned>(bits) & ((1u << width) - 1);
        bits >>= width;
        held -= width;
        if (c == clear) {
            width = minSize + 1;
            next = clear + 2;
            havePrevious = false;
            continue;
        }
        if (c == end)
            return false; // ends before the image
        const std::size_t start = pos;
        if (c < clear) {
            root(c);
        } else if (havePrevious && c < next) {
            const Entry e = entries[c];
            if (e.length > pixels - pos)
                return false;
            std::memcpy(out + pos, out + e.start, e.length);
            pos += e.length;
        } else if (havePrevious && c == next) {
            // The code being defined: the string before and its first byte.
            if (previous.length + 1 > pixels - pos)
                return false;
            std::memcpy(out + pos, out + previous.start, previous.length);
            out[pos + previous.length] = out[previous.start];
            pos += previous.length + 1;
        } else {
            return false;
        }
        if (havePrevious) {
            if (next == kMaxCodes)
                return false; // a full table without a clear code
            entries[next++] = {previous.start, previous.length + 1};
            if (next == (1u << width) && width < 12)
                ++width;
        }
        previous = {start, pos - start};
        havePrevious = true;
    }
    return true;
}

} // namespace tavrel::imageio
