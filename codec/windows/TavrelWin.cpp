// tavrel_win.h: resources and files to DIB sections, movies frame by frame.
// Everything is decoded through the C interface (tavrel_c.h); this file
// finds the bytes, checks the decoded BMP's headers against its length and
// copies its rows into a DIB section of the same layout. In the DLLs only;
// it allocates from the process heap, since the MSVC-mode builds have no
// C++ runtime.
#include "tavrel_win.h"

#include "CReason.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

struct tavrel_movie {
    unsigned char* data; // a copy of the movie, for rebuilding earlier frames
    size_t length;
    tavrel_frames* reader;
    unsigned frames;
    unsigned shown; // the frame the bitmap holds
    unsigned next;  // the frame the reader gives next
    HBITMAP bitmap;
    void* bits;
    LONG width; // the first frame's layout, which every frame has
    LONG height;
    WORD depth;
    SIZE_T rowsBytes;
    char what[160]; // "resource BALL", for reasons
};

namespace {

const WORD kBmpType = 0x4D42;   // "BM"
const WORD kMovieType = 0x4D56; // "VM"
const DWORD kHeadersSize = 54;  // BITMAPFILEHEADER and BITMAPINFOHEADER

DWORD Read32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

WORD Read16(const unsigned char* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Fails a call: the reason for tavrel_error_reason, the code for GetLastError.
void Fail(DWORD code, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TavrelSetReason("%s", text);
    SetLastError(code);
}

// A failure of the C interface, whose reason is given after `what`.
void FailWithLibraryReason(int id, const char* what)
{
    char reason[256];
    strncpy(reason, tavrel_error_reason(), sizeof reason - 1);
    reason[sizeof reason - 1] = '\0';
    DWORD code = ERROR_INVALID_DATA;
    if (id == TAVREL_EID_MEMALLOC)
        code = ERROR_NOT_ENOUGH_MEMORY;
    else if (id == TAVREL_EID_INVALIDPARA)
        code = ERROR_INVALID_PARAMETER;
    Fail(code, "%s: %s", what, reason);
}

// "resource LOGO", "resource #101" or "file C:\art\logo.tvr" in UTF-8.
void Describe(const char* kind, const wchar_t* name, char (&out)[160])
{
    if (IS_INTRESOURCE(name)) {
        snprintf(out, sizeof out, "%s #%u", kind, static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
        return;
    }
    char text[128];
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, text, sizeof text, nullptr, nullptr);
    if (n <= 0) // longer than the room: its start tells it well enough
        snprintf(text, sizeof text, "%s", "(a long name)");
    snprintf(out, sizeof out, "%s %s", kind, text);
}

// The bytes of the RCDATA resource, valid while the module is loaded.
bool FindData(HMODULE module, const wchar_t* name, const char* what, const unsigned char** data,
              size_t* length)
{
    HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (found == nullptr) {
        const DWORD code = GetLastError();
        Fail(code != 0 ? code : ERROR_RESOURCE_NAME_NOT_FOUND,
             "%s: no RCDATA resource of that name in the module", what);
        return false;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        const DWORD code = GetLastError();
        Fail(code != 0 ? code : ERROR_RESOURCE_DATA_NOT_FOUND, "%s: cannot load the resource", what);
        return false;
    }
    *data = static_cast<const unsigned char*>(bytes);
    *length = SizeofResource(module, found);
    return true;
}

// The layout of a decoded 8, 16 or 24-bit BMP, checked against its length.
struct Layout {
    LONG width;
    LONG height;
    WORD depth;
    DWORD compression; // BI_RGB, or BI_BITFIELDS for 16-bit
    DWORD offBits;
    DWORD colours;    // 8-bit: entries of the colour table
    DWORD masks[3];   // 16-bit
    SIZE_T rowsBytes; // stride x height
};

bool ReadLayout(const unsigned char* bmp, size_t length, const char* what, Layout* l)
{
    if (length < kHeadersSize || Read16(bmp) != kBmpType) {
        Fail(ERROR_INVALID_DATA, "%s: not a BMP image", what);
        return false;
    }
    const DWORD infoSize = Read32(bmp + 14);
    l->width = static_cast<LONG>(Read32(bmp + 18));
    l->height = static_cast<LONG>(Read32(bmp + 22));
    l->depth = Read16(bmp + 28);
    l->compression = Read32(bmp + 30);
    l->offBits = Read32(bmp + 10);
    if (infoSize < 40 || l->width <= 0 || l->height == 0 || l->height == LONG(0x80000000u)) {
        Fail(ERROR_INVALID_DATA, "%s: the BMP's info header describes no image", what);
        return false;
    }
    if (l->depth != 8 && l->depth != 16 && l->depth != 24) {
        Fail(ERROR_INVALID_DATA, "%s: a %u-bit BMP; only 8, 16 and 24 bits are loaded", what,
             static_cast<unsigned>(l->depth));
        return false;
    }
    if (!(l->compression == BI_RGB || (l->compression == BI_BITFIELDS && l->depth == 16))) {
        Fail(ERROR_INVALID_DATA, "%s: a %u-bit BMP of compression %lu, which is not loaded", what,
             static_cast<unsigned>(l->depth), static_cast<unsigned long>(l->compression));
        return false;
    }
    const unsigned long long stride = ((static_cast<unsigned long long>(l->width) * l->depth + 31) / 32) * 4;
    const unsigned long long rows = l->height < 0 ? 0ull - static_cast<unsigned long long>(l->height)
                                                  : static_cast<unsigned long long>(l->height);
    const unsigned long long rowsBytes = stride * rows;
    const unsigned long long tableStart = 14ull + infoSize; // no wrap for any infoSize
    l->colours = 0;
    if (l->depth == 8) {
        const DWORD used = Read32(bmp + 46);
        l->colours = used == 0 || used > 256 ? 256 : used;
    }
    const unsigned long long tableBytes =
        l->depth == 8 ? l->colours * 4 : (l->compression == BI_BITFIELDS ? 12 : 0);
    // The masks follow a 40-byte header and lie inside a longer one, at 54 either way.
    const unsigned long long tableEnd = l->compression == BI_BITFIELDS ? 54 + 12 : tableStart + tableBytes;
    if (tableEnd > l->offBits || l->offBits > length || rowsBytes > length - l->offBits) {
        Fail(ERROR_INVALID_DATA, "%s: its %lux%ld %u-bit rows or headers do not fit its %lu bytes", what,
             static_cast<unsigned long>(l->width), static_cast<long>(rows), static_cast<unsigned>(l->depth),
             static_cast<unsigned long>(length));
        return false;
    }
    if (l->compression == BI_BITFIELDS)
        for (int i = 0; i < 3; ++i)
            l->masks[i] = Read32(bmp + 54 + 4 * i);
    l->rowsBytes = static_cast<SIZE_T>(rowsBytes);
    return true;
}

// A DIB section of the layout, its colour table or masks from `bmp`.
HBITMAP MakeDib(const unsigned char* bmp, const Layout& l, const char* what, void** bits)
{
    struct {
        BITMAPINFOHEADER header;
        DWORD table[256];
    } info;
    memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = l.width;
    info.header.biHeight = l.height; // bottom-up as the BMP, unless it is top-down
    info.header.biPlanes = 1;
    info.header.biBitCount = l.depth;
    info.header.biCompression = l.compression;
    info.header.biClrUsed = l.colours;
    if (l.depth == 8)
        memcpy(info.table, bmp + 14 + Read32(bmp + 14), l.colours * 4);
    else if (l.compression == BI_BITFIELDS)
        memcpy(info.table, l.masks, sizeof l.masks);
    *bits = nullptr;
    HBITMAP dib =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
    if (dib == nullptr || *bits == nullptr) {
        const DWORD code = GetLastError();
        if (dib != nullptr)
            DeleteObject(dib);
        Fail(code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY, "%s: cannot make a %lux%ld %u-bit DIB section", what,
             static_cast<unsigned long>(l.width), static_cast<long>(l.height),
             static_cast<unsigned>(l.depth));
        return nullptr;
    }
    return dib;
}

HBITMAP BitmapOf(const unsigned char* data, size_t length, const char* what)
{
    if (length >= 2 && Read16(data) == kMovieType) {
        Fail(ERROR_INVALID_DATA, "%s: a movie, not a bitmap (tavrel_open_movie plays it)", what);
        return nullptr;
    }
    // A plain bitmap comes back as it is, with the same checks of its
    // headers and size as a compressed one.
    unsigned char* bmp = nullptr;
    size_t bmpLength = 0;
    const int rc = tavrel_extract_bmp(data, length, &bmp, &bmpLength);
    if (rc != 0) {
        FailWithLibraryReason(rc, what);
        return nullptr;
    }
    Layout layout;
    HBITMAP dib = nullptr;
    void* bits = nullptr;
    if (ReadLayout(bmp, bmpLength, what, &layout) && (dib = MakeDib(bmp, layout, what, &bits)) != nullptr)
        memcpy(bits, bmp + layout.offBits, layout.rowsBytes);
    tavrel_free(bmp);
    return dib;
}

void* HeapBytes(SIZE_T size)
{
    return HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
}

void HeapGive(void* p)
{
    if (p != nullptr)
        HeapFree(GetProcessHeap(), 0, p);
}

// The next frame into the bitmap when it is the one asked for.
bool Step(tavrel_movie* m, bool show)
{
    const unsigned char* frame = nullptr;
    size_t length = 0;
    const int rc = tavrel_frames_next(m->reader, &frame, &length);
    if (rc == 1) {
        Fail(ERROR_INVALID_DATA, "%s: frame %u is missing", m->what, m->next);
        return false;
    }
    if (rc != 0) {
        FailWithLibraryReason(rc, m->what);
        return false;
    }
    ++m->next;
    if (!show)
        return true;
    Layout layout;
    if (!ReadLayout(frame, length, m->what, &layout))
        return false;
    if (layout.width != m->width || layout.height != m->height || layout.depth != m->depth ||
        layout.rowsBytes != m->rowsBytes) {
        Fail(ERROR_INVALID_DATA, "%s: frame %u is not of the first frame's size and depth", m->what,
             m->next - 1);
        return false;
    }
    GdiFlush(); // GDI may still be drawing from the bits
    memcpy(m->bits, frame + layout.offBits, layout.rowsBytes);
    m->shown = m->next - 1;
    return true;
}

bool Rewind(tavrel_movie* m)
{
    tavrel_frames_close(m->reader);
    m->next = 0;
    int rc = 0;
    m->reader = tavrel_frames_open(m->data, m->length, &rc);
    if (m->reader == nullptr) {
        FailWithLibraryReason(rc, m->what);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

HBITMAP tavrel_load_bitmap(HMODULE module, const wchar_t* name)
{
    if (name == nullptr) {
        Fail(ERROR_INVALID_PARAMETER, "tavrel_load_bitmap: no resource name");
        return nullptr;
    }
    char what[160];
    Describe("resource", name, what);
    const unsigned char* data = nullptr;
    size_t length = 0;
    if (!FindData(module, name, what, &data, &length))
        return nullptr;
    return BitmapOf(data, length, what);
}

HBITMAP tavrel_load_bitmap_file(const wchar_t* path)
{
    if (path == nullptr) {
        Fail(ERROR_INVALID_PARAMETER, "tavrel_load_bitmap_file: no file name");
        return nullptr;
    }
    char what[160];
    Describe("file", path, what);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(GetLastError(), "%s: cannot be opened (Windows error %lu)", what, GetLastError());
        return nullptr;
    }
    LARGE_INTEGER size;
    HBITMAP result = nullptr;
    if (!GetFileSizeEx(file, &size)) {
        Fail(GetLastError(), "%s: cannot tell its size (Windows error %lu)", what, GetLastError());
    } else if (size.QuadPart > 0xFFFFFFFFll) { // bfSize has 32 bits
        Fail(ERROR_INVALID_DATA, "%s: larger than any bitmap (%lld bytes)", what,
             static_cast<long long>(size.QuadPart));
    } else {
        const DWORD length = static_cast<DWORD>(size.QuadPart);
        unsigned char* data = static_cast<unsigned char*>(HeapBytes(length));
        DWORD got = 0;
        if (data == nullptr)
            Fail(ERROR_NOT_ENOUGH_MEMORY, "%s: no memory for its %lu bytes", what,
                 static_cast<unsigned long>(length));
        else if (!ReadFile(file, data, length, &got, nullptr) || got != length)
            Fail(GetLastError() != 0 ? GetLastError() : ERROR_READ_FAULT, "%s: cannot be read whole", what);
        else
            result = BitmapOf(data, length, what);
        HeapGive(data);
    }
    const DWORD code = GetLastError();
    CloseHandle(file);
    SetLastError(code);
    return result;
}

tavrel_movie* tavrel_open_movie(HMODULE module, const wchar_t* name)
{
    if (name == nullptr) {
        Fail(ERROR_INVALID_PARAMETER, "tavrel_open_movie: no resource name");
        return nullptr;
    }
    tavrel_movie* m = static_cast<tavrel_movie*>(HeapBytes(sizeof(tavrel_movie)));
    if (m == nullptr) {
        Fail(ERROR_NOT_ENOUGH_MEMORY, "tavrel_open_movie: out of memory");
        return nullptr;
    }
    memset(m, 0, sizeof *m);
    Describe("resource", name, m->what);
    const unsigned char* data = nullptr;
    unsigned long frames = 0;
    int rc = 0;
    if (!FindData(module, name, m->what, &data, &m->length))
        goto failed;
    if ((rc = tavrel_movie_info(data, m->length, &frames, nullptr)) != 0) {
        FailWithLibraryReason(rc, m->what);
        goto failed;
    }
    m->frames = static_cast<unsigned>(frames);
    m->data = static_cast<unsigned char*>(HeapBytes(m->length));
    if (m->data == nullptr) {
        Fail(ERROR_NOT_ENOUGH_MEMORY, "%s: no memory for a copy of its %lu bytes", m->what,
             static_cast<unsigned long>(m->length));
        goto failed;
    }
    memcpy(m->data, data, m->length);
    if (!Rewind(m))
        goto failed;
    {
        // The bitmap takes the first frame's layout.
        const unsigned char* frame = nullptr;
        size_t length = 0;
        Layout layout;
        if ((rc = tavrel_frames_next(m->reader, &frame, &length)) != 0) {
            FailWithLibraryReason(rc, m->what);
            goto failed;
        }
        if (!ReadLayout(frame, length, m->what, &layout) ||
            (m->bitmap = MakeDib(frame, layout, m->what, &m->bits)) == nullptr)
            goto failed;
        memcpy(m->bits, frame + layout.offBits, layout.rowsBytes);
        m->width = layout.width;
        m->height = layout.height;
        m->depth = layout.depth;
        m->rowsBytes = layout.rowsBytes;
        m->shown = 0;
        m->next = 1;
    }
    return m;
failed:
    const DWORD code = GetLastError();
    tavrel_close_movie(m);
    SetLastError(code);
    return nullptr;
}

unsigned tavrel_movie_frames(const tavrel_movie* movie)
{
    return movie != nullptr ? movie->frames : 0;
}

HBITMAP tavrel_movie_bitmap(tavrel_movie* movie, unsigned index)
{
    if (movie == nullptr) {
        Fail(ERROR_INVALID_PARAMETER, "tavrel_movie_bitmap: no movie");
        return nullptr;
    }
    if (index >= movie->frames) {
        Fail(ERROR_INVALID_PARAMETER, "%s: no frame %u in a movie of %u frames", movie->what, index,
             movie->frames);
        return nullptr;
    }
    if (index == movie->shown)
        return movie->bitmap;
    // Each frame is rebuilt from the one before: forward from where the
    // reader is, or from the first frame again.
    if (index < movie->next && !Rewind(movie))
        return nullptr;
    while (movie->next <= index)
        if (!Step(movie, movie->next == index))
            return nullptr;
    return movie->bitmap;
}

void tavrel_close_movie(tavrel_movie* movie)
{
    if (movie == nullptr)
        return;
    tavrel_frames_close(movie->reader);
    if (movie->bitmap != nullptr)
        DeleteObject(movie->bitmap);
    HeapGive(movie->data);
    HeapGive(movie);
}

} // extern "C"
