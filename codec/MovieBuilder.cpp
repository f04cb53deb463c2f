// The streaming movie builder. Frames are coded as they come, each marked
// against the one before. The movie stores them last frame first: they are
// stored from the end of one block backwards, so that they lie in the
// movie's order and the finish only moves them down behind the headers and
// the index it writes in front of them, in the same block.
#include "MovieBuilder.h"

#include "BMP_ENCODER.h"
#include "KeyDelta.h"

#include <string.h>

namespace {

// Grows `block` (holding `used` bytes, room for `capacity`) to hold at least
// `needed` bytes, doubling so that N frames cost few copies; the bytes held
// stay at the start, or with `atEnd` at the end. False, the block as it
// was, when memory runs out.
bool Reserve(unsigned char** block, uint32_t used, uint32_t* capacity, uint32_t needed, bool atEnd = false)
{
    if (needed <= *capacity && *block != nullptr)
        return true;
    uint64_t grown = static_cast<uint64_t>(*capacity) * 2;
    if (grown < needed)
        grown = needed;
    if (grown > 0xFFFFFFFFu)
        grown = 0xFFFFFFFFu;
    if (grown == 0)
        grown = 64; // frames without pixels still take a block
    auto* p = static_cast<unsigned char*>(IMG_Malloc(static_cast<uint32_t>(grown)));
    if (p == nullptr)
        return false;
    if (used != 0)
        memcpy(atEnd ? p + (grown - used) : p, atEnd ? *block + (*capacity - used) : *block, used);
    IMG_Free(*block);
    *block = p;
    *capacity = static_cast<uint32_t>(grown);
    return true;
}

// IMG_BuildMovie's bound: room for H + index + N x S, every frame raw.
bool WithinBound(uint32_t headerSize, uint32_t rawSize, uint32_t frames)
{
    uint32_t indexSize = 0, allFrames = 0, dataStart = 0, capacity = 0;
    return IMG_MovieIndexSize(frames, &indexSize) && IMG_CheckedMul(frames, rawSize, &allFrames) &&
           IMG_CheckedAdd(headerSize, indexSize, &dataStart) &&
           IMG_CheckedAdd(dataStart, allFrames, &capacity);
}

// The blocks the first frame brings: its headers and the frame before.
int TakeFirstFrame(IMG_MovieBuilder* b, const unsigned char* image)
{
    BITMAPINFOHEADER info;
    IMG_ReadInfoHeader(image + IMG_FILE_HEADER_SIZE, &info);
    IMG_Geometry g;
    if (!IMG_ComputeGeometry(info.biBitCount, info.biWidth, info.biHeight, &g))
        return IMG_EID_IMGTYPE; // refused by the series checks first
    const uint32_t h = IMG_Read32(image + IMG_OFS_OFFBITS);
    IMG_Block headers(h);
    IMG_Block previous(g.rawSize);
    if (headers.get() == nullptr || (g.rawSize != 0 && previous.get() == nullptr))
        return IMG_EID_MEMALLOC;
    memcpy(headers.get(), image, h);
    b->info = info;
    b->headerSize = h;
    b->rawSize = g.rawSize;
    b->headers = headers.release();
    b->previous = previous.release();
    return 0;
}

} // namespace

void IMG_StartMovieBuild(IMG_MovieBuilder* b, uint32_t key)
{
    memset(b, 0, sizeof *b);
    b->key = key;
}

