// The device decoder's own cases: hostile and odd inputs with the error each
// must give, rows that reach into the next row's place, what the info record
// says, every truncation of real files, and the error names.
#include "LibraryPixels.h"

#include "Tavrel.h"
#include "TestSupport.h"
#include "tavrel_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// A compressed bitmap of `shape` whose rows are `code` (its pixels are not
// made: the size may be past what a test should hold).
Bytes Coded(BmpShape shape, const Bytes& code)
{
    const BmpShape one{1, 1, shape.bitCount, shape.compression, shape.paletteEntries, shape.masks};
    Bytes image = MakeBmp(one, Bytes(shape.bitCount / 8, 0));
    const std::uint32_t offBits = Field32(image, kOffBits);
    image.resize(offBits);
    image.insert(image.end(), code.begin(), code.end());
    SetField32(image, kSize, static_cast<std::uint32_t>(image.size()));
    SetField32(image, kWidth, static_cast<std::uint32_t>(shape.width));
    SetField32(image, kHeight, static_cast<std::uint32_t>(shape.height));
    SetField32(image, kCompression, shape.compression | IMG_FLAG_COMPRESSED);
    SetField32(image, kSizeImage, static_cast<std::uint32_t>(code.size()));
    return image;
}

Bytes SourceFile(const std::string& name)
{
    std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Compressed(const Bytes& bmp)
{
    CTavrelImp codec;
    unsigned char* out = nullptr;
    unsigned long length = 0;
    EXPECT_TRUE(codec.X_IMG_CompressBmp(bmp.data(), &out, &length, 0));
    Bytes result(out, out + length);
    codec.X_IMG_xFreeMem(out);
    return result;
}

Bytes SeriesMovie()
{
    CTavrelImp codec;
    unsigned char* out = nullptr;
    unsigned long length = 0;
    const std::string base = std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/series8/walk";
    EXPECT_TRUE(codec.X_IMG_CompressMovie(base.c_str(), 6, &out, &length, 0xFF00FF, 0));
    Bytes result(out, out + length);
    codec.X_IMG_xFreeMem(out);
    return result;
}

const BmpShape k8x2{3, 2, 8, 0, 4, {}};

Bytes With32(Bytes image, std::size_t offset, std::uint32_t value)
{
    SetField32(image, offset, value);
    return image;
}

// Decodes with whichever call suits the file's kind into a roomy buffer.
int Decode(const Bytes& file, std::uint32_t frame = 0)
{
    Bytes pixels(1 << 16);
    if (file.size() >= 2 && file[0] == 'V')
        return tavrel_dev_decode_frame(file.data(), file.size(), frame, pixels.data(), 256);
    return tavrel_dev_decode(file.data(), file.size(), pixels.data(), 256);
}

} // namespace

