// A host of Tavrel.dll built the way hosts of Microsoft's compiler are:
// Microsoft's C++ ABI, the public header and the C runtime alone (no C++
// standard library, no GoogleTest), linked against Tavrel.lib. Run under
// Wine by ctest, one group of cases a run:
//
//   tavrel_msvc_host_test GROUP FIXTURES WORK
//
// GROUP is abi, object, bitmaps, movies, failures, loaded or (x86) int64; FIXTURES the folder of
// tests/fixtures; WORK an empty folder for the files the cases write. Every
// failed check prints a line naming the case; the exit status is 0 when all
// passed.
#include "Tavrel.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// Exercises the DLL from outside, through its binary interface as well as its behaviour. HostMain
// stores the two folders, then runs the one group named on the command line. A group sets g_case
// before its checks, Check counts failures in g_failures, and the exit status comes from that
// count. Compressed results are held to a fixed length and hash, then extracted or compared
// directly with their source. The failure and loading groups send standard output to a file
// through Capture and match that file byte by byte.
static_assert(sizeof(unsigned long) == 4, "unsigned long is 32 bits on Windows");
// That makes 16 bytes on x64 and 8 on x86. Tests below place objects in raw storage of this size
// and read the first word as the table pointer.
static_assert(sizeof(CTavrelImp) == 2 * sizeof(void*), "an object is its table pointer and m_status");

// The placement form of new, which <new> would declare.
inline void* operator new(size_t, void* place) noexcept
{
    // Nothing is allocated, so an object made this way must never be deleted; it ends by Release
    // or by a destructor called by hand.
    return place;
}

// kernel32, declared here so that the host needs no windows.h.
extern "C" {
// The handle comes without a reference of its own, so it must not be passed to FreeLibrary; only
// the one from LoadLibraryA is.
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* path,
                                                                 unsigned long size);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* path);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
}

namespace {

// ---- reporting -------------------------------------------------------------

int g_failures = 0;
// Only the pointer is kept, so the text must stay alive while checks can still fail. TestFailures
// points this at one local buffer that it rewrites for each case.
const char* g_case = "";

// A failed check does not end the case. Code that goes on to read through a pointer it has just
// checked must therefore test it once more and leave by itself.
void Check(bool ok, const char* what, int line)
{
    if (!ok) {
        ++g_failures;
        printf("FAIL %s (HostTest.cpp:%d): %s\n", g_case, line, what);
    }
}

// The condition is evaluated once, so calls with side effects may stand in it. A comma outside
// parentheses would split it into two macro arguments.
#define CHECK(condition) Check((condition), #condition, __LINE__)

// ---- buffers and files -----------------------------------------------------

struct Bytes {
    // Owned, and released with free, so only a malloc block may be put here, never one handed out
    // by the library.
    unsigned char* data = nullptr;
    // Of the type the library uses for lengths, so that its address can be passed straight to an
    // operation as the output length.
    unsigned long size = 0;
    Bytes() = default;
    // A copy would free the same block a second time.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { free(data); }
};

const char* g_fixtures = "";
const char* g_work = "";

// FOLDER/NAME into `out` (room for 512 bytes).
void Join(char* out, const char* folder, const char* name)
{
    snprintf(out, 512, "%s/%s", folder, name);
}

// Reads a file into a block that `out` then owns. `out` must be empty on entry, since an earlier
// block would be overwritten without being freed. After a failure it may still hold a block, which
// its destructor releases.
bool ReadWhole(const char* path, Bytes* out)
{
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? ftell(f) : -1;
    ok = ok && size >= 0 && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        // An empty file still gets a block of one byte, so that a null pointer here means only
        // that memory ran out.
        out->data = static_cast<unsigned char*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
        out->size = static_cast<unsigned long>(size);
        ok = out->data != nullptr && fread(out->data, 1, out->size, f) == out->size;
    }
    fclose(f);
    return ok;
}

bool ReadFixture(const char* name, Bytes* out)
{
    char path[512];
    Join(path, g_fixtures, name);
    const bool ok = ReadWhole(path, out);
    if (!ok)
        printf("FAIL %s: cannot read the fixture %s\n", g_case, path);
    return ok;
}

// Assembles a little-endian value byte by byte, so p needs no alignment: 00 10 00 00 gives 0x1000.
// The casts come before the shifts because a top byte of 0x80 or more, shifted by 24, would not
// fit an int.
unsigned long Read32(const unsigned char* p)
{
    return static_cast<unsigned long>(p[0]) | static_cast<unsigned long>(p[1]) << 8 |
           static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[3]) << 24;
}

// Only `a` is tested for null, as it may be the output of a failed operation; `b` must come from a
// read that succeeded.
bool Same(const unsigned char* a, unsigned long aSize, const Bytes& b)
{
    return a != nullptr && aSize == b.size && memcmp(a, b.data, b.size) == 0;
}

