// The device decoder (device/tavrel_device.h) on hostile input, against the
// library. The input is the file, in a block of exactly its length: the
// decoder must read nothing past it, whatever bfSize says, and write only
// the rows it is given. With bfSize capped at the length, as the library's
// targets feed it, every frame the library rebuilds must come out of the
// device decoder byte for byte, and what the library refuses the device
// decoder refuses too (but for the refusals its header names).
#include "FuzzSupport.h"

#include "BMP_DECODER.h"
#include "Tavrel.h"
#define TAVREL_DEVICE_IMPLEMENTATION
#include "tavrel_device.h"

#include <vector>

namespace {

// Frames above this are left to the row-at-a-time call.
constexpr std::size_t kLargestFrame = 4u << 20;

struct Frame {
    std::size_t row = 0, stride = 0, height = 0;
    std::vector<unsigned char> bytes; // rows one byte wider, the gap a guard
    explicit Frame(const tavrel_dev_info& info)
        : row(static_cast<std::size_t>(info.width) * (info.depth / 8)), stride(row + 1),
          height(static_cast<std::size_t>(info.height)), bytes(stride * height, 0xA5)
    {
    }
    void CheckGaps() const
    {
        for (std::size_t y = 0; y < height; ++y)
            FUZZ_CHECK(bytes[y * stride + row] == 0xA5);
    }
    // Equal to the library's rows of a BMP file image (bottom first, padded).
    bool Equals(const unsigned char* image) const
    {
        const unsigned char* bits = image + IMG_Read32(image + IMG_OFS_OFFBITS);
        const std::size_t padded = (row + 3) & ~static_cast<std::size_t>(3);
        for (std::size_t y = 0; y < height; ++y)
            if (std::memcmp(bytes.data() + y * stride, bits + (height - 1 - y) * padded, row) != 0)
                return false;
        return true;
    }
};

void NoRow(void*, std::int32_t, const std::uint8_t*, std::size_t) {}

// Every call on `data` as it is: no fault, whatever the result.
void Exercise(const unsigned char* data, std::size_t size)
{
    tavrel_dev_info info{};
    if (tavrel_dev_info_of(data, size, &info) != 0)
        return;
    // Rows and frames of more than a few MiB: only their headers are read.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(info.width) * (info.depth / 8);
    if (rowBytes > kLargestFrame)
        return;
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
    if (info.frames == 0)
        tavrel_dev_decode_rows(data, size, row.data(), NoRow, nullptr);
    if (rowBytes * static_cast<std::uint32_t>(info.height) > kLargestFrame)
        return;
    Frame frame(info);
    if (info.frames == 0) {
        tavrel_dev_decode(data, size, frame.bytes.data(), frame.stride);
        frame.CheckGaps();
        return;
    }
    for (std::uint32_t i = 0; i < info.frames && i < 64; ++i)
        if (tavrel_dev_decode_frame(data, size, i, frame.bytes.data(), frame.stride) != 0)
            break;
    frame.CheckGaps();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::vector<unsigned char> exact(data, data + size);
        Exercise(exact.data(), exact.size());
    }

    FuzzImage in(data, size);
    const unsigned char* file = in.bytes.get();
    tavrel_dev_info info{};
    const int rc = tavrel_dev_info_of(file, in.length, &info);
    if (rc == 0 &&
        static_cast<std::uint64_t>(info.width) * (info.depth / 8) * static_cast<std::uint32_t>(info.height) >
            kLargestFrame)
        return 0;
    if (in.length < IMG_HEADERS_SIZE)
        return 0;

    if (file[0] == 'B' && IMG_IsCoded(IMG_Read32(file + IMG_OFS_COMPRESSION))) {
        CTavrelImp codec;
        unsigned char* out = nullptr;
        unsigned long length = 0;
        const bool decoded = codec.X_IMG_ExtractBmp(file, &out, &length, 0);
        if (rc == 0) {
            Frame frame(info);
            const int drc = tavrel_dev_decode(file, in.length, frame.bytes.data(), frame.stride);
            FUZZ_CHECK((drc == 0) == decoded);
            FUZZ_CHECK(drc != 0 || frame.Equals(out));
            frame.CheckGaps();
        } else if (decoded) {
            // Only an image without pixels or of another depth.
            FUZZ_CHECK(rc == TAVREL_DEV_EFORMAT || rc == TAVREL_DEV_EDEPTH);
            FUZZ_CHECK(rc != TAVREL_DEV_EFORMAT || IMG_Read32(file + IMG_OFS_WIDTH) == 0 ||
                       IMG_Read32(file + IMG_OFS_HEIGHT) == 0);
        }
        codec.X_IMG_xFreeMem(out);
    } else if (file[0] == 'V') {
        IMG_MovieWalk walk;
        const bool started = IMG_StartMovieWalk(file, &walk) == 0;
        FUZZ_CHECK(started || rc != 0);
        if (!started)
            return 0;
        if (rc == 0) {
            Frame frame(info);
            const unsigned char* image = nullptr;
            for (std::uint32_t i = 0; i < info.frames && i < 64; ++i) {
                const int step = IMG_StepMovieWalk(&walk, &image);
                const int drc = tavrel_dev_decode_frame(file, in.length, i, frame.bytes.data(), frame.stride);
                if (step != 0) {
                    FUZZ_CHECK(drc != 0);
                    break;
                }
                if (drc == TAVREL_DEV_ESHORTROW)
                    break; // the library shows a frame two back there
                FUZZ_CHECK(drc == 0);
                FUZZ_CHECK(frame.Equals(image));
            }
            frame.CheckGaps();
        } else {
            FUZZ_CHECK(rc == TAVREL_DEV_EFORMAT || rc == TAVREL_DEV_EDEPTH);
        }
        IMG_EndMovieWalk(&walk);
    }
    return 0;
}
