// Compressing a well-formed bitmap built from the input, then decompressing
// the result: every pixel must come back. The first input bytes choose the
// depth, the header layout and the size; the rest are the pixels.
#include "FuzzSupport.h"

#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "Tavrel.h"

#include <vector>

namespace {

// Length of the row codes of the whole image, measured row by row with the
// row encoders, stopping once the budget is reached.
std::uint64_t CodedLength(const unsigned char* rows, std::uint32_t bits, std::uint32_t width,
                          std::uint32_t height, std::uint32_t stride, std::uint64_t budget)
{
    const std::uint32_t bpp = bits / 8;
    std::vector<unsigned char> scratch(static_cast<std::size_t>(width) * (bpp + 1) + 2);
    std::uint64_t total = 0;
    for (std::uint32_t r = 0; r < height && total < budget; ++r) {
        unsigned int written = 0;
        const unsigned char* row = rows + static_cast<std::size_t>(r) * stride;
        if (bpp == 1)
            IMG_EncodeRow8(row, width, scratch.data(), &written);
        else if (bpp == 2)
            IMG_EncodeRow16(row, width, scratch.data(), &written);
        else
            IMG_EncodeRow24(row, width, scratch.data(), &written);
        FUZZ_CHECK(written <= scratch.size());
        total += written;
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOptions opt{data, size};
    const std::uint8_t depthSel = opt.Byte();
    const std::uint8_t layout = opt.Byte();
    std::uint32_t width = opt.Word() % 1025u;
    std::uint32_t height = opt.Byte() % 65u;
    const std::uint32_t trailer = opt.Byte() % 8u;

    static const std::uint16_t kOther[] = {1, 4, 32, 0};
    std::uint16_t bits = 0;
    switch (depthSel % 4) {
    case 0: bits = 8; break;
    case 1: bits = 16; break;
    case 2: bits = 24; break;
    default: bits = kOther[(depthSel >> 2) % 4]; break;
    }
    const bool bitfields = bits == 16 && (layout & 1);
    std::uint32_t extra = 0; // palette or masks between the headers and the rows
    if (bits == 8)
        extra = 4u * (layout >> 1);
    else if (bitfields)
        extra = 12;
    else
        extra = 4u * ((layout >> 1) % 4);

    const std::uint32_t stride = ((bits * width / 8) + 3) & ~3u;
    while (height > 0 && static_cast<std::uint64_t>(stride) * height > (1u << 18))
        --height;
    const std::uint32_t raw = stride * height;
    const std::uint32_t offBits = 54 + extra;
    const std::uint32_t fileSize = offBits + raw + trailer;

    std::unique_ptr<unsigned char[]> bmp(new unsigned char[fileSize]());
    unsigned char* h = bmp.get();
    h[0] = 'B';
    h[1] = 'M';
    IMG_Write32(h + IMG_OFS_SIZE, fileSize);
    IMG_Write32(h + IMG_OFS_OFFBITS, offBits);
    IMG_Write32(h + IMG_OFS_BISIZE, 40);
    IMG_Write32(h + IMG_OFS_WIDTH, width);
    IMG_Write32(h + IMG_OFS_HEIGHT, height);
    IMG_Write16(h + IMG_OFS_PLANES, 1);
    IMG_Write16(h + IMG_OFS_BITCOUNT, bits);
    IMG_Write32(h + IMG_OFS_COMPRESSION, bitfields ? 3 : 0);
    IMG_Write32(h + IMG_OFS_SIZEIMAGE, raw);
    if (bitfields) {
        IMG_Write32(h + 54, 0xF800);
        IMG_Write32(h + 58, 0x07E0);
        IMG_Write32(h + 62, 0x001F);
    }
    // Palette, then the pixel rows (padding included) and the trailer, from
    // the rest of the input, repeated when it runs out.
    for (std::uint32_t i = bitfields ? 66 : 54; i < fileSize; ++i)
        h[i] = opt.size != 0 ? opt.data[(i - 54) % opt.size] : 0;

    CTavrelImp codec;
    unsigned char* packed = nullptr;
    unsigned long packedLength = 0;
    FUZZ_CHECK(codec.X_IMG_CompressBmp(bmp.get(), &packed, &packedLength, 0));
    FUZZ_CHECK(packed != nullptr);

    const std::uint32_t bpp = (bits == 8 || bits == 16 || bits == 24) ? bits / 8u : 0;
    const std::uint64_t budget = static_cast<std::uint64_t>(raw) * 7 / 8;
    const bool coded = (IMG_Read32(packed + IMG_OFS_COMPRESSION) & IMG_FLAG_COMPRESSED) != 0;
    if (!coded) {
        // A plain copy, because the depth has no row code or coding does not pay.
        FUZZ_CHECK(packedLength == fileSize);
        FUZZ_CHECK(std::memcmp(packed, bmp.get(), fileSize) == 0);
        if (bpp != 0)
            FUZZ_CHECK(height > 0 &&
                       CodedLength(bmp.get() + offBits, bits, width, height, stride, budget) >= budget);
        unsigned char* none = nullptr;
        unsigned long noneLength = 0;
        FUZZ_CHECK(!codec.X_IMG_ExtractBmp(packed, &none, &noneLength, 0));
        FUZZ_CHECK(none == nullptr);
        codec.X_IMG_xFreeMem(packed);
        return 0;
    }

    FUZZ_CHECK(bpp != 0);
    const std::uint32_t codeSize = IMG_Read32(packed + IMG_OFS_SIZEIMAGE);
    FUZZ_CHECK(packedLength == offBits + codeSize);
    FUZZ_CHECK(IMG_Read32(packed + IMG_OFS_SIZE) == packedLength);
    FUZZ_CHECK(IMG_Read32(packed + IMG_OFS_COMPRESSION) == (bitfields ? IMG_CODED_BITFIELDS : IMG_CODED_RGB));
    FUZZ_CHECK(height == 0 || codeSize < budget);
    FUZZ_CHECK(codeSize == CodedLength(bmp.get() + offBits, bits, width, height, stride, UINT64_MAX));
    FUZZ_CHECK(std::memcmp(packed + 54, bmp.get() + 54, offBits - 54) == 0);

    // Decompress from a block of exactly the compressed length.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[packedLength]);
    std::memcpy(exact.get(), packed, packedLength);
    codec.X_IMG_xFreeMem(packed);
    unsigned char* back = nullptr;
    unsigned long backLength = 0;
    FUZZ_CHECK(codec.X_IMG_ExtractBmp(exact.get(), &back, &backLength, 0));
    FUZZ_CHECK(backLength == offBits + raw);
    FUZZ_CHECK(IMG_Read32(back + IMG_OFS_SIZE) == backLength);
    FUZZ_CHECK(IMG_Read32(back + IMG_OFS_SIZEIMAGE) == raw);
    FUZZ_CHECK(IMG_Read32(back + IMG_OFS_COMPRESSION) == (bitfields ? IMG_BI_BITFIELDS : IMG_BI_RGB));
    FUZZ_CHECK(std::memcmp(back + 6, bmp.get() + 6, 24) == 0);
    FUZZ_CHECK(std::memcmp(back + 38, bmp.get() + 38, offBits - 38) == 0);
    for (std::uint32_t r = 0; r < height; ++r)
        FUZZ_CHECK(std::memcmp(back + offBits + r * stride, bmp.get() + offBits + r * stride, width * bpp) ==
                   0);
    codec.X_IMG_xFreeMem(back);
    return 0;
}
