// Decompression side: a compressed bitmap back to a BMP file image, one
// frame's rows within its two bounds, and the per-depth row decoders.
#include "BMP_DECODER.h"

#include "BMP_ENCODER.h"
#include "BMP_IO.h"
#include "ImgBytes.h"
#include "RowDecoder.h"

#include <cstring>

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
// rows do not take exactly `codeSize` bytes.
template <unsigned B>
int DecodeRows(unsigned char* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
               std::uint32_t rawSize, const unsigned char* code, std::uint32_t codeSize)
{
    std::uint32_t left = codeSize;
    bool shortTokens = B < 3; // how the row before looked: picks the faster way to decode
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint32_t offset = r * stride; // below rawSize
        std::uint32_t used = 0;
        if (!IMG_DecodeRowT<B>(pixels + offset, width, code, &used, left, rawSize - offset, &shortTokens))
            return -1;
        code += used;
        left -= used;
    }
    return left == 0 ? 0 : -1;
}

} // namespace

int IMG_DecodeFrame(BITMAPINFOHEADER* info, unsigned char* pixels, const unsigned char* code)
{
    const std::uint32_t bpp = IMG_BytesPerPixel(info->biBitCount);
    if (bpp == 0)
        return IMG_FAIL(IMG_EID_PIXELFORMAT);
    info->biCompression &= ~IMG_FLAG_COMPRESSED;

    IMG_Geometry g;
    if (!IMG_ComputeGeometry(info->biBitCount, info->biWidth, info->biHeight, &g))
        return -1; // callers refuse such headers first
    const auto width = static_cast<std::uint32_t>(info->biWidth);
    const auto height = static_cast<std::uint32_t>(info->biHeight);

    int rc;
    switch (bpp) {
    case 1: rc = DecodeRows<1>(pixels, width, height, g.stride, g.rawSize, code, info->biSizeImage); break;
    case 2: rc = DecodeRows<2>(pixels, width, height, g.stride, g.rawSize, code, info->biSizeImage); break;
    default: rc = DecodeRows<3>(pixels, width, height, g.stride, g.rawSize, code, info->biSizeImage); break;
    }
    if (rc != 0)
        return -1;
    info->biSizeImage = g.rawSize;
    return 0;
}

