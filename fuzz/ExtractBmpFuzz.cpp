// Decompressing a hostile compressed bitmap: the whole input is the bitmap,
// in a block of exactly its length, with bfSize capped at that length.
// Whatever it holds, the call reads and writes only inside its buffers, and a
// success hands back a consistent BMP file image.
#include "FuzzSupport.h"

#include "BMP_DECODER.h"
#include "Tavrel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzImage in(data, size);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    CTavrelImp codec;
    if (codec.X_IMG_ExtractBmp(in.bytes.get(), &out, &length, 0)) {
        FUZZ_CHECK(out != nullptr);
        FUZZ_CHECK(length >= 54);
        FUZZ_CHECK(out[0] == 'B' && out[1] == 'M');
        FUZZ_CHECK(IMG_Read32(out + IMG_OFS_SIZE) == length);
        const std::uint32_t compression = IMG_Read32(out + IMG_OFS_COMPRESSION);
        FUZZ_CHECK(compression == 0 || compression == 3);
        FUZZ_CHECK(IMG_Read32(out + IMG_OFS_OFFBITS) + IMG_Read32(out + IMG_OFS_SIZEIMAGE) == length);
        // Every byte of the result lies in the returned block (the sanitizer
        // sees the reads; under memcheck they must be defined too).
        unsigned sum = 0;
        for (unsigned long i = 0; i < length; ++i)
            sum += out[i];
        FuzzSink(sum);
        codec.X_IMG_xFreeMem(out);
    } else {
        FUZZ_CHECK(out == nullptr);
        FUZZ_CHECK(codec.X_IMG_GetLastError() == 0xFFFFFFFFul);
    }
    return 0;
}