// FNV-1a, to compare outputs with those of the other builds of the library.
unsigned long Fnv1a(const unsigned char* p, unsigned long n)
{
    // The multiplication has to wrap at 32 bits, which it does because unsigned long has that
    // width here. A wider type would give other values than the tables hold. With n = 0 the result
    // is this starting value.
    unsigned long h = 2166136261ul;
    for (unsigned long i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619ul;
    return h;
}

// ---- abi: the table of virtual operations against the export table -----------

#if defined(_WIN64)
const char* const kSlotExports[] = {
    "?X_IMG_xFreeMem@CTavrelImp@@UEAAXPEAX@Z",
    "?X_IMG_CompressBmp@CTavrelImp@@UEAA_NPEBEPEAPEAEPEAKK@Z",
    "?X_IMG_CompressMovie@CTavrelImp@@UEAA_NPEBDKPEAPEAEPEAKKK@Z",
    "?X_IMG_ExtractBmp@CTavrelImp@@UEAA_NPEBEPEAPEAEPEAKK@Z",
    "?X_IMG_ExtractMovie@CTavrelImp@@UEAA_NPEBEPEADPEAKK@Z",
    "?X_IMG_ExtractMovieByIdx@CTavrelImp@@UEAA_NPEBEPEAPEAEGK@Z",
    "?X_IMG_GetLastError@CTavrelImp@@UEAAKXZ",
    "?Release@CTavrelImp@@UEAAXXZ",
};
#else
// The same operations in the same order as the 64-bit list, for a name's index is its slot number.
// The decorations differ because x86 members are __thiscall and pointers carry no 64-bit mark.
const char* const kSlotExports[] = {
    "?X_IMG_xFreeMem@CTavrelImp@@UAEXPAX@Z",
    "?X_IMG_CompressBmp@CTavrelImp@@UAE_NPBEPAPAEPAKK@Z",
    "?X_IMG_CompressMovie@CTavrelImp@@UAE_NPBDKPAPAEPAKKK@Z",
    "?X_IMG_ExtractBmp@CTavrelImp@@UAE_NPBEPAPAEPAKK@Z",
    "?X_IMG_ExtractMovie@CTavrelImp@@UAE_NPBEPADPAKK@Z",
    "?X_IMG_ExtractMovieByIdx@CTavrelImp@@UAE_NPBEPAPAEGK@Z",
    "?X_IMG_GetLastError@CTavrelImp@@UAEKXZ",
    "?Release@CTavrelImp@@UAEXXZ",
};
#endif

// Reads the first word of an object as its table and compares the entries, by address, with what
// GetProcAddress finds under the decorated names. A virtual function moved or inserted in the
// interface would shift the slots and fail here, even though the host still compiled.
void TestAbi()
{
    g_case = "abi: unsigned long";
    // Volatile, so that the sum is worked out at run time and not folded by the compiler.
    volatile unsigned long all = 0xFFFFFFFFul;
    CHECK(all + 1 == 0); // wraps at 32 bits

    g_case = "abi: the object's table is the exported vftable";
    void* dll = GetModuleHandleA("Tavrel.dll");
    CHECK(dll != nullptr);
    if (dll == nullptr)
        return;
    CTavrelImp object;
    void* const* table = *reinterpret_cast<void* const* const*>(&object);
    // Equal only when the object uses the DLL's own table; one emitted into the host would lie at
    // another address.
    CHECK(table == GetProcAddress(dll, "??_7CTavrelImp@@6B@"));

    // Slots 0 to 7, in the interface's order, are the exported operations.
    for (unsigned slot = 0; slot < 8; ++slot) {
        g_case = kSlotExports[slot];
        void* exported = GetProcAddress(dll, kSlotExports[slot]);
        CHECK(exported != nullptr);
        CHECK(table[slot] == exported);
    }

    // Slot 8, the last, is the destructor (Microsoft's ABI has one slot for
    // it, the deleting destructor, which is not exported); it is none of the
    // operations. A host's delete and a destructor called by hand go there.
    g_case = "abi: the destructor is the last slot";
    for (unsigned slot = 0; slot < 8; ++slot)
        CHECK(table[8] != table[slot]);
    ITavrelCodec* made = new CTavrelImp();
    CHECK(*reinterpret_cast<void* const* const*>(made) == table);
    delete made; // slot 8, freeing: the library's operator delete over the runtime's heap
    alignas(CTavrelImp) unsigned char storage[sizeof(CTavrelImp)];
    ITavrelCodec* placed = new (storage) CTavrelImp();
    // The slot's function takes a flag telling whether to free as well. It must not do so here,
    // since the storage is on the stack.
    placed->~ITavrelCodec(); // slot 8, not freeing
}

#if !defined(_WIN64)
// ---- int64: the 64-bit division helpers of 32-bit builds ----------------------
// (codec/windows/Int64Division.cpp, linked into this program as well). The
// operands are volatile, so that every '/' and '%' below calls a helper.

void TestInt64Division()
{
    g_case = "int64: unsigned division";
    // Each row keeps n = q * d + r with r < d, as in 1000 = 142 * 7 + 6. The rows cover divisors
    // that fit in 32 bits and ones that do not, a dividend smaller than its divisor, and dividends
    // with the top bit set.
    const struct {
        uint64_t n, d, q, r;
    } unsignedCases[] = {
        {0xFFFFFFFFFFFFFFFFull, 0x0000000000000001ull, 0xFFFFFFFFFFFFFFFFull, 0x0000000000000000ull},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x0000000000000001ull, 0x0000000000000000ull},
        {0xFFFFFFFFFFFFFFFFull, 0x000000000000000Aull, 0x1999999999999999ull, 0x0000000000000005ull},
        {0x123456789ABCDEF0ull, 0x0000000100000000ull, 0x0000000012345678ull, 0x000000009ABCDEF0ull},
        {0x123456789ABCDEF0ull, 0x0000000087654321ull, 0x00000000226B9022ull, 0x0000000038BC648Eull},
        {0x0000000000000005ull, 0x0000000100000000ull, 0x0000000000000000ull, 0x0000000000000005ull},
        {0x8000000000000000ull, 0x0000000000000003ull, 0x2AAAAAAAAAAAAAAAull, 0x0000000000000002ull},
        {0x00000000000003E8ull, 0x0000000000000007ull, 0x000000000000008Eull, 0x0000000000000006ull},
        {0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull, 0x0000000100000000ull, 0x0000000000000000ull},
    };
    for (const auto& c : unsignedCases) {
        volatile uint64_t n = c.n, d = c.d;
        CHECK(n / d == c.q);
        CHECK(n % d == c.r);
    }

    g_case = "int64: signed division truncates towards zero";
    // The remainder takes the sign of the dividend: -7 / 2 is -3 with -1 left, and 7 / -2 is -3
    // with 1 left. INT64_MIN is among the rows because its magnitude, 2^63, does not fit in an
    // int64_t.
    const struct {
        int64_t n, d, q, r;
    } signedCases[] = {
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {INT64_MIN, 1, INT64_MIN, 0},
        {-1311768467463790320ll, 2271560481ll, -577474594ll, -951870606ll},
        {1311768467463790320ll, -4294967297ll, -305419896ll, 2290649208ll},
    };
    for (const auto& c : signedCases) {
        volatile int64_t n = c.n, d = c.d;
        CHECK(n / d == c.q);
        CHECK(n % d == c.r);
    }
}
#endif

