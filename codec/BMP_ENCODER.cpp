// Compression side: a bitmap to a compressed bitmap, one frame's rows under
// the compression budget, and the per-depth row encoders.
#include "BMP_ENCODER.h"

#include "BMP_HEADER.h"
#include "BMP_IO.h"
#include "KeyDelta.h"
#include "RowEncoder.h"

#include <string.h>

void IMG_EmitSegment8(const unsigned char* row, unsigned int start, unsigned int end, unsigned int runLength,
                      unsigned char pixel, unsigned char* code, unsigned int* pos)
{
    IMG_EmitSegmentT<1>(row, start, end, runLength, pixel, code, pos);
}

void IMG_EmitSegment16(const unsigned char* row, unsigned int start, unsigned int end, unsigned int runLength,
                       unsigned short pixel, unsigned char* code, unsigned int* pos)
{
    IMG_EmitSegmentT<2>(row, start, end, runLength, pixel, code, pos);
}

void IMG_EmitSegment24(const unsigned char* row, unsigned int start, unsigned int end, unsigned int runLength,
                       unsigned int pixel, unsigned char* code, unsigned int* pos)
{
    IMG_EmitSegmentT<3>(row, start, end, runLength, pixel & 0xFFFFFFu, code, pos);
}

void IMG_EncodeRow8(const unsigned char* row, unsigned int width, unsigned char* code, unsigned int* written)
{
    IMG_EncodeRowT<1>(row, width, code, written);
}

void IMG_EncodeRow16(const unsigned char* row, unsigned int width, unsigned char* code, unsigned int* written)
{
    IMG_EncodeRowT<2>(row, width, code, written);
}

void IMG_EncodeRow24(const unsigned char* row, unsigned int width, unsigned char* code, unsigned int* written)
{
    IMG_EncodeRowT<3>(row, width, code, written);
}

namespace {

// Codes the rows while the total stays below the budget. A row is coded in
// place when its worst case fits in the room left (budget - 1 - total);
// otherwise its length is measured first and it is coded, writing nothing
// past its code, only if it fits, so no byte is ever written past budget - 1.
template <unsigned B>
int EncodeRows(const unsigned char* pixels, uint32_t width, uint32_t height, uint32_t stride, uint64_t budget,
               unsigned char* code, uint32_t* total)
{
    const uint64_t worst = IMG_RowCodeBound<B>(width);
    const IMG_RowDepthTable<B>& kernel = IMG_RowTable<B>(); // one kernel for the frame
    const IMG_RowEncoders encoders = kernel.encode;
    uint64_t used = 0;
    bool manySegments = true; // how the row before looked: picks the faster way to code
    for (uint32_t r = 0; r < height; ++r) {
        const unsigned char* row = pixels + static_cast<size_t>(r) * stride;
        const uint64_t room = budget > used ? budget - 1 - used : 0;
        uint64_t length;
        if (worst <= room) {
            uint32_t written = 0;
            const uint32_t segments =
                (manySegments ? encoders.many : encoders.few)(row, width, code + used, &written);
            manySegments = IMG_ManySegments(segments, width);
            length = written;
        } else {
            length = kernel.codeLength(row, width);
            if (length <= room) {
                uint32_t written = 0;
                encoders.exact(row, width, code + used, &written);
            }
        }
        if (used + length >= budget)
            return IMG_NOT_CODED;
        used += length;
    }
    *total = static_cast<uint32_t>(used);
    return 0;
}

} // namespace

int IMG_EncodeFrame(BITMAPINFOHEADER* info, const unsigned char* pixels, unsigned char* code)
{
    const uint32_t bpp = IMG_BytesPerPixel(info->biBitCount);
    if (bpp == 0)
        return IMG_FAIL(IMG_EID_PIXELFORMAT);
    info->biCompression |= IMG_FLAG_COMPRESSED;

    IMG_Geometry g;
    if (!IMG_ComputeGeometry(info->biBitCount, info->biWidth, info->biHeight, &g))
        return IMG_FAIL_QUIETLY(
            IMG_EID_IMGTYPE); // callers refuse such headers first; never code past 32 bits
    const uint64_t budget = static_cast<uint64_t>(g.rawSize) * 7 / 8;
    const auto width = static_cast<uint32_t>(info->biWidth);
    const auto height = static_cast<uint32_t>(info->biHeight);

    uint32_t total = 0;
    // Not through IMG_ForDepth: the frame loop's speed on flat images
    // depends on how this call is compiled, and a direct switch keeps it.
    int rc;
    switch (bpp) {
    case 1: rc = EncodeRows<1>(pixels, width, height, g.stride, budget, code, &total); break;
    case 2: rc = EncodeRows<2>(pixels, width, height, g.stride, budget, code, &total); break;
    default: rc = EncodeRows<3>(pixels, width, height, g.stride, budget, code, &total); break;
    }
    if (rc != 0)
        return rc;
    info->biSizeImage = total;
    return 0;
}

