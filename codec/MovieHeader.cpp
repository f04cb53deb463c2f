// The movie header reader.
#include "MovieHeader.h"

int IMG_ReadMovieHeader(const unsigned char* movie, IMG_MovieDepth depth, IMG_MovieView* v,
                        unsigned long* frameCount)
{
    if (IMG_Read16(movie + IMG_OFS_TYPE) != IMG_MOVIE_TYPE)
        return IMG_EID_IMGTYPE;
    const uint32_t fileSize = IMG_Read32(movie + IMG_OFS_SIZE);
    if (fileSize < IMG_HEADERS_SIZE)
        return IMG_EID_IMGTYPE;

    BITMAPFILEHEADER fh;
    IMG_ReadFileHeader(movie, &fh);
    IMG_ReadInfoHeader(movie + IMG_FILE_HEADER_SIZE, &v->info);
    if (!IMG_IsCoded(v->info.biCompression))
        return IMG_EID_HASCOMPRESS;
    v->info.biCompression &= ~IMG_FLAG_COMPRESSED;

    // The frame count is the first word at H.
    const uint32_t h = fh.bfOffBits;
    if (h < IMG_HEADERS_SIZE || h > fileSize - IMG_INDEX_COUNT_SIZE)
        return IMG_EID_IMGTYPE;
    const uint32_t n = IMG_Read32(movie + h);
    if (frameCount != nullptr)
        *frameCount = n;
    if (n == 0)
        return IMG_EID_INVALIDFRAMENUM;

    // The whole index, 8 x N + 788 bytes, lies inside the movie.
    uint32_t indexSize = 0, indexEnd = 0;
    if (!IMG_MovieIndexSize(n, &indexSize) || !IMG_CheckedAdd(h, indexSize, &indexEnd) || indexEnd > fileSize)
        return IMG_EID_IMGTYPE;
    v->headerSize = h;
    v->frameCount = n;
    v->rawSize = 0;
    v->key = IMG_Read32(movie + IMG_OFS_RESERVED1);
    if (depth == IMG_MOVIE_INDEX)
        return 0;

    // A working frame buffer holds H + S + 4 bytes.
    IMG_Geometry g;
    uint32_t image = 0, block = 0;
    if (!IMG_ComputeGeometry(v->info.biBitCount, v->info.biWidth, v->info.biHeight, &g) ||
        !IMG_CheckedAdd(h, g.rawSize, &image) || !IMG_CheckedAdd(image, 4, &block))
        return IMG_EID_IMGTYPE;

    // Every frame's data lie inside the movie; a raw frame is S bytes long.
    for (uint32_t k = 0; k < n; ++k) {
        const unsigned char* entry = movie + h + IMG_IndexEntryOffset(k);
        const uint32_t sizeWord = IMG_Read32(entry);
        const uint32_t length = sizeWord & ~IMG_FRAME_RAW;
        uint32_t end = 0;
        if (!IMG_CheckedAdd(IMG_Read32(entry + 4), length, &end) || end > fileSize)
            return IMG_EID_IMGTYPE;
        if ((sizeWord & IMG_FRAME_RAW) != 0 && length != g.rawSize)
            return IMG_EID_IMGTYPE;
    }
    v->rawSize = g.rawSize;
    return 0;
}