int IMG_AddMovieFrame(IMG_MovieBuilder* b, const unsigned char* image)
{
    const uint32_t k = b->frames;
    if (k == 0xFFFFFFFFu)
        return IMG_EID_MEMALLOC;
    const uint32_t h = k == 0 ? IMG_Read32(image + IMG_OFS_OFFBITS) : b->headerSize;
    uint32_t rawSize = b->rawSize;
    if (k == 0) {
        IMG_Geometry g;
        if (!IMG_ComputeGeometry(IMG_Read16(image + IMG_OFS_BITCOUNT),
                                 static_cast<int32_t>(IMG_Read32(image + IMG_OFS_WIDTH)),
                                 static_cast<int32_t>(IMG_Read32(image + IMG_OFS_HEIGHT)), &g))
            return IMG_EID_IMGTYPE;
        rawSize = g.rawSize;
    }
    if (!WithinBound(h, rawSize, k + 1))
        return IMG_EID_MEMALLOC;

    // Every block this frame needs is taken before anything changes, so a
    // failure leaves the builder as it was.
    if (!Reserve(&b->sizeWords, 4 * k, &b->sizeCapacity, 4 * (k + 1)))
        return IMG_EID_MEMALLOC;
    // Room for this frame raw before the frames stored, and for the headers
    // and the index of a movie that ends with it, so that the finish takes
    // no block of its own.
    uint32_t indexSize = 0;
    IMG_MovieIndexSize(k + 1, &indexSize); // within the bound
    if (!Reserve(&b->data, b->dataLength, &b->dataCapacity, h + indexSize + b->dataLength + rawSize, true))
        return IMG_EID_MEMALLOC;
    if (k == 1 && rawSize != 0 && b->marked == nullptr) {
        b->marked = static_cast<unsigned char*>(IMG_Malloc(rawSize));
        if (b->marked == nullptr)
            return IMG_EID_MEMALLOC;
    }
    if (k == 0)
        if (const int id = TakeFirstFrame(b, image))
            return id;

    // Frame 0 is coded from its own pixels, every later one marked against
    // the frame before. A changed pixel that carries the key form would be
    // lost on restoring: such a frame is stored raw, like one for which
    // coding does not pay.
    const unsigned char* rows = image + h;
    const unsigned char* coded = rows;
    bool clash = false;
    if (k != 0 && b->rawSize != 0) {
        memcpy(b->marked, rows, b->rawSize);
        IMG_MarkUnchanged(&b->info, b->marked, b->previous, b->key, &clash);
        coded = b->marked;
    }
    // The frames stored end the block, the latest first, as the movie holds
    // them: this one goes in just before them.
    unsigned char* stored = b->data + (b->dataCapacity - b->dataLength);
    unsigned char* room = stored - b->rawSize;
    BITMAPINFOHEADER info = b->info;
    uint32_t sizeWord;
    if (!clash && IMG_EncodeFrame(&info, coded, room) == 0) {
        sizeWord = info.biSizeImage; // below S: moved up against the frames stored
        memmove(stored - sizeWord, room, sizeWord);
    } else {
        memcpy(room, rows, b->rawSize);
        sizeWord = b->rawSize | IMG_FRAME_RAW;
    }
    b->dataLength += sizeWord & ~IMG_FRAME_RAW;
    IMG_Write32(b->sizeWords + 4 * k, sizeWord);
    if (b->rawSize != 0)
        memcpy(b->previous, rows, b->rawSize);
    b->lastCompression = IMG_Read32(image + IMG_OFS_COMPRESSION);
    b->frames = k + 1;
    return 0;
}

int IMG_FinishMovieBuild(IMG_MovieBuilder* b, unsigned char** out, unsigned long* outLength)
{
    b->finishing = true;
    IMG_Free(b->previous);
    IMG_Free(b->marked);
    b->previous = b->marked = nullptr;
    const uint32_t n = b->frames;
    if (n < 2)
        return IMG_EID_INVALIDFRAMENUM;
    if (b->data == nullptr)
        return IMG_EID_INVALIDPARA; // handed over by a finish before
    uint32_t indexSize = 0;
    IMG_MovieIndexSize(n, &indexSize); // within the bound of every add
    const uint32_t dataStart = b->headerSize + indexSize;
    const uint32_t total = dataStart + b->dataLength; // within the block: the last add made room

    // The frames stored move down behind the headers and the index, which
    // the movie's block, the builder's own, then takes in front of them.
    unsigned char* m = b->data;
    memmove(m + dataStart, m + (b->dataCapacity - b->dataLength), b->dataLength);
    memcpy(m, b->headers, b->headerSize); // frame 0's headers, palette or masks
    IMG_Write16(m + IMG_OFS_TYPE, IMG_MOVIE_TYPE);
    IMG_Write32(m + IMG_OFS_SIZE, total);
    IMG_Write32(m + IMG_OFS_RESERVED1, b->key);
    IMG_Write32(m + IMG_OFS_COMPRESSION, b->lastCompression | IMG_FLAG_COMPRESSED);
    unsigned char* index = m + b->headerSize;
    memset(index, 0, indexSize);
    IMG_Write32(index, n);
    // Frame N - 1 is stored first, frame 0 last: frame k ends where the
    // frames before it begin.
    uint32_t end = total;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t sizeWord = IMG_Read32(b->sizeWords + 4 * k);
        end -= sizeWord & ~IMG_FRAME_RAW;
        IMG_Write32(index + IMG_IndexEntryOffset(k), sizeWord);
        IMG_Write32(index + IMG_IndexEntryOffset(k) + 4, end);
    }
    b->data = nullptr;
    b->dataCapacity = b->dataLength = 0;
    *out = m;
    *outLength = total;
    return 0;
}

void IMG_EndMovieBuild(IMG_MovieBuilder* b)
{
    IMG_Free(b->headers);
    IMG_Free(b->previous);
    IMG_Free(b->marked);
    IMG_Free(b->data);
    IMG_Free(b->sizeWords);
    memset(b, 0, sizeof *b);
}
