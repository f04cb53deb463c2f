// Compression side: a bitmap to a compressed bitmap, one frame's rows under
// the compression budget, and the per-depth row encoders.
#include "BMP_ENCODER.h"

#include "BMP_IO.h"
#include "ImgBytes.h"
#include "RowEncoder.h"

#include <cstring>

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
// otherwise its length is measured first and it is coded only if it fits,
// so no byte is ever written past budget - 1.
template <unsigned B>
int EncodeRows(const unsigned char* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
               std::uint64_t budget, unsigned char* code, std::uint32_t* total)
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
    if (!IMG_ComputeGeometry(ih.biBitCount, ih.biWidth, ih.biHeight, &g) || g.rawSize > IMG_RAW_SIZE_MAX)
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

// ---- key-colour delta --------------------------------------------------------

void IMG_KeyColourForms(unsigned int key, unsigned char* form16, unsigned char* form8)
{
    if (form16 != nullptr) {
        const unsigned int v = ((key >> 8) & 0xF800u) | ((key >> 5) & 0x07E0u) | (key & 0x001Fu);
        form16[0] = static_cast<unsigned char>(v);
        form16[1] = static_cast<unsigned char>(v >> 8);
    }
    if (form8 != nullptr) {
        const unsigned int red = (key >> 16) & 0xFFu, green = (key >> 8) & 0xFFu, blue = key & 0xFFu;
        *form8 = static_cast<unsigned char>((red & 0xE0u) | (green & 0x18u) | (blue & 0x07u));
    }
}

void IMG_KeyFormOfDepth(unsigned int key, unsigned int bytesPerPixel, unsigned char form[3])
{
    if (bytesPerPixel == 1) {
        IMG_KeyColourForms(key, nullptr, form);
    } else if (bytesPerPixel == 2) {
        IMG_KeyColourForms(key, form, nullptr);
    } else {
        form[0] = static_cast<unsigned char>(key);
        form[1] = static_cast<unsigned char>(key >> 8);
        form[2] = static_cast<unsigned char>(key >> 16);
    }
}

namespace {

// Marks the unchanged pixels of `height` rows; true when a changed pixel
// carries the key form.
template <unsigned B>
bool MarkRows(unsigned char* current, const unsigned char* previous, std::uint32_t width,
              std::uint32_t height, std::uint32_t stride, const unsigned char* keyForm)
{
    bool clash = false;
    for (std::uint32_t r = 0; r < height; ++r) {
        unsigned char* cur = current + static_cast<std::size_t>(r) * stride;
        const unsigned char* prev = previous + static_cast<std::size_t>(r) * stride;
        for (std::uint32_t x = 0; x < width; ++x, cur += B, prev += B) {
            if (std::memcmp(cur, prev, B) == 0)
                std::memcpy(cur, keyForm, B);
            else if (std::memcmp(cur, keyForm, B) == 0)
                clash = true;
        }
    }
    return clash;
}

} // namespace

void IMG_MarkUnchanged(const BITMAPINFOHEADER* info, unsigned char* current, const unsigned char* previous,
                       unsigned int key, bool* keyClash)
{
    const std::uint32_t bpp = IMG_BytesPerPixel(info->biBitCount);
    if (keyClash != nullptr)
        *keyClash = false;
    if (bpp == 0) {
        IMG_FAIL(IMG_EID_PIXELFORMAT);
        return;
    }
    unsigned char form[3];
    IMG_KeyFormOfDepth(key, bpp, form);
    IMG_Geometry g;
    if (!IMG_ComputeGeometry(info->biBitCount, info->biWidth, info->biHeight, &g))
        return;
    if (g.rawSize == 0)
        return; // no pixel to visit: do not walk 2^31 empty rows
    const auto width = static_cast<std::uint32_t>(info->biWidth);
    const auto height = static_cast<std::uint32_t>(info->biHeight);
    bool clash;
    switch (bpp) {
    case 1: clash = MarkRows<1>(current, previous, width, height, g.stride, form); break;
    case 2: clash = MarkRows<2>(current, previous, width, height, g.stride, form); break;
    default: clash = MarkRows<3>(current, previous, width, height, g.stride, form); break;
    }
    if (keyClash != nullptr)
        *keyClash = clash;
}

// ---- movies --------------------------------------------------------------------

namespace {

// 8 x N + 788: the count, N entries and the reserved area.
bool IndexSize(std::uint32_t frameCount, std::uint32_t* size)
{
    std::uint32_t entries = 0;
    return IMG_CheckedMul(frameCount, 8, &entries) && IMG_CheckedAdd(entries, 4 + IMG_INDEX_RESERVED, size);
}

// A frame image loaded after the series check must still fit the geometry
// taken from the last frame: an ordinary bitmap with the same header length,
// depth and dimensions (IMG_LoadBmpFile has seen that it holds its rows).
bool FitsSeries(const unsigned char* image, const BITMAPFILEHEADER& fh, const BITMAPINFOHEADER& ih)
{
    return IMG_Read16(image + IMG_OFS_TYPE) == IMG_BMP_TYPE &&
           IMG_Read32(image + IMG_OFS_OFFBITS) == fh.bfOffBits &&
           IMG_Read16(image + IMG_OFS_BITCOUNT) == ih.biBitCount &&
           static_cast<std::int32_t>(IMG_Read32(image + IMG_OFS_WIDTH)) == ih.biWidth &&
           static_cast<std::int32_t>(IMG_Read32(image + IMG_OFS_HEIGHT)) == ih.biHeight;
}

// Loads frame `index` into the empty block `image` and checks it against
// the series geometry.
int LoadSeriesFrame(const char* baseName, std::uint32_t frameCount, std::uint32_t index,
                    const BITMAPFILEHEADER& fh, const BITMAPINFOHEADER& ih, IMG_Block& image)
{
    image.reset();
    if (IMG_LoadFrameFile(baseName, frameCount, index, image.place()) != 0)
        return -1;
    if (!FitsSeries(image.get(), fh, ih))
        return IMG_FAIL(IMG_EID_IMGTYPE);
    return 0;
}

void PutEntry(unsigned char* index, std::uint32_t k, std::uint32_t sizeWord, std::uint32_t offset)
{
    IMG_Write32(index + 4 + 8 * static_cast<std::size_t>(k), sizeWord);
    IMG_Write32(index + 8 + 8 * static_cast<std::size_t>(k), offset);
}

} // namespace