// ---- object: status word, copies, Release ----------------------------------

void TestObject()
{
    Bytes bmp;
    g_case = "object";
    if (!ReadFixture("logo_8.bmp", &bmp))
        return;
    unsigned char* out = nullptr;
    unsigned long length = 0;

    g_case = "object: a new object reports 0, twice";
    CTavrelImp a;
    // Calls through the interface pointer go by way of the table, as a host's do.
    ITavrelCodec* host = &a;
    CHECK(host->X_IMG_GetLastError() == 0);
    CHECK(host->X_IMG_GetLastError() == 0);

    g_case = "object: a failure reports 0xFFFFFFFF, never the error id";
    CHECK(!host->X_IMG_CompressBmp(bmp.data, nullptr, &length, 0));
    CHECK(host->X_IMG_GetLastError() == 0xFFFFFFFFul);
    CHECK(host->X_IMG_GetLastError() == 0xFFFFFFFFul);
    // Freeing null must be harmless and must not reset the status, which the next check reads
    // again.
    host->X_IMG_xFreeMem(nullptr);
    CHECK(host->X_IMG_GetLastError() == 0xFFFFFFFFul);

    g_case = "object: copies take the status and then go their own way";
    CTavrelImp copied(a);
    CTavrelImp assigned;
    CTavrelImp& same = (assigned = a);
    CHECK(&same == &assigned);
    CHECK(copied.X_IMG_GetLastError() == 0xFFFFFFFFul);
    CHECK(assigned.X_IMG_GetLastError() == 0xFFFFFFFFul);

    g_case = "object: a success after a failure reports 0";
    CHECK(host->X_IMG_CompressBmp(bmp.data, &out, &length, 0));
    CHECK(host->X_IMG_GetLastError() == 0);
    // The copy made earlier keeps its failure although the object it was copied from has since
    // succeeded, so the two share no status.
    CHECK(copied.X_IMG_GetLastError() == 0xFFFFFFFFul);
    host->X_IMG_xFreeMem(out);
    // X_IMG_xFreeMem takes the pointer by value and cannot clear it. Left as it was, it would
    // point at freed memory.
    out = nullptr;

    g_case = "object: Release destroys in place and leaves the host's storage";
    // On x64 this is 48 bytes: 16 of guard, 16 for the object, 16 of guard. Aligning the array to
    // 16 keeps the object, which starts at byte 16, aligned too.
    alignas(16) unsigned char storage[sizeof(CTavrelImp) + 2 * 16];
    memset(storage, 0xA5, sizeof storage);
    void* place = storage + 16; // guard bytes on either side
    ITavrelCodec* placed = new (place) CTavrelImp();
    CHECK(placed->X_IMG_CompressBmp(bmp.data, &out, &length, 0));
    placed->X_IMG_xFreeMem(out);
    out = nullptr;
    placed->Release();
    bool guards = true;
    // Walks inwards from both ends at once: i = 0 looks at the first and the last byte, i = 15 at
    // the two that touch the object.
    for (unsigned i = 0; i < 16; ++i)
        guards = guards && storage[i] == 0xA5 && storage[sizeof storage - 1 - i] == 0xA5;
    CHECK(guards);
    placed = new (place) CTavrelImp(); // the storage is the host's to use again
    CHECK(placed->X_IMG_GetLastError() == 0);
    placed->Release();
}

