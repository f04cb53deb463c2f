// The movie builder and the key census of the C interface over hostile
// frames. The first four input bytes are the key colour; the rest is cut into
// frames, each as long as the bfSize at its start claims (the rest when that
// is shorter than the headers or past the end), each in a heap block of
// exactly its length. The builder fed one frame at a time must answer as
// tavrel_movie_from_frames over the whole list, with the same id or the same
// movie byte for byte, the movie must be the one the class's routine builds
// (last frame first) from the same frames, and the census must choose as
// tavrel_choose_key.
#include "FuzzSupport.h"

#include "BMP_ENCODER.h"
#include "BMP_IO.h"
#include "tavrel_c.h"

#include <memory>
#include <vector>

namespace {

struct Frame {
    std::unique_ptr<unsigned char[]> data;
    std::size_t length;
};

std::vector<Frame> CutFrames(const std::uint8_t* data, std::size_t size)
{
    std::vector<Frame> frames;
    while (size != 0 && frames.size() < 64) {
        std::size_t length = size;
        if (size >= 6) {
            const std::size_t claimed = IMG_Read32(data + IMG_OFS_SIZE);
            if (claimed >= IMG_HEADERS_SIZE && claimed < size)
                length = claimed;
        }
        Frame f{std::unique_ptr<unsigned char[]>(new unsigned char[length]), length};
        std::memcpy(f.data.get(), data, length);
        frames.push_back(std::move(f));
        data += length;
        size -= length;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOptions opt{data, size};
    const std::uint32_t key = opt.Word() | (static_cast<std::uint32_t>(opt.Word()) << 16);
    const std::vector<Frame> frames = CutFrames(opt.data, opt.size);
    tavrel_set_max_pixels(1u << 22); // hostile headers cost little

    std::vector<const unsigned char*> pointers;
    std::vector<std::size_t> lengths;
    for (const Frame& f : frames) {
        pointers.push_back(f.data.get());
        lengths.push_back(f.length);
    }
    unsigned char* listed = nullptr;
    std::size_t listedLength = 0;
    const int listRc =
        tavrel_movie_from_frames(pointers.data(), lengths.data(), frames.size(), key, &listed, &listedLength);

    int error = -1;
    tavrel_movie_builder* b = tavrel_movie_builder_open(key, &error);
    FUZZ_CHECK(b != nullptr && error == 0);
    int rc = 0;
    for (std::size_t k = 0; rc == 0 && k < frames.size(); ++k)
        rc = tavrel_movie_builder_add(b, frames[k].data.get(), frames[k].length);
    unsigned char* built = nullptr;
    std::size_t builtLength = 0;
    if (rc == 0)
        rc = tavrel_movie_builder_finish(b, &built, &builtLength);
    tavrel_movie_builder_close(b);
    // The list is checked whole first, the builder frame by frame: both
    // refuse, or both give the same movie.
    FUZZ_CHECK((rc == 0) == (listRc == 0));
    if (rc == 0) {
        FUZZ_CHECK(builtLength == listedLength && std::memcmp(built, listed, builtLength) == 0);
        unsigned long count = 0;
        FUZZ_CHECK(tavrel_movie_info(built, builtLength, &count, nullptr) == 0 && count == frames.size());
        // The class's routine over the same frames, where its room for every
        // frame raw can be had.
        IMG_SilentReports silent;
        const IMG_FrameImages images{pointers.data()};
        const auto n = static_cast<std::uint32_t>(frames.size());
        unsigned char* classic = nullptr;
        unsigned long classicLength = 0;
        if (IMG_CheckFrameSeries(IMG_FrameImagesSource(&images), n) == 0 &&
            IMG_BuildMovie(IMG_FrameImagesSource(&images), n, &classic, &classicLength, key) == 0)
            FUZZ_CHECK(classicLength == builtLength && std::memcmp(classic, built, builtLength) == 0);
        IMG_Free(classic);
    }
    tavrel_free(built);
    tavrel_free(listed);

    std::uint32_t listKey = 1, censusKey = 2;
    const int chooseRc = tavrel_choose_key(pointers.data(), lengths.data(), frames.size(), &listKey);
    tavrel_key_census* c = tavrel_key_census_open(&error);
    FUZZ_CHECK(c != nullptr && error == 0);
    rc = 0;
    for (std::size_t k = 0; rc == 0 && k < frames.size(); ++k)
        rc = tavrel_key_census_add(c, frames[k].data.get(), frames[k].length);
    if (rc == 0)
        rc = tavrel_key_census_choose(c, &censusKey);
    tavrel_key_census_close(c);
    FUZZ_CHECK((rc == 0) == (chooseRc == 0));
    if (rc == 0)
        FUZZ_CHECK(censusKey == listKey);
    return 0;
}
