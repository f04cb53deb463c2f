// Error ids, format constants, the two BMP header records and the failure
// report shared by every module of the library. Internal: hosts include
// only Tavrel.h.
#ifndef TAVREL_IMGDEFS_H
#define TAVREL_IMGDEFS_H

#include <cstdint>

// Error ids. The current error id holds the last one reported; 0 means no
// failure has been reported since the library was loaded. IMG_ErrorName
// (beside the report, in Tavrel.cpp) must list every id defined here.
enum : int {
    IMG_EID_IMGTYPE = 2,          // wrong type word, or a header that cannot describe an image
    IMG_EID_FILEREAD = 3,         // a file cannot be opened for reading, or a read comes short
    IMG_EID_FILEWRITE = 4,        // a file cannot be created, or a write comes short
    IMG_EID_MEMALLOC = 6,         // IMG_Malloc returned null
    IMG_EID_HASCOMPRESS = 8,      // biCompression does not suit the operation
    IMG_EID_INVALIDFRAMENUM = 10, // a movie without frames, or a frame index past its end
    IMG_EID_INVALIDPARA = 11,     // a null argument, or a base name too long for the name area
    IMG_EID_PIXELFORMAT = 13,     // biBitCount is not 8, 16 or 24
};

// Or-ed into biCompression of a coded image: 0x1000 (from BI_RGB) or 0x1003 (from BI_BITFIELDS).
constexpr std::uint32_t IMG_FLAG_COMPRESSED = 0x1000;
constexpr std::uint32_t IMG_BI_RGB = 0;
constexpr std::uint32_t IMG_BI_BITFIELDS = 3;

constexpr std::uint16_t IMG_BMP_TYPE = 0x4D42;   // "BM"
constexpr std::uint16_t IMG_MOVIE_TYPE = 0x4D56; // "VM"

// Bit 31 of a movie frame's size word: the frame is stored raw, not coded.
constexpr std::uint32_t IMG_FRAME_RAW = 0x80000000u;
// Bytes after the last entry of a movie's frame index, written as zero.
constexpr std::uint32_t IMG_INDEX_RESERVED = 784;
// The area every frame file name is built in, terminator included.
constexpr std::uint32_t IMG_NAME_BUFSIZE = 512;

// Sizes of the file header and of the info header that follows it.
constexpr std::uint32_t IMG_FILE_HEADER_SIZE = 14;
constexpr std::uint32_t IMG_INFO_HEADER_SIZE = 40;
constexpr std::uint32_t IMG_HEADERS_SIZE = IMG_FILE_HEADER_SIZE + IMG_INFO_HEADER_SIZE;

// The two BMP header records in their standard field order. The library
// never overlays them on a buffer: they are filled from and written back to
// the little-endian bytes field by field (ImgBytes.h), so host byte order and
// struct padding never matter.
struct BITMAPFILEHEADER {
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

// Heap wrappers: every block of the library comes from IMG_Malloc and goes
// back through IMG_Free (null is allowed). IMG_Malloc reports nothing; its
// caller fails with IMG_EID_MEMALLOC.
void* IMG_Malloc(std::uint32_t size);
void IMG_Free(void* p);

// The id's name as text ("IMG_EID_MEMALLOC"), or "IMG_EID_UNKNOWN".
const char* IMG_ErrorName(int id);

// Stores `id` as the current error id, writes the diagnostic line to
// standard output and returns -1, so a check can end with `return IMG_FAIL(...)`.
int IMG_ReportFailure(int id, const char* file, int line);
#define IMG_FAIL(id) IMG_ReportFailure((id), __FILE__, __LINE__)

// The current error id (0 until the first failure). Nothing in the library
// reads it; it is here for tests and diagnostics.
int IMG_CurrentErrorId();

#endif