TEST(DeviceDecoder, RefusesEachDamageWithItsError)
{
    const Bytes good = Coded(k8x2, Hex("03 11 00 00 03 22 00 00"));
    ASSERT_EQ(Decode(good), 0);
    const Bytes movie = SeriesMovie();
    const std::uint32_t h = Field32(movie, kOffBits);
    const struct {
        const char* what;
        Bytes file;
        int expected;
        bool libraryDecodes = false; // and the device refuses it, as its header says
    } cases[] = {
        {"shorter than the headers", Bytes(good.begin(), good.begin() + 53), TAVREL_DEV_ETRUNCATED},
        {"shorter than bfSize", Bytes(good.begin(), good.end() - 1), TAVREL_DEV_ETRUNCATED},
        {"another type word", With32(good, 0, 0x4D43), TAVREL_DEV_EFORMAT},
        {"bfSize below the headers", With32(good, kSize, 53), TAVREL_DEV_EFORMAT},
        {"run-length compression", With32(good, kCompression, 1), TAVREL_DEV_EFORMAT},
        {"coded flag on RLE8", With32(good, kCompression, 0x1001), TAVREL_DEV_EFORMAT},
        {"bfOffBits past bfSize", With32(good, kOffBits, 1000), TAVREL_DEV_EFORMAT},
        {"code past bfSize", With32(good, kSizeImage, 9), TAVREL_DEV_EFORMAT},
        {"32-bit", Coded({3, 2, 32, 0, 0, {}}, Hex("03 11 22 33 44 00 00 03 11 22 33 44 00 00")),
         TAVREL_DEV_EDEPTH},
        {"no width", Coded({0, 2, 8, 0, 0, {}}, Hex("00 00 00 00")), TAVREL_DEV_EFORMAT, true},
        {"negative height", With32(good, kHeight, 0xFFFFFFFE), TAVREL_DEV_EFORMAT},
        {"a stored row past 32 bits", Coded({0x55555555, 1, 24, 0, 0, {}}, Hex("00 00")), TAVREL_DEV_EFORMAT},
        {"rows past 32 bits", With32(Coded({0x10000, 1, 8, 0, 0, {}}, Hex("00 00")), kHeight, 0x10000),
         TAVREL_DEV_EFORMAT},
        {"code runs out in a run", Coded(k8x2, Hex("03 11 00 00 03")), TAVREL_DEV_ECODE},
        {"code runs out in a literal", Coded(k8x2, Hex("03 11 00 00 00 03 22 22")), TAVREL_DEV_ECODE},
        {"code runs out before a row", Coded(k8x2, Hex("03 11 00 00")), TAVREL_DEV_ECODE},
        {"code left over", Coded(k8x2, Hex("03 11 00 00 03 22 00 00 00")), TAVREL_DEV_ECODE},
        {"a movie frame past the last", movie, TAVREL_DEV_EFRAME, true},
        {"a movie without frames", With32(movie, h, 0), TAVREL_DEV_EFORMAT},
        {"a movie index past bfSize", With32(movie, h, 100000), TAVREL_DEV_EFORMAT},
        {"a frame past bfSize", With32(movie, h + 8, static_cast<std::uint32_t>(movie.size())),
         TAVREL_DEV_EFORMAT},
        {"a raw frame of another length", With32(movie, h + 4, 0x80000001u), TAVREL_DEV_EFORMAT},
        {"a movie not coded", With32(movie, kCompression, 0), TAVREL_DEV_EFORMAT},
    };
    for (const auto& c : cases) {
        const int rc = Decode(c.file, c.file.size() > 2 && c.file[0] == 'V' ? 6 : 0);
        EXPECT_EQ(tavrel_dev_error_name(rc), std::string(tavrel_dev_error_name(c.expected))) << c.what;
        // The library agrees that each is not an image it decodes (the
        // frame past the last: the movie itself it decodes).
        if (c.file.size() >= 54 && c.expected != TAVREL_DEV_ETRUNCATED) {
            LibraryPixels library;
            CapturedOutput([&] { library = PixelsOfLibrary(c.file); });
            EXPECT_EQ(library.outcome == LibraryPixels::Decoded, c.libraryDecodes) << c.what;
        }
    }
}

