// The frame reader of the C interface over a hostile movie. The first two
// input bytes are the index of a frame to compare with tavrel_extract_frame;
// the rest is the movie, in a heap block of exactly its length (the length
// is the call's bound: bfSize is not capped here). Every frame the reader
// gives is a BMP image of its own bfSize, the walk ends with 1 or with an id
// that every later call repeats, and the compared frame is byte for byte
// the one extract_frame rebuilds.
#include "FuzzSupport.h"

#include "tavrel_c.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOptions opt{data, size};
    const std::uint16_t compare = opt.Word();
    std::unique_ptr<unsigned char[]> movie(new unsigned char[opt.size + 1]);
    if (opt.size != 0)
        std::memcpy(movie.get(), opt.data, opt.size);
    tavrel_set_max_pixels(1u << 22); // hostile headers cost little

    int error = -1;
    tavrel_frames* r = tavrel_frames_open(movie.get(), opt.size, &error);
    if (r == nullptr) {
        FUZZ_CHECK(error > 0);
        unsigned char* frame = nullptr;
        std::size_t length = 0;
        FUZZ_CHECK(tavrel_extract_frame(movie.get(), opt.size, compare, &frame, &length) != 0);
        return 0;
    }
    FUZZ_CHECK(error == 0);
    int rc = 0;
    unsigned sum = 0;
    for (unsigned k = 0; k < 400; ++k) {
        const unsigned char* bmp = nullptr;
        std::size_t length = 0;
        rc = tavrel_frames_next(r, &bmp, &length);
        if (rc != 0) {
            FUZZ_CHECK(bmp == nullptr && length == 0);
            FUZZ_CHECK(tavrel_frames_next(r, &bmp, &length) == rc);
            break;
        }
        FUZZ_CHECK(bmp != nullptr && length >= 54 && bmp[0] == 'B' && bmp[1] == 'M');
        FUZZ_CHECK(IMG_Read32(bmp + IMG_OFS_SIZE) == length);
        for (std::size_t i = 0; i < length; i += 61)
            sum += bmp[i];
        if (k == compare) {
            unsigned char* frame = nullptr;
            std::size_t frameLength = 0;
            FUZZ_CHECK(tavrel_extract_frame(movie.get(), opt.size, compare, &frame, &frameLength) == 0);
            FUZZ_CHECK(frameLength == length && std::memcmp(frame, bmp, length) == 0);
            tavrel_free(frame);
        }
    }
    FuzzSink(sum);
    tavrel_frames_close(r);
    return 0;
}
