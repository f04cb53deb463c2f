// Files: frame names, whole BMP files, the series check and the stream
// wrappers. Nothing else in the library opens, reads, writes, seeks or
// closes a file.
#include "BMP_IO.h"

#include <limits.h>
#include <string.h>

#if defined(TAVREL_TEST_SEAMS)
#include "TestSeams.h" // test builds only: fault injection in the five wrappers
#endif

// ---- stream wrappers ---------------------------------------------------------

FILE* IMG_FileOpen(const char* fileName, uint32_t mode)
{
#if defined(TAVREL_TEST_SEAMS)
    if (IMG_SeamFailNext(IMG_SEAM_OPEN))
        return nullptr;
    FILE* stream = fopen(fileName, mode == IMG_FILE_WRITE ? "wb" : "rb");
    IMG_SeamStreamOpened(stream);
    return stream;
#else
    return fopen(fileName, mode == IMG_FILE_WRITE ? "wb" : "rb");
#endif
}

int IMG_FileClose(FILE* stream)
{
#if defined(TAVREL_TEST_SEAMS)
    IMG_SeamStreamClosed(stream);
#endif
    return fclose(stream);
}

uint32_t IMG_FileRead(void* destination, uint32_t count, FILE* stream)
{
#if defined(TAVREL_TEST_SEAMS)
    count = IMG_SeamTransfer(IMG_SEAM_READ, count);
#endif
    return static_cast<uint32_t>(fread(destination, 1, count, stream));
}

uint32_t IMG_FileWrite(const void* source, uint32_t count, FILE* stream)
{
#if defined(TAVREL_TEST_SEAMS)
    count = IMG_SeamTransfer(IMG_SEAM_WRITE, count);
#endif
    return static_cast<uint32_t>(fwrite(source, 1, count, stream));
}

int IMG_FileSeek(FILE* stream, uint32_t offset)
{
#if defined(TAVREL_TEST_SEAMS)
    if (IMG_SeamFailNext(IMG_SEAM_SEEK))
        return -1; // the stream stays where it was
#endif
    if (offset > static_cast<uint32_t>(LONG_MAX))
        return -1; // long is 32 bits on some hosts
    return fseek(stream, static_cast<long>(offset), SEEK_SET);
}

// ---- frame names -------------------------------------------------------------

namespace {
// Length of `text`, but at most `limit`: a text with no terminator among its
// first `limit` bytes is never read past them.
size_t BoundedLength(const char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}
} // namespace

bool IMG_FrameNameFits(const char* baseName, uint32_t frameCount)
{
    const size_t length = BoundedLength(baseName, IMG_NAME_BUFSIZE);
    return length + IMG_FrameDigits(frameCount) + IMG_FRAME_SUFFIX_LENGTH + 1 <= IMG_NAME_BUFSIZE;
}

int IMG_CheckBaseName(const char* baseName, uint32_t frameCount)
{
    if (!IMG_FrameNameFits(baseName, frameCount))
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    return 0;
}

