// The C interface as a host sees it: tavrel_c.h and the shared library.
// What it adds over the class: lengths as hard bounds, ids instead of
// diagnostic lines, and outputs that are NULL after every failure.
#include "tavrel_c.h"

#include "Tavrel.h"

#include "../FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A buffer the library handed out, given back with tavrel_free.
struct Owned {
    unsigned char* p = nullptr;
    std::size_t length = 999; // any failure must reset it to 0
    ~Owned() { tavrel_free(p); }
    Bytes bytes() const { return p != nullptr ? Bytes(p, p + length) : Bytes(); }
};

Bytes Compressed(const Bytes& bmp)
{
    Owned out;
    EXPECT_EQ(tavrel_compress_bmp(bmp.data(), bmp.size(), &out.p, &out.length), TAVREL_OK);
    return out.bytes();
}

Bytes MovieOf(const std::string& base, unsigned long frames, unsigned long key)
{
    Owned out;
    EXPECT_EQ(tavrel_build_movie(base.c_str(), frames, key, &out.p, &out.length), TAVREL_OK);
    return out.bytes();
}

std::string Series(const std::string& depth)
{
    return FixturePath("series" + depth + "/walk");
}

// Runs `f` with standard output captured and returns what it printed.
template <class F> std::string Printed(F&& f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

TEST(CInterface, BitmapsRoundTripByteForByte)
{
    // rose_8 does not pay for coding: its plain copy decodes to itself.
    for (const char* name : {"logo_8.bmp", "logo_16.bmp", "logo_16_565.bmp", "logo_24.bmp", "rose_8.bmp"}) {
        SCOPED_TRACE(name);
        const Bytes bmp = LoadFixture(name);
        const Bytes packed = Compressed(bmp);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(packed.size(), Field32(packed, 2)) << "length is the image's bfSize";
        EXPECT_TRUE(packed == bmp ? std::string(name) == "rose_8.bmp" : packed.size() < bmp.size());
        ExactCopy exact(packed);
        Owned back;
        ASSERT_EQ(tavrel_extract_bmp(exact.data.get(), exact.length, &back.p, &back.length), TAVREL_OK);
        EXPECT_EQ(back.bytes(), bmp);
    }
}

// Every function that takes an image refuses one that claims more bytes
// than it is given, before reading past them (each input sits in a heap
// block of exactly its length, for the address sanitizer).
TEST(CInterface, LengthIsAHardBound)
{
    const Bytes bmp = LoadFixture("logo_24.bmp");
    const Bytes packed = Compressed(bmp);
    const Bytes movie = MovieOf(Series("24"), 6, 0xFF00FF);
    ASSERT_FALSE(movie.empty());

    struct Case {
        const char* what;
        const Bytes* image;
        int (*call)(const unsigned char*, std::size_t, unsigned char**, std::size_t*);
    };
    const Case cases[] = {
        {"compress", &bmp, tavrel_compress_bmp},
        {"extract", &packed, tavrel_extract_bmp},
        {"extract_frame", &movie,
         [](const unsigned char* m, std::size_t n, unsigned char** out, std::size_t* len) {
             return tavrel_extract_frame(m, n, 0, out, len);
         }},
        {"movie_info", &movie,
         [](const unsigned char* m, std::size_t n, unsigned char**, std::size_t*) {
             unsigned long frames = 7;
             const int rc = tavrel_movie_info(m, n, &frames, nullptr);
             EXPECT_TRUE(rc != 0 || frames == 6);
             return rc;
         }},
        {"extract_movie", &movie,
         [](const unsigned char* m, std::size_t n, unsigned char**, std::size_t*) {
             TempDir dir;
             const int rc = tavrel_extract_movie(m, n, (dir / "f").c_str(), nullptr);
             EXPECT_TRUE(rc != 0 || dir.Files().size() == 6) << "no frame file may be written on a refusal";
             if (rc != 0) {
                 EXPECT_TRUE(dir.Files().empty());
             }
             return rc;
         }},
    };
    for (const Case& c : cases) {
        const std::size_t whole = c.image->size();
        for (std::size_t length : {whole, whole - 1, std::size_t{54}, std::size_t{53}, std::size_t{6}}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(length) + " of " +
                         std::to_string(whole) + " bytes");
            ExactCopy exact(*c.image, length);
            Owned out;
            int rc = -1;
            const std::string printed =
                Printed([&] { rc = c.call(exact.data.get(), exact.length, &out.p, &out.length); });
            EXPECT_EQ(printed, "");
            if (length == whole) {
                EXPECT_EQ(rc, TAVREL_OK);
                continue;
            }
            EXPECT_EQ(rc, TAVREL_EID_IMGTYPE);
            if (c.call == tavrel_compress_bmp || c.call == tavrel_extract_bmp) {
                EXPECT_EQ(out.p, nullptr);
                EXPECT_EQ(out.length, 0u);
            }
        }
    }
}

