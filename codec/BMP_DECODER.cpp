// Decompression side: a compressed bitmap back to a BMP file image, one
// frame's rows within its two bounds, and the per-depth row decoders.
#include "BMP_DECODER.h"

#include "BMP_HEADER.h"
#include "BMP_IO.h"
#include "KeyDelta.h"
#include "MovieHeader.h"
#include "RowDecoder.h"

#include <string.h>

bool IMG_DecodeRow8(unsigned char* row, unsigned int width, const unsigned char* code, unsigned int* consumed,
                    unsigned int codeLeft, unsigned int roomLeft)
{
    return IMG_DecodeRowT<1>(row, width, code, consumed, codeLeft, roomLeft);
}

bool IMG_DecodeRow16(unsigned char* row, unsigned int width, const unsigned char* code,
                     unsigned int* consumed, unsigned int codeLeft, unsigned int roomLeft)
{
    return IMG_DecodeRowT<2>(row, width, code, consumed, codeLeft, roomLeft);
}

bool IMG_DecodeRow24(unsigned char* row, unsigned int width, const unsigned char* code,
                     unsigned int* consumed, unsigned int codeLeft, unsigned int roomLeft)
{
    return IMG_DecodeRowT<3>(row, width, code, consumed, codeLeft, roomLeft);
}

namespace {

// Decodes `height` rows; each row starts `stride` bytes after the one before,
// whatever the previous row wrote. Fails when a row runs out of code or the
// rows do not take exactly `codeSize` bytes. A `fresh` area is zero-filled
// as the rows go, so that what they leave is zero.
template <unsigned B>
int DecodeRows(unsigned char* pixels, uint32_t width, uint32_t height, uint32_t stride, uint32_t rawSize,
               const unsigned char* code, uint32_t codeSize, unsigned char* stage, bool fresh)
{
    IMG_FillAhead fill = IMG_MakeFillAhead<B>(pixels, rawSize, width);
    uint32_t left = codeSize;
    if (!IMG_DecodeRowsT<B>(pixels, width, height, stride, rawSize, code, &left, stage,
                            fresh ? &fill : nullptr))
        return IMG_FAIL_QUIETLY(IMG_EID_IMGTYPE);
    if (fresh)
        fill.Before(rawSize); // the rows reach the end already; this only makes it plain
    return left == 0 ? 0 : IMG_FAIL_QUIETLY(IMG_EID_IMGTYPE);
}

// A block of `size` bytes with the frame's stage behind it where one fits:
// its size, and whether the stage is there (at the block's byte `size`).
uint32_t WithStage(uint32_t size, const BITMAPINFOHEADER& info, bool* staged)
{
    const uint32_t stageBytes = IMG_DecodeStageBytes(info.biBitCount, info.biWidth);
    uint32_t blockSize = 0;
    *staged = stageBytes != 0 && IMG_CheckedAdd(size, stageBytes, &blockSize);
    return *staged ? blockSize : size;
}

} // namespace

uint32_t IMG_DecodeStageBytes(uint16_t bitCount, int32_t width)
{
    const uint32_t bpp = IMG_BytesPerPixel(bitCount);
    if (bpp == 0 || width < 0 || width > IMG_STAGE_MAX_WIDTH)
        return 0;
    return IMG_ForDepth(bpp, [&](auto depth) {
        return static_cast<uint32_t>(IMG_StageBytes<decltype(depth)::bytes>(static_cast<uint32_t>(width)));
    });
}

int IMG_DecodeFrame(BITMAPINFOHEADER* info, unsigned char* pixels, const unsigned char* code,
                    unsigned char* stage)
{
    return IMG_DecodeFrameInto(info, pixels, code, stage, false);
}

int IMG_DecodeFrameInto(BITMAPINFOHEADER* info, unsigned char* pixels, const unsigned char* code,
                        unsigned char* stage, bool fresh)
{
    const uint32_t bpp = IMG_BytesPerPixel(info->biBitCount);
    if (bpp == 0)
        return IMG_FAIL(IMG_EID_PIXELFORMAT);
    info->biCompression &= ~IMG_FLAG_COMPRESSED;

    IMG_Geometry g;
    if (!IMG_ComputeGeometry(info->biBitCount, info->biWidth, info->biHeight, &g))
        return IMG_FAIL_QUIETLY(IMG_EID_IMGTYPE); // callers refuse such headers first
    const auto width = static_cast<uint32_t>(info->biWidth);
    const auto height = static_cast<uint32_t>(info->biHeight);

    const int rc = IMG_ForDepth(bpp, [&](auto depth) {
        return DecodeRows<decltype(depth)::bytes>(pixels, width, height, g.stride, g.rawSize, code,
                                                  info->biSizeImage, stage, fresh);
    });
    if (rc != 0)
        return rc;
    info->biSizeImage = g.rawSize;
    return 0;
}