void IMG_MakeFrameName(char* area, uint32_t frameCount, uint32_t index)
{
    const size_t length = BoundedLength(area, IMG_NAME_BUFSIZE);
    const uint32_t digits = IMG_FrameDigits(frameCount);
    if (length + digits + IMG_FRAME_SUFFIX_LENGTH + 1 > IMG_NAME_BUFSIZE)
        return;
    uint64_t number = static_cast<uint64_t>(index) + 1;
    for (uint32_t d = digits; d > 0; --d) {
        area[length + d - 1] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    memcpy(area + length + digits, IMG_FRAME_SUFFIX, IMG_FRAME_SUFFIX_LENGTH + 1);
}

// ---- whole files ---------------------------------------------------------------

bool IMG_FrameHeaderSound(const BITMAPFILEHEADER& fh, const BITMAPINFOHEADER& ih, IMG_Geometry* geometry)
{
    IMG_Geometry g;
    uint32_t imageEnd = 0;
    if (fh.bfOffBits < IMG_HEADERS_SIZE)
        return false;
    if (!IMG_ComputeGeometry(ih.biBitCount, ih.biWidth, ih.biHeight, &g))
        return false;
    if (!IMG_CheckedAdd(fh.bfOffBits, g.rawSize, &imageEnd) || imageEnd > fh.bfSize)
        return false;
    if (geometry != nullptr)
        *geometry = g;
    return true;
}

int IMG_LoadBmpFile(const char* fileName, unsigned char** image)
{
    IMG_Stream stream(fileName, IMG_FILE_READ);
    if (!stream.isOpen())
        return IMG_FAIL(IMG_EID_FILEREAD);

    unsigned char header[IMG_FILE_HEADER_SIZE];
    if (IMG_FileRead(header, IMG_FILE_HEADER_SIZE, stream.get()) != IMG_FILE_HEADER_SIZE)
        return IMG_FAIL(IMG_EID_FILEREAD);
    const uint16_t type = IMG_Read16(header + IMG_OFS_TYPE);
    const uint32_t fileSize = IMG_Read32(header + IMG_OFS_SIZE);
    if ((type != IMG_BMP_TYPE && type != IMG_MOVIE_TYPE) || fileSize < IMG_HEADERS_SIZE)
        return IMG_FAIL(IMG_EID_IMGTYPE);

    IMG_Block buffer(fileSize);
    if (buffer.get() == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);
    IMG_FileSeek(stream.get(), 0);
    const uint32_t got = IMG_FileRead(buffer.get(), fileSize, stream.get());
    stream.close();
    // The block must begin with the header read first: a seek that did not
    // take the stream back (its result is not tested) would shift the file.
    if (got != fileSize || memcmp(buffer.get(), header, IMG_FILE_HEADER_SIZE) != 0)
        return IMG_FAIL(IMG_EID_FILEREAD);

    // The whole header is inside the block now. An ordinary bitmap must hold
    // its pixel rows, so that callers reading bfOffBits + raw size bytes stay
    // inside it.
    if (type == IMG_BMP_TYPE) {
        BITMAPFILEHEADER fh;
        BITMAPINFOHEADER ih;
        IMG_ReadFileHeader(buffer.get(), &fh);
        IMG_ReadInfoHeader(buffer.get() + IMG_FILE_HEADER_SIZE, &ih);
        if (!IMG_FrameHeaderSound(fh, ih, nullptr))
            return IMG_FAIL(IMG_EID_IMGTYPE);
    }
    *image = buffer.release();
    return 0;
}

int IMG_SaveBmpFile(const char* fileName, const unsigned char* image)
{
    // The type word is tested before the file is opened: opening empties an
    // existing file, which must not be lost to an image that is refused.
    const uint16_t type = IMG_Read16(image + IMG_OFS_TYPE);
    if (type != IMG_BMP_TYPE && type != IMG_MOVIE_TYPE)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    IMG_Stream stream(fileName, IMG_FILE_WRITE);
    if (!stream.isOpen())
        return IMG_FAIL(IMG_EID_FILEWRITE);
    const uint32_t fileSize = IMG_Read32(image + IMG_OFS_SIZE);
    const uint32_t put = IMG_FileWrite(image, fileSize, stream.get());
    // A close that fails may have lost buffered bytes: that is a short write too.
    const int closed = stream.close();
    if (put != fileSize || closed != 0)
        return IMG_FAIL(IMG_EID_FILEWRITE);
    return 0;
}

int IMG_ReadBmpInfo(const char* fileName, unsigned char* info, unsigned char* fileHeader)
{
    IMG_Stream stream(fileName, IMG_FILE_READ);
    if (!stream.isOpen())
        return IMG_FAIL(IMG_EID_FILEREAD);
    unsigned char header[IMG_FILE_HEADER_SIZE];
    if (IMG_FileRead(header, IMG_FILE_HEADER_SIZE, stream.get()) != IMG_FILE_HEADER_SIZE)
        return IMG_FAIL(IMG_EID_FILEREAD);
    if (IMG_Read16(header + IMG_OFS_TYPE) != IMG_BMP_TYPE)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (IMG_FileRead(info, IMG_INFO_HEADER_SIZE, stream.get()) != IMG_INFO_HEADER_SIZE)
        return IMG_FAIL(IMG_EID_FILEREAD);
    stream.close();
    if (fileHeader != nullptr)
        memcpy(fileHeader, header, IMG_FILE_HEADER_SIZE);
    return 0;
}

// ---- frame series --------------------------------------------------------------

namespace {

// Reads frame `index`'s headers into the 54-byte area `headers` (file header,
// then info header), naming the frame in `name` (holding the base name of
// `baseLength` characters, which the name is cut back to first).
int ReadFrameHeaders(char* name, size_t baseLength, uint32_t frameCount, uint32_t index,
                     unsigned char* headers)
{
    name[baseLength] = '\0';
    IMG_MakeFrameName(name, frameCount, index);
    return IMG_ReadBmpInfo(name, headers + IMG_FILE_HEADER_SIZE, headers);
}

} // namespace

namespace {

int FileHeaders(const void* context, uint32_t index, unsigned char* headers)
{
    const auto* names = static_cast<const IMG_FrameFiles*>(context);
    char name[IMG_NAME_BUFSIZE];
    const size_t baseLength = strlen(names->baseName); // fits: checked by the callers
    memcpy(name, names->baseName, baseLength + 1);
    return ReadFrameHeaders(name, baseLength, names->frameCount, index, headers);
}

int FileLoad(const void* context, uint32_t index, unsigned char** image)
{
    const auto* names = static_cast<const IMG_FrameFiles*>(context);
    return IMG_LoadFrameFile(names->baseName, names->frameCount, index, image);
}

} // namespace

namespace {

int ImageHeaders(const void* context, uint32_t index, unsigned char* headers)
{
    const unsigned char* image = static_cast<const IMG_FrameImages*>(context)->images[index];
    if (IMG_Read16(image + IMG_OFS_TYPE) != IMG_BMP_TYPE) // as IMG_ReadBmpInfo
        return IMG_FAIL(IMG_EID_IMGTYPE);
    memcpy(headers, image, IMG_HEADERS_SIZE);
    return 0;
}

// Refuses what IMG_LoadBmpFile refuses of a whole file.
int ImageLoad(const void* context, uint32_t index, unsigned char** image)
{
    const unsigned char* source = static_cast<const IMG_FrameImages*>(context)->images[index];
    const uint16_t type = IMG_Read16(source + IMG_OFS_TYPE);
    const uint32_t fileSize = IMG_Read32(source + IMG_OFS_SIZE);
    if ((type != IMG_BMP_TYPE && type != IMG_MOVIE_TYPE) || fileSize < IMG_HEADERS_SIZE)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (type == IMG_BMP_TYPE) {
        BITMAPFILEHEADER fh;
        BITMAPINFOHEADER ih;
        IMG_ReadFileHeader(source, &fh);
        IMG_ReadInfoHeader(source + IMG_FILE_HEADER_SIZE, &ih);
        if (!IMG_FrameHeaderSound(fh, ih, nullptr))
            return IMG_FAIL(IMG_EID_IMGTYPE);
    }
    IMG_Block buffer(fileSize);
    if (buffer.get() == nullptr)
        return IMG_FAIL(IMG_EID_MEMALLOC);
    memcpy(buffer.get(), source, fileSize);
    *image = buffer.release();
    return 0;
}

} // namespace

IMG_FrameSource IMG_FrameImagesSource(const IMG_FrameImages* images)
{
    return {ImageHeaders, ImageLoad, images};
}

IMG_FrameSource IMG_FrameFilesSource(const IMG_FrameFiles* names)
{
    return {FileHeaders, FileLoad, names};
}

int IMG_CheckFrameFiles(const char* baseName, uint32_t frameCount)
{
    if (const int id = IMG_CheckBaseName(baseName, frameCount))
        return id;
    const IMG_FrameFiles names{baseName, frameCount};
    return IMG_CheckFrameSeries(IMG_FrameFilesSource(&names), frameCount);
}

int IMG_CheckFirstSeriesFrame(const unsigned char* headers)
{
    BITMAPFILEHEADER fh1;
    BITMAPINFOHEADER ih1;
    IMG_ReadFileHeader(headers, &fh1);
    IMG_ReadInfoHeader(headers + IMG_FILE_HEADER_SIZE, &ih1);
    if (!IMG_IsCodable(ih1.biCompression))
        return IMG_FAIL(IMG_EID_HASCOMPRESS);
    if (!IMG_FrameHeaderSound(fh1, ih1, nullptr))
        return IMG_FAIL(IMG_EID_IMGTYPE);
    return 0;
}

int IMG_CheckLaterSeriesFrame(const unsigned char* first, const unsigned char* other)
{
    // biSize, biWidth, biHeight and biPlanes: a difference ends the
    // check without a diagnostic line, as it always has.
    if (memcmp(first + IMG_FILE_HEADER_SIZE, other + IMG_FILE_HEADER_SIZE, 14) != 0)
        return IMG_FAIL_QUIETLY(IMG_EID_IMGTYPE);
    BITMAPFILEHEADER fh, fh1;
    BITMAPINFOHEADER ih, ih1;
    IMG_ReadFileHeader(first, &fh1);
    IMG_ReadInfoHeader(first + IMG_FILE_HEADER_SIZE, &ih1);
    IMG_ReadFileHeader(other, &fh);
    IMG_ReadInfoHeader(other + IMG_FILE_HEADER_SIZE, &ih);
    if (!IMG_IsCodable(ih.biCompression))
        return IMG_FAIL(IMG_EID_HASCOMPRESS);
    // The movie takes depth, header length and raw size from one frame
    // for all of them: every frame must agree and hold its rows.
    if (ih.biBitCount != ih1.biBitCount || fh.bfOffBits != fh1.bfOffBits ||
        !IMG_FrameHeaderSound(fh, ih, nullptr))
        return IMG_FAIL(IMG_EID_IMGTYPE);
    return 0;
}

int IMG_CheckFrameSeries(const IMG_FrameSource& source, uint32_t frameCount)
{
    unsigned char first[IMG_HEADERS_SIZE];
    if (const int id = source.headers(source.context, 0, first))
        return id;
    if (const int id = IMG_CheckFirstSeriesFrame(first))
        return id;
    for (uint32_t k = 1; k < frameCount; ++k) {
        unsigned char other[IMG_HEADERS_SIZE];
        if (const int id = source.headers(source.context, k, other))
            return id;
        if (const int id = IMG_CheckLaterSeriesFrame(first, other))
            return id;
    }
    return 0;
}

int IMG_LoadFrameFile(const char* baseName, uint32_t frameCount, uint32_t index, unsigned char** image)
{
    if (const int id = IMG_CheckBaseName(baseName, frameCount))
        return id;
    char name[IMG_NAME_BUFSIZE];
    memcpy(name, baseName, strlen(baseName) + 1);
    IMG_MakeFrameName(name, frameCount, index);
    return IMG_LoadBmpFile(name, image);
}
