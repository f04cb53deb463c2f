// Files: frame names, whole BMP files, the series check and the stream
// wrappers. Nothing else in the library opens, reads, writes, seeks or
// closes a file.
#include "BMP_IO.h"

#include <climits>
#include <cstring>

#if defined(TAVREL_TEST_SEAMS)
#include "TestSeams.h" // test builds only: fault injection in the five wrappers
#endif

// ---- stream wrappers ---------------------------------------------------------

std::FILE* IMG_FileOpen(const char* fileName, std::uint32_t mode)
{
#if defined(TAVREL_TEST_SEAMS)
    if (IMG_SeamFailNext(IMG_SEAM_OPEN))
        return nullptr;
    std::FILE* stream = std::fopen(fileName, mode == IMG_FILE_WRITE ? "wb" : "rb");
    IMG_SeamStreamOpened(stream);
    return stream;
#else
    return std::fopen(fileName, mode == IMG_FILE_WRITE ? "wb" : "rb");
#endif
}

int IMG_FileClose(std::FILE* stream)
{
#if defined(TAVREL_TEST_SEAMS)
    IMG_SeamStreamClosed(stream);
#endif
    return std::fclose(stream);
}

std::uint32_t IMG_FileRead(void* destination, std::uint32_t count, std::FILE* stream)
{
#if defined(TAVREL_TEST_SEAMS)
    count = IMG_SeamTransfer(IMG_SEAM_READ, count);
#endif
    return static_cast<std::uint32_t>(std::fread(destination, 1, count, stream));
}

std::uint32_t IMG_FileWrite(const void* source, std::uint32_t count, std::FILE* stream)
{
#if defined(TAVREL_TEST_SEAMS)
    count = IMG_SeamTransfer(IMG_SEAM_WRITE, count);
#endif
    return static_cast<std::uint32_t>(std::fwrite(source, 1, count, stream));
}

int IMG_FileSeek(std::FILE* stream, std::uint32_t offset)
{
#if defined(TAVREL_TEST_SEAMS)
    if (IMG_SeamFailNext(IMG_SEAM_SEEK))
        return -1; // the stream stays where it was
#endif
    if (offset > static_cast<std::uint32_t>(LONG_MAX))
        return -1; // long is 32 bits on some hosts
    return std::fseek(stream, static_cast<long>(offset), SEEK_SET);
}

// ---- frame names -------------------------------------------------------------

namespace {
constexpr std::uint32_t kSuffixLength = 4; // ".BMP"

// Length of `text`, but at most `limit`: a text with no terminator among its
// first `limit` bytes is never read past them.
std::size_t BoundedLength(const char* text, std::size_t limit)
{
    std::size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}
} // namespace

std::uint32_t IMG_FrameDigits(std::uint32_t frameCount)
{
    std::uint32_t digits = 1;
    for (std::uint32_t n = frameCount; n >= 10; n /= 10)
        ++digits;
    return digits;
}

bool IMG_FrameNameFits(const char* baseName, std::uint32_t frameCount)
{
    const std::size_t length = BoundedLength(baseName, IMG_NAME_BUFSIZE);
    return length + IMG_FrameDigits(frameCount) + kSuffixLength + 1 <= IMG_NAME_BUFSIZE;
}

int IMG_CheckBaseName(const char* baseName, std::uint32_t frameCount)
{
    if (!IMG_FrameNameFits(baseName, frameCount))
        return IMG_FAIL(IMG_EID_INVALIDPARA);
    return 0;
}

