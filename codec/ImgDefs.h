// Error ids and the two BMP header records shared by every module of the
// library, with the heap wrappers (ImgHeap.h) and the failure report
// (ImgReport.h) they all use (the format's own facts: ImgFormat.h).
// Internal: hosts include only Tavrel.h.
#ifndef TAVREL_IMGDEFS_H
#define TAVREL_IMGDEFS_H

#include "ImgFormat.h"
#include "ImgHeap.h"
#include "ImgReport.h"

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

// Not an id and no failure: what the frame coder returns when coding does
// not pay (the image is then stored as it is).
constexpr int IMG_NOT_CODED = 1;

// The two BMP header records in their standard field order. The library
// never overlays them on a buffer: they are filled from and written back to
// the little-endian bytes field by field (below), so host byte order and
// struct padding never matter.
struct BITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

// Fills the records from the first 14 and the next 40 bytes of `image`.
inline void IMG_ReadFileHeader(const unsigned char* image, BITMAPFILEHEADER* fh)
{
    fh->bfType = IMG_Read16(image + IMG_OFS_TYPE);
    fh->bfSize = IMG_Read32(image + IMG_OFS_SIZE);
    fh->bfReserved1 = IMG_Read16(image + IMG_OFS_RESERVED1);
    fh->bfReserved2 = IMG_Read16(image + IMG_OFS_RESERVED2);
    fh->bfOffBits = IMG_Read32(image + IMG_OFS_OFFBITS);
}

// `info` points at the 40 info-header bytes (offset 14 of a BMP file image).
inline void IMG_ReadInfoHeader(const unsigned char* info, BITMAPINFOHEADER* ih)
{
    const unsigned char* p = info - IMG_FILE_HEADER_SIZE;
    ih->biSize = IMG_Read32(p + IMG_OFS_BISIZE);
    ih->biWidth = static_cast<int32_t>(IMG_Read32(p + IMG_OFS_WIDTH));
    ih->biHeight = static_cast<int32_t>(IMG_Read32(p + IMG_OFS_HEIGHT));
    ih->biPlanes = IMG_Read16(p + IMG_OFS_PLANES);
    ih->biBitCount = IMG_Read16(p + IMG_OFS_BITCOUNT);
    ih->biCompression = IMG_Read32(p + IMG_OFS_COMPRESSION);
    ih->biSizeImage = IMG_Read32(p + IMG_OFS_SIZEIMAGE);
    ih->biXPelsPerMeter = static_cast<int32_t>(IMG_Read32(p + IMG_OFS_XPELS));
    ih->biYPelsPerMeter = static_cast<int32_t>(IMG_Read32(p + IMG_OFS_YPELS));
    ih->biClrUsed = IMG_Read32(p + IMG_OFS_CLRUSED);
    ih->biClrImportant = IMG_Read32(p + IMG_OFS_CLRIMPORTANT);
}

// Pixel width as a type: what IMG_ForDepth hands to the per-depth code.
template <unsigned B> struct IMG_Depth {
    static constexpr unsigned bytes = B;
};

// Calls f(IMG_Depth<B>{}) for B = bytesPerPixel (1, 2, or 3 for any other
// value) and returns its result: how the routines that visit pixels choose
// their per-depth instance (IMG_EncodeFrame keeps a direct switch, for the
// speed of its frame loop). Callers have refused other depths first.
template <typename F> inline auto IMG_ForDepth(uint32_t bytesPerPixel, F f)
{
    switch (bytesPerPixel) {
    case 1: return f(IMG_Depth<1>{});
    case 2: return f(IMG_Depth<2>{});
    default: return f(IMG_Depth<3>{});
    }
}

#endif