// The C functions answer with the id and print nothing; the class, in the
// same process and at the same time on other threads, still prints its line.
TEST(CInterface, SilentWhileTheClassStillReports)
{
    Bytes notABitmap = LoadFixture("logo_8.bmp");
    notABitmap[0] = 'X';
    CTavrelImp codec;
    std::string printed = Printed([&] {
        std::vector<std::thread> quiet;
        for (int t = 0; t < 4; ++t)
            quiet.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    Owned out;
                    EXPECT_EQ(tavrel_compress_bmp(notABitmap.data(), notABitmap.size(), &out.p, &out.length),
                              TAVREL_EID_IMGTYPE);
                }
            });
        for (int i = 0; i < 50; ++i) {
            unsigned char* out = nullptr;
            unsigned long length = 0;
            EXPECT_FALSE(codec.X_IMG_CompressBmp(notABitmap.data(), &out, &length, 0));
        }
        for (auto& t : quiet)
            t.join();
    });
    const std::vector<Diagnostic> lines = ParseDiagnostics(printed);
    ASSERT_EQ(lines.size(), 50u) << "one line per failed class call, none for the C calls";
    EXPECT_EQ(lines[0].id, "IMG_EID_IMGTYPE");
    EXPECT_EQ(lines[0].file, "codec/BMP_ENCODER.cpp");
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0xFFFFFFFFul);
}