TEST(DeviceDecoder, RefusesTheWrongCallAndArguments)
{
    const Bytes bitmap = Coded(k8x2, Hex("03 11 00 00 03 22 00 00"));
    const Bytes movie = SeriesMovie();
    Bytes pixels(1 << 16);
    tavrel_dev_info info;
    auto ignore = [](void*, std::int32_t, const std::uint8_t*, std::size_t) {};
    EXPECT_EQ(tavrel_dev_decode(movie.data(), movie.size(), pixels.data(), 256), TAVREL_DEV_EKIND);
    EXPECT_EQ(tavrel_dev_decode_rows(movie.data(), movie.size(), pixels.data(), ignore, nullptr),
              TAVREL_DEV_EKIND);
    EXPECT_EQ(tavrel_dev_decode_frame(bitmap.data(), bitmap.size(), 0, pixels.data(), 256), TAVREL_DEV_EKIND);
    EXPECT_EQ(tavrel_dev_decode(bitmap.data(), bitmap.size(), pixels.data(), 2),
              TAVREL_DEV_EARG); // stride < row
    EXPECT_EQ(tavrel_dev_decode(bitmap.data(), bitmap.size(), nullptr, 256), TAVREL_DEV_EARG);
    EXPECT_EQ(tavrel_dev_decode(nullptr, 100, pixels.data(), 256), TAVREL_DEV_EARG);
    EXPECT_EQ(tavrel_dev_info_of(bitmap.data(), bitmap.size(), nullptr), TAVREL_DEV_EARG);
    EXPECT_EQ(tavrel_dev_decode_rows(bitmap.data(), bitmap.size(), nullptr, ignore, nullptr),
              TAVREL_DEV_EARG);
    EXPECT_EQ(tavrel_dev_decode_rows(bitmap.data(), bitmap.size(), pixels.data(), nullptr, nullptr),
              TAVREL_DEV_EARG);
    EXPECT_EQ(tavrel_dev_info_of(movie.data(), movie.size(), &info), 0);
    EXPECT_EQ(info.frames, 6u);
    EXPECT_EQ(info.key, 0xFF00FFu);
}

// A token that carries a row past its width fills the padding and the next
// row's start; a row whose code stops early leaves those bytes showing, as
// the library leaves them. Stride 4 for 3 pixels: byte 4 of the area is the
// second row's first pixel.
TEST(DeviceDecoder, RowsReachingIntoTheNextRowDecodeAsTheLibraryDecodesThem)
{
    const Bytes file = Coded(k8x2, Hex("05 11 00 01"));
    std::uint8_t pixels[2][3];
    ASSERT_EQ(tavrel_dev_decode(file.data(), file.size(), &pixels[0][0], 3), 0);
    const Bytes top(&pixels[0][0], &pixels[0][0] + 3), bottom(&pixels[1][0], &pixels[1][0] + 3);
    EXPECT_EQ(ToHex(top), "11 00 00");
    EXPECT_EQ(ToHex(bottom), "11 11 11");
    const LibraryPixels library = PixelsOfLibrary(file);
    ASSERT_EQ(library.outcome, LibraryPixels::Decoded);
    EXPECT_EQ(ToHex(library.frames[0]), "11 00 00 11 11 11");
    // One row at a time cannot know what the first row left in the second.
    std::uint8_t row[3];
    EXPECT_EQ(tavrel_dev_decode_rows(
                  file.data(), file.size(), row, [](void*, std::int32_t, const std::uint8_t*, std::size_t) {},
                  nullptr),
              TAVREL_DEV_ESHORTROW);
    // A row that reaches past its width and a full row after it: nothing shows.
    const Bytes full = Coded(k8x2, Hex("05 11 03 22 00 00"));
    EXPECT_EQ(tavrel_dev_decode_rows(
                  full.data(), full.size(), row, [](void*, std::int32_t, const std::uint8_t*, std::size_t) {},
                  nullptr),
              0);
    EXPECT_EQ(ToHex(Bytes(row, row + 3)), "22 22 22");
}