void IMG_MakeFrameName(char* area, std::uint32_t frameCount, std::uint32_t index)
{
    const std::size_t length = BoundedLength(area, IMG_NAME_BUFSIZE);
    const std::uint32_t digits = IMG_FrameDigits(frameCount);
    if (length + digits + kSuffixLength + 1 > IMG_NAME_BUFSIZE)
        return;
    std::uint64_t number = static_cast<std::uint64_t>(index) + 1;
    for (std::uint32_t d = digits; d > 0; --d) {
        area[length + d - 1] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    std::memcpy(area + length + digits, ".BMP", kSuffixLength + 1);
}

// ---- whole files ---------------------------------------------------------------

bool IMG_FrameHeaderSound(const BITMAPFILEHEADER& fh, const BITMAPINFOHEADER& ih, IMG_Geometry* geometry)
{
    IMG_Geometry g;
    std::uint32_t imageEnd = 0;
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
    std::FILE* stream = IMG_FileOpen(fileName, IMG_FILE_READ);
    if (stream == nullptr)
        return IMG_FAIL(IMG_EID_FILEREAD);

    unsigned char header[IMG_FILE_HEADER_SIZE];
    if (IMG_FileRead(header, IMG_FILE_HEADER_SIZE, stream) != IMG_FILE_HEADER_SIZE) {
        IMG_FileClose(stream);
        return IMG_FAIL(IMG_EID_FILEREAD);
    }
    const std::uint16_t type = IMG_Read16(header + IMG_OFS_TYPE);
    const std::uint32_t fileSize = IMG_Read32(header + IMG_OFS_SIZE);
    if ((type != IMG_BMP_TYPE && type != IMG_MOVIE_TYPE) || fileSize < IMG_HEADERS_SIZE) {
        IMG_FileClose(stream);
        return IMG_FAIL(IMG_EID_IMGTYPE);
    }

    auto* buffer = static_cast<unsigned char*>(IMG_Malloc(fileSize));
    if (buffer == nullptr) {
        IMG_FileClose(stream);
        return IMG_FAIL(IMG_EID_MEMALLOC);
    }
    IMG_FileSeek(stream, 0);
    const std::uint32_t got = IMG_FileRead(buffer, fileSize, stream);
    IMG_FileClose(stream);
    // The block must begin with the header read first: a seek that did not
    // take the stream back (its result is not tested) would shift the file.
    if (got != fileSize || std::memcmp(buffer, header, IMG_FILE_HEADER_SIZE) != 0) {
        IMG_Free(buffer);
        return IMG_FAIL(IMG_EID_FILEREAD);
    }

    // The whole header is inside the block now. An ordinary bitmap must hold
    // its pixel rows, so that callers reading bfOffBits + raw size bytes stay
    // inside it.
    if (type == IMG_BMP_TYPE) {
        BITMAPFILEHEADER fh;
        BITMAPINFOHEADER ih;
        IMG_ReadFileHeader(buffer, &fh);
        IMG_ReadInfoHeader(buffer + IMG_FILE_HEADER_SIZE, &ih);
        if (!IMG_FrameHeaderSound(fh, ih, nullptr)) {
            IMG_Free(buffer);
            return IMG_FAIL(IMG_EID_IMGTYPE);
        }
    }
    *image = buffer;
    return 0;
}

int IMG_SaveBmpFile(const char* fileName, const unsigned char* image)
{
    // The type word is tested before the file is opened: opening empties an
    // existing file, which must not be lost to an image that is refused.
    const std::uint16_t type = IMG_Read16(image + IMG_OFS_TYPE);
    if (type != IMG_BMP_TYPE && type != IMG_MOVIE_TYPE)
        return IMG_FAIL(IMG_EID_IMGTYPE);
    std::FILE* stream = IMG_FileOpen(fileName, IMG_FILE_WRITE);
    if (stream == nullptr)
        return IMG_FAIL(IMG_EID_FILEWRITE);
    const std::uint32_t fileSize = IMG_Read32(image + IMG_OFS_SIZE);
    const std::uint32_t put = IMG_FileWrite(image, fileSize, stream);
    // A close that fails may have lost buffered bytes: that is a short write too.
    const int closed = IMG_FileClose(stream);
    if (put != fileSize || closed != 0)
        return IMG_FAIL(IMG_EID_FILEWRITE);
    return 0;
}

int IMG_ReadBmpInfo(const char* fileName, unsigned char* info, unsigned char* fileHeader)
{
    std::FILE* stream = IMG_FileOpen(fileName, IMG_FILE_READ);
    if (stream == nullptr)
        return IMG_FAIL(IMG_EID_FILEREAD);
    unsigned char header[IMG_FILE_HEADER_SIZE];
    if (IMG_FileRead(header, IMG_FILE_HEADER_SIZE, stream) != IMG_FILE_HEADER_SIZE) {
        IMG_FileClose(stream);
        return IMG_FAIL(IMG_EID_FILEREAD);
    }
    if (IMG_Read16(header + IMG_OFS_TYPE) != IMG_BMP_TYPE) {
        IMG_FileClose(stream);
        return IMG_FAIL(IMG_EID_IMGTYPE);
    }
    if (IMG_FileRead(info, IMG_INFO_HEADER_SIZE, stream) != IMG_INFO_HEADER_SIZE) {
        IMG_FileClose(stream);
        return IMG_FAIL(IMG_EID_FILEREAD);
    }
    IMG_FileClose(stream);
    if (fileHeader != nullptr)
        std::memcpy(fileHeader, header, IMG_FILE_HEADER_SIZE);
    return 0;
}

// ---- frame series --------------------------------------------------------------

namespace {

// Reads frame `index`'s headers into the 54-byte area `headers` (file header,
// then info header), naming the frame in `name` (holding the base name of
// `baseLength` characters, which the name is cut back to first).
int ReadFrameHeaders(char* name, std::size_t baseLength, std::uint32_t frameCount, std::uint32_t index,
                     unsigned char* headers)
{
    name[baseLength] = '\0';
    IMG_MakeFrameName(name, frameCount, index);
    return IMG_ReadBmpInfo(name, headers + IMG_FILE_HEADER_SIZE, headers);
}

bool Uncompressed(std::uint32_t compression)
{
    return compression == IMG_BI_RGB || compression == IMG_BI_BITFIELDS;
}

} // namespace

int IMG_CheckFrameFiles(const char* baseName, std::uint32_t frameCount)
{
    if (IMG_CheckBaseName(baseName, frameCount) != 0)
        return -1;
    char name[IMG_NAME_BUFSIZE];
    const std::size_t baseLength = std::strlen(baseName); // fits: checked above
    std::memcpy(name, baseName, baseLength + 1);

    unsigned char first[IMG_HEADERS_SIZE];
    if (ReadFrameHeaders(name, baseLength, frameCount, 0, first) != 0)
        return -1;
    BITMAPFILEHEADER fh1;
    BITMAPINFOHEADER ih1;
    IMG_ReadFileHeader(first, &fh1);
    IMG_ReadInfoHeader(first + IMG_FILE_HEADER_SIZE, &ih1);
    if (!Uncompressed(ih1.biCompression))
        return IMG_FAIL(IMG_EID_HASCOMPRESS);
    if (!IMG_FrameHeaderSound(fh1, ih1, nullptr))
        return IMG_FAIL(IMG_EID_IMGTYPE);
    if (frameCount <= 1)
        return 0;

    for (std::uint32_t k = 1; k < frameCount; ++k) {
        unsigned char other[IMG_HEADERS_SIZE];
        if (ReadFrameHeaders(name, baseLength, frameCount, k, other) != 0)
            return -1;
        // biSize, biWidth, biHeight and biPlanes: a difference ends the
        // check silently.
        if (std::memcmp(first + IMG_FILE_HEADER_SIZE, other + IMG_FILE_HEADER_SIZE, 14) != 0)
            return -1;
        BITMAPFILEHEADER fh;
        BITMAPINFOHEADER ih;
        IMG_ReadFileHeader(other, &fh);
        IMG_ReadInfoHeader(other + IMG_FILE_HEADER_SIZE, &ih);
        if (!Uncompressed(ih.biCompression))
            return IMG_FAIL(IMG_EID_HASCOMPRESS);
        // The movie takes depth, header length and raw size from one frame
        // for all of them: every frame must agree and hold its rows.
        if (ih.biBitCount != ih1.biBitCount || fh.bfOffBits != fh1.bfOffBits ||
            !IMG_FrameHeaderSound(fh, ih, nullptr))
            return IMG_FAIL(IMG_EID_IMGTYPE);
    }
    return 0;
}

int IMG_LoadFrameFile(const char* baseName, std::uint32_t frameCount, std::uint32_t index,
                      unsigned char** image)
{
    if (IMG_CheckBaseName(baseName, frameCount) != 0)
        return -1;
    char name[IMG_NAME_BUFSIZE];
    std::memcpy(name, baseName, std::strlen(baseName) + 1);
    IMG_MakeFrameName(name, frameCount, index);
    return IMG_LoadBmpFile(name, image);
}

// ---- blocks ----------------------------------------------------------------------

IMG_Block::IMG_Block(std::uint32_t size) : m_p(static_cast<unsigned char*>(IMG_Malloc(size))) {}

IMG_Block::~IMG_Block()
{
    IMG_Free(m_p);
}

unsigned char* IMG_Block::release()
{
    unsigned char* p = m_p;
    m_p = nullptr;
    return p;
}

void IMG_Block::reset()
{
    IMG_Free(m_p);
    m_p = nullptr;
}

unsigned char* IMG_Block::allocate(std::uint32_t size)
{
    reset();
    m_p = static_cast<unsigned char*>(IMG_Malloc(size));
    return m_p;
}

void IMG_Block::swap(IMG_Block& other)
{
    unsigned char* p = m_p;
    m_p = other.m_p;
    other.m_p = p;
}
