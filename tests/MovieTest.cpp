// Movies: building them from frame series on disk (layout, raw and coded
// frames, the key-form clash, failures) and taking them apart again (frame
// files, frames by index, refused movies), with real round trips.
#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "FileTestSupport.h"
#include "ImgDefs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The top bit of a size word in the movie's index marks a frame stored raw. The other 31 bits are
// the length of its data, so the bit has to be masked off before the word is used as a length.
constexpr std::uint32_t kRaw = 0x80000000u;

// ---- running the routines ----------------------------------------------------

struct Built {
    // The flags tell apart the three states a build can leave its output in: not touched at all,
    // set to null, or pointing to a movie.
    int rc = 0;
    Bytes movie;
    bool outUntouched = false;
    bool outNull = false;
    bool lengthUntouched = false;
    std::vector<Diagnostic> lines;
};

// Calls the builder once and records everything it did: the code, the printed diagnostics, the
// state of both outputs and the movie itself. Tests read this record and never handle the
// library's memory.
Built Build(const std::string& base, unsigned count, unsigned key)
{
    // No allocation can return the address of this static byte, so finding it afterwards proves
    // that the call did not write the pointer.
    static unsigned char sentinel;
    unsigned char* out = &sentinel;
    unsigned long length = 12345;
    Built b;
    // The call runs inside Diagnosed, which gathers the lines it prints. The result code is stored
    // from within, since the wrapper returns the lines.
    b.lines = Diagnosed([&] { b.rc = IMG_CompressMovie(base.c_str(), count, &out, &length, key); });
    b.outUntouched = out == &sentinel;
    b.outNull = out == nullptr;
    b.lengthUntouched = length == 12345;
    if (!b.outUntouched && !b.outNull) { // a movie, also from a build that went on past a fault
        b.movie.assign(out, out + length);
        IMG_Free(out);
    }
    return b;
}

// Builds a movie that must succeed without a diagnostic line.
Bytes BuildOk(const std::string& base, unsigned count, unsigned key)
{
    // The checks do not stop the test, so a failed build returns an empty movie and callers that
    // go on to read fields rely on it having succeeded.
    Built b = Build(base, count, key);
    EXPECT_EQ(b.rc, 0);
    EXPECT_TRUE(b.lines.empty()) << b.lines.size() << " lines, first "
                                 << (b.lines.empty() ? "" : b.lines[0].id);
    return b.movie;
}

// What an extraction left behind, apart from the files: its code, the stored frame count and the
// printed lines.
struct Extracted {
    int rc = 0;
    unsigned long count = 0;
    std::vector<Diagnostic> lines;
};

// The movie is handed over in a block of exactly `blockSize` bytes (all of
// it by default), so that a read past it is caught.
Extracted Extract(const Bytes& movie, const std::string& base, std::size_t blockSize = SIZE_MAX)
{
    ExactCopy block(movie, blockSize);
    Extracted e;
    // An arbitrary start value. A test that finds 777 afterwards knows that the movie was refused
    // before its frame count was stored.
    e.count = 777;
    e.lines = Diagnosed([&] { e.rc = IMG_ExtractMovie(block.data.get(), base.c_str(), &e.count); });
    return e;
}

struct Picked {
    int rc = 0;
    Bytes frame;
    bool untouched = false;
    std::vector<Diagnostic> lines;
};

// Takes one frame out by index and copies it, so callers own plain bytes. On failure the frame
// stays empty and untouched says whether the pointer was written.
Picked Pick(const Bytes& movie, unsigned short index, std::size_t blockSize = SIZE_MAX)
{
    ExactCopy block(movie, blockSize);
    static unsigned char sentinel;
    unsigned char* frame = &sentinel;
    Picked p;
    p.lines = Diagnosed([&] { p.rc = IMG_ExtractMovieByIdx(block.data.get(), &frame, index); });
    p.untouched = frame == &sentinel;
    if (p.rc == 0 && frame != nullptr && frame != &sentinel) {
        // The call gives back a pointer without a length, so the length is taken from the size
        // field of the frame's own header.
        const std::uint32_t size = IMG_Read32(frame + IMG_OFS_SIZE);
        p.frame.assign(frame, frame + size);
        IMG_Free(frame);
    }
    return p;
}

// ---- reading a movie ---------------------------------------------------------