// Failures the routines leave without an id still come back as one; every
// failure leaves the outputs empty.
TEST(CInterface, EveryFailureHasAnId)
{
    Bytes packed = Compressed(LoadFixture("logo_8.bmp"));
    ASSERT_GT(packed.size(), 60u);
    // One code byte less than the rows use up: the decoder fails silently.
    SetField32(packed, 34, Field32(packed, 34) - 1);
    Bytes wrongDepth = Compressed(LoadFixture("logo_8.bmp"));
    SetField16(wrongDepth, 28, 4);
    Bytes rle8 = LoadFixture("logo_8.bmp");
    SetField32(rle8, 30, 1);
    // An OS/2 bitmap: a 12-byte info header (16-bit width, height, planes,
    // depth), 8 x 4 pixels of 24 bits right after it.
    Bytes os2(14 + 12 + 8 * 4 * 3, 0x5A);
    SetField16(os2, 0, 0x4D42);
    SetField32(os2, 2, static_cast<std::uint32_t>(os2.size()));
    SetField32(os2, 10, 26);
    SetField32(os2, 14, 12);
    SetField32(os2, 18, 8 | 4u << 16);
    SetField32(os2, 22, 1 | 24u << 16);
    Bytes os2Coded = os2;
    SetField32(os2Coded, 30, 0x1000);

    const auto extract = [](const Bytes& b, Owned& o) {
        return tavrel_extract_bmp(b.data(), b.size(), &o.p, &o.length);
    };
    const auto compress = [](const Bytes& b, Owned& o) {
        return tavrel_compress_bmp(b.data(), b.size(), &o.p, &o.length);
    };
    const struct {
        const char* what;
        Bytes image;
        int (*call)(const Bytes&, Owned&);
        int expected;
    } cases[] = {
        {"codes shorter than the rows", packed, +extract, TAVREL_EID_IMGTYPE},
        {"RLE8 bitmap to decompress", rle8, +extract, TAVREL_EID_HASCOMPRESS},
        {"compressed bitmap to compress", Compressed(LoadFixture("logo_24.bmp")), +compress,
         TAVREL_EID_HASCOMPRESS},
        // The class answers these with a plain copy no reader of this
        // library accepts; the C interface names the reason instead.
        {"4-bit bitmap to compress", LoadFixture("rose_4.bmp"), +compress, TAVREL_EID_PIXELFORMAT},
        {"32-bit bitmap to compress", LoadFixture("rose_32.bmp"), +compress, TAVREL_EID_PIXELFORMAT},
        {"OS/2 bitmap to compress", os2, +compress, TAVREL_EID_IMGTYPE},
        {"OS/2 bitmap to decompress", os2, +extract, TAVREL_EID_IMGTYPE},
        {"OS/2 header flagged as coded to decompress", os2Coded, +extract, TAVREL_EID_IMGTYPE},
        {"4-bit header on 8-bit rows to decompress", wrongDepth, +extract, TAVREL_EID_PIXELFORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Owned out;
        int rc = -1;
        EXPECT_EQ(Printed([&] { rc = c.call(c.image, out); }), "");
        EXPECT_EQ(rc, c.expected) << tavrel_error_name(rc);
        if (rc != 0) {
            EXPECT_EQ(out.p, nullptr);
            EXPECT_EQ(out.length, 0u);
        }
    }

    Owned out;
    EXPECT_EQ(tavrel_build_movie(Series("8").c_str(), 1, 0, &out.p, &out.length), TAVREL_EID_INVALIDFRAMENUM);
    EXPECT_EQ(tavrel_build_movie(Series("8").c_str(), 0, 0, &out.p, &out.length), TAVREL_EID_INVALIDFRAMENUM);
    EXPECT_EQ(tavrel_build_movie(Series("8").c_str(), 7, 0, &out.p, &out.length), TAVREL_EID_FILEREAD);
    EXPECT_EQ(tavrel_build_movie(std::string(600, 'a').c_str(), 2, 0, &out.p, &out.length),
              TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(out.p, nullptr);
    EXPECT_EQ(out.length, 0u);
}

// A series whose frames differ in size fails without an id in the routine.
TEST(CInterface, MovieOfMismatchedFramesIsRefused)
{
    TempDir dir;
    BmpShape shape;
    shape.width = 8;
    shape.height = 4;
    shape.bitCount = 24;
    const Bytes a = MakeBmp(shape, Bytes(8 * 4 * 3, 1));
    shape.height = 5;
    const Bytes b = MakeBmp(shape, Bytes(8 * 5 * 3, 2));
    WriteSeries(dir / "m", {a, b});
    Owned out;
    int rc = -1;
    EXPECT_EQ(Printed([&] { rc = tavrel_build_movie((dir / "m").c_str(), 2, 0, &out.p, &out.length); }), "");
    EXPECT_EQ(rc, TAVREL_EID_IMGTYPE);
    EXPECT_EQ(out.p, nullptr);

    // The class builds a movie of frames without a row code that no reader
    // takes; here it is a failure with the reason.
    const Bytes deep = LoadFixture("rose_32.bmp");
    WriteSeries(dir / "d", {deep, deep});
    EXPECT_EQ(Printed([&] { rc = tavrel_build_movie((dir / "d").c_str(), 2, 0, &out.p, &out.length); }), "");
    EXPECT_EQ(rc, TAVREL_EID_PIXELFORMAT);
    EXPECT_EQ(out.p, nullptr);
    EXPECT_EQ(out.length, 0u);
}

TEST(CInterface, NullArgumentsAreRefused)
{
    const Bytes bmp = LoadFixture("logo_8.bmp");
    unsigned char* out = nullptr;
    std::size_t length = 0;
    unsigned long frames = 0;
    EXPECT_EQ(tavrel_compress_bmp(nullptr, 100, &out, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_compress_bmp(bmp.data(), bmp.size(), nullptr, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_compress_bmp(bmp.data(), bmp.size(), &out, nullptr), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_extract_bmp(nullptr, 100, &out, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_build_movie(nullptr, 2, 0, &out, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_extract_frame(nullptr, 100, 0, &out, &length), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_movie_info(nullptr, 100, &frames, nullptr), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(tavrel_extract_movie(nullptr, 100, "x", &frames), TAVREL_EID_INVALIDPARA);
    EXPECT_EQ(out, nullptr);
}

TEST(CInterface, MoviesFrameByFrameAndToFiles)
{
    for (const char* depth : {"8", "16", "24"}) {
        SCOPED_TRACE(std::string(depth) + "-bit");
        const Bytes movie = MovieOf(Series(depth), 6, 0x123456);
        ASSERT_FALSE(movie.empty());
        ExactCopy exact(movie);

        unsigned long frames = 0, key = 0;
        ASSERT_EQ(tavrel_movie_info(exact.data.get(), exact.length, &frames, &key), TAVREL_OK);
        EXPECT_EQ(frames, 6u);
        EXPECT_EQ(key, 0x123456u);

        TempDir dir;
        frames = 0;
        ASSERT_EQ(tavrel_extract_movie(exact.data.get(), exact.length, (dir / "out").c_str(), &frames),
                  TAVREL_OK);
        EXPECT_EQ(frames, 6u);
        for (unsigned i = 0; i < 6; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            Bytes source = ReadFile(SeriesName(Series(depth), 6, i));
            EXPECT_EQ(ReadFile(SeriesName(dir / "out", 6, i)), source);
            Owned frame;
            ASSERT_EQ(tavrel_extract_frame(exact.data.get(), exact.length, i, &frame.p, &frame.length),
                      TAVREL_OK);
            // The rebuilt image carries the key in its reserved fields.
            SetField32(source, 6, 0x123456);
            EXPECT_EQ(frame.bytes(), source);
        }
        for (unsigned index : {6u, 0x10000u, 0x10000u + 1}) {
            Owned frame;
            EXPECT_EQ(tavrel_extract_frame(exact.data.get(), exact.length, index, &frame.p, &frame.length),
                      TAVREL_EID_INVALIDFRAMENUM)
                << index << " must not wrap to a frame of the movie";
            EXPECT_EQ(frame.p, nullptr);
        }
    }
}

TEST(CInterface, MovieInfoChecksTheHeaders)
{
    const Bytes movie = MovieOf(Series("8"), 6, 0);
    Bytes zeroFrames = movie, bitmap = movie, plain = movie, indexPastEnd = movie;
    SetField32(zeroFrames, Field32(movie, 10), 0);
    SetField16(bitmap, 0, 0x4D42);
    SetField32(plain, 30, 0);
    SetField32(indexPastEnd, Field32(movie, 10), 0x01000000);
    const struct {
        const char* what;
        const Bytes& image;
        int expected;
    } cases[] = {
        {"no frames", zeroFrames, TAVREL_EID_INVALIDFRAMENUM},
        {"a bitmap", bitmap, TAVREL_EID_IMGTYPE},
        {"uncompressed", plain, TAVREL_EID_HASCOMPRESS},
        {"index past the end", indexPastEnd, TAVREL_EID_IMGTYPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long frames = 77;
        EXPECT_EQ(tavrel_movie_info(c.image.data(), c.image.size(), &frames, nullptr), c.expected);
        EXPECT_EQ(frames, 77u) << "untouched on failure";
    }
}

// The class goes on past a frame file it cannot write and succeeds; the C
// interface says so.
TEST(CInterface, UnwritableFrameFileIsAFailure)
{
    const Bytes movie = MovieOf(Series("8"), 6, 0);
    TempDir dir;
    fs::create_directory(dir.path() / "out3.BMP"); // frame 3's name is taken by a folder
    unsigned long frames = 0;
    int rc = -1;
    EXPECT_EQ(Printed([&] {
                  rc = tavrel_extract_movie(movie.data(), movie.size(), (dir / "out").c_str(), &frames);
              }),
              "");
    EXPECT_EQ(rc, TAVREL_EID_FILEWRITE);
    EXPECT_EQ(frames, 6u);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "out6.BMP")) << "the other frames are written";
    EXPECT_EQ(tavrel_extract_movie(movie.data(), movie.size(), (dir / "missing/out").c_str(), &frames),
              TAVREL_EID_FILEWRITE);
}

// Headers of `kind` ("BM" or "VM", coded) claiming width x height at 24
// bits, followed by `tail` (a coded bitmap's code, or a movie's index and
// frames): a few bytes that would make the library reserve the whole image.
Bytes Claiming(std::uint16_t kind, std::int32_t width, std::int32_t height, const Bytes& tail,
               std::uint32_t compression = IMG_FLAG_COMPRESSED)
{
    Bytes image(IMG_HEADERS_SIZE + tail.size(), 0);
    std::copy(tail.begin(), tail.end(), image.begin() + IMG_HEADERS_SIZE);
    SetField16(image, kType, kind);
    SetField32(image, kOffBits, IMG_HEADERS_SIZE);
    SetField32(image, kInfoSize, IMG_INFO_HEADER_SIZE);
    SetField32(image, kWidth, static_cast<std::uint32_t>(width));
    SetField32(image, kHeight, static_cast<std::uint32_t>(height));
    SetField16(image, kPlanes, 1);
    SetField16(image, kBitCount, 24);
    SetField32(image, kCompression, compression);
    SetField32(image, kSizeImage, static_cast<std::uint32_t>(tail.size()));
    SetField32(image, kSize, static_cast<std::uint32_t>(image.size()));
    return image;
}

// A movie of two frames, each one row code of one end marker.
Bytes MovieClaiming(std::int32_t width, std::int32_t height)
{
    const std::uint32_t start = IMG_HEADERS_SIZE + 4 + 2 * 8 + IMG_INDEX_RESERVED;
    Bytes index(4 + 2 * 8 + IMG_INDEX_RESERVED + 4, 0); // then both frames' codes: end markers
    SetField32(index, 0, 2);
    SetField32(index, 4, 2);
    SetField32(index, 8, start + 2);
    SetField32(index, 12, 2);
    SetField32(index, 16, start);
    Bytes movie = Claiming(IMG_MOVIE_TYPE, width, height, index);
    SetField32(movie, kSizeImage, 0);
    return movie;
}

// Every function that decodes or builds holds width x height against the
// calling thread's limit before it allocates; the class never does.
TEST(CInterface, PixelLimitRefusesLargeImagesFirst)
{
    const Bytes endMarker = {0, 0};
    const Bytes coded = Claiming(IMG_BMP_TYPE, 20000, 20000, endMarker);    // 400 MB of pixels
    const Bytes plain = Claiming(IMG_BMP_TYPE, 20000, 20000, endMarker, 0); // rows past bfSize
    const Bytes movie = MovieClaiming(20000, 20000);
    TempDir dir;
    const std::string base = dir / "big";
    WriteFile(SeriesName(base, 2, 0), plain);
    WriteFile(SeriesName(base, 2, 1), plain);
    const std::string out = dir / "out";

    const struct {
        const char* what;
        const Bytes& image;
        int (*call)(const Bytes&, Owned&, const char* base);
        int damaged;         // the id under a limit that lets the image through
        bool series = false; // the call reads the frame files under `base`
    } cases[] = {
        {"compress", plain,
         [](const Bytes& b, Owned& o, const char*) {
             return tavrel_compress_bmp(b.data(), b.size(), &o.p, &o.length);
         },
         TAVREL_EID_IMGTYPE},
        {"decompress", coded,
         [](const Bytes& b, Owned& o, const char*) {
             return tavrel_extract_bmp(b.data(), b.size(), &o.p, &o.length);
         },
         TAVREL_EID_IMGTYPE},
        {"extract a frame", movie,
         [](const Bytes& b, Owned& o, const char*) {
             return tavrel_extract_frame(b.data(), b.size(), 0, &o.p, &o.length);
         },
         TAVREL_EID_IMGTYPE},
        {"extract a movie", movie,
         [](const Bytes& b, Owned& o, const char* to) {
             unsigned long frames = 99;
             const int rc = tavrel_extract_movie(b.data(), b.size(), to, &frames);
             o.length = frames; // no frame counted on a refusal
             return rc;
         },
         TAVREL_EID_IMGTYPE},
        {"build a movie", plain,
         [](const Bytes&, Owned& o, const char* from) {
             return tavrel_build_movie(from, 2, 0, &o.p, &o.length);
         },
         TAVREL_EID_IMGTYPE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* name = c.series ? base.c_str() : out.c_str();
        Owned refused;
        int rc = -1;
        EXPECT_EQ(Printed([&] { rc = c.call(c.image, refused, name); }), "");
        EXPECT_EQ(rc, TAVREL_EID_PIXELLIMIT) << tavrel_error_name(rc);
        EXPECT_EQ(refused.p, nullptr);
        EXPECT_EQ(refused.length, 0u);

        // Raised to exactly the image's pixels, the image reaches the
        // routine, which finds its damage; one pixel less refuses it.
        for (const auto& [limit, expected] :
             {std::pair{400000000ull, c.damaged}, std::pair{399999999ull, +TAVREL_EID_PIXELLIMIT}}) {
            tavrel_set_max_pixels(limit);
            Owned o;
            EXPECT_EQ(c.call(c.image, o, name), expected) << limit;
            EXPECT_EQ(o.p, nullptr);
        }
        tavrel_set_max_pixels(0);
    }
}

TEST(CInterface, PixelLimitIsTheCallingThreads)
{
    EXPECT_EQ(tavrel_set_max_pixels(100), TAVREL_DEFAULT_MAX_PIXELS);
    EXPECT_EQ(tavrel_set_max_pixels(5000), 100u);
    unsigned long long seen = 1;
    std::thread([&] { seen = tavrel_set_max_pixels(7); }).join();
    EXPECT_EQ(seen, TAVREL_DEFAULT_MAX_PIXELS) << "a new thread starts with the default";
    EXPECT_EQ(tavrel_set_max_pixels(0), 5000u) << "another thread's setting is its own";
    EXPECT_EQ(tavrel_set_max_pixels(0), TAVREL_DEFAULT_MAX_PIXELS) << "0 restores the default";
    EXPECT_EQ(TAVREL_DEFAULT_MAX_PIXELS, 16384ull * 16384ull);

    // A real image at the limit and one pixel over it.
    const Bytes bmp = LoadFixture("logo_24.bmp");
    const unsigned long long pixels = Field32(bmp, kWidth) * Field32(bmp, kHeight);
    const Bytes packed = Compressed(bmp);
    tavrel_set_max_pixels(pixels);
    Owned decoded, refused;
    EXPECT_EQ(tavrel_extract_bmp(packed.data(), packed.size(), &decoded.p, &decoded.length), TAVREL_OK);
    EXPECT_EQ(decoded.bytes(), bmp);
    tavrel_set_max_pixels(pixels - 1);
    EXPECT_EQ(tavrel_compress_bmp(bmp.data(), bmp.size(), &refused.p, &refused.length),
              TAVREL_EID_PIXELLIMIT);
    tavrel_set_max_pixels(0);
}

// Threads failing at once each read their own reason, and a thread that
// has not failed reads "".
TEST(CInterface, ErrorReasonIsTheCallingThreads)
{
    const Bytes bmp = LoadFixture("logo_8.bmp");
    std::vector<std::thread> threads;
    std::vector<std::string> reasons(4);
    for (std::size_t t = 0; t < reasons.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                Owned out;
                const std::size_t length = bmp.size() - 1 - t;
                EXPECT_EQ(tavrel_compress_bmp(bmp.data(), length, &out.p, &out.length), TAVREL_EID_IMGTYPE);
                reasons[t] = tavrel_error_reason();
                if (reasons[t] != "truncated: the header says " + std::to_string(bmp.size()) +
                                      " bytes, the data has " + std::to_string(length))
                    break;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (std::size_t t = 0; t < reasons.size(); ++t)
        EXPECT_EQ(reasons[t], "truncated: the header says " + std::to_string(bmp.size()) +
                                  " bytes, the data has " + std::to_string(bmp.size() - 1 - t));
    std::string fresh = "unset";
    std::thread([&] { fresh = tavrel_error_reason(); }).join();
    EXPECT_EQ(fresh, "");
}

TEST(CInterface, ErrorNames)
{
    EXPECT_STREQ(tavrel_error_name(TAVREL_EID_PIXELLIMIT), "TAVREL_EID_PIXELLIMIT");
    EXPECT_STREQ(tavrel_error_name(0), "OK");
    EXPECT_STREQ(tavrel_error_name(TAVREL_EID_IMGTYPE), "IMG_EID_IMGTYPE");
    EXPECT_STREQ(tavrel_error_name(TAVREL_EID_INVALIDFRAMENUM), "IMG_EID_INVALIDFRAMENUM");
    EXPECT_STREQ(tavrel_error_name(TAVREL_EID_PIXELFORMAT), "IMG_EID_PIXELFORMAT");
    EXPECT_STREQ(tavrel_error_name(1), "IMG_EID_UNKNOWN");
    EXPECT_STREQ(tavrel_error_name(-1), "IMG_EID_UNKNOWN");
}

} // namespace