int IMG_CompressBmp(const unsigned char* bitmap, unsigned char** out, unsigned long* outLength)
{
    if (bitmap == nullptr || out == nullptr || outLength == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    if (const int id = IMG_OpenBitmap(bitmap, IMG_BITMAP_PLAIN, &fh, &ih); id != 0)
        return IMG_FAIL(id);
    const uint32_t fileSize = fh.bfSize;

    // The pixel rows must lie inside the bfSize bytes, and every size the
    // coding uses (stride, raw size, 7 x raw size) must fit in 32 bits.
    IMG_Geometry g;
    uint32_t imageEnd = 0;
    if (!IMG_ComputeGeometry(ih.biBitCount, ih.biWidth, ih.biHeight, &g) || g.rawSize > IMG_RAW_SIZE_MAX)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (!IMG_CheckedAdd(fh.bfOffBits, g.rawSize, &imageEnd) || imageEnd > fileSize)
        return IMG_FAIL(IMG_EID_IMGTYPE);

    uint32_t capacity = 0;
    IMG_Block buffer;
    if (IMG_CheckedAdd(fileSize, 512, &capacity))
        buffer.allocate(capacity);
    *out = buffer.get();
    if (buffer.get() == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);

    // A colour profile outside the first bfOffBits bytes would be lost to
    // coding: such a bitmap is stored as a plain copy, silently, like one for
    // which coding does not pay. (Other depths go on to their report.)
    const bool keepWhole =
        IMG_BytesPerPixel(ih.biBitCount) != 0 && IMG_ProfileBeyond(bitmap, fileSize, fh.bfOffBits);
    const int coded =
        keepWhole ? IMG_NOT_CODED : IMG_EncodeFrame(&ih, bitmap + fh.bfOffBits, buffer.get() + fh.bfOffBits);
    if (coded != 0) {
        // Coding does not pay (or the depth has no row code, reported): a plain copy.
        memcpy(buffer.get(), bitmap, fileSize);
        *outLength = fileSize;
        buffer.release();
        return coded == IMG_EID_PIXELFORMAT ? coded : 0; // the one fault reported on the way
    }
    const uint32_t length = fh.bfOffBits + ih.biSizeImage; // below imageEnd
    unsigned char* p = buffer.release();
    memcpy(p, bitmap, fh.bfOffBits);
    IMG_Write32(p + IMG_OFS_SIZE, length);
    IMG_Write32(p + IMG_OFS_COMPRESSION, ih.biCompression);
    IMG_Write32(p + IMG_OFS_SIZEIMAGE, ih.biSizeImage);
    *outLength = length;
    return 0;
}

// ---- movies --------------------------------------------------------------------

namespace {

// A frame image loaded after the series check must still fit the geometry
// taken from the last frame: an ordinary bitmap with the same header length,
// depth and dimensions (IMG_LoadBmpFile has seen that it holds its rows).
bool FitsSeries(const unsigned char* image, const BITMAPFILEHEADER& fh, const BITMAPINFOHEADER& ih)
{
    return IMG_Read16(image + IMG_OFS_TYPE) == IMG_BMP_TYPE &&
           IMG_Read32(image + IMG_OFS_OFFBITS) == fh.bfOffBits &&
           IMG_Read16(image + IMG_OFS_BITCOUNT) == ih.biBitCount &&
           static_cast<int32_t>(IMG_Read32(image + IMG_OFS_WIDTH)) == ih.biWidth &&
           static_cast<int32_t>(IMG_Read32(image + IMG_OFS_HEIGHT)) == ih.biHeight;
}

// Loads frame `index` into the empty block `image` and checks it against
// the series geometry.
int LoadSeriesFrame(const IMG_FrameSource& source, uint32_t index, const BITMAPFILEHEADER& fh,
                    const BITMAPINFOHEADER& ih, IMG_Block& image)
{
    image.reset();
    if (const int id = source.load(source.context, index, image.place()))
        return id;
    if (!FitsSeries(image.get(), fh, ih))
        return IMG_FAIL(IMG_EID_IMGTYPE);
    return 0;
}

// The frame data area of a movie being built, and its index: frames are
// stored one after another from the end of the index on.
struct FrameStore {
    unsigned char* movie;
    unsigned char* index;
    uint32_t write;   // where the next frame goes; write + S <= capacity for every frame stored
    uint32_t rawSize; // S

    void putEntry(uint32_t k, uint32_t sizeWord, uint32_t offset)
    {
        unsigned char* entry = index + IMG_IndexEntryOffset(k);
        IMG_Write32(entry, sizeWord);
        IMG_Write32(entry + 4, offset);
    }

    // Stores frame k coded from `pixels`; false (nothing stored) when coding
    // does not pay or the depth has no row code (reported, and kept in
    // *fault when it holds none yet).
    bool storeCoded(BITMAPINFOHEADER* ih, const unsigned char* pixels, uint32_t k, int* fault)
    {
        const int rc = IMG_EncodeFrame(ih, pixels, movie + write);
        if (rc != 0) {
            if (rc == IMG_EID_PIXELFORMAT && *fault == 0)
                *fault = rc;
            return false;
        }
        putEntry(k, ih->biSizeImage, write);
        write += ih->biSizeImage;
        return true;
    }

    // Stores frame k's S bytes of `pixels` as they are.
    void storeRaw(const unsigned char* pixels, uint32_t k)
    {
        memcpy(movie + write, pixels, rawSize);
        putEntry(k, rawSize | IMG_FRAME_RAW, write);
        write += rawSize;
    }
};

} // namespace

int IMG_CompressMovie(const char* baseName, unsigned int frameCount, unsigned char** out,
                      unsigned long* outLength, unsigned int keyColour)
{
    const uint32_t n = frameCount;
    if (n < 2)
        return IMG_FAIL_QUIETLY(IMG_EID_INVALIDFRAMENUM);
    if (baseName == nullptr || out == nullptr || outLength == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    if (const int id = IMG_CheckFrameFiles(baseName, n))
        return id;
    const IMG_FrameFiles names{baseName, n};
    return IMG_BuildMovie(IMG_FrameFilesSource(&names), n, out, outLength, keyColour);
}

int IMG_BuildMovie(const IMG_FrameSource& source, uint32_t n, unsigned char** out, unsigned long* outLength,
                   unsigned int keyColour)
{

    uint32_t indexSize = 0;
    if (!IMG_MovieIndexSize(n, &indexSize))
        return IMG_FAIL(IMG_EID_MEMALLOC);
    IMG_Block index(indexSize);
    if (index.get() == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);
    memset(index.get(), 0, indexSize);
    IMG_Write32(index.get(), n);

    // Frame N - 1 sets the geometry of every frame.
    IMG_Block current;
    if (const int id = source.load(source.context, n - 1, current.place()))
        return id;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    IMG_ReadFileHeader(current.get(), &fh);
    IMG_ReadInfoHeader(current.get() + IMG_FILE_HEADER_SIZE, &ih);
    if (!IMG_IsCodable(ih.biCompression))
        return IMG_FAIL(IMG_EID_HASCOMPRESS);
    IMG_Geometry g;
    if (fh.bfType != IMG_BMP_TYPE || !IMG_FrameHeaderSound(fh, ih, &g))
        return IMG_FAIL(IMG_EID_IMGTYPE); // changed since the check
    const uint32_t h = fh.bfOffBits;

    // Room for every frame raw: H + index + N x S.
    uint32_t allFrames = 0, dataStart = 0, capacity = 0;
    const bool fits = IMG_CheckedMul(n, g.rawSize, &allFrames) && IMG_CheckedAdd(h, indexSize, &dataStart) &&
                      IMG_CheckedAdd(dataStart, allFrames, &capacity);
    IMG_Block movie;
    if (fits)
        movie.allocate(capacity);
    // From here on a failure leaves the caller's place null.
    *out = nullptr;
    if (movie.get() == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);

    // Frames N - 1 down to 1 are stored marked against the frame before. A
    // changed pixel that carries the key form would be lost on restoring:
    // such a frame is stored raw, like one for which coding does not pay.
    FrameStore store{movie.get(), index.get(), dataStart, g.rawSize};
    IMG_Block previous;
    int fault = 0; // the first fault the build went on past
    for (uint32_t k = n - 1; k >= 1; --k) {
        if (const int id = LoadSeriesFrame(source, k - 1, fh, ih, previous))
            return id;
        bool clash = false;
        if (const int id = IMG_MarkUnchanged(&ih, current.get() + h, previous.get() + h, keyColour, &clash)) {
            IMG_FAIL(id); // reported, and the frame goes on unmarked
            if (fault == 0)
                fault = id;
        }
        if (clash || !store.storeCoded(&ih, current.get() + h, k, &fault)) {
            if (const int id = LoadSeriesFrame(source, k, fh, ih, current)) // its pixels as they were
                return id;
            store.storeRaw(current.get() + h, k);
        }
        current.swap(previous);
        previous.reset();
    }
    // Frame 0 is coded from its own pixels.
    if (!store.storeCoded(&ih, current.get() + h, 0, &fault))
        store.storeRaw(current.get() + h, 0);

    unsigned char* m = movie.get();
    memcpy(m + h, index.get(), indexSize);
    memcpy(m, current.get(), h); // frame 0's headers, palette or masks
    IMG_Write16(m + IMG_OFS_TYPE, IMG_MOVIE_TYPE);
    IMG_Write32(m + IMG_OFS_SIZE, store.write);
    IMG_Write32(m + IMG_OFS_RESERVED1, keyColour);
    IMG_Write32(m + IMG_OFS_COMPRESSION, ih.biCompression);
    *outLength = store.write;
    *out = movie.release();
    return fault;
}
