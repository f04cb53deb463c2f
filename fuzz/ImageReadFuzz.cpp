// The tool's readers behind content sniffing (PNG through libspng, JPEG
// through TurboJPEG, GIF through giflib with the tool's own frame
// composition, and BMP) on a hostile file, every frame; the frames are then
// converted together as build-movie -o does, at the depth the input's length
// picks, and each result must read back as the same size. The frame count
// without decoding must match, and the frame-at-a-time conversion must make
// the same bitmaps. The straight path from the file to a bitmap must decline
// it or make what the general conversion makes of the first frame, and must
// decline every file whose first image the reader refuses.
#include "FuzzSupport.h"
#include "ImageFuzzSupport.h"

#include "BmpReader.h"
#include "Convert.h"
#include "ReadAsBmp.h"
#include "ReadImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<unsigned char[]> block = FuzzExactCopy(data, size);
    using namespace tavrel::imageio;
    ReadLimits limits = FuzzReadLimits();
    limits.maxFrames = 64;
    // A file whose first image the reader refuses, the straight path
    // declines too (the general path then says why).
    try {
        ReadImage(block.get(), size, limits);
    } catch (const ImageError&) {
        FUZZ_CHECK(!ReadAsBmp(block.get(), size, ConvertOptions{}, limits));
        return 0;
    }
    std::vector<Image> frames;
    try {
        frames = ReadFrames(block.get(), size, limits);
    } catch (const ImageError&) {
        return 0;
    }
    FUZZ_CHECK(!frames.empty());
    FUZZ_CHECK(CountFrames(block.get(), size) == frames.size());
    std::uint64_t pixels = 0;
    for (const Image& img : frames) {
        FUZZ_CHECK(img.width == frames[0].width && img.height == frames[0].height);
        FUZZ_CHECK(img.pixels.size() == std::size_t{img.width} * img.height * img.bytesPerPixel());
        pixels += std::uint64_t{img.width} * img.height;
    }
    if (pixels > (1u << 16))
        return 0; // converting large images only slows the search
    const std::uint32_t width = frames[0].width, height = frames[0].height;
    const ConvertOptions options = FuzzConversion(size);
    const std::vector<Image> copies = frames;
    for (const ConvertOptions& o : {options, ConvertOptions{}})
        if (const std::optional<DirectBmp> direct = ReadAsBmp(block.get(), size, o, limits)) {
            Image first = copies[0];
            FUZZ_CHECK(direct->bmp == ConvertImage(std::move(first), o));
        }
    try {
        std::vector<Bytes> bmps = ConvertFrames(frames, options);
        for (const Bytes& bmp : bmps) {
            Image back = ReadBmp(bmp.data(), bmp.size());
            FUZZ_CHECK(back.width == width && back.height == height);
        }
        FrameConverter converter(options);
        for (const Image& img : copies)
            converter.study(img);
        converter.plan();
        if (!converter.quantises())
            for (std::size_t k = 0; k < copies.size(); ++k)
                FUZZ_CHECK(converter.convert(copies[k]) == bmps[k]);
    } catch (const ImageError&) {
        FUZZ_CHECK(options.depth == 8); // only quantising may refuse (without libimagequant)
    }
    return 0;
}
