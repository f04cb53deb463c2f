// The Windows loader (tavrel_win.h) as a Windows program uses it: bitmaps and
// movies from the program's own resources, checked through GDI (GetObject,
// GetDIBits) against the fixtures they were made from, pixel for pixel. The
// C runtime and windows.h alone, so that the MSVC-mode builds run it too.
// Run under Wine by ctest, one group a run:
//
//   tavrel_win_test GROUP FIXTURES RESOURCES WORK
//
// GROUP is bitmaps, movies or failures; FIXTURES the folder of
// tests/fixtures; RESOURCES the folder of the compressed files the resource
// script names; WORK a folder for the files the cases write. Every failed
// check prints a line naming the case; the exit status is 0 when all passed.
#include "ids.h"
#include "tavrel_win.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

// ---- reporting -------------------------------------------------------------

int g_failures = 0;
// Named in each FAIL line. It holds until the next call of Case, so a check is reported under the
// case set last.
char g_case[160] = "";

// Counts a failure and goes on. A caller that cannot continue, such as with a null bitmap, has to
// test for that itself and leave.
void Check(bool ok, const char* what, int line)
{
    if (!ok) {
        ++g_failures;
        printf("FAIL %s (WinLoaderTest.cpp:%d): %s\n", g_case, line, what);
    }
}

// A macro, so that the condition's own text and the line of the check reach the report.
#define CHECK(condition) Check((condition), #condition, __LINE__)

// The format takes exactly one %s; fixed names are passed as the detail. Longer text is cut to fit
// g_case.
void Case(const char* format, const char* detail)
{
    snprintf(g_case, sizeof g_case, format, detail);
}

// ---- files -----------------------------------------------------------------

struct Bytes {
    // Allocated by ReadWhole and freed by the destructor. Null means nothing was read, which
    // callers test before comparing.
    unsigned char* data = nullptr;
    size_t size = 0;
    Bytes() = default;
    // Not copyable, since two owners would free the same block twice.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { free(data); }
};

// Pass a fresh Bytes: the old pointer is overwritten, not freed. If the file cannot be opened, out
// is left as it was.
bool ReadWhole(const char* path, Bytes* out)
{
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return false;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    // An empty file still gets one byte, because malloc(0) may return null and would look like a
    // failure.
    out->data = static_cast<unsigned char*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    out->size = size > 0 ? static_cast<size_t>(size) : 0;
    const bool ok = out->data != nullptr && fread(out->data, 1, out->size, f) == out->size;
    fclose(f);
    return ok;
}

bool WriteWhole(const char* path, const unsigned char* data, size_t size)
{
    FILE* f = fopen(path, "wb");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, as buffered data may fail to reach the disk only then.
    return fclose(f) == 0 && ok;
}

// The three folders are set from the command line by HostMain before a group runs.
const char* g_fixtures = "";
const char* g_resources = "";
const char* g_work = "";

void Join(char (&out)[512], const char* folder, const char* name)
{
    snprintf(out, sizeof out, "%s/%s", folder, name);
}

// The length of -1 takes in the terminating zero, so the result is terminated. Text that does not
// fit in 512 wide characters gives an empty string.
void Widen(const char* text, wchar_t (&out)[512])
{
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 512) == 0)
        out[0] = L'\0';
}

// Little-endian, as BMP fields are stored. The top byte is widened before the shift, since 0x80 or
// more shifted by 24 would not fit an int.
unsigned long Read32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

// ---- checks of a bitmap against a BMP file image -----------------------------

