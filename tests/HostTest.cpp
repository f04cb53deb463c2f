// A host as the library's users write one: it includes only the public
// header, links only the shared library, and calls through the interface.
#include "Tavrel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// An 8-bit 32 x 8 image of horizontal bands, built by hand.
std::vector<unsigned char> BandsBmp()
{
    // The numbers work out as a 16-byte palette, pixels from byte 70 (14 + 40 + 16) and 70 + 256 =
    // 326 bytes in all. A width of 32 is already a multiple of 4, so the rows need no padding;
    // another width would need a rounded stride here and in the row loop.
    const unsigned width = 32, height = 8, palette = 4 * 4, offBits = 54 + palette;
    const unsigned size = offBits + width * height;
    std::vector<unsigned char> b(size, 0);
    // Writes low byte first whatever the host's byte order, as BMP headers require: put32(2, 326)
    // stores 46 01 00 00 in hex.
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
    // One plane and 8 bits a pixel. Both are 16-bit fields, and their high bytes stay zero from
    // the vector's fill, as do the header fields not set here.
    b[26] = 1;
    b[28] = 8;
    put32(34, width * height);
    // Sets only the first byte of each four-byte entry, the blue one, giving 0, 60, 120 and 180.
    for (unsigned i = 0; i < 4; ++i)
        b[54 + 4 * i] = static_cast<unsigned char>(60 * i);
    // Two rows share each palette index: rows 0 and 1 hold 0, rows 6 and 7 hold 3. Such long runs
    // are what lets the caller expect a packed form smaller than the image.
    for (unsigned y = 0; y < height; ++y)
        std::memset(&b[offBits + y * width], static_cast<int>(y / 2), width);
    return b;
}

// Takes the interface pointer so that the same round trip serves an object in any storage. A
// failed ASSERT leaves only this function; the calling test goes on, so a Release after the call
// is still reached.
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
    // No input length is passed, so the packed block itself has to tell the library where it ends.
    ASSERT_TRUE(codec->X_IMG_ExtractBmp(packed, &unpacked, &unpackedLength, 0));
    // Fatal on purpose: the memcmp below reads bmp.size() bytes from unpacked and would run past a
    // shorter block.
    ASSERT_EQ(unpackedLength, bmp.size());
    EXPECT_EQ(std::memcmp(unpacked, bmp.data(), bmp.size()), 0);

    // Blocks the library handed out go back through the library, because a host and a shared
    // library may use different heaps. A null pointer must be accepted as well.
    codec->X_IMG_xFreeMem(packed);
    codec->X_IMG_xFreeMem(unpacked);
    codec->X_IMG_xFreeMem(nullptr);
}

TEST(Host, ObjectOnTheStack)
{
    // The destructor runs when the scope ends, so this test makes no Release call, unlike the one
    // that uses placement new.
    CTavrelImp codec;
    CompressAndDecompress(&codec);
}

TEST(Host, ObjectInTheHostsOwnStorage)
{
    // A byte array need not start at the alignment the class wants. The extra alignof bytes leave
    // room to move forward: with an alignment of 8, by at most 7.
    auto storage = std::make_unique<unsigned char[]>(sizeof(CTavrelImp) + alignof(CTavrelImp));
    void* place = storage.get();
    std::size_t room = sizeof(CTavrelImp) + alignof(CTavrelImp);
    // Moves place up to the next aligned address and lowers room by the bytes skipped. It would
    // return null if the object no longer fitted.
    place = std::align(alignof(CTavrelImp), sizeof(CTavrelImp), place, room);
    // Placement new takes no memory of its own, so the object must never be passed to delete, and
    // storage has to outlive it.
    ITavrelCodec* codec = new (place) CTavrelImp();
    CompressAndDecompress(codec);
    codec->Release();
}