// ---- bitmaps: every fixture depth, compared with the other builds ------------

struct BitmapCase {
    const char* file;
    bool coded; // false: coding does not pay, the result is a plain copy
    unsigned long length;
    unsigned long fnv; // of the compressed result, as every build gives it
};

// The logo files become smaller, while the rose files come back as they were, so their lengths
// here are those of the files. TestLoaded uses entry 0 as the expected result for logo_8.bmp, so
// that row must stay first.
const BitmapCase kBitmaps[] = {
    {"logo_8.bmp", true, 5790, 0xC7387731ul},       {"logo_16.bmp", true, 4611, 0xE10E60D4ul},
    {"logo_16_565.bmp", true, 4645, 0xA64D20ADul},  {"logo_24.bmp", true, 6467, 0xC2A23FC3ul},
    {"rose_8.bmp", false, 4390, 0x6CB74EABul},      {"rose_16.bmp", false, 6494, 0xD1A543A7ul},
    {"rose_16_565.bmp", false, 6506, 0x5181AF45ul}, {"rose_24.bmp", false, 9806, 0x2FAD1882ul},
};

// Holds each compressed result to its length and hash, then shows that nothing was lost. A coded
// result is extracted and compared with the file; a plain copy is compared as it stands.
void TestBitmaps()
{
    CTavrelImp object;
    ITavrelCodec* host = &object;
    for (const BitmapCase& c : kBitmaps) {
        g_case = c.file;
        Bytes bmp;
        if (!ReadFixture(c.file, &bmp)) {
            // ReadFixture prints its message but does not count, so the failure is added here for
            // the exit status.
            ++g_failures;
            continue;
        }
        unsigned char* packed = nullptr;
        unsigned long packedLength = 0;
        CHECK(host->X_IMG_CompressBmp(bmp.data, &packed, &packedLength, 0));
        if (packed == nullptr)
            continue;
        CHECK(packedLength == c.length);
        CHECK(Fnv1a(packed, packedLength) == c.fnv);
        // Byte 30 is biCompression, 16 bytes into the info header that follows the 14-byte file
        // header. Its bit 0x1000 marks a coded bitmap.
        CHECK(((Read32(packed + 30) & 0x1000) != 0) == c.coded);
        if (c.coded) {
            unsigned char* bmpAgain = nullptr;
            unsigned long bmpLength = 0;
            CHECK(host->X_IMG_ExtractBmp(packed, &bmpAgain, &bmpLength, 0));
            CHECK(Same(bmpAgain, bmpLength, bmp));
            host->X_IMG_xFreeMem(bmpAgain);
        } else {
            // A plain copy is not given to X_IMG_ExtractBmp, which refuses a bitmap that is not
            // compressed.
            CHECK(Same(packed, packedLength, bmp));
        }
        host->X_IMG_xFreeMem(packed);
    }
}

// ---- movies: built from a frame series, extracted whole and by index ---------

struct MovieCase {
    const char* series;
    unsigned long length;
    unsigned long fnv;
};

const MovieCase kMovies[] = {
    {"series8", 4583, 0xE0ECA82Cul},
    {"series16", 6324, 0x3ED3AC7Dul},
    {"series24", 8668, 0xC56BAB1Ful},
};