int IMG_ExtractBmp(const unsigned char* compressed, unsigned char** out, unsigned long* outLength)
{
    if (compressed == nullptr || out == nullptr || outLength == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    if (const int id = IMG_OpenBitmap(compressed, IMG_BITMAP_CODED, &fh, &ih); id != 0)
        return IMG_FAIL(id);

    // The codes must lie inside the bfSize bytes, and the decoded image's
    // size must fit in 32 bits.
    IMG_Geometry g;
    uint32_t codeEnd = 0;
    uint32_t imageSize = 0;
    if (!IMG_CheckedAdd(fh.bfOffBits, ih.biSizeImage, &codeEnd) || codeEnd > fh.bfSize)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (!IMG_ComputeGeometry(ih.biBitCount, ih.biWidth, ih.biHeight, &g) ||
        !IMG_CheckedAdd(fh.bfOffBits, g.rawSize, &imageSize))
        return IMG_FAIL(IMG_EID_IMGTYPE);

    // The frame's stage rides behind the image in the same block.
    bool staged = false;
    IMG_Block buffer(WithStage(imageSize, ih, &staged));
    *out = buffer.get();
    if (buffer.get() == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);

    // Decoding leaves row padding, and any pixels a short row code does not
    // reach, as they were: the fresh block is zeroed as the rows go, so that
    // is zero rather than stale heap bytes, and a code that fails early
    // touches little of a large block.
    unsigned char* p = buffer.get();
    if (const int id = IMG_DecodeFrameInto(&ih, p + fh.bfOffBits, compressed + fh.bfOffBits,
                                           staged ? p + imageSize : nullptr, true)) {
        *out = nullptr;
        return id;
    }
    memcpy(p, compressed, fh.bfOffBits);
    IMG_Write32(p + IMG_OFS_SIZE, imageSize);
    IMG_Write32(p + IMG_OFS_COMPRESSION, ih.biCompression);
    IMG_Write32(p + IMG_OFS_SIZEIMAGE, g.rawSize);
    *outLength = imageSize;
    *out = buffer.release();
    return 0;
}

// ---- movies --------------------------------------------------------------------

namespace {

// A working frame buffer of H + S + 4 bytes holding the movie's first H
// bytes with the frame header patch. Its S bytes of pixels are left for the
// first frame rebuilt in it to fill (see RebuildFrame); the rest is zero.
// The key stays in the reserved fields only when `keepKey` is set.
bool PrepareBuffer(IMG_Block& buffer, const unsigned char* movie, const IMG_MovieView& v, bool keepKey)
{
    const uint32_t h = v.headerSize;
    const uint32_t size = h + v.rawSize + 4; // checked by IMG_ReadMovieHeader
    unsigned char* p = buffer.allocate(size);
    if (p == nullptr)
        return false;
    memcpy(p, movie, h);
    memset(p + h + v.rawSize, 0, 4);
    // The movie holds no profile: a V5 header that refers to one past the
    // headers would point frame readers at pixels or past the file.
    if (IMG_ProfileBeyond(p, h, h))
        IMG_DropProfile(p);
    IMG_Write16(p + IMG_OFS_TYPE, IMG_BMP_TYPE);
    IMG_Write32(p + IMG_OFS_SIZE, h + v.rawSize);
    if (!keepKey)
        IMG_Write32(p + IMG_OFS_RESERVED1, 0);
    IMG_Write32(p + IMG_OFS_COMPRESSION, v.info.biCompression);
    return true;
}

// Sets up the index copy (`copySize` bytes from H, with the frames' stage
// behind it: *stage, or null) and both working frame buffers.
int PrepareWalk(const unsigned char* movie, const IMG_MovieView& v, uint32_t copySize, bool keepKey,
                IMG_Block& index, IMG_Block& current, IMG_Block& previous, unsigned char** stage)
{
    bool staged = false;
    if (index.allocate(WithStage(copySize, v.info, &staged)) == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);
    *stage = staged ? index.get() + copySize : nullptr;
    memcpy(index.get(), movie + v.headerSize, copySize);
    if (!PrepareBuffer(current, movie, v, keepKey) || !PrepareBuffer(previous, movie, v, keepKey))
        return IMG_FAIL(IMG_EID_MEMALLOC);
    return 0;
}

// Rebuilds frame i into `current`, from the frame before it in `previous`.
// Frames 0 and 1 are the first in their buffers: their pixels start from
// zero; later ones decode over the frame two before, as they always have.
int RebuildFrame(const unsigned char* movie, const IMG_MovieView& v, const unsigned char* index, uint32_t i,
                 unsigned char* current, const unsigned char* previous, unsigned char* stage)
{
    const unsigned char* entry = index + IMG_IndexEntryOffset(i);
    const uint32_t sizeWord = IMG_Read32(entry);
    const uint32_t offset = IMG_Read32(entry + 4);
    const uint32_t h = v.headerSize;
    BITMAPINFOHEADER info = v.info;
    info.biSizeImage = sizeWord & ~IMG_FRAME_RAW;
    if ((sizeWord & IMG_FRAME_RAW) != 0) {
        memcpy(current + h, movie + offset, v.rawSize); // its length is S
        return 0;
    }
    if (const int id = IMG_DecodeFrameInto(&info, current + h, movie + offset, stage, i < 2))
        return id;
    if (i > 0) {
        if (const int id = IMG_RestoreUnchanged(&info, current + h, previous + h, v.key); id != 0)
            IMG_FAIL(id); // the frame stays as decoded
    }
    return 0;
}

} // namespace

int IMG_ExtractMovie(const unsigned char* movie, const char* baseName, unsigned long* frameCount)
{
    if (movie == nullptr || baseName == nullptr || frameCount == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    IMG_MovieView v;
    if (const int id = IMG_ReadMovieHeader(movie, IMG_MOVIE_FRAMES, &v, frameCount); id != 0)
        return IMG_FAIL(id);
    if (const int id = IMG_CheckBaseName(baseName, v.frameCount))
        return id;

    IMG_Block index, current, previous;
    const uint32_t copySize = v.frameCount * 8 + 4 + IMG_INDEX_RESERVED; // checked by IMG_ReadMovieHeader
    unsigned char* stage = nullptr;
    if (const int id = PrepareWalk(movie, v, copySize, false, index, current, previous, &stage))
        return id;

    const size_t baseLength = strlen(baseName); // fits the area: checked above
    char name[IMG_NAME_BUFSIZE];
    int fault = 0; // the first frame file that could not be written
    for (uint32_t i = 0; i < v.frameCount; ++i) {
        if (const int id = RebuildFrame(movie, v, index.get(), i, current.get(), previous.get(), stage))
            return id;
        memcpy(name, baseName, baseLength + 1);
        IMG_MakeFrameName(name, v.frameCount, i);
        const int saved = IMG_SaveBmpFile(name, current.get()); // reported there; the walk goes on
        if (fault == 0)
            fault = saved;
        current.swap(previous);
    }
    return fault;
}

int IMG_ExtractMovieByIdx(const unsigned char* movie, unsigned char** frame, unsigned short index)
{
    if (movie == nullptr || frame == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    IMG_MovieView v;
    if (const int id = IMG_ReadMovieHeader(movie, IMG_MOVIE_FRAMES, &v, nullptr); id != 0)
        return IMG_FAIL(id);
    if (index >= v.frameCount)
        return IMG_FAIL(IMG_EID_INVALIDFRAMENUM);

    IMG_Block entries, current, previous;
    const uint32_t copySize = v.frameCount * 8 + 4; // checked by IMG_ReadMovieHeader
    unsigned char* stage = nullptr;
    if (const int id = PrepareWalk(movie, v, copySize, true, entries, current, previous, &stage))
        return id;
    for (uint32_t i = 0;; ++i) {
        if (const int id = RebuildFrame(movie, v, entries.get(), i, current.get(), previous.get(), stage))
            return id;
        if (i == index)
            break;
        current.swap(previous);
    }
    *frame = current.release();
    return 0;
}

int IMG_StartMovieWalk(const unsigned char* movie, IMG_MovieWalk* walk)
{
    IMG_MovieView v;
    if (const int id = IMG_ReadMovieHeader(movie, IMG_MOVIE_FRAMES, &v, nullptr); id != 0)
        return IMG_FAIL(id);
    IMG_Block entries, current, previous;
    const uint32_t copySize = v.frameCount * 8 + 4; // checked by IMG_ReadMovieHeader
    unsigned char* stage = nullptr;
    if (const int id = PrepareWalk(movie, v, copySize, true, entries, current, previous, &stage))
        return id;
    walk->movie = movie;
    walk->view = v;
    walk->index = entries.release();
    walk->current = current.release();
    walk->previous = previous.release();
    walk->stage = stage;
    walk->next = 0;
    return 0;
}

int IMG_StepMovieWalk(IMG_MovieWalk* walk, const unsigned char** frame)
{
    if (walk->next >= walk->view.frameCount)
        return IMG_WALK_END;
    if (walk->next > 0) { // the frame handed out last is the one before
        unsigned char* p = walk->current;
        walk->current = walk->previous;
        walk->previous = p;
    }
    if (const int id = RebuildFrame(walk->movie, walk->view, walk->index, walk->next, walk->current,
                                    walk->previous, walk->stage))
        return id;
    ++walk->next;
    *frame = walk->current;
    return 0;
}

void IMG_EndMovieWalk(IMG_MovieWalk* walk)
{
    IMG_Free(walk->index);
    IMG_Free(walk->current);
    IMG_Free(walk->previous);
    walk->index = walk->current = walk->previous = nullptr;
}