int IMG_ExtractBmp(const unsigned char* compressed, unsigned char** out, unsigned long* outLength)
{
    if (compressed == nullptr || out == nullptr || outLength == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    // bfSize is the only length the input carries: read it (with the type
    // word) before anything else, and read nothing past it.
    if (IMG_Read16(compressed + IMG_OFS_TYPE) != IMG_BMP_TYPE)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    const std::uint32_t fileSize = IMG_Read32(compressed + IMG_OFS_SIZE);
    if (fileSize < IMG_HEADERS_SIZE)
        return IMG_FAIL(IMG_EID_IMGTYPE);

    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    IMG_ReadFileHeader(compressed, &fh);
    IMG_ReadInfoHeader(compressed + IMG_FILE_HEADER_SIZE, &ih);
    if (ih.biCompression != (IMG_FLAG_COMPRESSED | IMG_BI_RGB) &&
        ih.biCompression != (IMG_FLAG_COMPRESSED | IMG_BI_BITFIELDS))
        return IMG_FAIL(IMG_EID_HASCOMPRESS);

    // The codes must lie inside the bfSize bytes, and the decoded image's
    // size must fit in 32 bits.
    IMG_Geometry g;
    std::uint32_t codeEnd = 0;
    std::uint32_t imageSize = 0;
    if (fh.bfOffBits < IMG_HEADERS_SIZE || fh.bfOffBits > fileSize)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (!IMG_CheckedAdd(fh.bfOffBits, ih.biSizeImage, &codeEnd) || codeEnd > fileSize)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (!IMG_ComputeGeometry(ih.biBitCount, ih.biWidth, ih.biHeight, &g) ||
        !IMG_CheckedAdd(fh.bfOffBits, g.rawSize, &imageSize))
        return IMG_FAIL(IMG_EID_IMGTYPE);

    auto* buffer = static_cast<unsigned char*>(IMG_Malloc(imageSize));
    *out = buffer;
    if (buffer == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);

    // Decoding leaves row padding, and any pixels a short row code does not
    // reach, as they were: make that zero rather than stale heap bytes.
    std::memset(buffer + fh.bfOffBits, 0, g.rawSize);
    if (IMG_DecodeFrame(&ih, buffer + fh.bfOffBits, compressed + fh.bfOffBits) != 0) {
        IMG_Free(buffer);
        *out = nullptr;
        return -1;
    }
    std::memcpy(buffer, compressed, fh.bfOffBits);
    IMG_Write32(buffer + IMG_OFS_SIZE, imageSize);
    IMG_Write32(buffer + IMG_OFS_COMPRESSION, ih.biCompression);
    IMG_Write32(buffer + IMG_OFS_SIZEIMAGE, g.rawSize);
    *outLength = imageSize;
    return 0;
}

// ---- key-colour delta --------------------------------------------------------

namespace {

template <unsigned B>
void RestoreRows(unsigned char* current, const unsigned char* previous, std::uint32_t width,
                 std::uint32_t height, std::uint32_t stride, const unsigned char* keyForm)
{
    for (std::uint32_t r = 0; r < height; ++r) {
        unsigned char* cur = current + static_cast<std::size_t>(r) * stride;
        const unsigned char* prev = previous + static_cast<std::size_t>(r) * stride;
        for (std::uint32_t x = 0; x < width; ++x, cur += B, prev += B) {
            if (std::memcmp(cur, keyForm, B) == 0)
                std::memcpy(cur, prev, B);
        }
    }
}

} // namespace

void IMG_RestoreUnchanged(const BITMAPINFOHEADER* info, unsigned char* current, const unsigned char* previous,
                          unsigned int key)
{
    const std::uint32_t bpp = IMG_BytesPerPixel(info->biBitCount);
    if (bpp == 0) {
        IMG_FAIL(IMG_EID_PIXELFORMAT);
        return;
    }
    unsigned char form[3];
    IMG_KeyFormOfDepth(key, bpp, form);
    IMG_Geometry g;
    if (!IMG_ComputeGeometry(info->biBitCount, info->biWidth, info->biHeight, &g))
        return;
    const auto width = static_cast<std::uint32_t>(info->biWidth);
    const auto height = static_cast<std::uint32_t>(info->biHeight);
    switch (bpp) {
    case 1: RestoreRows<1>(current, previous, width, height, g.stride, form); break;
    case 2: RestoreRows<2>(current, previous, width, height, g.stride, form); break;
    default: RestoreRows<3>(current, previous, width, height, g.stride, form); break;
    }
}

// ---- movies --------------------------------------------------------------------

namespace {

// What both readers take from a movie's headers, all of it checked against
// the movie's bfSize, the only bound the movie carries.
struct MovieView {
    BITMAPINFOHEADER info;    // decoding header: IMG_FLAG_COMPRESSED cleared
    std::uint32_t headerSize; // H, bfOffBits
    std::uint32_t frameCount; // N
    std::uint32_t rawSize;    // S
    std::uint32_t key;
};

// The readers' checks, in this order: the type word, bfSize, the compression,
// the header length, the frame count (stored in *frameCount at once when
// that is not null), the index, the frame geometry and every frame entry.
int OpenMovie(const unsigned char* movie, MovieView* v, unsigned long* frameCount)
{
    if (IMG_Read16(movie + IMG_OFS_TYPE) != IMG_MOVIE_TYPE)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    const std::uint32_t fileSize = IMG_Read32(movie + IMG_OFS_SIZE);
    if (fileSize < IMG_HEADERS_SIZE)
        return IMG_FAIL(IMG_EID_IMGTYPE);

    BITMAPFILEHEADER fh;
    IMG_ReadFileHeader(movie, &fh);
    IMG_ReadInfoHeader(movie + IMG_FILE_HEADER_SIZE, &v->info);
    if (v->info.biCompression != (IMG_FLAG_COMPRESSED | IMG_BI_RGB) &&
        v->info.biCompression != (IMG_FLAG_COMPRESSED | IMG_BI_BITFIELDS))
        return IMG_FAIL(IMG_EID_HASCOMPRESS);
    v->info.biCompression &= ~IMG_FLAG_COMPRESSED;

    // The frame count is the first word at H.
    const std::uint32_t h = fh.bfOffBits;
    if (h < IMG_HEADERS_SIZE || h > fileSize - 4)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    const std::uint32_t n = IMG_Read32(movie + h);
    if (frameCount != nullptr)
        *frameCount = n;
    if (n == 0)
        return IMG_FAIL(IMG_EID_INVALIDFRAMENUM);

    // The whole index, 8 x N + 788 bytes, lies inside the movie.
    std::uint32_t entries = 0, indexSize = 0, indexEnd = 0;
    if (!IMG_CheckedMul(n, 8, &entries) || !IMG_CheckedAdd(entries, 4 + IMG_INDEX_RESERVED, &indexSize) ||
        !IMG_CheckedAdd(h, indexSize, &indexEnd) || indexEnd > fileSize)
        return IMG_FAIL(IMG_EID_IMGTYPE);

    // A working frame buffer holds H + S + 4 bytes.
    IMG_Geometry g;
    std::uint32_t image = 0, block = 0;
    if (!IMG_ComputeGeometry(v->info.biBitCount, v->info.biWidth, v->info.biHeight, &g) ||
        !IMG_CheckedAdd(h, g.rawSize, &image) || !IMG_CheckedAdd(image, 4, &block))
        return IMG_FAIL(IMG_EID_IMGTYPE);

    // Every frame's data lie inside the movie; a raw frame is S bytes long.
    for (std::uint32_t k = 0; k < n; ++k) {
        const unsigned char* entry = movie + h + 4 + 8 * static_cast<std::size_t>(k);
        const std::uint32_t sizeWord = IMG_Read32(entry);
        const std::uint32_t length = sizeWord & ~IMG_FRAME_RAW;
        std::uint32_t end = 0;
        if (!IMG_CheckedAdd(IMG_Read32(entry + 4), length, &end) || end > fileSize)
            return IMG_FAIL(IMG_EID_IMGTYPE);
        if ((sizeWord & IMG_FRAME_RAW) != 0 && length != g.rawSize)
            return IMG_FAIL(IMG_EID_IMGTYPE);
    }

    v->headerSize = h;
    v->frameCount = n;
    v->rawSize = g.rawSize;
    v->key = IMG_Read32(movie + IMG_OFS_RESERVED1);
    return 0;
}

// A working frame buffer of H + S + 4 bytes, zero-filled, holding the
// movie's first H bytes with the frame header patch. The key stays in the
// reserved fields only when `keepKey` is set.
bool PrepareBuffer(IMG_Block& buffer, const unsigned char* movie, const MovieView& v, bool keepKey)
{
    const std::uint32_t h = v.headerSize;
    const std::uint32_t size = h + v.rawSize + 4; // checked by OpenMovie
    unsigned char* p = buffer.allocate(size);
    if (p == nullptr)
        return false;
    std::memset(p, 0, size);
    std::memcpy(p, movie, h);
    IMG_Write16(p + IMG_OFS_TYPE, IMG_BMP_TYPE);
    IMG_Write32(p + IMG_OFS_SIZE, h + v.rawSize);
    if (!keepKey)
        IMG_Write32(p + IMG_OFS_RESERVED1, 0);
    IMG_Write32(p + IMG_OFS_COMPRESSION, v.info.biCompression);
    return true;
}

// Sets up the index copy (`copySize` bytes from H) and both working frame
// buffers.
int PrepareWalk(const unsigned char* movie, const MovieView& v, std::uint32_t copySize, bool keepKey,
                IMG_Block& index, IMG_Block& current, IMG_Block& previous)
{
    if (index.allocate(copySize) == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);
    std::memcpy(index.get(), movie + v.headerSize, copySize);
    if (!PrepareBuffer(current, movie, v, keepKey) || !PrepareBuffer(previous, movie, v, keepKey))
        return IMG_FAIL(IMG_EID_MEMALLOC);
    return 0;
}

// Rebuilds frame i into `current`, from the frame before it in `previous`.
int RebuildFrame(const unsigned char* movie, const MovieView& v, const unsigned char* index, std::uint32_t i,
                 unsigned char* current, const unsigned char* previous)
{
    const unsigned char* entry = index + 4 + 8 * static_cast<std::size_t>(i);
    const std::uint32_t sizeWord = IMG_Read32(entry);
    const std::uint32_t offset = IMG_Read32(entry + 4);
    const std::uint32_t h = v.headerSize;
    BITMAPINFOHEADER info = v.info;
    info.biSizeImage = sizeWord & ~IMG_FRAME_RAW;
    if ((sizeWord & IMG_FRAME_RAW) != 0) {
        std::memcpy(current + h, movie + offset, v.rawSize); // its length is S
        return 0;
    }
    if (IMG_DecodeFrame(&info, current + h, movie + offset) != 0)
        return -1;
    if (i > 0)
        IMG_RestoreUnchanged(&info, current + h, previous + h, v.key);
    return 0;
}

} // namespace

int IMG_ExtractMovie(const unsigned char* movie, const char* baseName, unsigned long* frameCount)
{
    if (movie == nullptr || baseName == nullptr || frameCount == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    MovieView v;
    if (OpenMovie(movie, &v, frameCount) != 0)
        return -1;
    if (IMG_CheckBaseName(baseName, v.frameCount) != 0)
        return -1;

    IMG_Block index, current, previous;
    const std::uint32_t copySize = v.frameCount * 8 + 4 + IMG_INDEX_RESERVED; // checked by OpenMovie
    if (PrepareWalk(movie, v, copySize, false, index, current, previous) != 0)
        return -1;

    const std::size_t baseLength = std::strlen(baseName); // fits the area: checked above
    char name[IMG_NAME_BUFSIZE];
    for (std::uint32_t i = 0; i < v.frameCount; ++i) {
        if (RebuildFrame(movie, v, index.get(), i, current.get(), previous.get()) != 0)
            return -1;
        std::memcpy(name, baseName, baseLength + 1);
        IMG_MakeFrameName(name, v.frameCount, i);
        IMG_SaveBmpFile(name, current.get()); // reported there; the walk goes on
        current.swap(previous);
    }
    return 0;
}

int IMG_ExtractMovieByIdx(const unsigned char* movie, unsigned char** frame, unsigned short index)
{
    if (movie == nullptr || frame == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    MovieView v;
    if (OpenMovie(movie, &v, nullptr) != 0)
        return -1;
    if (index >= v.frameCount)
        return IMG_FAIL(IMG_EID_INVALIDFRAMENUM);

    IMG_Block entries, current, previous;
    const std::uint32_t copySize = v.frameCount * 8 + 4; // checked by OpenMovie
    if (PrepareWalk(movie, v, copySize, true, entries, current, previous) != 0)
        return -1;
    for (std::uint32_t i = 0;; ++i) {
        if (RebuildFrame(movie, v, entries.get(), i, current.get(), previous.get()) != 0)
            return -1;
        if (i == index)
            break;
        current.swap(previous);
    }
    *frame = current.release();
    return 0;
}