// Builds a movie from numbered bitmap files, then gets the frames back in two ways: written out as
// files by X_IMG_ExtractMovie, and one at a time in memory by X_IMG_ExtractMovieByIdx. Both are
// compared with the source files.
void TestMovies()
{
    const unsigned long kFrames = 6, kKey = 0x00FF00FF;
    for (const MovieCase& c : kMovies) {
        g_case = c.series;
        CTavrelImp object;
        ITavrelCodec* host = &object;
        char source[512], base[512];
        // The library is given the path without number or extension: for series8 the base ends in
        // "/walk" and the first frame is walk1.BMP.
        snprintf(source, sizeof source, "%s/%s/walk", g_fixtures, c.series);
        unsigned char* movie = nullptr;
        unsigned long movieLength = 0;
        CHECK(host->X_IMG_CompressMovie(source, kFrames, &movie, &movieLength, kKey, 0));
        if (movie == nullptr)
            continue;
        CHECK(movieLength == c.length);
        CHECK(Fnv1a(movie, movieLength) == c.fnv);
        CHECK(movie[0] == 'V' && movie[1] == 'M');

        snprintf(base, sizeof base, "%s/%s-frame", g_work, c.series);
        unsigned long count = 0;
        CHECK(host->X_IMG_ExtractMovie(movie, base, &count, 0));
        CHECK(count == kFrames);
        for (unsigned long k = 0; k < kFrames; ++k) {
            char written[600], original[600];
            // File names count from 1 while frame indexes count from 0, so index 0 belongs to the
            // file ending in 1.BMP and index 5 to 6.BMP.
            snprintf(written, sizeof written, "%s%lu.BMP", base, k + 1);
            snprintf(original, sizeof original, "%s%lu.BMP", source, k + 1);
            Bytes a, b;
            CHECK(ReadWhole(written, &a) && ReadWhole(original, &b) && Same(a.data, a.size, b));

            // By index: the same image, but for the key in the reserved bytes 6 to 9.
            unsigned char* frame = nullptr;
            CHECK(host->X_IMG_ExtractMovieByIdx(movie, &frame, static_cast<unsigned short>(k), 0));
            if (frame != nullptr && b.data != nullptr) {
                CHECK(Read32(frame + 2) == b.size);
                CHECK(Read32(frame + 6) == kKey);
                // The size is tested again because a failed check does not stop the case, and
                // memcmp would run past a shorter frame. Comparison starts at byte 10, after the
                // size in bytes 2 to 5 and the key in 6 to 9.
                CHECK(Read32(frame + 2) == b.size && memcmp(frame + 10, b.data + 10, b.size - 10) == 0);
            }
            host->X_IMG_xFreeMem(frame);
        }
        host->X_IMG_xFreeMem(movie);
    }
}

// ---- failures: the diagnostic line as the host's standard output gets it ------

enum class Call {
    CompressNullInput,
    CompressNullOut,
    CompressNullLength,
    ExtractNullInput,
    CompressNotBm,
    CompressCompressed,
    ExtractUncompressed,
    ExtractMovieOfBitmap,
    FrameOfBitmap,
    FramePastTheEnd,
    MovieOfMissingFiles,
    MovieOfOneFrame,
    Compress32Bit,
    ExtractMovieUnwritable,
};

// One call with the outcome expected of it. When `lines` is 0, `id` and `file` are null and are
// not used.
struct FailureCase {
    const char* name;
    Call call;
    // Independent of the diagnostic: the 32-bit bitmap and the unwritable folder both print lines
    // and yet succeed.
    bool succeeds;  // the operation's result
    const char* id; // of the diagnostic lines, null: no line
    const char* file;
    // How many times the same line comes in a row; extracting the six-frame movie to a folder that
    // is not there gives six.
    int lines;
};

// The modules whose checks fail, as the diagnostic line names them.
const char kEncoder[] = "codec/BMP_ENCODER.cpp";
const char kDecoder[] = "codec/BMP_DECODER.cpp";
const char kIo[] = "codec/BMP_IO.cpp";

const FailureCase kFailures[] = {
    {"CompressBmp, null bitmap", Call::CompressNullInput, false, "IMG_EID_INVALIDPARA", kEncoder, 1},
    {"CompressBmp, null out", Call::CompressNullOut, false, "IMG_EID_INVALIDPARA", kEncoder, 1},
    {"CompressBmp, null length", Call::CompressNullLength, false, "IMG_EID_INVALIDPARA", kEncoder, 1},
    {"ExtractBmp, null input", Call::ExtractNullInput, false, "IMG_EID_INVALIDPARA", kDecoder, 1},
    {"CompressBmp, not BM", Call::CompressNotBm, false, "IMG_EID_IMGTYPE", kEncoder, 1},
    {"CompressBmp, compressed", Call::CompressCompressed, false, "IMG_EID_HASCOMPRESS", kEncoder, 1},
    {"ExtractBmp, uncompressed", Call::ExtractUncompressed, false, "IMG_EID_HASCOMPRESS", kDecoder, 1},
    {"ExtractMovie, a bitmap", Call::ExtractMovieOfBitmap, false, "IMG_EID_IMGTYPE", kDecoder, 1},
    {"ExtractMovieByIdx, a bitmap", Call::FrameOfBitmap, false, "IMG_EID_IMGTYPE", kDecoder, 1},
    {"ExtractMovieByIdx, past the end", Call::FramePastTheEnd, false, "IMG_EID_INVALIDFRAMENUM", kDecoder, 1},
    {"CompressMovie, missing files", Call::MovieOfMissingFiles, false, "IMG_EID_FILEREAD", kIo, 1},
    {"CompressMovie, one frame", Call::MovieOfOneFrame, false, nullptr, nullptr, 0},
    {"CompressBmp, 32-bit", Call::Compress32Bit, true, "IMG_EID_PIXELFORMAT", kEncoder, 1},
    {"ExtractMovie, unwritable folder", Call::ExtractMovieUnwritable, true, "IMG_EID_FILEWRITE", kIo, 6},
};

