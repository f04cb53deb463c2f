// Compression side: a bitmap to a compressed bitmap, one frame's rows under
// the compression budget, and the per-depth row encoders.
#include "BMP_ENCODER.h"

#include "ImgBytes.h"
#include "RowEncoder.h"

#include <cstring>

void IMG_EmitSegment8(const unsigned char* row, unsigned int start, unsigned int end,
                      unsigned int runLength, unsigned char pixel, unsigned char* code,
                      unsigned int* pos)
{
    IMG_EmitSegmentT<1>(row, start, end, runLength, pixel, code, pos);
}

void IMG_EmitSegment16(const unsigned char* row, unsigned int start, unsigned int end,
                       unsigned int runLength, unsigned short pixel, unsigned char* code,
                       unsigned int* pos)
{
    IMG_EmitSegmentT<2>(row, start, end, runLength, pixel, code, pos);
}

void IMG_EmitSegment24(const unsigned char* row, unsigned int start, unsigned int end,
                       unsigned int runLength, unsigned int pixel, unsigned char* code,
                       unsigned int* pos)
{
    IMG_EmitSegmentT<3>(row, start, end, runLength, pixel & 0xFFFFFFu, code, pos);
}

void IMG_EncodeRow8(const unsigned char* row, unsigned int width, unsigned char* code,
                    unsigned int* written)
{
    IMG_EncodeRowT<1>(row, width, code, written);
}

void IMG_EncodeRow16(const unsigned char* row, unsigned int width, unsigned char* code,
                     unsigned int* written)
{
    IMG_EncodeRowT<2>(row, width, code, written);
}

void IMG_EncodeRow24(const unsigned char* row, unsigned int width, unsigned char* code,
                     unsigned int* written)
{
    IMG_EncodeRowT<3>(row, width, code, written);
}

namespace {

// Codes the rows while the total stays below the budget. A row is coded in
// place when its worst case fits in the room left (budget - 1 - total);
// otherwise its length is measured first and it is coded only if it fits,
// so no byte is ever written past budget - 1.
template <unsigned B>
int EncodeRows(const unsigned char* pixels, std::uint32_t width, std::uint32_t height,
               std::uint32_t stride, std::uint64_t budget, unsigned char* code,
               std::uint32_t* total)
{
    const std::uint64_t worst = IMG_RowCodeBound<B>(width);
    std::uint64_t used = 0;
    for (std::uint32_t r = 0; r < height; ++r) {
        const unsigned char* row = pixels + static_cast<std::size_t>(r) * stride;
        const std::uint64_t room = budget > used ? budget - 1 - used : 0;
        std::uint64_t length;
        if (worst <= room) {
            std::uint32_t written = 0;
            IMG_EncodeRowT<B>(row, width, code + used, &written);
            length = written;
        } else {
            length = IMG_RowCodeLengthT<B>(row, width);
            if (length <= room) {
                std::uint32_t written = 0;
                IMG_EncodeRowT<B>(row, width, code + used, &written);
            }
        }
        if (used + length >= budget)
            return -1;
        used += length;
    }
    *total = static_cast<std::uint32_t>(used);
    return 0;
}

} // namespace

int IMG_EncodeFrame(BITMAPINFOHEADER* info, const unsigned char* pixels, unsigned char* code)
{
    const std::uint32_t bpp = IMG_BytesPerPixel(info->biBitCount);
    if (bpp == 0)
        return IMG_FAIL(IMG_EID_PIXELFORMAT);
    info->biCompression |= IMG_FLAG_COMPRESSED;

    IMG_Geometry g;
    if (!IMG_ComputeGeometry(info->biBitCount, info->biWidth, info->biHeight, &g))
        return -1; // callers refuse such headers first; never code past 32 bits
    const std::uint64_t budget = static_cast<std::uint64_t>(g.rawSize) * 7 / 8;
    const auto width = static_cast<std::uint32_t>(info->biWidth);
    const auto height = static_cast<std::uint32_t>(info->biHeight);

    std::uint32_t total = 0;
    int rc;
    switch (bpp) {
    case 1: rc = EncodeRows<1>(pixels, width, height, g.stride, budget, code, &total); break;
    case 2: rc = EncodeRows<2>(pixels, width, height, g.stride, budget, code, &total); break;
    default: rc = EncodeRows<3>(pixels, width, height, g.stride, budget, code, &total); break;
    }
    if (rc != 0)
        return -1;
    info->biSizeImage = total;
    return 0;
}

int IMG_CompressBmp(const unsigned char* bitmap, unsigned char** out, unsigned long* outLength)
{
    if (bitmap == nullptr || out == nullptr || outLength == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    // bfSize is the only length the input carries: read it (with the type
    // word) before anything else, and read nothing past it.
    if (IMG_Read16(bitmap + IMG_OFS_TYPE) != IMG_BMP_TYPE)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    const std::uint32_t fileSize = IMG_Read32(bitmap + IMG_OFS_SIZE);
    if (fileSize < IMG_HEADERS_SIZE)
        return IMG_FAIL(IMG_EID_IMGTYPE);

    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    IMG_ReadFileHeader(bitmap, &fh);
    IMG_ReadInfoHeader(bitmap + IMG_FILE_HEADER_SIZE, &ih);
    if (ih.biCompression != IMG_BI_RGB && ih.biCompression != IMG_BI_BITFIELDS)
        return IMG_FAIL(IMG_EID_HASCOMPRESS);

    // The pixel rows must lie inside the bfSize bytes, and every size the
    // coding uses (stride, raw size, 7 x raw size) must fit in 32 bits.
    IMG_Geometry g;
    std::uint32_t imageEnd = 0;
    if (fh.bfOffBits < IMG_HEADERS_SIZE || fh.bfOffBits > fileSize)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (!IMG_ComputeGeometry(ih.biBitCount, ih.biWidth, ih.biHeight, &g) ||
        g.rawSize > IMG_RAW_SIZE_MAX)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (!IMG_CheckedAdd(fh.bfOffBits, g.rawSize, &imageEnd) || imageEnd > fileSize)
        return IMG_FAIL(IMG_EID_IMGTYPE);

    std::uint32_t capacity = 0;
    unsigned char* buffer = nullptr;
    if (IMG_CheckedAdd(fileSize, 512, &capacity))
        buffer = static_cast<unsigned char*>(IMG_Malloc(capacity));
    *out = buffer;
    if (buffer == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);

    if (IMG_EncodeFrame(&ih, bitmap + fh.bfOffBits, buffer + fh.bfOffBits) != 0) {
        // Coding does not pay (or the depth has no row code): a plain copy.
        std::memcpy(buffer, bitmap, fileSize);
        *outLength = fileSize;
        return 0;
    }
    const std::uint32_t length = fh.bfOffBits + ih.biSizeImage; // below imageEnd
    std::memcpy(buffer, bitmap, fh.bfOffBits);
    IMG_Write32(buffer + IMG_OFS_SIZE, length);
    IMG_Write32(buffer + IMG_OFS_COMPRESSION, ih.biCompression);
    IMG_Write32(buffer + IMG_OFS_SIZEIMAGE, ih.biSizeImage);
    *outLength = length;
    return 0;
}