// The bitmap holds the BMP's size, depth, colour table or masks and every
// pixel, bottom-up as the BMP.
void CheckSameImage(HBITMAP bitmap, const unsigned char* bmp)
{
    CHECK(bitmap != nullptr);
    if (bitmap == nullptr)
        return;
    const long width = static_cast<long>(Read32(bmp + 18));
    const long height = static_cast<long>(Read32(bmp + 22));
    const unsigned depth = bmp[28] | (bmp[29] << 8);
    const unsigned long compression = Read32(bmp + 30);
    const unsigned long offBits = Read32(bmp + 10);
    const unsigned long infoSize = Read32(bmp + 14);

    DIBSECTION ds;
    memset(&ds, 0, sizeof ds);
    // GetObject fills a whole DIBSECTION only for a DIB section; for a device-dependent bitmap it
    // returns the smaller size of a BITMAP, and this check fails.
    CHECK(GetObjectW(bitmap, sizeof ds, &ds) == sizeof ds);
    CHECK(ds.dsBm.bmWidth == width);
    CHECK(ds.dsBm.bmHeight == height);
    CHECK(ds.dsBm.bmBitsPixel == depth);
    CHECK(ds.dsBmih.biHeight == height); // bottom-up, as the BMP
    // GDI tells a 16-bit DIB section's layout by its masks, 5-5-5 ones for BI_RGB.
    if (depth == 16 && ds.dsBmih.biCompression == BI_BITFIELDS) {
        // Five bits each for red, green and blue. A BI_BITFIELDS file has its own masks at offset
        // 54: right after a 40-byte info header, or inside a longer one at the same place.
        const DWORD rgb555[3] = {0x7C00, 0x03E0, 0x001F};
        for (int i = 0; i < 3; ++i)
            CHECK(ds.dsBitfields[i] == (compression == BI_BITFIELDS ? Read32(bmp + 54 + 4 * i) : rgb555[i]));
    } else {
        CHECK(ds.dsBmih.biCompression == compression);
    }

    // GetDIBits in the bitmap's own layout gives its rows and colour table.
    struct {
        // BITMAPINFO declares a single colour, but GetDIBits writes up to 256 for an 8-bit bitmap,
        // so the room is made here.
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info;
    memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(depth);
    info.header.biCompression = compression;
    if (compression == BI_BITFIELDS)
        memcpy(info.colours, bmp + 54, 12);
    // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes of which 9 are used.
    const size_t stride = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
    // A negative height marks rows stored top first; the number of rows is its absolute value.
    const size_t rows = static_cast<size_t>(height < 0 ? -height : height);
    unsigned char* pixels = static_cast<unsigned char*>(calloc(stride * rows, 1));
    HDC dc = CreateCompatibleDC(nullptr);
    // Returns the number of rows copied, checked below. DIB_RGB_COLORS asks for the colour table
    // as RGB values, not palette indices.
    const int got = GetDIBits(dc, bitmap, 0, static_cast<UINT>(rows), pixels,
                              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteDC(dc);
    CHECK(got == static_cast<int>(rows));
    // Row by row without the padding, which GDI need not keep.
    const size_t used = static_cast<size_t>(width) * depth / 8;
    // The value rows stands for "no difference"; the loop ends at the first row that differs.
    size_t bad = rows;
    for (size_t y = 0; y < rows && bad == rows; ++y)
        if (memcmp(pixels + y * stride, bmp + offBits + y * stride, used) != 0)
            bad = y;
    if (bad != rows)
        printf("  first row that differs: %lu of %lu (stored order)\n", static_cast<unsigned long>(bad),
               static_cast<unsigned long>(rows));
    CHECK(bad == rows);
    if (depth == 8) {
        // The colours-used field: 0 means the full 256 at this depth. Larger counts are cut to 256
        // so that the loop stays inside info.colours.
        unsigned long colours = Read32(bmp + 46);
        if (colours == 0 || colours > 256)
            colours = 256;
        // The table follows the info header, whatever its length: at 54 for a 40-byte one. The
        // fourth byte of each entry is reserved and not compared.
        const unsigned char* table = bmp + 14 + infoSize;
        bool same = true;
        for (unsigned long i = 0; i < colours; ++i)
            same = same && info.colours[i].rgbBlue == table[4 * i] &&
                   info.colours[i].rgbGreen == table[4 * i + 1] && info.colours[i].rgbRed == table[4 * i + 2];
        CHECK(same);
    }
    free(pixels);
}

// Looks in the loader's current reason, so ask before another loader call can replace it.
bool ReasonHas(const char* text)
{
    return strstr(tavrel_error_reason(), text) != nullptr;
}

// ---- groups ----------------------------------------------------------------

const char* const kBitmaps[][2] = {
    {"LOGO_8", "logo_8.bmp"},           {"LOGO_16", "logo_16.bmp"},
    {"LOGO_16_565", "logo_16_565.bmp"}, {"LOGO_24", "logo_24.bmp"},
    {"ROSE_8", "rose_8.bmp"},           {"ROSE_16", "rose_16.bmp"},
    {"ROSE_16_565", "rose_16_565.bmp"}, {"ROSE_16_565_V5", "rose_16_565_v5.bmp"},
    {"ROSE_24", "rose_24.bmp"},         {"PLAIN_BMP", "rose_24.bmp"}, // a plain BMP, taken as it is
};

// Loads each bitmap from its resource and again from its compressed file, and compares both with
// the same fixture. The plain BMP is tried as a resource only.
void Bitmaps()
{
    for (const auto& entry : kBitmaps) {
        char path[512];
        Join(path, g_fixtures, entry[1]);
        Bytes source;
        Case("%s", entry[0]);
        CHECK(ReadWhole(path, &source));
        // The failed read is already counted, and there is nothing to compare with.
        if (source.data == nullptr)
            continue;
        wchar_t name[512];
        Widen(entry[0], name);
        HBITMAP bitmap = tavrel_load_bitmap(nullptr, name);
        CheckSameImage(bitmap, source.data);
        DeleteObject(bitmap);

        // The same from the file the script names.
        if (strcmp(entry[0], "PLAIN_BMP") == 0)
            continue;
        Case("%s from its file", entry[0]);
        char compressed[512], leaf[128];
        // Drops the four characters of ".bmp": "logo_8.bmp" is 10 long, so 6 are kept and the leaf
        // is "logo_8.tvr".
        snprintf(leaf, sizeof leaf, "%.*s.tvr", static_cast<int>(strlen(entry[1]) - 4), entry[1]);
        Join(compressed, g_resources, leaf);
        wchar_t wide[512];
        Widen(compressed, wide);
        bitmap = tavrel_load_bitmap_file(wide);
        CheckSameImage(bitmap, source.data);
        DeleteObject(bitmap);
    }

    // A numeric id, from rc --header, in the module named by its handle.
    Case("%s", "MAKEINTRESOURCEW(IDR_LOGO_24)");
    char path[512];
    Join(path, g_fixtures, "logo_24.bmp");
    Bytes source;
    CHECK(ReadWhole(path, &source));
    // The calls above pass a null module and a name; this one covers an explicit handle together
    // with an integer id.
    HBITMAP bitmap = tavrel_load_bitmap(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_LOGO_24));
    if (source.data != nullptr)
        CheckSameImage(bitmap, source.data);
    DeleteObject(bitmap);
}

// Frames are numbered 0 to 5, so this is also the first number past the end. Failures uses it both
// ways.
const unsigned kFrames = 6;

// Checks the frames in the order given against the series' files.
void PlayInOrder(tavrel_movie* movie, const char* series, const unsigned* order, unsigned count)
{
    // The handle of the first frame shown, which the later ones must equal. It belongs to the
    // movie, so it is not deleted here, unlike the bitmaps of the load calls.
    HBITMAP first = nullptr;
    for (unsigned i = 0; i < count; ++i) {
        char leaf[64], path[512];
        // Frames count from 0 and the files from 1: frame 0 is walk1.BMP.
        snprintf(leaf, sizeof leaf, "%s/walk%u.BMP", series, order[i] + 1);
        Join(path, g_fixtures, leaf);
        Case("frame of %s", leaf);
        Bytes frame;
        CHECK(ReadWhole(path, &frame));
        HBITMAP bitmap = tavrel_movie_bitmap(movie, order[i]);
        if (frame.data != nullptr)
            CheckSameImage(bitmap, frame.data);
        // One bitmap, updated in place.
        if (i == 0)
            first = bitmap;
        CHECK(bitmap == first);
    }
}

void Movies()
{
    const char* const series[][2] = {
        {"SERIES8", "series8"}, {"SERIES16", "series16"}, {"SERIES24", "series24"}};
    for (const auto& s : series) {
        wchar_t name[512];
        Widen(s[0], name);
        Case("%s", s[0]);
        tavrel_movie* movie = tavrel_open_movie(nullptr, name);
        CHECK(movie != nullptr);
        if (movie == nullptr) {
            printf("  %s\n", tavrel_error_reason());
            continue;
        }
        CHECK(tavrel_movie_frames(movie) == kFrames);
        const unsigned forward[] = {0, 1, 2, 3, 4, 5};
        PlayInOrder(movie, s[1], forward, 6);
        // Steps back and ahead, a return to frame 0, and frame 3 twice running, so that a frame's
        // pixels are shown not to depend on the one displayed before.
        const unsigned mixed[] = {4, 1, 5, 0, 3, 3, 2, 5, 1};
        PlayInOrder(movie, s[1], mixed, 9);
        tavrel_close_movie(movie);
    }
}

// A call that fails: NULL, the Windows code, a reason naming `what`.
void CheckRefused(bool failed, DWORD code, const char* what)
{
    // Taken before anything else, since the printf of a failed check may change the thread's last
    // error. The loader call itself ran while the arguments were evaluated.
    const DWORD got = GetLastError();
    CHECK(failed);
    // A code of 0 leaves the Windows error unchecked.
    if (code != 0)
        CHECK(got == code);
    CHECK(ReasonHas(what));
    if (!ReasonHas(what) || (code != 0 && got != code))
        printf("  error %lu, reason \"%s\"\n", static_cast<unsigned long>(got), tavrel_error_reason());
}

void Failures()
{
    Case("%s", "a missing resource");
    CheckRefused(tavrel_load_bitmap(nullptr, L"NO_SUCH_BITMAP") == nullptr, ERROR_RESOURCE_NAME_NOT_FOUND,
                 "resource NO_SUCH_BITMAP");
    // An integer id has no name to show, so the reason gives it as # and the number.
    CheckRefused(tavrel_load_bitmap(nullptr, MAKEINTRESOURCEW(999)) == nullptr, ERROR_RESOURCE_NAME_NOT_FOUND,
                 "resource #999");
    CheckRefused(tavrel_open_movie(nullptr, L"NO_SUCH_MOVIE") == nullptr, ERROR_RESOURCE_NAME_NOT_FOUND,
                 "resource NO_SUCH_MOVIE");

    // These resources exist, so the code is ERROR_INVALID_DATA and not a name that was not found.
    // SERIES8 is a good movie, refused only because a bitmap was asked for.
    const char* const refused[][2] = {
        {"TRUNCATED_BITMAP", "truncated"},
        {"DAMAGED_BITMAP", "DAMAGED_BITMAP: "},
        {"NOT_AN_IMAGE", "NOT_AN_IMAGE: "},
        {"SERIES8", "a movie, not a bitmap"},
    };
    for (const auto& r : refused) {
        wchar_t name[512];
        Widen(r[0], name);
        Case("bitmap %s", r[0]);
        CheckRefused(tavrel_load_bitmap(nullptr, name) == nullptr, ERROR_INVALID_DATA, r[1]);
    }
    // The other way round: LOGO_8 is a good bitmap but no movie. The reason must name the
    // resource.
    const char* const notMovies[] = {"TRUNCATED_MOVIE", "LOGO_8", "NOT_AN_IMAGE"};
    for (const char* n : notMovies) {
        wchar_t name[512];
        Widen(n, name);
        Case("movie %s", n);
        CheckRefused(tavrel_open_movie(nullptr, name) == nullptr, ERROR_INVALID_DATA, n);
    }

    // A damaged frame: NULL and a reason, the frames before it still shown,
    // and the first again after it.
    Case("%s", "DAMAGED_MOVIE");
    tavrel_movie* movie = tavrel_open_movie(nullptr, L"DAMAGED_MOVIE");
    CHECK(movie != nullptr);
    if (movie != nullptr) {
        // kFrames means that no frame has failed yet. The search starts at 1, which leaves frame 0
        // to be shown after the failure.
        unsigned failedAt = kFrames;
        for (unsigned i = 1; i < kFrames && failedAt == kFrames; ++i)
            if (tavrel_movie_bitmap(movie, i) == nullptr)
                failedAt = i;
        CHECK(failedAt < kFrames);
        // Passes true because the loop already saw the null. The last error and the reason are
        // still those of the frame that failed, so no loader call may come between.
        CheckRefused(true, ERROR_INVALID_DATA, "cannot be rebuilt");
        // The last frame lies at or beyond the damage, so asking for it directly must fail as
        // well, this time with the movie's name in the reason.
        CheckRefused(tavrel_movie_bitmap(movie, kFrames - 1) == nullptr, ERROR_INVALID_DATA, "DAMAGED_MOVIE");
        char path[512];
        Join(path, g_fixtures, "series8/walk1.BMP");
        Bytes first;
        CHECK(ReadWhole(path, &first));
        // The failure must not spoil the movie: going back to frame 0 has to give its exact
        // pixels.
        HBITMAP bitmap = tavrel_movie_bitmap(movie, 0);
        if (first.data != nullptr)
            CheckSameImage(bitmap, first.data);
        Case("%s", "a frame past the end");
        CheckRefused(tavrel_movie_bitmap(movie, kFrames) == nullptr, ERROR_INVALID_PARAMETER, "no frame 6");
        tavrel_close_movie(movie);
    }

    Case("%s", "null arguments");
    CheckRefused(tavrel_load_bitmap(nullptr, nullptr) == nullptr, ERROR_INVALID_PARAMETER,
                 "no resource name");
    CheckRefused(tavrel_load_bitmap_file(nullptr) == nullptr, ERROR_INVALID_PARAMETER, "no file name");
    CheckRefused(tavrel_open_movie(nullptr, nullptr) == nullptr, ERROR_INVALID_PARAMETER, "no resource name");
    CheckRefused(tavrel_movie_bitmap(nullptr, 0) == nullptr, ERROR_INVALID_PARAMETER, "no movie");
    // A null movie counts as having no frames, and closing it below must do nothing.
    CHECK(tavrel_movie_frames(nullptr) == 0);
    tavrel_close_movie(nullptr);

    // Files: missing, cut short, empty.
    Case("%s", "files");
    char path[512];
    wchar_t wide[512];
    Join(path, g_work, "missing.tvr");
    Widen(path, wide);
    CheckRefused(tavrel_load_bitmap_file(wide) == nullptr, ERROR_FILE_NOT_FOUND, "missing.tvr");
    char good[512];
    Join(good, g_resources, "logo_24.tvr");
    Bytes bytes;
    CHECK(ReadWhole(good, &bytes));
    Join(path, g_work, "cut.tvr");
    // The first half keeps the start of the file, so the loader still knows the format and has to
    // report the missing rest as truncation.
    CHECK(bytes.data != nullptr && WriteWhole(path, bytes.data, bytes.size / 2));
    Widen(path, wide);
    CheckRefused(tavrel_load_bitmap_file(wide) == nullptr, ERROR_INVALID_DATA, "cut.tvr: truncated");
    Join(path, g_work, "empty.tvr");
    CHECK(WriteWhole(path, bytes.data, 0));
    Widen(path, wide);
    CheckRefused(tavrel_load_bitmap_file(wide) == nullptr, ERROR_INVALID_DATA, "empty.tvr");
}

} // namespace