// Shared by all cases and by both output modes, so a case that alters a bitmap has to put it back
// before it returns.
struct Inputs {
    Bytes bmp, bmp32, movie;
    char series[512];
};

// Makes the one call that `call` names and returns its result. It runs while standard output is
// redirected, so anything printed here lands in the captured file.
bool Run(ITavrelCodec* host, Call call, Inputs& in)
{
    unsigned char* out = nullptr;
    unsigned long length = 0, count = 0;
    char base[600];
    bool ok = false;
    switch (call) {
    case Call::CompressNullInput: ok = host->X_IMG_CompressBmp(nullptr, &out, &length, 0); break;
    case Call::CompressNullOut: ok = host->X_IMG_CompressBmp(in.bmp.data, nullptr, &length, 0); break;
    case Call::CompressNullLength: ok = host->X_IMG_CompressBmp(in.bmp.data, &out, nullptr, 0); break;
    case Call::ExtractNullInput: ok = host->X_IMG_ExtractBmp(nullptr, &out, &length, 0); break;
    case Call::CompressNotBm:
        // Breaks the "BM" signature for this one call; the byte is restored below because later
        // cases use the same bitmap.
        in.bmp.data[0] = 'X';
        ok = host->X_IMG_CompressBmp(in.bmp.data, &out, &length, 0);
        in.bmp.data[0] = 'B';
        break;
    case Call::CompressCompressed:
        // Byte 31 is the second byte of the little-endian field at 30, so 0x10 there counts as
        // 0x1000.
        in.bmp.data[31] = 0x10; // biCompression 0x1000
        ok = host->X_IMG_CompressBmp(in.bmp.data, &out, &length, 0);
        in.bmp.data[31] = 0;
        break;
    case Call::ExtractUncompressed: ok = host->X_IMG_ExtractBmp(in.bmp.data, &out, &length, 0); break;
    case Call::ExtractMovieOfBitmap:
        snprintf(base, sizeof base, "%s/never", g_work);
        ok = host->X_IMG_ExtractMovie(in.bmp.data, base, &count, 0);
        break;
    case Call::FrameOfBitmap: ok = host->X_IMG_ExtractMovieByIdx(in.bmp.data, &out, 0, 0); break;
    // The movie has six frames, with indexes 0 to 5, so 6 is the first index out of range.
    case Call::FramePastTheEnd: ok = host->X_IMG_ExtractMovieByIdx(in.movie.data, &out, 6, 0); break;
    case Call::MovieOfMissingFiles:
        snprintf(base, sizeof base, "%s/missing", g_work);
        ok = host->X_IMG_CompressMovie(base, 3, &out, &length, 0x00FF00FF, 0);
        break;
    case Call::MovieOfOneFrame:
        ok = host->X_IMG_CompressMovie(in.series, 1, &out, &length, 0x00FF00FF, 0);
        break;
    case Call::Compress32Bit: ok = host->X_IMG_CompressBmp(in.bmp32.data, &out, &length, 0); break;
    case Call::ExtractMovieUnwritable:
        snprintf(base, sizeof base, "%s/no-such-folder/frame", g_work);
        ok = host->X_IMG_ExtractMovie(in.movie.data, base, &count, 0);
        // The count is expected to be that of the movie although no file could be written. Should
        // this check fail, its message goes into the captured file and upsets the shape test in
        // TestFailures too.
        CHECK(count == 6);
        break;
    }
    // The caller reads the status after this, so freeing must leave it as the operation set it.
    // `out` is still null where the call gave nothing.
    host->X_IMG_xFreeMem(out);
    return ok;
}

// Runs the call with the host's standard output sent to a file in text or
// binary mode, between two lines of the host's own, and returns what the
// file received.
bool Capture(ITavrelCodec* host, Call call, Inputs& in, int mode, Bytes* got, bool* result)
{
    char path[512];
    Join(path, g_work, "stdout.txt");
    // Text still in the buffer belongs to the old destination; without this flush it would turn up
    // at the head of the captured file.
    fflush(stdout);
    const int saved = _dup(1);
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (saved < 0 || fd < 0 || _dup2(fd, 1) != 0) {
        printf("FAIL %s: cannot send standard output to %s\n", g_case, path);
        return false;
    }
    // Descriptor 1 now refers to the file as well and keeps it open.
    _close(fd);
    // In text mode the runtime turns the host's "\n" into "\r\n"; in binary mode it does not. The
    // diagnostic has to arrive with single "\r\n" ends in either.
    _setmode(1, mode);
    // This line and the one after the call show that the diagnostic lands between them, in the
    // order of the calls, even though the host's output is buffered.
    printf("host before\n");
    *result = Run(host, call, in);
    printf("host after\n");
    // Has to come before descriptor 1 is put back, or the buffered text would go to the real
    // standard output and be missing from the file.
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    return ReadWhole(path, got);
}

