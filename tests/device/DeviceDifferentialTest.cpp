// The device decoder against the library: every file of the test fixtures,
// the samples, the fuzz corpora and regressions, the fixtures compressed and
// the frame series built into movies, decoded both ways. Where the library
// decodes a file, the device decoder gives the same pixels byte for byte (or
// refuses it for one of the reasons its header names); where the library
// refuses one, so does the device decoder.
#include "LibraryPixels.h"

#include "ImgFormat.h"
#include "Tavrel.h"
#include "TestSupport.h"
#include "tavrel_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = TAVREL_SOURCE_DIR;

PixelBytes ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return PixelBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Input {
    std::string name;
    PixelBytes bytes;
};

// Every regular file below the folders, in name order, whole and (for the
// movie target's inputs, which start with a 2-byte frame index) without its
// first two bytes.
std::vector<Input> FilesBelow(const std::vector<fs::path>& folders)
{
    std::vector<fs::path> paths;
    for (const fs::path& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Input> inputs;
    for (const fs::path& path : paths) {
        const std::string name = fs::relative(path, kSourceDir).generic_string();
        inputs.push_back({name, ReadWhole(path)});
        if (inputs.back().bytes.size() > 2)
            inputs.push_back({name + " (from byte 2)",
                              PixelBytes(inputs.back().bytes.begin() + 2, inputs.back().bytes.end())});
    }
    return inputs;
}

// The plain fixtures and samples compressed, and the frame series as movies,
// by the library.
std::vector<Input> MadeByTheLibrary()
{
    std::vector<Input> made;
    CTavrelImp codec;
    for (const char* folder : {"tests/fixtures", "samples"})
        for (const auto& entry : fs::directory_iterator(kSourceDir / folder)) {
            if (entry.path().extension() != ".bmp")
                continue;
            const PixelBytes bmp = ReadWhole(entry.path());
            unsigned char* out = nullptr;
            unsigned long length = 0;
            CapturedOutput([&] { codec.X_IMG_CompressBmp(bmp.data(), &out, &length, 0); });
            if (out != nullptr)
                made.push_back(
                    {entry.path().filename().string() + " compressed", PixelBytes(out, out + length)});
            codec.X_IMG_xFreeMem(out);
        }
    const struct {
        const char* base;
        unsigned long frames, key;
    } series[] = {{"tests/fixtures/series8/walk", 6, 0xFF00FF},
                  {"tests/fixtures/series16/walk", 6, 0xFF00FF},
                  {"tests/fixtures/series24/walk", 6, 0xFF00FF},
                  {"samples/anim/ball", 8, 0xFF00FF},
                  {"samples/anim/ball", 8, 0x000000}};
    for (const auto& s : series) {
        unsigned char* out = nullptr;
        unsigned long length = 0;
        const std::string base = (kSourceDir / s.base).string();
        if (codec.X_IMG_CompressMovie(base.c_str(), s.frames, &out, &length, s.key, 0))
            made.push_back({std::string(s.base) + " movie", PixelBytes(out, out + length)});
        codec.X_IMG_xFreeMem(out);
    }
    return made;
}

// A frame buffer whose rows are one byte wider than the image's, so that a
// write past a row's end shows.
struct FrameBuffer {
    std::size_t row, stride;
    std::uint32_t height;
    PixelBytes bytes;
    FrameBuffer(const tavrel_dev_info& info, unsigned char fill)
        : row(static_cast<std::size_t>(info.width) * (info.depth / 8)), stride(row + 1),
          height(static_cast<std::uint32_t>(info.height)), bytes(stride * height, fill)
    {
    }
    PixelBytes Rows() const
    {
        PixelBytes rows;
        for (std::uint32_t y = 0; y < height; ++y)
            rows.insert(rows.end(), bytes.begin() + static_cast<std::ptrdiff_t>(y * stride),
                        bytes.begin() + static_cast<std::ptrdiff_t>(y * stride + row));
        return rows;
    }
    bool GapsUntouched(unsigned char fill) const
    {
        for (std::uint32_t y = 0; y < height; ++y)
            if (bytes[y * stride + row] != fill)
                return false;
        return true;
    }
};

struct RowSink {
    std::size_t rowBytes;
    PixelBytes rows;
    std::int32_t expectedY;
    bool inOrder = true;
    static void Take(void* ctx, std::int32_t y, const std::uint8_t* row, std::size_t bytes)
    {
        auto* sink = static_cast<RowSink*>(ctx);
        sink->inOrder = sink->inOrder && y == sink->expectedY && bytes == sink->rowBytes;
        --sink->expectedY;
        std::copy(row, row + bytes, sink->rows.begin() + static_cast<std::ptrdiff_t>(y) * sink->rowBytes);
    }
};

// What the device decoder makes of `file`: 0 and its frames, or its error.
struct DeviceResult {
    int rc = 0;
    std::vector<PixelBytes> frames;
    std::string fault;        // a write outside the rows, rows out of order
    bool rowsRefused = false; // decode_rows met a row short of its width
};

DeviceResult DecodeOnDevice(const PixelBytes& file)
{
    DeviceResult result;
    tavrel_dev_info info;
    if ((result.rc = tavrel_dev_info_of(file.data(), file.size(), &info)) != 0)
        return result;
    const unsigned char fill = 0xA5;
    if (info.frames == 0) {
        FrameBuffer frame(info, fill);
        if ((result.rc = tavrel_dev_decode(file.data(), file.size(), frame.bytes.data(), frame.stride)) != 0)
            return result;
        if (!frame.GapsUntouched(fill))
            result.fault = "decode wrote past a row";
        result.frames.push_back(frame.Rows());
        // Row by row, through one row buffer, the same pixels.
        RowSink sink{frame.row, PixelBytes(frame.row * frame.height), info.height - 1};
        PixelBytes row(frame.row);
        const int rc = tavrel_dev_decode_rows(file.data(), file.size(), row.data(), RowSink::Take, &sink);
        result.rowsRefused = rc == TAVREL_DEV_ESHORTROW;
        if (!result.rowsRefused && (rc != 0 || !sink.inOrder || sink.rows != result.frames.back()))
            result.fault += std::string(" decode_rows differs (") + tavrel_dev_error_name(rc) + ")";
        return result;
    }
    // Playback: one buffer, each frame over the one before.
    FrameBuffer frame(info, fill);
    for (std::uint32_t i = 0; i < info.frames; ++i) {
        if ((result.rc =
                 tavrel_dev_decode_frame(file.data(), file.size(), i, frame.bytes.data(), frame.stride)))
            return result;
        if (!frame.GapsUntouched(fill))
            result.fault = "frame " + std::to_string(i) + " written past a row";
        result.frames.push_back(frame.Rows());
    }
    return result;
}

// Decodes `input` both ways; "" when they agree, else what differs. Counts
// every outcome in `tally`.
std::string Compare(const Input& input, std::map<std::string, int>& tally)
{
    const PixelBytes file = CappedToLength(input.bytes);
    LibraryPixels library;
    CapturedOutput([&] { library = PixelsOfLibrary(file); });
    if (library.outcome == LibraryPixels::TooLarge) {
        // Only that it ends without a fault: one row at a time fits anywhere.
        tavrel_dev_info info;
        if (tavrel_dev_info_of(file.data(), file.size(), &info) == 0 && info.frames == 0) {
            PixelBytes row(static_cast<std::size_t>(info.width) * (info.depth / 8));
            tavrel_dev_decode_rows(
                file.data(), file.size(), row.data(),
                [](void*, std::int32_t, const std::uint8_t*, std::size_t) {}, nullptr);
        }
        ++tally["too large to hold"];
        return "";
    }
    const DeviceResult device = DecodeOnDevice(file);
    const std::string name = tavrel_dev_error_name(device.rc);
    if (!device.fault.empty())
        return device.fault;
    if (library.outcome == LibraryPixels::Refused) {
        ++tally["refused by both"];
        return device.rc != 0 ? "" : "the device decodes what the library refuses";
    }
    const bool kind = file[0] == 'V';
    if (device.rc == 0) {
        if (device.frames != library.frames)
            return "pixels differ";
        if (device.rowsRefused)
            ++tally["bitmaps with a short row (decode_rows refuses them)"];
        ++tally[kind                                                          ? "movies equal"
                : !IMG_IsCoded(IMG_Read32(file.data() + IMG_OFS_COMPRESSION)) ? "plain bitmaps equal"
                                                                              : "compressed bitmaps equal"];
        return "";
    }
    // The refusals the header names for what the library takes.
    if (device.rc == TAVREL_DEV_EFORMAT && (library.width == 0 || library.height == 0)) {
        ++tally["no pixels (refused)"];
        return "";
    }
    if (device.rc == TAVREL_DEV_EDEPTH && IMG_BytesPerPixel(library.bitCount) == 0) {
        ++tally["raw frames of another depth (refused)"];
        return "";
    }
    if (device.rc == TAVREL_DEV_ESHORTROW && kind) {
        ++tally["movie frames with a short row (refused)"];
        return "";
    }
    return "the library decodes it, the device says " + name;
}

} // namespace

TEST(DeviceDifferential, EveryFileDecodesAsTheLibraryDecodesIt)
{
    std::vector<Input> inputs = FilesBelow({kSourceDir / "tests", kSourceDir / "samples",
                                            kSourceDir / "fuzz/corpus", kSourceDir / "fuzz/regressions"});
    const std::vector<Input> made = MadeByTheLibrary();
    ASSERT_GE(made.size(), 10u);
    inputs.insert(inputs.end(), made.begin(), made.end());

    std::map<std::string, int> tally;
    std::ostringstream differ;
    for (const Input& input : inputs) {
        const std::string what = Compare(input, tally);
        if (!what.empty())
            differ << "  " << input.name << ": " << what << "\n";
    }
    EXPECT_EQ(differ.str(), "");
    std::ostringstream summary;
    for (const auto& [outcome, count] : tally)
        summary << "  " << outcome << ": " << count << "\n";
    std::cout << inputs.size() << " inputs:\n" << summary.str();
    // Not vacuous: each kind was decoded and compared.
    EXPECT_GE(tally["compressed bitmaps equal"], 20) << summary.str();
    EXPECT_GE(tally["movies equal"], 5) << summary.str();
    EXPECT_GE(tally["plain bitmaps equal"], 10) << summary.str();
}
