// The tool's BMP reader (every variant: palettes, RLE, bit fields, OS/2,
// V4/V5) on a hostile file, in a block of exactly its length; what it reads
// is then converted to the depth the input's length picks and the result
// must read back as the same size. Sizes are capped so that a header cannot
// ask for more memory than the fuzzer allows.
#include "FuzzSupport.h"
#include "ImageFuzzSupport.h"

#include "BmpReader.h"
#include "Convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<unsigned char[]> block = FuzzExactCopy(data, size);
    using namespace tavrel::imageio;
    ReadLimits limits = FuzzReadLimits();
    Image img;
    try {
        img = ReadBmp(block.get(), size, limits);
    } catch (const ImageError&) {
        return 0;
    }
    FUZZ_CHECK(img.width > 0 && img.height > 0);
    FUZZ_CHECK(img.pixels.size() == std::size_t{img.width} * img.height * img.bytesPerPixel());
    if (img.form == PixelForm::Indexed) {
        FUZZ_CHECK(!img.palette.empty() && img.palette.size() <= 256);
        for (unsigned char v : img.pixels)
            FUZZ_CHECK(v < img.palette.size());
    }
    if (std::uint64_t{img.width} * img.height > (1u << 16))
        return 0; // converting large images only slows the search
    const std::uint32_t width = img.width, height = img.height;
    const ConvertOptions options = FuzzConversion(size);
    try {
        Bytes bmp = ConvertImage(std::move(img), options);
        Image back = ReadBmp(bmp.data(), bmp.size());
        FUZZ_CHECK(back.width == width && back.height == height);
    } catch (const ImageError&) {
        // Only quantising may refuse (when libimagequant is absent).
        FUZZ_CHECK(options.depth == 8);
    }
    return 0;
}