std::uint32_t H(const Bytes& movie)
{
    // In a movie this field marks the end of the headers and palette. The frame index starts there
    // and not the pixels, so the positions below are counted from it.
    return Field32(movie, kOffBits);
}
std::uint32_t FrameCount(const Bytes& movie)
{
    return Field32(movie, H(movie));
}
std::uint32_t SizeWord(const Bytes& movie, std::uint32_t k)
{
    // The index follows the 4-byte count with 8 bytes for each frame, the size word first and the
    // offset after it. With H = 54, frame 1 has its size at 66 and its offset at 70.
    return Field32(movie, H(movie) + 4 + 8 * k);
}
std::uint32_t Offset(const Bytes& movie, std::uint32_t k)
{
    return Field32(movie, H(movie) + 8 + 8 * k);
}
Bytes FrameData(const Bytes& movie, std::uint32_t k)
{
    // Offsets count from the start of the movie and not from the index. The raw bit is removed, or
    // the length would come out 2 GiB too large.
    const auto begin = movie.begin() + Offset(movie, k);
    return Bytes(begin, begin + (SizeWord(movie, k) & ~kRaw));
}
bool IsRaw(const Bytes& movie, std::uint32_t k)
{
    return (SizeWord(movie, k) & kRaw) != 0;
}
// The pixel rows of a BMP file image (bfOffBits up to bfSize).
Bytes Rows(const Bytes& image)
{
    // The end is taken from the size field and not from the vector, so bytes stored after that
    // point would be left out.
    return Bytes(image.begin() + Field32(image, kOffBits), image.begin() + Field32(image, kSize));
}
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to)
{
    // The range is half open: from is included and to is not.
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// The structure every movie of this library has.
void ExpectLayout(const Bytes& movie, const Bytes& frame0File)
{
    // The fields that may differ from frame 0 are checked one by one and the rest as whole ranges.
    // The ASSERT on the count returns from this function alone and does not end the calling test.
    const std::uint32_t h = H(movie), n = FrameCount(movie);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(Field32(movie, kSize), movie.size());
    EXPECT_EQ(Field16(movie, 0), 0x4D56);
    EXPECT_EQ(Field32(movie, kSizeImage), Field32(frame0File, kSizeImage)) << "frame 0's own biSizeImage";
    // Bytes 10 to 29 run from the pixel offset to the bit depth. The size and the key before them,
    // and the compression after them, are left out because a movie has values of its own there.
    EXPECT_EQ(Slice(movie, 10, 30), Slice(frame0File, 10, 30));
    EXPECT_EQ(Slice(movie, 34, h), Slice(frame0File, 34, h)) << "frame 0's headers, palette or masks";
    EXPECT_EQ(Field32(movie, kCompression), Field32(frame0File, kCompression) | 0x1000);
    EXPECT_EQ(Slice(movie, h + 4 + 8 * n, h + 8 * n + 788), Bytes(784, 0)) << "reserved area";
    // The count takes 4 bytes and the reserved area 784, which together make the 788. The first
    // data therefore start at h + 8n + 788.
    std::uint32_t expectedOffset = h + 8 * n + 788;
    // The last frame is stored first, so the walk goes from n - 1 down to 0. The test k-- > 0 lets
    // an unsigned counter reach 0 without wrapping inside the loop.
    for (std::uint32_t k = n; k-- > 0;) {
        EXPECT_EQ(Offset(movie, k), expectedOffset) << "frame " << k;
        expectedOffset += SizeWord(movie, k) & ~kRaw;
    }
    // After frame 0 the running offset must be the end of the movie, so there are neither gaps
    // between the frames nor bytes after them.
    EXPECT_EQ(expectedOffset, movie.size());
}

// ---- frame series --------------------------------------------------------------

// Copies a fixture series (8, 16 or 24 bits) into `dir`; returns its base name.
std::string CopyFixtureSeries(const TempDir& dir, int bits)
{
    // The six files are numbered from 1 with a single digit. The returned base leaves out number
    // and extension, the form that the movie routines take.
    for (int k = 1; k <= 6; ++k) {
        const std::string name = "walk" + std::to_string(k) + ".BMP";
        fs::copy_file(FixturePath("series" + std::to_string(bits) + "/" + name), dir / name);
    }
    return dir / "walk";
}

Bytes Bmp8(std::int32_t width, std::int32_t height, const Bytes& pixels)
{
    // Four palette entries take 16 bytes, so the pixels of these bitmaps, and the index of a movie
    // built from them, start at 54 + 16 = 70.
    return MakeBmp({width, height, 8, 0, 4, {}}, pixels);
}

// ---- building ------------------------------------------------------------------

TEST(CompressMovie, FewerThanTwoFramesFailSilently)
{
    TempDir dir;
    // One good frame file is present, so the refusal must come from the count and not from a file
    // that cannot be read.
    WriteSeries(dir / "f", {Bmp8(4, 1, Bytes(4, 1))});
    for (unsigned count : {0u, 1u}) {
        const Built b = Build(dir / "f", count, 0);
        EXPECT_EQ(b.rc, IMG_EID_INVALIDFRAMENUM) << "returned, though not printed";
        EXPECT_TRUE(b.lines.empty());
        EXPECT_TRUE(b.outUntouched);
        EXPECT_TRUE(b.lengthUntouched);
    }
}

TEST(CompressMovie, NullArgumentsAreRefused)
{
    TempDir dir;
    // The series is complete and readable, which leaves the null pointer as the one fault in each
    // row.
    const std::string base = CopyFixtureSeries(dir, 8);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    const struct {
        const char* base;
        unsigned char** out;
        unsigned long* length;
    } cases[] = {{nullptr, &out, &length}, {base.c_str(), nullptr, &length}, {base.c_str(), &out, nullptr}};
    for (const auto& c : cases) {
        int rc = 0;
        const auto lines = Diagnosed([&] { rc = IMG_CompressMovie(c.base, 6, c.out, c.length, 0); });
        EXPECT_EQ(rc, IdNamed("IMG_EID_INVALIDPARA"));
        EXPECT_EQ(Ids(lines), std::vector<std::string>{"IMG_EID_INVALIDPARA"});
    }
    EXPECT_EQ(out, nullptr);
}

// Three 24-bit frames of 4 x 2: frame 2 repeats frame 1 and codes to 12
// bytes, frame 1 is noise and stored raw, frame 0 is one colour and codes to
// 12 bytes.
TEST(CompressMovie, ThreeFrameLayoutIsByteExact)
{
    TempDir dir;
    // The 24 bytes are 4 x 2 pixels of 3 bytes, none equal to its neighbour. Runs of a single
    // pixel would take more room than the pixels themselves.
    const Bytes noise = Hex("01 02 03  04 05 06  07 08 09  0A 0B 0C  0D 0E 0F  10 11 12  13 14 15  16 17 18");
    Bytes frame0 = MakeBmp({4, 2, 24, 0, 0, {}}, Repeat(Hex("33 22 11"), 8));
    SetField32(frame0, kSizeImage, 0); // the movie keeps it as it stands
    SetField32(frame0, 38, 1234);      // frame 0's headers are the movie's
    const Bytes frame1 = MakeBmp({4, 2, 24, 0, 0, {}}, noise);
    WriteSeries(dir / "f", {frame0, frame1, frame1});
    // A colour uses 24 bits, but the movie stores the whole word. The top byte 7F must therefore
    // appear in the reserved fields and not in the key marks.
    const unsigned key = 0x7FABCDEFu;

    const Bytes movie = BuildOk(dir / "f", 3, key);
    // The sum is 54 for the headers, 4 + 3 * 8 for the count and index, 784 reserved, and 12 + 24
    // + 12 for the frames, which gives 914.
    ASSERT_EQ(movie.size(), 914u);
    Bytes header = Slice(frame0, 0, 54);
    // The expected header is frame 0's own with four changes: the signature VM, the file size, the
    // key and the compression flag. Whatever else frame 0 held must come through, including the
    // value 1234 at offset 38.
    header[0] = 'V';
    SetField32(header, kSize, 914);
    SetField32(header, kReserved, key);
    SetField32(header, kCompression, 0x1000);
    EXPECT_EQ(ToHex(Slice(movie, 0, 54)), ToHex(header));

    EXPECT_EQ(FrameCount(movie), 3u);
    // The data lie in the order of frames 2, 1 and 0, beginning at 54 + 28 + 784 = 866. Then 12
    // bytes lead to 878 and 24 more to 902.
    EXPECT_EQ(SizeWord(movie, 2), 12u);
    EXPECT_EQ(Offset(movie, 2), 866u);
    EXPECT_EQ(SizeWord(movie, 1), 24u | kRaw);
    EXPECT_EQ(Offset(movie, 1), 878u);
    EXPECT_EQ(SizeWord(movie, 0), 12u);
    EXPECT_EQ(Offset(movie, 0), 902u);
    EXPECT_EQ(Slice(movie, 54 + 28, 866), Bytes(784, 0));
    // Frame 2 is all key colour (blue, green, red of 0xABCDEF).
    EXPECT_EQ(ToHex(FrameData(movie, 2)), ToHex(Repeat(Hex("04 EF CD AB 00 00"), 2)));
    EXPECT_EQ(FrameData(movie, 1), Rows(frame1));
    // A row is a run length, the colour stored blue first, and two zero bytes that end it. Four
    // equal pixels thus take 6 bytes, and the two rows take 12.
    EXPECT_EQ(ToHex(FrameData(movie, 0)), ToHex(Repeat(Hex("04 33 22 11 00 00"), 2)));
}

TEST(CompressMovie, TwoIdenticalFramesCodeTheSecondAsKeyRuns)
{
    TempDir dir;
    const Bytes frame = Bmp8(16, 16, Bytes(256, 3)); // H = 54 + 16
    WriteSeries(dir / "f", {frame, frame});
    const Bytes movie = BuildOk(dir / "f", 2, 0x00FF00FFu); // 8-bit form E7
    ExpectLayout(movie, frame);
    // Each of the 16 rows is one run of 16 pixels in 4 bytes, so 64 bytes stand for 256 pixels.
    EXPECT_EQ(SizeWord(movie, 1), 64u);
    EXPECT_EQ(Offset(movie, 1), 70u + 16 + 788) << "frame 1 right after the index";
    EXPECT_EQ(FrameData(movie, 1), Repeat(Hex("10 E7 00 00"), 16));
    EXPECT_EQ(SizeWord(movie, 0), 64u);
    // The first frame has nothing before it to be compared with, so it is coded with its own
    // colour 3.
    EXPECT_EQ(FrameData(movie, 0), Repeat(Hex("10 03 00 00"), 16));
}

// 24-bit frames, 7 x 5 (3 padding bytes a row), in which no pixel equals its
// left neighbour or the other frame's pixel at the same place.
Bytes DistinctPixels24(unsigned frame)
{
    // The blue byte x + 8 * y changes from column to column and stays below 39, while green
    // carries the frame number. Run coding and comparison with the other frame both find nothing
    // to save.
    Bytes pixels;
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 7; ++x)
            pixels.insert(pixels.end(),
                          {static_cast<unsigned char>(x + 8 * y), static_cast<unsigned char>(frame), 0x40});
    return pixels;
}