std::vector<unsigned char> ReadWhole(const std::filesystem::path& path)
{
    // Binary mode keeps Windows from translating line ends inside image data. A file that cannot
    // be opened yields an empty vector, which differs from any real frame.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A host that turns a series of frame files into a movie, writes the movie's
// frames back out and takes one frame by index.
TEST(Host, MovieOfAFrameSeries)
{
    namespace fs = std::filesystem;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path dir =
        fs::temp_directory_path() /
        ("tavrel-host-" + std::to_string(std::random_device{}()) + "-" + std::to_string(now));
    // create_directory returns false when the folder already exists, so a name clash stops the
    // test before it mixes with another run's files.
    ASSERT_TRUE(fs::create_directory(dir));
    const fs::path source = fs::path(TAVREL_FIXTURES_DIR) / "series8";
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    for (int k = 1; k <= 6; ++k) {
        const std::string name = "walk" + std::to_string(k) + ".BMP";
        fs::copy_file(source / name, dir / "in" / name);
    }

    CTavrelImp object;
    ITavrelCodec* codec = &object;
    unsigned char* movie = nullptr;
    unsigned long movieLength = 0;
    // A base name without number or extension: the library adds 1 to 6 and ".BMP", so the files
    // must be numbered from 1 without a gap.
    const std::string inBase = (dir / "in" / "walk").string();
    ASSERT_TRUE(codec->X_IMG_CompressMovie(inBase.c_str(), 6, &movie, &movieLength, 0x00FF00FF, 0));
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie[0], 'V');
    EXPECT_EQ(movie[1], 'M');

    // Not const, because the call takes a plain char pointer and data() gives one only for a
    // non-const string.
    std::string outBase = (dir / "out" / "frame").string();
    unsigned long frames = 0;
    ASSERT_TRUE(codec->X_IMG_ExtractMovie(movie, outBase.data(), &frames, 0));
    EXPECT_EQ(frames, 6u);
    for (int k = 1; k <= 6; ++k) {
        const std::string n = std::to_string(k);
        EXPECT_EQ(ReadWhole(dir / "out" / ("frame" + n + ".BMP")), ReadWhole(source / ("walk" + n + ".BMP")));
    }

    unsigned char* frame = nullptr;
    // The index counts from 0 while file names count from 1, so index 3 is walk4.BMP.
    ASSERT_TRUE(codec->X_IMG_ExtractMovieByIdx(movie, &frame, 3, 0));
    const std::vector<unsigned char> expected = ReadWhole(source / "walk4.BMP");
    // The file size sits in bytes 2 to 5, low byte first. Each byte is widened before the shift,
    // since a promoted int shifted by 24 could reach the sign bit.
    const unsigned long frameLength =
        static_cast<unsigned long>(frame[2]) | (static_cast<unsigned long>(frame[3]) << 8) |
        (static_cast<unsigned long>(frame[4]) << 16) | (static_cast<unsigned long>(frame[5]) << 24);
    ASSERT_EQ(frameLength, expected.size());
    // Starts at byte 10 because bytes 6 to 9 differ from the source file: they carry the key,
    // whose low byte 0xFF is checked next.
    EXPECT_EQ(std::memcmp(frame + 10, expected.data() + 10, expected.size() - 10), 0);
    EXPECT_EQ(frame[6], 0xFF) << "the frame by index carries the key";

    unsigned char* none = nullptr;
    // Six frames have the indexes 0 to 5, so 6 is the first one outside. The call must fail and
    // leave the caller's pointer null.
    EXPECT_FALSE(codec->X_IMG_ExtractMovieByIdx(movie, &none, 6, 0));
    EXPECT_EQ(codec->X_IMG_GetLastError(), 0xFFFFFFFFul);
    EXPECT_EQ(none, nullptr);

    codec->X_IMG_xFreeMem(frame);
    codec->X_IMG_xFreeMem(movie);
    std::error_code ec;
    // The error_code form does not throw, so a cleanup problem cannot fail the test.
    fs::remove_all(dir, ec);
}

