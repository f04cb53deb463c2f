// Compresses a small bitmap with the installed library and decompresses it
// again; prints "ok" when the round trip gives back every byte.
#include "Tavrel.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main()
{
    // 16 x 2 pixels, 8-bit, one colour: codes to one run per row.
    const unsigned width = 16, height = 2, palette = 256 * 4, offBits = 54 + palette;
    const unsigned size = offBits + width * height;
    std::vector<unsigned char> bmp(size, 0);
    auto put32 = [&](unsigned at, unsigned v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, size);
    put32(10, offBits);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bmp[26] = 1;
    bmp[28] = 8;
    put32(34, width * height);
    std::memset(bmp.data() + offBits, 7, width * height);

    CTavrelImp codec;
    unsigned char* packed = nullptr;
    unsigned long packedLength = 0;
    if (!codec.X_IMG_CompressBmp(bmp.data(), &packed, &packedLength, 0)) {
        std::puts("compression failed");
        return 1;
    }
    unsigned char* back = nullptr;
    unsigned long backLength = 0;
    bool ok = packedLength < size && codec.X_IMG_ExtractBmp(packed, &back, &backLength, 0) &&
              backLength == size && std::memcmp(back, bmp.data(), size) == 0;
    codec.X_IMG_xFreeMem(back);
    codec.X_IMG_xFreeMem(packed);
    std::puts(ok ? "ok" : "round trip failed");
    return ok && codec.X_IMG_GetLastError() == 0 ? 0 : 1;
}