TEST(CompressMovie, FramesThatDoNotPayAreAllStoredRaw)
{
    TempDir dir;
    const Bytes f0 = MakeBmp({7, 5, 24, 0, 0, {}}, DistinctPixels24(0));
    const Bytes f1 = MakeBmp({7, 5, 24, 0, 0, {}}, DistinctPixels24(1));
    WriteSeries(dir / "f", {f0, f1});
    // A row of 7 pixels has 21 bytes and is padded to 24, and there are 5 rows.
    const std::uint32_t s = 24 * 5;
    const Bytes movie = BuildOk(dir / "f", 2, 0);
    ExpectLayout(movie, f0);
    // The 16 is two index entries of 8 bytes. The 4 bytes of the count are already part of the
    // 788.
    EXPECT_EQ(movie.size(), 54u + 16 + 788 + 2 * s);
    // The flag is set although both frames are raw. It says that the file is a movie of this kind,
    // and the raw bit in each size word says how that frame is stored.
    EXPECT_EQ(Field32(movie, kCompression), 0x1000u);
    EXPECT_EQ(SizeWord(movie, 0), s | kRaw);
    EXPECT_EQ(SizeWord(movie, 1), s | kRaw);
    EXPECT_EQ(FrameData(movie, 1), Rows(f1)) << "raw data bring their padding";
    EXPECT_EQ(FrameData(movie, 0), Rows(f0));
}

TEST(CompressMovie, AMarkedFrameThatDoesNotPayIsStoredWithItsFilesPixels)
{
    // Frame 1 repeats every other pixel of frame 0; marked, it alternates key
    // and other pixels and does not pay. Frame 2 repeats frame 1 and codes.
    TempDir dir;
    // Even places of frame 1 take over frame 0's value. Odd places get 130 to 249, while frame 0
    // stays within 1 to 120, so they are sure to differ and no run is longer than one pixel.
    Bytes p0, p1;
    for (unsigned i = 0; i < 64; ++i) {
        p0.push_back(static_cast<unsigned char>(1 + (i * 5) % 120));
        p1.push_back(i % 2 == 0 ? p0.back() : static_cast<unsigned char>(130 + (i * 3) % 120));
    }
    const Bytes f0 = Bmp8(16, 4, p0), f1 = Bmp8(16, 4, p1);
    WriteSeries(dir / "f", {f0, f1, f1});
    const Bytes movie = BuildOk(dir / "f", 3, 0); // 8-bit form 00, in no frame
    ExpectLayout(movie, f0);
    EXPECT_FALSE(IsRaw(movie, 2));
    // The next check reads frame 1 as raw pixels, which makes sense only if it really was stored
    // that way.
    ASSERT_TRUE(IsRaw(movie, 1));
    EXPECT_EQ(FrameData(movie, 1), Rows(f1)) << "no key marks in a raw frame";

    TempDir out;
    const Extracted e = Extract(movie, out / "g");
    EXPECT_EQ(e.rc, 0);
    // Frame 3 was coded against frame 2, so its file comes out right only if the raw frame was
    // taken up as the picture to build on.
    EXPECT_EQ(ReadFile(out / "g2.BMP"), f1);
    EXPECT_EQ(ReadFile(out / "g3.BMP"), f1);
}

TEST(CompressMovie, AChangedPixelCarryingTheKeyFormMakesItsFrameRaw)
{
    // Key 0x00123456: 8-bit form 0x16. Frame 1 changes one pixel to 0x16,
    // frame 2 changes another pixel and keeps that one.
    TempDir dir;
    Bytes p0(16, 5), p1 = p0, p2;
    // The key is reduced to 8 bits by masks: 0x12 & 0xE0 is 0, 0x34 & 0x18 is 0x10 and 0x56 & 0x07
    // is 6, together 0x16. That value in a coded later frame means "as in the frame before".
    p1[0] = 0x16;
    p2 = p1;
    p2[1] = 7;
    const Bytes f0 = Bmp8(8, 2, p0), f1 = Bmp8(8, 2, p1), f2 = Bmp8(8, 2, p2);
    WriteSeries(dir / "f", {f0, f1, f2});
    const Bytes movie = BuildOk(dir / "f", 3, 0x00123456u);
    EXPECT_FALSE(IsRaw(movie, 0));
    EXPECT_TRUE(IsRaw(movie, 1)) << "restoring would turn its 0x16 back into 5";
    EXPECT_FALSE(IsRaw(movie, 2)) << "an unchanged pixel carrying the key form is no clash";
    // In the first row pixel 0 is marked, pixel 1 is the new 7 and the other six are marked. The
    // second row is one run of eight marks. Pixel 0 really is 0x16, but it was so in frame 1 too,
    // so the mark restores it correctly.
    EXPECT_EQ(ToHex(FrameData(movie, 2)), ToHex(Hex("01 16 01 07 06 16 00 00  08 16 00 00")));

    TempDir out;
    ASSERT_EQ(Extract(movie, out / "g").rc, 0);
    EXPECT_EQ(ReadFile(out / "g1.BMP"), f0);
    EXPECT_EQ(ReadFile(out / "g2.BMP"), f1);
    EXPECT_EQ(ReadFile(out / "g3.BMP"), f2);
}

TEST(CompressMovie, AFrameFileThatCannotBeLoadedAfterTheCheck)
{
    // A frame file cut short in its pixels passes the check, which reads
    // headers only, and then fails to load.
    const Bytes frame = Bmp8(16, 4, Bytes(64, 9));
    for (unsigned cut : {3u, 2u, 1u}) {
        SCOPED_TRACE("frame number " + std::to_string(cut));
        TempDir dir;
        WriteSeries(dir / "f", {frame, frame, frame});
        // The whole file has 70 + 64 = 134 bytes. Cut to 80 it keeps its headers, its palette and
        // 10 of the 64 pixel bytes.
        fs::resize_file(dir / ("f" + std::to_string(cut) + ".BMP"), 80);
        const Built b = Build(dir / "f", 3, 0);
        EXPECT_EQ(b.rc, IdNamed("IMG_EID_FILEREAD"));
        EXPECT_EQ(Ids(b.lines), std::vector<std::string>{"IMG_EID_FILEREAD"});
        EXPECT_TRUE(b.lengthUntouched);
        if (cut == 3) {
            EXPECT_TRUE(b.outUntouched) << "the last frame is loaded before the movie is allocated";
        } else {
            // By now the output pointer has been written, so it must end as null and not point to
            // a released block.
            EXPECT_TRUE(b.outNull);
        }
    }
}