// Runs the one group named. Returns 0 when all checks passed, 1 when some failed and 2 for a wrong
// command line. It stands outside the unnamed namespace, so an entry point in another source file
// can call it.
int HostMain(int argc, char** argv)
{
    if (argc != 5) {
        printf("usage: tavrel_win_test bitmaps|movies|failures FIXTURES RESOURCES WORK\n");
        return 2;
    }
    g_fixtures = argv[2];
    g_resources = argv[3];
    g_work = argv[4];
    // The result is ignored because the folder may exist already. Parent folders are not created.
    CreateDirectoryA(g_work, nullptr);
    if (strcmp(argv[1], "bitmaps") == 0)
        Bitmaps();
    else if (strcmp(argv[1], "movies") == 0)
        Movies();
    else if (strcmp(argv[1], "failures") == 0)
        Failures();
    else {
        printf("unknown group %s\n", argv[1]);
        return 2;
    }
    printf("%s: %d failed check%s\n", argv[1], g_failures, g_failures == 1 ? "" : "s");
    return g_failures == 0 ? 0 : 1;
}

#ifndef TAVREL_OWN_START
// Left out when TAVREL_OWN_START is defined, for a build that brings its own entry point.
int main(int argc, char** argv)
{
    return HostMain(argc, argv);
}
#endif
