// A host as the library's users write one: it includes only the public
// header, links only the shared library, and calls through the interface.
#include "Tavrel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// An 8-bit 32 x 8 image of horizontal bands, built by hand.
std::vector<unsigned char> BandsBmp()
{
    const unsigned width = 32, height = 8, palette = 4 * 4, offBits = 54 + palette;
    const unsigned size = offBits + width * height;
    std::vector<unsigned char> b(size, 0);
    auto put32 = [&](unsigned at, unsigned v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, offBits);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;
    b[28] = 8;
    put32(34, width * height);
    for (unsigned i = 0; i < 4; ++i)
        b[54 + 4 * i] = static_cast<unsigned char>(60 * i);
    for (unsigned y = 0; y < height; ++y)
        std::memset(&b[offBits + y * width], static_cast<int>(y / 2), width);
    return b;
}

void CompressAndDecompress(ITavrelCodec* codec)
{
    const std::vector<unsigned char> bmp = BandsBmp();
    unsigned char* packed = nullptr;
    unsigned long packedLength = 0;
    ASSERT_TRUE(codec->X_IMG_CompressBmp(bmp.data(), &packed, &packedLength, 0));
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(packedLength, bmp.size());
    EXPECT_EQ(codec->X_IMG_GetLastError(), 0u);

    unsigned char* unpacked = nullptr;
    unsigned long unpackedLength = 0;
    ASSERT_TRUE(codec->X_IMG_ExtractBmp(packed, &unpacked, &unpackedLength, 0));
    ASSERT_EQ(unpackedLength, bmp.size());
    EXPECT_EQ(std::memcmp(unpacked, bmp.data(), bmp.size()), 0);

    codec->X_IMG_xFreeMem(packed);
    codec->X_IMG_xFreeMem(unpacked);
    codec->X_IMG_xFreeMem(nullptr);
}

TEST(Host, ObjectOnTheStack)
{
    CTavrelImp codec;
    CompressAndDecompress(&codec);
}

TEST(Host, ObjectInTheHostsOwnStorage)
{
    auto storage = std::make_unique<unsigned char[]>(sizeof(CTavrelImp) + alignof(CTavrelImp));
    void* place = storage.get();
    std::size_t room = sizeof(CTavrelImp) + alignof(CTavrelImp);
    place = std::align(alignof(CTavrelImp), sizeof(CTavrelImp), place, room);
    ITavrelCodec* codec = new (place) CTavrelImp();
    CompressAndDecompress(codec);
    codec->Release();
}

TEST(Host, FailureIsReportedThroughTheStatus)
{
    CTavrelImp codec;
    unsigned long length = 0;
    EXPECT_FALSE(codec.X_IMG_ExtractBmp(nullptr, nullptr, &length, 0));
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0xFFFFFFFFul);
}

} // namespace