TEST(CompressMovie, FailuresOfTheSeriesLeaveTheOutputs)
{
    // The frames differ from the good one in a single respect: the compression, the height of 5
    // rows or the depth of 16 bits. None of these can be combined in one movie, and the check
    // finds that out before the outputs are touched.
    const Bytes frame = Bmp8(16, 4, Bytes(64, 9));
    Bytes rle = frame;
    SetField32(rle, kCompression, 1);
    Bytes taller = Bmp8(16, 5, Bytes(80, 9));
    Bytes deeper = MakeBmp({16, 4, 16, 0, 4, {}}, Bytes(128, 9));
    const struct {
        const char* what;
        std::vector<Bytes> frames;
        std::vector<std::string> ids;
    } cases[] = {
        {"the last frame is BI_RLE8", {frame, frame, rle}, {"IMG_EID_HASCOMPRESS"}},
        {"frame 2 is taller", {frame, taller, frame}, {}},
        {"frame 3 is deeper", {frame, frame, deeper}, {"IMG_EID_IMGTYPE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteSeries(dir / "f", c.frames);
        const Built b = Build(dir / "f", 3, 0);
        // An empty list of ids stands for a refusal that returns IMG_EID_IMGTYPE without printing.
        // In the other rows the returned code and the printed id must agree.
        EXPECT_EQ(b.rc, c.ids.empty() ? IMG_EID_IMGTYPE : IdNamed(c.ids[0]));
        EXPECT_EQ(Ids(b.lines), c.ids);
        EXPECT_TRUE(b.outUntouched);
        EXPECT_TRUE(b.lengthUntouched);
    }
    TempDir dir;
    const Built b = Build(dir / "nothing", 3, 0);
    EXPECT_EQ(Ids(b.lines), std::vector<std::string>{"IMG_EID_FILEREAD"});
    // The base name alone fills the name buffer, so there is no room for a number and the
    // extension. The argument is blamed and not a missing file.
    const Built longName = Build((dir / "f") + std::string(IMG_NAME_BUFSIZE, 'x'), 3, 0);
    EXPECT_EQ(Ids(longName.lines), std::vector<std::string>{"IMG_EID_INVALIDPARA"});
    EXPECT_TRUE(longName.outUntouched);
}

TEST(CompressMovie, FramesOfOtherDepthsAreAllStoredRaw)
{
    // Building from 32-bit frames is a fault that still yields a movie, so Build is used here and
    // not BuildOk, which insists on code 0.
    TempDir dir;
    std::vector<Bytes> frames;
    for (unsigned k = 0; k < 3; ++k)
        frames.push_back(MakeBmp({4, 2, 32, 0, 0, {}}, Bytes(32, static_cast<unsigned char>(k))));
    WriteSeries(dir / "f", frames);
    const Built b = Build(dir / "f", 3, 0);
    EXPECT_EQ(b.rc, IMG_EID_PIXELFORMAT) << "the movie comes with the depth's id";
    // For three frames, marking is tried for the two later ones and coding for all three, which
    // makes five lines.
    EXPECT_EQ(Ids(b.lines), std::vector<std::string>(5, "IMG_EID_PIXELFORMAT"))
        << "marking and coding, 2N - 1";
    // Without the flag 0x1000 the result does not count as a coded movie. That is why both ways of
    // extracting below refuse it with IMG_EID_HASCOMPRESS.
    EXPECT_EQ(Field32(b.movie, kCompression), 0u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(SizeWord(b.movie, k), 32u | kRaw);
        EXPECT_EQ(FrameData(b.movie, k), Rows(frames[k]));
    }
    TempDir out;
    const Extracted e = Extract(b.movie, out / "g");
    EXPECT_EQ(e.rc, IdNamed("IMG_EID_HASCOMPRESS"));
    EXPECT_EQ(Ids(e.lines), std::vector<std::string>{"IMG_EID_HASCOMPRESS"});
    EXPECT_EQ(Ids(Pick(b.movie, 0).lines), std::vector<std::string>{"IMG_EID_HASCOMPRESS"});
}

TEST(CompressMovie, FixtureSeriesLayout)
{
    for (int bits : {8, 16, 24}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        TempDir dir;
        const std::string base = CopyFixtureSeries(dir, bits);
        Built b = Build(base, 6, 0xA1B2C3D4u);
        // The checks below read fields out of the movie, so the test must not go on without one.
        ASSERT_EQ(b.rc, 0);
        EXPECT_TRUE(b.lines.empty());
        ExpectLayout(b.movie, ReadFile(dir / "walk1.BMP"));
        EXPECT_EQ(Field32(b.movie, kReserved), 0xA1B2C3D4u) << "all 32 bits of the key";
        // The photo alone may not pay; with the delta every later frame does.
        for (std::uint32_t k = 1; k < 6; ++k)
            EXPECT_FALSE(IsRaw(b.movie, k)) << "a disc over a still image codes, frame " << k;
    }
}

// ---- extraction ------------------------------------------------------------------

// An 8-bit series of `count` frames of 6 x 3 (2 padding bytes a row), a bar
// that moves over a still pattern; frame 0's biSizeImage is 0.
std::vector<Bytes> BarSeries(unsigned count)
{
    // In frame k the column k % 6 has the value 200 and the others 10 + i / 4. In frame 1 the bar
    // is at places 1, 7 and 13. Between two neighbouring frames just the old and the new column
    // change.
    std::vector<Bytes> frames;
    for (unsigned k = 0; k < count; ++k) {
        Bytes pixels(18);
        for (unsigned i = 0; i < 18; ++i)
            pixels[i] = static_cast<unsigned char>(i % 6 == k % 6 ? 200 : 10 + i / 4);
        frames.push_back(Bmp8(6, 3, pixels));
    }
    // The movie takes its headers from frame 0, so this 0 turns up again in the files made from
    // it.
    SetField32(frames[0], kSizeImage, 0);
    return frames;
}

TEST(ExtractMovie, FrameFilesAreNamedAndHeadedAsTheMovieSays)
{
    // Three frames are numbered with one digit and twelve with two, so both widths of the number
    // are covered.
    for (unsigned count : {3u, 12u}) {
        SCOPED_TRACE(std::to_string(count) + " frames");
        TempDir src, out;
        const std::vector<Bytes> frames = BarSeries(count);
        WriteSeries(src / "clip", frames);
        const Bytes movie = BuildOk(src / "clip", count, 0x00FF00FFu);
        const Extracted e = Extract(movie, out / "clip");
        ASSERT_EQ(e.rc, 0);
        EXPECT_TRUE(e.lines.empty());
        EXPECT_EQ(e.count, count);

        std::vector<std::string> expected;
        for (unsigned k = 0; k < count; ++k)
            expected.push_back(SeriesName("clip", count, k));
        // The list is sorted by name to match the order in which the directory's files are
        // returned.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(out.Files(), expected);

        const std::uint32_t h = H(movie);
        for (unsigned k = 0; k < count; ++k) {
            const Bytes file = ReadFile(out / SeriesName("clip", count, k));
            // A row of 6 pixels is padded to 8 bytes, and there are 3 rows after the headers and
            // palette.
            ASSERT_EQ(file.size(), h + 8 * 3u);
            EXPECT_EQ(Field16(file, 0), 0x4D42);
            EXPECT_EQ(Field32(file, kSize), file.size());
            // The files on disk do not carry the movie's key, and the compression field loses the
            // movie flag, so they are ordinary bitmaps again.
            EXPECT_EQ(Field32(file, kReserved), 0u);
            EXPECT_EQ(Field32(file, kCompression), 0u);
            EXPECT_EQ(Field32(file, kSizeImage), 0u) << "the movie's biSizeImage";
            EXPECT_EQ(Slice(file, 10, 30), Slice(movie, 10, 30));
            EXPECT_EQ(Slice(file, 38, h), Slice(movie, 38, h)) << "palette";
            // Just the 6 pixel bytes of each 8-byte row are compared, which leaves the two padding
            // bytes out of it.
            for (unsigned r = 0; r < 3; ++r)
                EXPECT_EQ(Slice(file, h + 8 * r, h + 8 * r + 6), Slice(frames[k], h + 8 * r, h + 8 * r + 6))
                    << "frame " << k << " row " << r;
        }
    }
}

TEST(ExtractMovie, SeriesOfAHundredFramesOrMoreUseAsManyDigitsAsTheCount)
{
    TempDir src, out;
    std::vector<Bytes> frames;
    for (unsigned k = 0; k < 101; ++k)
        frames.push_back(Bmp8(4, 1, Bytes{1, 2, static_cast<unsigned char>(k), 4}));
    WriteSeries(src / "f", frames);
    ASSERT_TRUE(fs::exists(src / "f001.BMP"));
    ASSERT_TRUE(fs::exists(src / "f101.BMP"));
    const Bytes movie = BuildOk(src / "f", 101, 0);
    EXPECT_EQ(FrameCount(movie), 101u);
    const Extracted e = Extract(movie, out / "g");
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.count, 101u);
    EXPECT_EQ(out.Files().size(), 101u);
    // The samples sit where the number gains a digit: indexes 9 and 99 are the files g010 and
    // g100, and 100 is the last one.
    for (unsigned k : {0u, 9u, 99u, 100u})
        EXPECT_EQ(ReadFile(out / SeriesName("g", 101, k)), frames[k]) << SeriesName("g", 101, k);
}

TEST(ExtractMovie, FramesByIndexEqualTheFilesAndCarryTheKey)
{
    TempDir dir, out;
    const std::string base = CopyFixtureSeries(dir, 8);
    const unsigned key = 0x12345678u;
    const Bytes movie = BuildOk(base, 6, key);
    ASSERT_EQ(Extract(movie, out / "w").rc, 0);
    for (unsigned short k = 0; k < 6; ++k) {
        const Picked p = Pick(movie, k);
        ASSERT_EQ(p.rc, 0);
        EXPECT_TRUE(p.lines.empty());
        Bytes file = ReadFile(out / SeriesName("w", 6, k));
        EXPECT_EQ(Field32(p.frame, kReserved), key);
        EXPECT_EQ(Field32(file, kReserved), 0u);
        // The two results differ in the key alone. Putting it into the file's bytes lets the whole
        // frames be compared at once, palette and padding included.
        SetField32(file, kReserved, key);
        EXPECT_EQ(p.frame, file) << "frame " << k;
    }
}

TEST(ExtractMovie, AnIndexPastTheLastFrameIsRefused)
{
    TempDir dir;
    WriteSeries(dir / "f", BarSeries(3));
    const Bytes movie = BuildOk(dir / "f", 3, 0);
    // Indexes count from 0, so 3 is the first one past a movie of three frames, and 65535 is the
    // largest that the parameter can hold.
    for (unsigned short index : {3, 4, 65535}) {
        const Picked p = Pick(movie, index);
        EXPECT_EQ(p.rc, IMG_EID_INVALIDFRAMENUM);
        EXPECT_TRUE(p.untouched);
        EXPECT_EQ(Ids(p.lines), std::vector<std::string>{"IMG_EID_INVALIDFRAMENUM"});
    }
}

TEST(ExtractMovie, BitfieldsFramesKeepTheirMasks)
{
    TempDir dir, out;
    // Compression 3 means that three colour masks follow the info header, here 5, 6 and 5 bits.
    // They take the bytes 54 to 65, and the pixels come after them.
    const BmpShape shape{8, 4, 16, 3, 0, {0xF800, 0x07E0, 0x001F}};
    std::vector<Bytes> frames;
    for (unsigned k = 0; k < 3; ++k) {
        Bytes pixels = Repeat(Hex("00 F8"), 32);
        // Pixels are stored low byte first, so the red pixel F800 becomes F81F at place k + 3, a
        // different place in each frame.
        pixels[2 * (k + 3)] = 0x1F; // one pixel moves
        frames.push_back(MakeBmp(shape, pixels));
    }
    WriteSeries(dir / "f", frames);
    const Bytes movie = BuildOk(dir / "f", 3, 0x0000FF00u);
    // The movie flag is added to the frames' own compression value, 0x1000 and 3. Extraction must
    // take away the flag and leave the 3, or the masks would lose their meaning.
    EXPECT_EQ(Field32(movie, kCompression), 0x1003u);
    ASSERT_EQ(Extract(movie, out / "g").rc, 0);
    for (unsigned k = 0; k < 3; ++k) {
        const Bytes file = ReadFile(out / SeriesName("g", 3, k));
        EXPECT_EQ(Field32(file, kCompression), 3u);
        EXPECT_EQ(file, frames[k]) << "masks at 54 to 65 and every pixel";
    }
    EXPECT_EQ(Field32(Pick(movie, 2).frame, kCompression), 3u);
}

TEST(ExtractMovie, ACodedFrameAfterARawFrameIsRestoredFromIt)
{
    TempDir dir, out;
    Bytes p0(64, 4), p1, p2;
    // Each value of frame 1 lies between 20 and 219, so none equals the 4 of frame 0, and
    // neighbours differ as well. Coding cannot pay, which makes the frame raw.
    for (unsigned i = 0; i < 64; ++i)
        p1.push_back(static_cast<unsigned char>(20 + (i * 7) % 200)); // neighbours differ
    p2 = p1;
    // Bitmap rows are stored from the bottom up, so the first 16 bytes are the bottom row.
    std::fill(p2.begin(), p2.begin() + 16, 9); // the bottom row changes
    const std::vector<Bytes> frames = {Bmp8(16, 4, p0), Bmp8(16, 4, p1), Bmp8(16, 4, p2)};
    WriteSeries(dir / "f", frames);
    const Bytes movie = BuildOk(dir / "f", 3, 0);
    EXPECT_FALSE(IsRaw(movie, 0));
    EXPECT_TRUE(IsRaw(movie, 1));
    // Frame 2 holds marks for three of its rows, and their pixels exist in the raw frame alone. A
    // walk that skipped raw frames when keeping the previous picture would restore these rows from
    // frame 0.
    EXPECT_FALSE(IsRaw(movie, 2));
    EXPECT_EQ(FrameData(movie, 2), Concat({Hex("10 09 00 00"), Repeat(Hex("10 00 00 00"), 3)}));
    ASSERT_EQ(Extract(movie, out / "g").rc, 0);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(ReadFile(out / SeriesName("g", 3, k)), frames[k]) << k;
}

TEST(ExtractMovie, AFrameFileThatCannotBeWrittenDoesNotStopTheWalk)
{
    TempDir dir;
    WriteSeries(dir / "f", BarSeries(3));
    const Bytes movie = BuildOk(dir / "f", 3, 0);
    // The directory does not exist, so each of the three files fails to open. The walk still goes
    // through all of them, prints a line for each and stores the count, and the code comes back at
    // the end.
    const Extracted e = Extract(movie, (dir.path() / "missing" / "g").string());
    EXPECT_EQ(e.rc, IMG_EID_FILEWRITE) << "the first fault, after the walk";
    EXPECT_EQ(e.count, 3u);
    EXPECT_EQ(Ids(e.lines), std::vector<std::string>(3, "IMG_EID_FILEWRITE"));
}

TEST(ExtractMovie, TheReservedAreaIsNotRead)
{
    TempDir dir, a, b;
    WriteSeries(dir / "f", BarSeries(4));
    const Bytes movie = BuildOk(dir / "f", 4, 0);
    Bytes scribbled = movie;
    // The range runs from the end of the index to the first frame's data, 784 bytes. The pattern
    // changes from byte to byte, so reading part of it could hardly pass for zeros.
    for (std::uint32_t i = H(movie) + 4 + 8 * 4; i < H(movie) + 8 * 4 + 788; ++i)
        scribbled[i] = static_cast<unsigned char>(0xA5 ^ i);
    ASSERT_EQ(Extract(movie, a / "g").rc, 0);
    ASSERT_EQ(Extract(scribbled, b / "g").rc, 0);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(ReadFile(a / SeriesName("g", 4, k)), ReadFile(b / SeriesName("g", 4, k)));
    EXPECT_EQ(Pick(scribbled, 3).frame, Pick(movie, 3).frame);
}

// A movie put together by hand: 8-bit frames of 4 x 1, H = 54, key 0x00123456
// (8-bit form 0x16); frames[k] = (raw, data).
Bytes HandMovie(const std::vector<std::pair<bool, Bytes>>& frames)
{
    // Writes the movie format without the library's builder, so the extraction tests can hold
    // frames that a build would not produce. There is no palette, so H is 54, the count is at 54
    // and the entry of frame k at 58 + 8k.
    const std::uint32_t n = static_cast<std::uint32_t>(frames.size());
    Bytes m(54 + 8 * n + 788, 0);
    m[0] = 'V';
    m[1] = 'M';
    SetField32(m, kReserved, 0x00123456u);
    SetField32(m, kOffBits, 54);
    SetField32(m, 14, 40);
    SetField32(m, kWidth, 4);
    SetField32(m, kHeight, 1);
    SetField16(m, 26, 1);
    SetField16(m, kBitCount, 8);
    SetField32(m, kCompression, 0x1000);
    // An unusual value with no relation to the real size of 4. The tests recognise it in the
    // extracted headers.
    SetField32(m, kSizeImage, 99);
    SetField32(m, 54, n);
    // The data are appended from the last frame to the first, the order that the library uses. The
    // present size of the vector is the offset of the frame about to be added, so the offset is
    // set before the insertion.
    for (std::uint32_t k = n; k-- > 0;) {
        const auto& [raw, data] = frames[k];
        SetField32(m, 54 + 4 + 8 * k, static_cast<std::uint32_t>(data.size()) | (raw ? kRaw : 0));
        SetField32(m, 54 + 8 + 8 * k, static_cast<std::uint32_t>(m.size()));
        m.insert(m.end(), data.begin(), data.end());
    }
    // The total size is known only when the last data are in place, so this field is filled in at
    // the end.
    SetField32(m, kSize, static_cast<std::uint32_t>(m.size()));
    return m;
}

TEST(ExtractMovie, AMovieOfOneFrameIsNeverRestored)
{
    TempDir out;
    // The data are a run of four pixels of value 0x16, which is also the key's 8-bit form. In a
    // later frame they would be marks, but a first frame has no picture to restore from.
    const Bytes movie = HandMovie({{false, Hex("04 16 00 00")}});
    const Extracted e = Extract(movie, out / "one");
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.count, 1u);
    EXPECT_EQ(out.Files(), std::vector<std::string>{"one1.BMP"});
    const Bytes file = ReadFile(out / "one1.BMP");
    EXPECT_EQ(file.size(), 58u);
    EXPECT_EQ(Rows(file), Hex("16 16 16 16")) << "key-form pixels of the first frame stay";
    EXPECT_EQ(Field32(file, kSizeImage), 99u);
    const Picked p = Pick(movie, 0);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(Rows(p.frame), Hex("16 16 16 16"));
    EXPECT_EQ(Field32(p.frame, kReserved), 0x00123456u);
}

