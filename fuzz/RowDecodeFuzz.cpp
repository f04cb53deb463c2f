// The three row decoders on their own, against a plain reference decoder,
// with both bounds exact: the code in a block of exactly its length and the
// row in a block of exactly `roomLeft` bytes. A second mode codes the input
// as a row and requires it back. First byte: depth and mode; then the width
// and how far the room differs from width x B.
#include "FuzzSupport.h"

#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"

#include <vector>

namespace {

using DecodeRow = bool (*)(unsigned char*, unsigned int, const unsigned char*, unsigned int*, unsigned int,
                           unsigned int);
using EncodeRow = void (*)(const unsigned char*, unsigned int, unsigned char*, unsigned int*);

// The row code read token by token: runs n, pixel; literals 00, m, pixels;
// 00 00, 00 01 and 00 02 end the row, as does a token that takes the row past
// its width. Pixel bytes at or past `room` are dropped. False when the code
// ends inside a token or before the row ends.
bool ReferenceDecode(unsigned bpp, unsigned char* row, std::uint32_t width, const unsigned char* code,
                     std::uint32_t codeLeft, std::uint32_t room, std::uint32_t* consumed)
{
    std::uint64_t i = 0, k = 0;
    auto put = [&](std::uint64_t pos, unsigned char v) {
        if (pos < room)
            row[pos] = v;
    };
    for (;;) {
        if (i + 1 > codeLeft)
            return false;
        const unsigned n = code[i];
        if (n != 0) {
            if (i + 1 + bpp > codeLeft)
                return false;
            for (unsigned p = 0; p < n; ++p, ++k)
                for (unsigned b = 0; b < bpp; ++b)
                    put(k * bpp + b, code[i + 1 + b]);
            i += 1 + bpp;
        } else {
            if (i + 2 > codeLeft)
                return false;
            const unsigned m = code[i + 1];
            i += 2;
            if (m < 3) {
                *consumed = static_cast<std::uint32_t>(i);
                return true;
            }
            if (i + static_cast<std::uint64_t>(m) * bpp > codeLeft)
                return false;
            for (unsigned p = 0; p < m; ++p, ++k)
                for (unsigned b = 0; b < bpp; ++b)
                    put(k * bpp + b, code[i + p * bpp + b]);
            i += static_cast<std::uint64_t>(m) * bpp;
        }
        if (k > width) {
            *consumed = static_cast<std::uint32_t>(i);
            return true;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const DecodeRow kDecode[] = {IMG_DecodeRow8, IMG_DecodeRow16, IMG_DecodeRow24};
    static const EncodeRow kEncode[] = {IMG_EncodeRow8, IMG_EncodeRow16, IMG_EncodeRow24};
    FuzzOptions opt{data, size};
    const std::uint8_t sel = opt.Byte();
    const unsigned bpp = sel % 3u + 1;
    const bool roundTrip = (sel & 0x80) != 0;
    const std::uint32_t width = opt.Word() % 4097u;
    const int roomDelta = static_cast<std::int8_t>(opt.Byte());

    if (roundTrip) {
        // The rest of the input is one row of pixels.
        const std::uint32_t w = static_cast<std::uint32_t>(opt.size / bpp);
        const std::size_t bound = static_cast<std::size_t>(w) * (bpp + 1) + 2;
        std::unique_ptr<unsigned char[]> code(new unsigned char[bound]);
        unsigned int written = 0;
        kEncode[bpp - 1](opt.data, w, code.get(), &written);
        FUZZ_CHECK(written >= 2 && written <= bound);
        FUZZ_CHECK(code[written - 2] == 0 && code[written - 1] == 0);
        std::unique_ptr<unsigned char[]> exactCode(new unsigned char[written]);
        std::memcpy(exactCode.get(), code.get(), written);
        const std::size_t rowBytes = static_cast<std::size_t>(w) * bpp;
        std::unique_ptr<unsigned char[]> row(new unsigned char[rowBytes + 1]);
        unsigned int consumed = 0;
        FUZZ_CHECK(kDecode[bpp - 1](row.get(), w, exactCode.get(), &consumed, written,
                                    static_cast<unsigned int>(rowBytes)));
        FUZZ_CHECK(consumed == written);
        FUZZ_CHECK(rowBytes == 0 || std::memcmp(row.get(), opt.data, rowBytes) == 0);
        return 0;
    }

    // The rest of the input is hostile code.
    const std::uint32_t codeLeft = static_cast<std::uint32_t>(opt.size);
    std::unique_ptr<unsigned char[]> code(new unsigned char[codeLeft + (codeLeft == 0)]);
    if (codeLeft != 0)
        std::memcpy(code.get(), opt.data, codeLeft);
    const std::int64_t want = static_cast<std::int64_t>(width) * bpp + roomDelta;
    const std::uint32_t room = want < 0 ? 0 : static_cast<std::uint32_t>(want);
    std::unique_ptr<unsigned char[]> row(new unsigned char[room + (room == 0)]);
    std::vector<unsigned char> expected(room + 1, 0xA5);
    std::memset(row.get(), 0xA5, room);

    unsigned int consumed = 0xFFFFFFFFu;
    const bool ok = kDecode[bpp - 1](row.get(), width, code.get(), &consumed, codeLeft, room);
    std::uint32_t refConsumed = 0;
    const bool refOk = ReferenceDecode(bpp, expected.data(), width, code.get(), codeLeft, room, &refConsumed);
    FUZZ_CHECK(ok == refOk);
    FUZZ_CHECK(consumed <= codeLeft);
    if (ok) {
        FUZZ_CHECK(consumed == refConsumed);
        FUZZ_CHECK(room == 0 || std::memcmp(row.get(), expected.data(), room) == 0);
    }
    return 0;
}