// Whether text[at..] begins with the diagnostic line of `id` at a line of
// `file`: "\r\nIMG: current errid is ID, file:FILE, line:DIGITS\r\n", exactly.
bool DiagnosticAt(const Bytes& text, unsigned long* at, const char* id, const char* file)
{
    char head[256];
    const int n = snprintf(head, sizeof head, "\r\nIMG: current errid is %s, file:%s, line:", id, file);
    // Works on a copy of the position, so that *at moves only when the whole line has matched. As
    // *at never passes text.size, the subtractions below cannot wrap.
    unsigned long i = *at;
    if (n <= 0 || text.size - i < static_cast<unsigned long>(n) || memcmp(text.data + i, head, n) != 0)
        return false;
    i += static_cast<unsigned long>(n);
    const unsigned long digits = i;
    while (i < text.size && text.data[i] >= '0' && text.data[i] <= '9')
        ++i;
    // At least one digit is required, but its value is left open, so that edits which move a check
    // within the library's source do not break the test.
    if (i == digits || text.size - i < 2 || text.data[i] != '\r' || text.data[i + 1] != '\n')
        return false;
    *at = i + 2;
    return true;
}

// Matches `s` at *at and steps over it, leaving *at alone on a mismatch. Calls in a row, ended by
// a test that at equals the size, account for every byte of the output.
bool Expect(const Bytes& got, unsigned long* at, const char* s)
{
    const unsigned long n = static_cast<unsigned long>(strlen(s));
    if (got.size - *at < n || memcmp(got.data + *at, s, n) != 0)
        return false;
    *at += n;
    return true;
}

// Spells out carriage returns and line feeds, since these are what tells the two modes apart and
// they would not show on a terminal.
void PrintEscaped(const Bytes& got)
{
    printf("  standard output was: \"");
    for (unsigned long i = 0; i < got.size; ++i) {
        const unsigned char c = got.data[i];
        if (c == '\r')
            printf("\\r");
        else if (c == '\n')
            printf("\\n");
        else if (c < 32 || c > 126)
            printf("\\x%02X", c);
        else
            putchar(c);
    }
    printf("\"\n");
}

// Goes through the table of failures once in text mode and once in binary mode, with a new object
// for each case so that no status carries over. The movie that some cases need is made once
// beforehand.
void TestFailures()
{
    Inputs in;
    g_case = "failures";
    if (!ReadFixture("logo_8.bmp", &in.bmp) || !ReadFixture("rose_32.bmp", &in.bmp32))
        return;
    snprintf(in.series, sizeof in.series, "%s/series8/walk", g_fixtures);
    {
        CTavrelImp maker;
        unsigned char* movie = nullptr;
        CHECK(maker.X_IMG_CompressMovie(in.series, 6, &movie, &in.movie.size, 0x00FF00FF, 0));
        if (movie == nullptr)
            return;
        // The library's block must go back through X_IMG_xFreeMem, while Bytes releases with free,
        // so the movie is copied into a block of the host's own.
        in.movie.data = static_cast<unsigned char*>(malloc(in.movie.size));
        memcpy(in.movie.data, movie, in.movie.size);
        maker.X_IMG_xFreeMem(movie);
    }

    const struct {
        int mode;
        const char* name;
        const char* before;
        const char* after;
    } modes[] = {
        {_O_TEXT, "text", "host before\r\n", "host after\r\n"},
        {_O_BINARY, "binary", "host before\n", "host after\n"},
    };
    char name[256];
    for (const auto& m : modes) {
        for (const FailureCase& c : kFailures) {
            snprintf(name, sizeof name, "%s (%s mode)", c.name, m.name);
            g_case = name;
            CTavrelImp object;
            ITavrelCodec* host = &object;
            Bytes got;
            // Starts as the wrong answer, so that a result left unset could not pass.
            bool result = !c.succeeds;
            if (!Capture(host, c.call, in, m.mode, &got, &result)) {
                ++g_failures;
                continue;
            }
            CHECK(result == c.succeeds);
            // The status follows the operation's result and not the diagnostic: the 32-bit case
            // prints a line and still leaves 0.
            CHECK(host->X_IMG_GetLastError() == (c.succeeds ? 0 : 0xFFFFFFFFul));
            unsigned long at = 0;
            bool shape = Expect(got, &at, m.before);
            for (int k = 0; shape && k < c.lines; ++k)
                shape = DiagnosticAt(got, &at, c.id, c.file);
            // Reaching the end exactly rules out extra output after the host's second line.
            shape = shape && Expect(got, &at, m.after) && at == got.size;
            CHECK(shape);
            if (!shape)
                PrintEscaped(got);
        }
    }
}

// ---- loaded: the DLL loaded at run time, as a host that links no import library does