TEST(ExtractMovie, RawFramesAreCopiedAndTheFramesAfterThemRestored)
{
    TempDir out;
    const Bytes movie = HandMovie(
        {{false, Hex("04 05 00 00")}, {true, Hex("16 01 02 03")}, {false, Hex("01 16 01 09 02 16 00 00")}});
    ASSERT_EQ(Extract(movie, out / "h").rc, 0);
    EXPECT_EQ(Rows(ReadFile(out / "h1.BMP")), Hex("05 05 05 05"));
    EXPECT_EQ(Rows(ReadFile(out / "h2.BMP")), Hex("16 01 02 03")) << "a raw frame is not restored";
    // Pixel 0 is marked and takes 16 from the raw frame before it, pixel 1 is the new 09, and the
    // last two are marked and take 02 and 03. The 16 here is a real pixel value in the raw frame.
    EXPECT_EQ(Rows(ReadFile(out / "h3.BMP")), Hex("16 09 02 03"));
}

// A damaged movie with what both ways of extracting must answer. A count of 777 is the start value
// set by Extract and means that the refusal came before the count was stored.
struct Broken {
    const char* what;
    Bytes movie;
    std::size_t block;   // bytes handed over
    const char* id;      // nullptr: IMG_EID_IMGTYPE without a line
    unsigned long count; // frameCount afterwards
};

