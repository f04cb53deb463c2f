// Extracting a hostile movie, by index and into files. The first two input
// bytes are the frame index; the rest is the movie, in a block of exactly its
// length with bfSize capped at that length. When both extractions succeed,
// the frame returned by index equals the file written for it.
#include "FuzzFiles.h"
#include "FuzzSupport.h"

#include "Tavrel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOptions opt{data, size};
    const std::uint16_t index = opt.Word();
    FuzzImage movie(opt.data, opt.size);
    CTavrelImp codec;

    unsigned char* frame = nullptr;
    const bool byIndex = codec.X_IMG_ExtractMovieByIdx(movie.bytes.get(), &frame, index, 0);
    std::uint32_t frameSize = 0;
    if (byIndex) {
        FUZZ_CHECK(frame != nullptr);
        FUZZ_CHECK(frame[0] == 'B' && frame[1] == 'M');
        frameSize = IMG_Read32(frame + IMG_OFS_SIZE);
        FUZZ_CHECK(frameSize >= 54);
        unsigned sum = 0;
        for (std::uint32_t i = 0; i < frameSize; ++i)
            sum += frame[i];
        FuzzSink(sum);
    } else {
        FUZZ_CHECK(frame == nullptr);
    }

    // Hundreds of frame files per input would only slow the search down.
    const std::uint32_t h = movie.length >= 14 ? IMG_Read32(movie.bytes.get() + IMG_OFS_OFFBITS) : 0;
    std::uint32_t frames = 0;
    if (h <= movie.length - 4)
        frames = IMG_Read32(movie.bytes.get() + h);
    if (frames <= 300) {
        const std::string base = (FuzzTempDir() / "m").string();
        std::string name = base;
        unsigned long written = 0xFFFFFFFFul;
        const bool all = codec.X_IMG_ExtractMovie(movie.bytes.get(), name.data(), &written, 0);
        FUZZ_CHECK(name == base);
        if (all && byIndex) {
            FUZZ_CHECK(index < written);
            std::vector<unsigned char> file;
            FUZZ_CHECK(FuzzReadFile(FuzzFrameName(base, static_cast<std::uint32_t>(written), index), &file));
            FUZZ_CHECK(file.size() == frameSize);
            FUZZ_CHECK(std::memcmp(file.data(), frame, 6) == 0);
            FUZZ_CHECK(std::memcmp(file.data() + 10, frame + 10, frameSize - 10) == 0);
        }
        FuzzEmptyTempDir();
    }
    codec.X_IMG_xFreeMem(frame);
    return 0;
}
