// Decompression side: a compressed bitmap back to a BMP file image, one
// frame's rows within its two bounds, and the per-depth row decoders.
#include "BMP_DECODER.h"

#include "ImgBytes.h"
#include "RowDecoder.h"

#include <cstring>

bool IMG_DecodeRow8(unsigned char* row, unsigned int width, const unsigned char* code,
                    unsigned int* consumed, unsigned int codeLeft, unsigned int roomLeft)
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
int DecodeRows(unsigned char* pixels, std::uint32_t width, std::uint32_t height,
               std::uint32_t stride, std::uint32_t rawSize, const unsigned char* code,
               std::uint32_t codeSize)
{
    std::uint32_t left = codeSize;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint32_t offset = r * stride; // below rawSize
        std::uint32_t used = 0;
        if (!IMG_DecodeRowT<B>(pixels + offset, width, code, &used, left, rawSize - offset))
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