std::vector<Broken> BrokenMovies()
{
    // Frame 0 coded, frame 1 raw (S = 4), frame 2 coded.
    const Bytes good =
        HandMovie({{false, Hex("04 05 00 00")}, {true, Hex("01 02 03 04")}, {false, Hex("04 16 00 00")}});
    const std::size_t all = good.size();
    // Each row gets a fresh copy of the good movie with one field changed, so the rows do not
    // affect one another.
    auto with32 = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        SetField32(b, at, v);
        return b;
    };
    Bytes bm = good;
    bm[0] = 'B';
    // The count is at 54, so the entries start at 58 and follow every 8 bytes. The size word is at
    // the entry and the offset 4 bytes after it.
    const std::size_t entry0 = 58, entry1 = 66, entry2 = 74;
    // Several rows aim at 32-bit sums that wrap: 0x20000000 entries of 8 bytes make exactly 2^32,
    // and the offset 0xFFFFFFFE plus 4 bytes gives 2. In the row of 1000 frames the index and
    // reserved area would end at 54 + 8000 + 788 = 8842, far past the 878 bytes there are. Frame
    // 0's data lie last, so it is the one hit when the size shrinks by one.
    return {
        {"a plain bitmap", bm, all, "IMG_EID_IMGTYPE", 777},
        {"BI_RGB without the flag", with32(kCompression, 0), all, "IMG_EID_HASCOMPRESS", 777},
        {"BI_BITFIELDS without the flag", with32(kCompression, 3), all, "IMG_EID_HASCOMPRESS", 777},
        {"the flag with BI_RLE8", with32(kCompression, 0x1001), all, "IMG_EID_HASCOMPRESS", 777},
        {"no frames", with32(54, 0), all, "IMG_EID_INVALIDFRAMENUM", 0},
        {"bfSize below the headers", with32(kSize, 40), 40, "IMG_EID_IMGTYPE", 777},
        {"bfOffBits inside the headers", with32(kOffBits, 50), all, "IMG_EID_IMGTYPE", 777},
        {"bfOffBits past bfSize", with32(kOffBits, static_cast<std::uint32_t>(all - 3)), all,
         "IMG_EID_IMGTYPE", 777},
        {"an index past bfSize", with32(54, 1000), all, "IMG_EID_IMGTYPE", 1000},
        {"an index size past 32 bits", with32(54, 0x20000000u), all, "IMG_EID_IMGTYPE", 0x20000000u},
        {"the first frame's data past bfSize", with32(kSize, static_cast<std::uint32_t>(all - 1)), all - 1,
         "IMG_EID_IMGTYPE", 3},
        {"an offset that wraps", with32(entry1 + 4, 0xFFFFFFFEu), all, "IMG_EID_IMGTYPE", 3},
        {"a raw frame shorter than S", with32(entry1, 3 | kRaw), all, "IMG_EID_IMGTYPE", 3},
        {"a raw frame longer than S", with32(entry1, 5 | kRaw), all, "IMG_EID_IMGTYPE", 3},
        {"a negative width", with32(kWidth, 0xFFFFFFFCu), all, "IMG_EID_IMGTYPE", 3},
        {"a negative height", with32(kHeight, 0xFFFFFFFFu), all, "IMG_EID_IMGTYPE", 3},
        {"a frame size past 32 bits", with32(kHeight, 0x7FFFFFFF), all, "IMG_EID_IMGTYPE", 3},
        {"a coded frame one byte short", with32(entry0, 3), all, nullptr, 3},
        {"a coded frame one byte long", with32(entry2, 5), all, nullptr, 3},
    };
}

