// The three row decoders on their own, against the plain decoder of
// RowCode.h, with both bounds exact: the code in a block of exactly its
// length and the row in a block of exactly `roomLeft` bytes. A second mode
// codes the input as a row and requires it back. First byte: depth, mode
// and the row kernel forced (one of those this CPU runs); then the width and
// how far the room differs from width x B. Hostile code is also decoded the
// way a frame decodes rows of short tokens, through a stage of exactly its
// size.
#include "FuzzSupport.h"

#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "RowCode.h"
#include "RowDecoder.h"
#include "RowKernels.h"

#include <vector>

namespace {

using DecodeRow = bool (*)(unsigned char*, unsigned int, const unsigned char*, unsigned int*, unsigned int,
                           unsigned int);
using EncodeRow = void (*)(const unsigned char*, unsigned int, unsigned char*, unsigned int*);

using PlainDecodeRow = bool (*)(unsigned char*, std::uint32_t, const unsigned char*, std::uint32_t*,
                                std::uint32_t, std::uint64_t);

// A row decoded as a frame's row of short tokens: the kernel's method for
// them, with a stage block of exactly IMG_StageBytes<B>(width) bytes.
template <unsigned B>
bool DecodeStaged(unsigned char* row, std::uint32_t width, const unsigned char* code, std::uint32_t* consumed,
                  std::uint32_t codeLeft, std::uint64_t roomLeft)
{
    std::unique_ptr<unsigned char[]> stage(new unsigned char[IMG_StageBytes<B>(width)]);
    bool shortTokens = true;
    return IMG_DecodeRowT<B>(row, width, code, consumed, codeLeft, roomLeft, &shortTokens, stage.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const DecodeRow kDecode[] = {IMG_DecodeRow8, IMG_DecodeRow16, IMG_DecodeRow24};
    static const EncodeRow kEncode[] = {IMG_EncodeRow8, IMG_EncodeRow16, IMG_EncodeRow24};
    static const PlainDecodeRow kPlain[] = {IMG_DecodeRowPlainT<1>, IMG_DecodeRowPlainT<2>,
                                            IMG_DecodeRowPlainT<3>};
    static const PlainDecodeRow kStaged[] = {DecodeStaged<1>, DecodeStaged<2>, DecodeStaged<3>};
    FuzzOptions opt{data, size};
    const std::uint8_t sel = opt.Byte();
    const unsigned bpp = sel % 3u + 1;
    const bool roundTrip = (sel & 0x80) != 0;
    const std::uint32_t width = opt.Word() % 4097u;
    const int roomDelta = static_cast<std::int8_t>(opt.Byte());
    int kernels[IMG_ROWKERNEL_COUNT];
    int supported = 0;
    for (int k = 0; k < IMG_ROWKERNEL_COUNT; ++k)
        if (IMG_RowKernelSupported(k))
            kernels[supported++] = k;
    FUZZ_CHECK(IMG_SelectRowKernel(kernels[(sel >> 3) % supported]));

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
    const bool refOk = kPlain[bpp - 1](expected.data(), width, code.get(), &refConsumed, codeLeft, room);
    FUZZ_CHECK(ok == refOk);
    FUZZ_CHECK(consumed <= codeLeft);
    if (ok) {
        FUZZ_CHECK(consumed == refConsumed);
        FUZZ_CHECK(room == 0 || std::memcmp(row.get(), expected.data(), room) == 0);
    }

    std::memset(row.get(), 0xA5, room);
    std::uint32_t stagedConsumed = 0;
    FUZZ_CHECK(kStaged[bpp - 1](row.get(), width, code.get(), &stagedConsumed, codeLeft, room) == refOk);
    FUZZ_CHECK(stagedConsumed == refConsumed);
    FUZZ_CHECK(room == 0 || std::memcmp(row.get(), expected.data(), room) == 0);
    return 0;
}
