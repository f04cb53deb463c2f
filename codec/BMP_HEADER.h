// The checks both bitmap routines make first, before they trust any field
// of a bitmap's headers.
#ifndef TAVREL_BMP_HEADER_H
#define TAVREL_BMP_HEADER_H

#include "ImgDefs.h"

// What a routine expects: an ordinary bitmap (BI_RGB or BI_BITFIELDS) or
// one this library has coded.
enum IMG_BitmapKind { IMG_BITMAP_PLAIN, IMG_BITMAP_CODED };

// Reads the headers of the bitmap `image` into the records after these
// checks, in this order: the type word is "BM" and bfSize (the only length
// the input carries, so read before anything else, and nothing is read past
// it) is at least 54 (IMG_EID_IMGTYPE); biCompression suits `kind`
// (IMG_EID_HASCOMPRESS); bfOffBits lies in [54, bfSize] (IMG_EID_IMGTYPE).
// Returns 0 or the id of the failed check, which the caller reports, so that
// the diagnostic line names the routine's own source file.
inline int IMG_OpenBitmap(const unsigned char* image, IMG_BitmapKind kind, BITMAPFILEHEADER* fh,
                          BITMAPINFOHEADER* ih)
{
    if (IMG_Read16(image + IMG_OFS_TYPE) != IMG_BMP_TYPE)
        return IMG_EID_IMGTYPE;
    const uint32_t fileSize = IMG_Read32(image + IMG_OFS_SIZE);
    if (fileSize < IMG_HEADERS_SIZE)
        return IMG_EID_IMGTYPE;

    IMG_ReadFileHeader(image, fh);
    IMG_ReadInfoHeader(image + IMG_FILE_HEADER_SIZE, ih);
    const bool suits =
        kind == IMG_BITMAP_CODED ? IMG_IsCoded(ih->biCompression) : IMG_IsCodable(ih->biCompression);
    if (!suits)
        return IMG_EID_HASCOMPRESS;
    if (fh->bfOffBits < IMG_HEADERS_SIZE || fh->bfOffBits > fileSize)
        return IMG_EID_IMGTYPE;
    return 0;
}

#endif