TEST(ExtractMovie, BrokenMoviesAreRefused)
{
    for (const Broken& c : BrokenMovies()) {
        SCOPED_TRACE(c.what);
        TempDir out;
        const Extracted e = Extract(c.movie, out / "g", c.block);
        EXPECT_EQ(e.rc, c.id != nullptr ? IdNamed(c.id) : IMG_EID_IMGTYPE);
        EXPECT_EQ(e.count, c.count);
        const std::vector<std::string> ids =
            c.id ? std::vector<std::string>{c.id} : std::vector<std::string>{};
        EXPECT_EQ(Ids(e.lines), ids);
        // The silent refusals are left out of this check, since a wrong code length is found while
        // decoding and files of earlier frames may be there already.
        if (c.id != nullptr) {
            EXPECT_TRUE(out.Files().empty()) << "refused before any frame file is written";
        }

        // The last frame is asked for, so the frames before it have to be gone through as well.
        // Damage in frame 0 or 1 therefore stops this call too.
        const Picked p = Pick(c.movie, 2, c.block);
        EXPECT_EQ(p.rc, c.id != nullptr ? IdNamed(c.id) : IMG_EID_IMGTYPE);
        EXPECT_TRUE(p.untouched);
        EXPECT_EQ(Ids(p.lines), ids);
    }
}

TEST(ExtractMovie, FramesBeforeABrokenCodedFrameStayOnDisk)
{
    TempDir out;
    Bytes movie =
        HandMovie({{false, Hex("04 05 00 00")}, {false, Hex("04 16 00 00")}, {false, Hex("04 07 00 00")}});
    // Offset 66 is the size word of frame 1. Its 4 bytes lie directly before those of frame 0, so
    // a length of 5 stays within the movie and is noticed just in decoding.
    SetField32(movie, 66, 5); // frame 1 claims one byte of frame 0's data too
    const Extracted e = Extract(movie, out / "g");
    EXPECT_EQ(e.rc, IMG_EID_IMGTYPE) << "returned, though not printed";
    EXPECT_TRUE(e.lines.empty());
    // Frame 0 was written before the damage was met, and its file is not taken back.
    EXPECT_EQ(out.Files(), std::vector<std::string>{"g1.BMP"});
}

TEST(ExtractMovie, NullArgumentsAndLongBaseNamesAreRefused)
{
    const Bytes movie = HandMovie({{false, Hex("04 05 00 00")}});
    unsigned long count = 0;
    unsigned char* frame = nullptr;
    const std::string longName(IMG_NAME_BUFSIZE - 5, 'x'); // 507 + 1 digit + ".BMP" + 0 > 512
    // All six calls run within one capture, so the lines can be counted together: one for each
    // refusal.
    const auto lines = Diagnosed([&] {
        EXPECT_EQ(IMG_ExtractMovie(nullptr, "g", &count), IMG_EID_INVALIDPARA);
        EXPECT_EQ(IMG_ExtractMovie(movie.data(), nullptr, &count), IMG_EID_INVALIDPARA);
        EXPECT_EQ(IMG_ExtractMovie(movie.data(), "g", nullptr), IMG_EID_INVALIDPARA);
        EXPECT_EQ(IMG_ExtractMovieByIdx(nullptr, &frame, 0), IMG_EID_INVALIDPARA);
        EXPECT_EQ(IMG_ExtractMovieByIdx(movie.data(), nullptr, 0), IMG_EID_INVALIDPARA);
        EXPECT_EQ(IMG_ExtractMovie(movie.data(), longName.c_str(), &count), IMG_EID_INVALIDPARA);
    });
    EXPECT_EQ(Ids(lines), std::vector<std::string>(6, "IMG_EID_INVALIDPARA"));
    EXPECT_EQ(count, 1u) << "the count is stored as soon as it is read";
    // With an error code passed in, the check returns false instead of throwing if the system
    // refuses so long a name.
    std::error_code ec;
    EXPECT_FALSE(fs::exists(longName + "1.BMP", ec));
}

// ---- round trips ------------------------------------------------------------------

TEST(MovieRoundTrip, RealSeriesComeBackExactlyWithAnyKey)
{
    // 0x00601801 has the 8-bit form 121, the disc's palette index; 0x000000FF
    // has the 16-bit and 24-bit forms of the disc's pure blue.
    const unsigned keys[] = {0x00000000u, 0x00FF00FFu, 0x00601801u, 0x000000FFu, 0xFFFFFFFFu};
    for (int bits : {8, 16, 24}) {
        for (unsigned key : keys) {
            SCOPED_TRACE(std::to_string(bits) + " bits, key " + std::to_string(key));
            TempDir src, out;
            const std::string base = CopyFixtureSeries(src, bits);
            const Bytes movie = BuildOk(base, 6, key);
            ASSERT_FALSE(movie.empty());
            const Extracted e = Extract(movie, out / "walk");
            ASSERT_EQ(e.rc, 0);
            EXPECT_EQ(e.count, 6u);
            for (unsigned short k = 0; k < 6; ++k) {
                const Bytes source = ReadFile(src / SeriesName("walk", 6, k));
                EXPECT_EQ(ReadFile(out / SeriesName("walk", 6, k)), source) << "frame " << k;
                Bytes picked = Pick(movie, k).frame;
                // The sizes must agree before the field below is written, because a frame that
                // could not be picked is empty.
                ASSERT_EQ(picked.size(), source.size());
                // A frame taken by index carries the key in its reserved fields, where the source
                // file has 0. Clearing them makes the whole images comparable.
                SetField32(picked, kReserved, 0);
                EXPECT_EQ(picked, source) << "frame " << k << " by index";
            }
        }
    }
}