TEST(DeviceDecoder, InfoNamesPaletteMasksAndSize)
{
    Bytes palette8 = MakeBmp({2, 1, 8, 0, 16, {}}, Hex("01 02"));
    palette8[54] = 0x40; // the first entry's blue
    Bytes rgb16 = MakeBmp({1, 1, 16, 0, 0, {}}, Hex("34 12"));
    Bytes fields16 = MakeBmp({1, 1, 16, 3, 0, {0xF800, 0x07E0, 0x001F}}, Hex("34 12"));
    tavrel_dev_info info;
    ASSERT_EQ(tavrel_dev_info_of(palette8.data(), palette8.size(), &info), 0);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 1);
    EXPECT_EQ(info.depth, 8);
    EXPECT_EQ(info.frames, 0u);
    EXPECT_EQ(info.palette, palette8.data() + 54);
    EXPECT_EQ(info.palette_entries, 16u);
    // biClrUsed 0 means 256, but only the entries before the pixels count.
    SetField32(palette8, 46, 0);
    ASSERT_EQ(tavrel_dev_info_of(palette8.data(), palette8.size(), &info), 0);
    EXPECT_EQ(info.palette_entries, 16u);
    ASSERT_EQ(tavrel_dev_info_of(rgb16.data(), rgb16.size(), &info), 0);
    EXPECT_EQ(info.palette, nullptr);
    EXPECT_EQ(info.masks[0], 0x7C00u);
    EXPECT_EQ(info.masks[1], 0x03E0u);
    EXPECT_EQ(info.masks[2], 0x001Fu);
    ASSERT_EQ(tavrel_dev_info_of(fields16.data(), fields16.size(), &info), 0);
    EXPECT_EQ(info.masks[0], 0xF800u);
    EXPECT_EQ(info.masks[1], 0x07E0u);
    // The compressed form says the same.
    const Bytes coded = Compressed(fields16);
    ASSERT_EQ(tavrel_dev_info_of(coded.data(), coded.size(), &info), 0);
    EXPECT_EQ(info.masks[0], 0xF800u);
    std::uint8_t pixel[2];
    ASSERT_EQ(tavrel_dev_decode(coded.data(), coded.size(), pixel, 2), 0);
    EXPECT_EQ(ToHex(Bytes(pixel, pixel + 2)), "34 12");
}

// Every prefix of a compressed bitmap and of a movie, each in a block of
// exactly its length (so that the sanitizers see a read past it): the data
// end before bfSize says, and nothing is read beyond them.
TEST(DeviceDecoder, EveryTruncationIsRefusedWithoutReadingPastIt)
{
    const Bytes bitmap = Compressed(SourceFile("tests/fixtures/rose_8.bmp"));
    const Bytes movie = SeriesMovie();
    for (const Bytes* file : {&bitmap, &movie})
        for (std::size_t n = 0; n < file->size(); n += n < 2048 ? 1 : 61) { // the headers and index whole
            const Bytes prefix(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(n));
            tavrel_dev_info info;
            const int rc = tavrel_dev_info_of(n == 0 ? nullptr : prefix.data(), n, &info);
            ASSERT_EQ(rc, n == 0 ? TAVREL_DEV_EARG : TAVREL_DEV_ETRUNCATED) << n;
            ASSERT_EQ(Decode(prefix), rc) << n;
        }
}

TEST(DeviceDecoder, NamesEveryError)
{
    const struct {
        int error;
        const char* name;
    } names[] = {{0, "TAVREL_DEV_OK"},
                 {TAVREL_DEV_EARG, "TAVREL_DEV_EARG"},
                 {TAVREL_DEV_ETRUNCATED, "TAVREL_DEV_ETRUNCATED"},
                 {TAVREL_DEV_EFORMAT, "TAVREL_DEV_EFORMAT"},
                 {TAVREL_DEV_EDEPTH, "TAVREL_DEV_EDEPTH"},
                 {TAVREL_DEV_EKIND, "TAVREL_DEV_EKIND"},
                 {TAVREL_DEV_EFRAME, "TAVREL_DEV_EFRAME"},
                 {TAVREL_DEV_ECODE, "TAVREL_DEV_ECODE"},
                 {TAVREL_DEV_ESHORTROW, "TAVREL_DEV_ESHORTROW"},
                 {-9, "TAVREL_DEV_E?"},
                 {1, "TAVREL_DEV_E?"}};
    for (const auto& n : names)
        EXPECT_STREQ(tavrel_dev_error_name(n.error), n.name);
}