int IMG_CompressMovie(const char* baseName, unsigned int frameCount, unsigned char** out,
                      unsigned long* outLength, unsigned int keyColour)
{
    const std::uint32_t n = frameCount;
    if (n < 2)
        return -1;
    if (baseName == nullptr || out == nullptr || outLength == nullptr)
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    if (IMG_CheckFrameFiles(baseName, n) != 0)
        return -1;

    std::uint32_t indexSize = 0;
    if (!IndexSize(n, &indexSize))
        return IMG_FAIL(IMG_EID_MEMALLOC);
    IMG_Block index(indexSize);
    if (index.get() == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);
    std::memset(index.get(), 0, indexSize);
    IMG_Write32(index.get(), n);

    // Frame N - 1 sets the geometry of every frame.
    IMG_Block current;
    if (IMG_LoadFrameFile(baseName, n, n - 1, current.place()) != 0)
        return -1;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    IMG_ReadFileHeader(current.get(), &fh);
    IMG_ReadInfoHeader(current.get() + IMG_FILE_HEADER_SIZE, &ih);
    if (ih.biCompression != IMG_BI_RGB && ih.biCompression != IMG_BI_BITFIELDS)
        return IMG_FAIL(IMG_EID_HASCOMPRESS);
    IMG_Geometry g;
    if (fh.bfType != IMG_BMP_TYPE || !IMG_FrameHeaderSound(fh, ih, &g))
        return IMG_FAIL(IMG_EID_IMGTYPE); // changed since the check
    const std::uint32_t h = fh.bfOffBits;
    const std::uint32_t s = g.rawSize;

    // Room for every frame raw: H + index + N x S.
    std::uint32_t allFrames = 0, dataStart = 0, capacity = 0;
    const bool fits = IMG_CheckedMul(n, s, &allFrames) && IMG_CheckedAdd(h, indexSize, &dataStart) &&
                      IMG_CheckedAdd(dataStart, allFrames, &capacity);
    IMG_Block movie;
    if (fits)
        movie.allocate(capacity);
    *out = movie.get();
    if (movie.get() == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);

    // From here on a failure leaves the caller's place null.
    auto fail = [out](int rc) {
        *out = nullptr;
        return rc;
    };
    std::uint32_t write = dataStart; // write + S <= capacity for every frame stored
    IMG_Block previous;
    for (std::uint32_t k = n - 1; k >= 1; --k) {
        if (LoadSeriesFrame(baseName, n, k - 1, fh, ih, previous) != 0)
            return fail(-1);
        bool clash = false;
        IMG_MarkUnchanged(&ih, current.get() + h, previous.get() + h, keyColour, &clash);
        std::uint32_t length;
        // A changed pixel that carries the key form would be lost on
        // restoring: such a frame is stored raw, like one that does not pay.
        if (!clash && IMG_EncodeFrame(&ih, current.get() + h, movie.get() + write) == 0) {
            length = ih.biSizeImage;
            PutEntry(index.get(), k, length, write);
        } else {
            if (LoadSeriesFrame(baseName, n, k, fh, ih, current) != 0)
                return fail(-1);
            std::memcpy(movie.get() + write, current.get() + h, s);
            length = s;
            PutEntry(index.get(), k, s | IMG_FRAME_RAW, write);
        }
        write += length;
        current.swap(previous);
        previous.reset();
    }

    // Frame 0 is coded from its own pixels.
    if (IMG_EncodeFrame(&ih, current.get() + h, movie.get() + write) == 0) {
        PutEntry(index.get(), 0, ih.biSizeImage, write);
        write += ih.biSizeImage;
    } else {
        std::memcpy(movie.get() + write, current.get() + h, s);
        PutEntry(index.get(), 0, s | IMG_FRAME_RAW, write);
        write += s;
    }

    unsigned char* m = movie.get();
    std::memcpy(m + h, index.get(), indexSize);
    std::memcpy(m, current.get(), h); // frame 0's headers, palette or masks
    IMG_Write16(m + IMG_OFS_TYPE, IMG_MOVIE_TYPE);
    IMG_Write32(m + IMG_OFS_SIZE, write);
    IMG_Write32(m + IMG_OFS_RESERVED1, keyColour);
    IMG_Write32(m + IMG_OFS_COMPRESSION, ih.biCompression);
    *outLength = write;
    movie.release();
    return 0;
}