#if defined(_WIN64)
const char kConstructor[] = "??0CTavrelImp@@QEAA@XZ";
using Constructor = void* (*)(void* self);
#else
// On x86 a constructor takes its object in a register, so the pointer type below must say
// __thiscall; an ordinary function pointer would pass it on the stack.
const char kConstructor[] = "??0CTavrelImp@@QAE@XZ";
using Constructor = void*(__thiscall*)(void* self);
#endif

bool CopyWhole(const char* from, const char* to)
{
    Bytes b;
    if (!ReadWhole(from, &b))
        return false;
    FILE* f = fopen(to, "wb");
    if (f == nullptr)
        return false;
    const bool written = fwrite(b.data, 1, b.size, f) == b.size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered data may fail to reach the disk only then.
    return fclose(f) == 0 && written;
}

// A copy of Tavrel.dll, so that it is a module of its own beside the one this
// program imports: loaded, its exported constructor run in the host's
// storage, its operations called through the object's table, and unloaded.
// Its failures reach the diagnostic line through thread-local state, which a
// DLL loaded at run time gets from the loader as well.
void TestLoaded()
{
    Inputs in;
    g_case = "loaded";
    if (!ReadFixture("logo_8.bmp", &in.bmp))
        return;
    char dll[512], copy[512];
    // A path that does not fit is cut and the buffer size returned, which is why n must be below
    // sizeof dll as well as above 0.
    const unsigned long n = GetModuleFileNameA(GetModuleHandleA("Tavrel.dll"), dll, sizeof dll);
    Join(copy, g_work, "TavrelLoaded.dll");
    CHECK(n > 0 && n < sizeof dll);
    CHECK(CopyWhole(dll, copy));
    void* module = LoadLibraryA(copy);
    CHECK(module != nullptr && module != GetModuleHandleA("Tavrel.dll"));
    if (module == nullptr)
        return;

    const auto construct = reinterpret_cast<Constructor>(GetProcAddress(module, kConstructor));
    CHECK(construct != nullptr);
    if (construct != nullptr) {
        alignas(16) unsigned char storage[sizeof(CTavrelImp)];
        // Constructors in this ABI return the address of the object they were given.
        CHECK(construct(storage) == storage);
        ITavrelCodec* host = reinterpret_cast<ITavrelCodec*>(storage);
        // The table must be the one in the loaded copy; finding that of the imported DLL would
        // mean that the calls below tested the wrong module.
        CHECK(*reinterpret_cast<void* const*>(storage) == GetProcAddress(module, "??_7CTavrelImp@@6B@"));
        CHECK(host->X_IMG_GetLastError() == 0);

        Bytes got;
        // The call is meant to fail, so true is the wrong answer to start from.
        bool result = true;
        CHECK(Capture(host, Call::CompressNullInput, in, _O_BINARY, &got, &result));
        unsigned long at = 0;
        CHECK(!result && host->X_IMG_GetLastError() == 0xFFFFFFFFul);
        CHECK(Expect(got, &at, "host before\n") && DiagnosticAt(got, &at, "IMG_EID_INVALIDPARA", kEncoder) &&
              Expect(got, &at, "host after\n") && at == got.size);

        unsigned char* packed = nullptr;
        unsigned long length = 0;
        CHECK(host->X_IMG_CompressBmp(in.bmp.data, &packed, &length, 0));
        CHECK(packed != nullptr && length == kBitmaps[0].length && Fnv1a(packed, length) == kBitmaps[0].fnv);
        host->X_IMG_xFreeMem(packed);
        // Must come before FreeLibrary: the object's table and the code of Release both lie in the
        // module about to be unloaded.
        host->Release();
    }
    CHECK(FreeLibrary(module) != 0);
}

} // namespace

// Returns 0 when the group passed, 1 when a check failed, and 2 for a wrong number of arguments or
// an unknown group.
int HostMain(int argc, char** argv)
{
    if (argc != 4) {
        printf("usage: %s abi|object|bitmaps|movies|failures|loaded|int64 FIXTURES WORK\n",
               argc > 0 ? argv[0] : "host");
        return 2;
    }
    g_fixtures = argv[2];
    g_work = argv[3];
    // The result is ignored because the folder may already be there. Only the last part of the
    // path is created.
    _mkdir(g_work);

    // On x64 the table has no int64 entry, so asking for that group there ends as an unknown group
    // with status 2.
    const struct {
        const char* name;
        void (*run)();
    } groups[] = {
        {"abi", TestAbi},
        {"object", TestObject},
        {"bitmaps", TestBitmaps},
        {"movies", TestMovies},
        {"failures", TestFailures},
        {"loaded", TestLoaded},
#if !defined(_WIN64)
        {"int64", TestInt64Division},
#endif
    };
    for (const auto& g : groups) {
        if (strcmp(g.name, argv[1]) == 0) {
            g.run();
            printf("%s: %s (%d failed checks)\n", g.name, g_failures == 0 ? "passed" : "FAILED", g_failures);
            return g_failures == 0 ? 0 : 1;
        }
    }
    printf("unknown group %s\n", argv[1]);
    return 2;
}