TEST(MovieRoundTrip, TheClashKeyStoresTheMovedDiscFramesRaw)
{
    TempDir src;
    const std::string base = CopyFixtureSeries(src, 8);
    // The masks give 0x60 + 0x18 + 0x01 = 0x79, which is 121, the palette index of the disc. Where
    // the disc covers a new pixel, that changed pixel looks like a mark, so the frame cannot be
    // coded.
    const Bytes clash = BuildOk(base, 6, 0x00601801u);
    const Bytes plain = BuildOk(base, 6, 0x00000000u);
    for (std::uint32_t k = 1; k < 6; ++k) {
        EXPECT_TRUE(IsRaw(clash, k)) << "the disc moves onto new pixels in frame " << k;
        EXPECT_FALSE(IsRaw(plain, k)) << k;
    }
    // The first frame is not compared with another, so a pixel of the key's form does no harm in
    // it.
    EXPECT_FALSE(IsRaw(clash, 0));
}

// ---- colour profiles ------------------------------------------------------------

// Frames with a V5 header naming a 16-byte profile after their rows or before
// them (within the headers the movie keeps).
struct MovieProfileCase {
    // This also becomes the name of the test, so it may hold letters, digits and underscores and
    // must differ from row to row.
    const char* name;
    std::uint32_t csType;
    // The place of the profile decides its fate. Between the palette and the rows it lies within
    // the headers that the movie copies, while after the rows it is not part of what a movie
    // stores.
    bool beforeRows;
    bool dropped; // the rebuilt frames say sRGB, profile offset and size 0
};

void PrintTo(const MovieProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture adds nothing of its own. It exists to hand each row of the table to the test below.
class MovieProfile : public ::testing::TestWithParam<MovieProfileCase> {};

TEST_P(MovieProfile, RebuiltFramesNeverReferToAProfileTheMovieDoesNotHold)
{
    // A movie keeps frame 0's bytes up to the rows and then just the rows. If a rebuilt frame kept
    // the offset of a profile that had stood after the rows, it would point past its own end, so
    // the fields must be cleared in that case and in no other.
    const MovieProfileCase& c = GetParam();
    TempDir src, out;
    std::vector<Bytes> frames;
    for (const Bytes& plain : BarSeries(3)) {
        const std::uint32_t palette = Field32(plain, kOffBits) - IMG_HEADERS_SIZE;
        // Profile offsets count from the start of the info header and not from the start of the
        // file. With the 124-byte V5 header and 16 bytes of palette this gives 140, or 164 for a
        // profile after the 24 bytes of rows.
        const std::uint32_t afterHeader = IMG_V5_HEADER_SIZE + palette; // from the info header
        V5Colour v5;
        v5.csType = c.csType;
        v5.profileSize = 16;
        if (c.beforeRows) {
            v5.beforeRows = Bytes(16, 0xA5);
            v5.profileData = afterHeader;
        } else {
            v5.afterRows = Bytes(16, 0xA5);
            v5.profileData = afterHeader + 24; // past the 3 rows of 8 bytes
        }
        frames.push_back(WithV5Header(plain, v5));
    }
    WriteSeries(src / "clip", frames);
    const Bytes movie = BuildOk(src / "clip", 3, 0x00FF00FFu);
    const std::uint32_t h = H(movie);
    // If the profile stands before the rows, H includes its 16 bytes, which shows that the movie
    // really holds them.
    ASSERT_EQ(h, Field32(frames[0], kOffBits));
    ASSERT_EQ(Extract(movie, out / "clip").rc, 0);

    for (unsigned short k = 0; k < 3; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const Picked p = Pick(movie, k);
        ASSERT_EQ(p.rc, 0);
        // The file on disk and the frame taken by index are built on separate paths, so both go
        // through the same checks.
        for (const Bytes& frame : {ReadFile(out / SeriesName("clip", 3, k)), p.frame}) {
            ASSERT_EQ(frame.size(), h + 24u);
            EXPECT_EQ(Field32(frame, IMG_OFS_V5_CSTYPE), c.dropped ? IMG_LCS_SRGB : c.csType);
            EXPECT_EQ(Field32(frame, IMG_OFS_V5_PROFILEDATA),
                      c.dropped ? 0u : Field32(frames[0], IMG_OFS_V5_PROFILEDATA));
            EXPECT_EQ(Field32(frame, IMG_OFS_V5_PROFILESIZE), c.dropped ? 0u : 16u);
            // The comparisons leave gaps at the compression, the image size, the colour space type
            // and the two profile fields. The profile fields and the type were checked above, and
            // the ranges between the gaps must equal frame 0's header.
            EXPECT_EQ(Slice(frame, kInfoSize, kCompression), Slice(frames[0], kInfoSize, kCompression));
            EXPECT_EQ(Slice(frame, kSizeImage + 4, IMG_OFS_V5_CSTYPE),
                      Slice(frames[0], kSizeImage + 4, IMG_OFS_V5_CSTYPE));
            EXPECT_EQ(Slice(frame, IMG_OFS_V5_CSTYPE + 4, IMG_OFS_V5_PROFILEDATA),
                      Slice(frames[0], IMG_OFS_V5_CSTYPE + 4, IMG_OFS_V5_PROFILEDATA));
            EXPECT_EQ(Slice(frame, IMG_V5_PROFILE_FIELDS_END, h),
                      Slice(frames[0], IMG_V5_PROFILE_FIELDS_END, h))
                << "nothing else of the headers changes";
            EXPECT_EQ(Slice(frame, h, h + 24), Slice(frames[k], h, h + 24)) << "rows";
        }
    }
    EXPECT_EQ(Field32(movie, IMG_OFS_V5_CSTYPE), c.csType) << "the movie itself keeps frame 0's header";
}

// The two rows with a profile after the pixels must lose it, whether it is embedded or linked. The
// last row says sRGB, which makes the profile fields meaningless, so they are left as they stand
// although they point after the rows.
INSTANTIATE_TEST_SUITE_P(
    Table, MovieProfile,
    ::testing::Values(MovieProfileCase{"embedded_after_rows", IMG_PROFILE_EMBEDDED, false, true},
                      MovieProfileCase{"linked_after_rows", IMG_PROFILE_LINKED, false, true},
                      MovieProfileCase{"embedded_before_rows", IMG_PROFILE_EMBEDDED, true, false},
                      MovieProfileCase{"srgb_with_profile_fields", IMG_LCS_SRGB, false, false}),
    [](const ::testing::TestParamInfo<MovieProfileCase>& info) { return std::string(info.param.name); });

} // namespace