// Frame file names whose folders a host writes with '/' and, on Windows,
// with '\\': the library builds the names and the system takes either.
TEST(Host, FrameNamesWithEitherSeparator)
{
    namespace fs = std::filesystem;
    const fs::path source = fs::path(TAVREL_FIXTURES_DIR) / "series8";
    const fs::path dir =
        fs::temp_directory_path() / ("tavrel-host-names-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directories(dir / "sub"));
    for (const char* name : {"walk1.BMP", "walk2.BMP"})
        fs::copy_file(source / name, dir / "sub" / name);

    struct Form {
        std::string folder;
        char separator;
    };
    std::vector<Form> forms = {{(dir / "sub").generic_string(), '/'}};
#if defined(_WIN32)
    forms.push_back({fs::path(dir / "sub").make_preferred().string(), '\\'});
#endif
    for (const Form& form : forms) {
        const std::string inBase = form.folder + form.separator + "walk";
        // The copies land in the source folder under another base name, so they cannot overwrite
        // the walk files.
        std::string outBase = form.folder + form.separator + "copy";
        SCOPED_TRACE(inBase);
        CTavrelImp object;
        ITavrelCodec* codec = &object;
        unsigned char* movie = nullptr;
        unsigned long movieLength = 0;
        ASSERT_TRUE(codec->X_IMG_CompressMovie(inBase.c_str(), 2, &movie, &movieLength, 0x00FF00FF, 0));
        unsigned long frames = 0;
        EXPECT_TRUE(codec->X_IMG_ExtractMovie(movie, outBase.data(), &frames, 0));
        EXPECT_EQ(frames, 2u);
        EXPECT_EQ(ReadWhole(dir / "sub" / "copy2.BMP"), ReadWhole(source / "walk2.BMP"));
        codec->X_IMG_xFreeMem(movie);
        // Removed so that the next form has to write its own copies; a leftover copy2.BMP would
        // satisfy the comparison by itself.
        fs::remove(dir / "sub" / "copy1.BMP");
        fs::remove(dir / "sub" / "copy2.BMP");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// unsigned long is 32 bits wide on Windows and 64 bits on 64-bit Linux: the
// library writes lengths as the host's unsigned long, nothing beside it, and
// reads counts and keys whole.
TEST(Host, UnsignedLongIsTheHostsWidth)
{
    CTavrelImp object;
    ITavrelCodec* codec = &object;
    const std::vector<unsigned char> bmp = BandsBmp();
    // The guard lies right behind the length, so a store wider than the host's unsigned long would
    // spill into it and change its pattern.
    struct {
        unsigned long length;
        unsigned long guard;
    } packed{0, 0xA5A5A5A5ul}, unpacked{0, 0x5A5A5A5Aul};
    unsigned char* code = nullptr;
    unsigned char* image = nullptr;
    ASSERT_TRUE(codec->X_IMG_CompressBmp(bmp.data(), &code, &packed.length, 0));
    ASSERT_TRUE(codec->X_IMG_ExtractBmp(code, &image, &unpacked.length, 0));
    const unsigned long codeSize =
        static_cast<unsigned long>(code[2]) | (static_cast<unsigned long>(code[3]) << 8) |
        (static_cast<unsigned long>(code[4]) << 16) | (static_cast<unsigned long>(code[5]) << 24);
    EXPECT_EQ(packed.length, codeSize);
    EXPECT_EQ(packed.guard, 0xA5A5A5A5ul);
    EXPECT_EQ(unpacked.length, bmp.size());
    EXPECT_EQ(unpacked.guard, 0x5A5A5A5Aul);
    codec->X_IMG_xFreeMem(code);
    codec->X_IMG_xFreeMem(image);

    // With a 32-bit unsigned long the count below cannot be represented, so the case exists only
    // where the type is wider.
    if constexpr (sizeof(unsigned long) > 4) {
        // 2^32 + 2 frames is not 2 frames: the series has no frame 3.
        namespace fs = std::filesystem;
        const std::string base = (fs::path(TAVREL_FIXTURES_DIR) / "series8" / "walk").string();
        unsigned char* movie = nullptr;
        unsigned long movieLength = 0;
        // 4294967295 + 3 is 4294967298, or 2^32 + 2. Cut to 32 bits it would be 2, and the call
        // would succeed on walk1 and walk2.
        const unsigned long tooMany = static_cast<unsigned long>(0xFFFFFFFFu) + 3;
        EXPECT_FALSE(codec->X_IMG_CompressMovie(base.c_str(), tooMany, &movie, &movieLength, 0x00FF00FF, 0));
        EXPECT_EQ(codec->X_IMG_GetLastError(), 0xFFFFFFFFul);
        codec->X_IMG_xFreeMem(movie);
    }
}

TEST(Host, FailureIsReportedThroughTheStatus)
{
    CTavrelImp codec;
    unsigned long length = 0;
    // A null source must give false and an error status of 32 one bits, not a crash.
    EXPECT_FALSE(codec.X_IMG_ExtractBmp(nullptr, nullptr, &length, 0));
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0xFFFFFFFFul);
}

} // namespace
