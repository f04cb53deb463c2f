// The facts of the file formats, in one place: header field offsets, type
// words, compression values and flags, little-endian field access, the key
// colour's form per depth, the frame-number digit rule, size caps and the
// checked geometry of an image. Header-only and free of state, so that the
// library, the tool, the tests, the fuzz targets and the benchmark all read
// the format from here.
#ifndef TAVREL_IMGFORMAT_H
#define TAVREL_IMGFORMAT_H

#include "Portability.h"

// ---- type words, compression values, flags ------------------------------------

constexpr uint16_t IMG_BMP_TYPE = 0x4D42;   // "BM"
constexpr uint16_t IMG_MOVIE_TYPE = 0x4D56; // "VM"

constexpr uint32_t IMG_BI_RGB = 0;
constexpr uint32_t IMG_BI_RLE8 = 1;
constexpr uint32_t IMG_BI_RLE4 = 2;
constexpr uint32_t IMG_BI_BITFIELDS = 3;

// Or-ed into biCompression of a coded image or movie; the coded values are
// 0x1000 (from BI_RGB) and 0x1003 (from BI_BITFIELDS).
constexpr uint32_t IMG_FLAG_COMPRESSED = 0x1000;
constexpr uint32_t IMG_CODED_RGB = IMG_FLAG_COMPRESSED | IMG_BI_RGB;
constexpr uint32_t IMG_CODED_BITFIELDS = IMG_FLAG_COMPRESSED | IMG_BI_BITFIELDS;

// The uncompressed values a bitmap may have to be coded.
constexpr bool IMG_IsCodable(uint32_t compression)
{
    return compression == IMG_BI_RGB || compression == IMG_BI_BITFIELDS;
}

// The values of a coded bitmap or movie.
constexpr bool IMG_IsCoded(uint32_t compression)
{
    return compression == IMG_CODED_RGB || compression == IMG_CODED_BITFIELDS;
}

// ---- header layout -------------------------------------------------------------

// Sizes of the file header and of the info header that follows it.
constexpr uint32_t IMG_FILE_HEADER_SIZE = 14;
constexpr uint32_t IMG_INFO_HEADER_SIZE = 40;
constexpr uint32_t IMG_HEADERS_SIZE = IMG_FILE_HEADER_SIZE + IMG_INFO_HEADER_SIZE;

// Byte offsets of the header fields in a BMP file image.
enum : uint32_t {
    IMG_OFS_TYPE = 0,
    IMG_OFS_SIZE = 2,
    IMG_OFS_RESERVED1 = 6, // with RESERVED2: a movie's key colour
    IMG_OFS_RESERVED2 = 8,
    IMG_OFS_OFFBITS = 10,
    IMG_OFS_BISIZE = 14,
    IMG_OFS_WIDTH = 18,
    IMG_OFS_HEIGHT = 22,
    IMG_OFS_PLANES = 26,
    IMG_OFS_BITCOUNT = 28,
    IMG_OFS_COMPRESSION = 30,
    IMG_OFS_SIZEIMAGE = 34,
    IMG_OFS_XPELS = 38,
    IMG_OFS_YPELS = 42,
    IMG_OFS_CLRUSED = 46,
    IMG_OFS_CLRIMPORTANT = 50,
};

// ---- movies ----------------------------------------------------------------------

// Bit 31 of a movie frame's size word: the frame is stored raw, not coded.
constexpr uint32_t IMG_FRAME_RAW = 0x80000000u;
// Bytes after the last entry of a movie's frame index, written as zero.
constexpr uint32_t IMG_INDEX_RESERVED = 784;
// Bytes of the index before the first entry (the frame count) and per entry
// (size word, offset).
constexpr uint32_t IMG_INDEX_COUNT_SIZE = 4;
constexpr uint32_t IMG_INDEX_ENTRY_SIZE = 8;

// Offset of frame k's entry from the start of the index.
constexpr size_t IMG_IndexEntryOffset(uint32_t k)
{
    return IMG_INDEX_COUNT_SIZE + IMG_INDEX_ENTRY_SIZE * static_cast<size_t>(k);
}

// ---- little-endian fields ----------------------------------------------------------

inline uint16_t IMG_Read16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t IMG_Read32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void IMG_Write16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void IMG_Write32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// ---- checked arithmetic and geometry ---------------------------------------------

// a + b, false when the sum leaves 32 bits.
inline bool IMG_CheckedAdd(uint32_t a, uint32_t b, uint32_t* sum)
{
    if (a > UINT32_MAX - b)
        return false;
    *sum = a + b;
    return true;
}

// a x b, false when the product leaves 32 bits.
inline bool IMG_CheckedMul(uint32_t a, uint32_t b, uint32_t* product)
{
    const uint64_t p = static_cast<uint64_t>(a) * b;
    if (p > UINT32_MAX)
        return false;
    *product = static_cast<uint32_t>(p);
    return true;
}

// Bytes per pixel of the depths the row codes know: 1, 2 or 3; 0 for any other.
constexpr uint32_t IMG_BytesPerPixel(uint32_t bitCount)
{
    return bitCount == 8 ? 1 : bitCount == 16 ? 2 : bitCount == 24 ? 3 : 0;
}

// The largest raw size whose seven-fold product still fits in 32 bits, so
// that the compression budget (7 x raw / 8) is exact in 32-bit arithmetic.
constexpr uint32_t IMG_RAW_SIZE_MAX = 613566756u;

// Row stride and raw size of an image, computed with every step checked.
struct IMG_Geometry {
    uint32_t stride;  // bytes of one stored row, a multiple of 4
    uint32_t rawSize; // stride x height
};

// (bitCount x width / 8 + 3) rounded down to a multiple of 4, then x height.
// False when width or height is negative or a step leaves 32 bits.
inline bool IMG_ComputeGeometry(uint32_t bitCount, int32_t width, int32_t height, IMG_Geometry* g)
{
    if (width < 0 || height < 0)
        return false;
    const uint64_t bits = static_cast<uint64_t>(bitCount) * static_cast<uint32_t>(width);
    const uint64_t stride = (bits / 8 + 3) & ~static_cast<uint64_t>(3);
    const uint64_t raw = stride * static_cast<uint32_t>(height);
    if (stride > UINT32_MAX || raw > UINT32_MAX)
        return false;
    g->stride = static_cast<uint32_t>(stride);
    g->rawSize = static_cast<uint32_t>(raw);
    return true;
}

// Bytes of a movie's frame index for `frameCount` frames: 8 x N + 788. False
// when that leaves 32 bits.
inline bool IMG_MovieIndexSize(uint32_t frameCount, uint32_t* size)
{
    uint32_t entries = 0;
    return IMG_CheckedMul(frameCount, IMG_INDEX_ENTRY_SIZE, &entries) &&
           IMG_CheckedAdd(entries, IMG_INDEX_COUNT_SIZE + IMG_INDEX_RESERVED, size);
}

// ---- key colour --------------------------------------------------------------------

// The form a key colour 0x00RRGGBB takes in pixels of `bitCount` bits, as the
// pixel's little-endian value: 8-bit RRRGGBBB from the top bits of red and
// green and the low bits of blue; 16-bit 5-6-5 from the same bit places;
// 24-bit the colour itself.
constexpr uint32_t IMG_KeyForm(uint32_t key, uint32_t bitCount)
{
    return bitCount == 8    ? (((key >> 16) & 0xE0u) | ((key >> 8) & 0x18u) | (key & 0x07u))
           : bitCount == 16 ? (((key >> 8) & 0xF800u) | ((key >> 5) & 0x07E0u) | (key & 0x001Fu))
                            : (key & 0xFFFFFFu);
}

// The forms of a key colour in 16-bit frames (two bytes, low byte first) and
// in 8-bit frames (one byte); a null place is skipped.
inline void IMG_KeyColourForms(uint32_t key, unsigned char* form16, unsigned char* form8)
{
    if (form16 != nullptr)
        IMG_Write16(form16, static_cast<uint16_t>(IMG_KeyForm(key, 16)));
    if (form8 != nullptr)
        *form8 = static_cast<unsigned char>(IMG_KeyForm(key, 8));
}

// The key's form for pixels of `bytesPerPixel` (1, 2 or 3) bytes, in the
// order a row stores them: the 8-bit or 16-bit form, or blue, green, red.
inline void IMG_KeyFormOfDepth(uint32_t key, uint32_t bytesPerPixel, unsigned char form[3])
{
    const uint32_t v = IMG_KeyForm(key, bytesPerPixel * 8);
    for (uint32_t i = 0; i < bytesPerPixel && i < 3; ++i)
        form[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A stored pixel of `bytesPerPixel` (1, 2 or 3) bytes as the value
// IMG_KeyForm gives for its depth: its bytes read little-endian.
inline uint32_t IMG_PixelForm(const unsigned char* pixel, uint32_t bytesPerPixel)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytesPerPixel && i < 3; ++i)
        v |= static_cast<uint32_t>(pixel[i]) << (8 * i);
    return v;
}

// ---- colour profiles of V5 info headers -----------------------------------------
// A V5 info header (biSize 124 or more) names its colour space; an embedded
// or linked profile lies bV5ProfileData bytes after the start of the info
// header, bV5ProfileSize bytes long. The compressed forms keep only the
// first bfOffBits bytes and the rows: a profile elsewhere has no place there.

constexpr uint32_t IMG_V5_HEADER_SIZE = 124;
constexpr uint32_t IMG_OFS_V5_CSTYPE = 70;
constexpr uint32_t IMG_OFS_V5_PROFILEDATA = 126;
constexpr uint32_t IMG_OFS_V5_PROFILESIZE = 130;
constexpr uint32_t IMG_V5_PROFILE_FIELDS_END = IMG_OFS_V5_PROFILESIZE + 4;

// bV5CSType values, as the 32-bit words the files store.
constexpr uint32_t IMG_LCS_SRGB = 0x73524742u;         // 'sRGB'
constexpr uint32_t IMG_PROFILE_EMBEDDED = 0x4D424544u; // 'MBED'
constexpr uint32_t IMG_PROFILE_LINKED = 0x4C494E4Bu;   // 'LINK'

// True when the first `length` bytes of `image` hold a V5 info header that
// names an embedded or linked profile of non-zero size whose data do not lie
// wholly within the first `headerEnd` bytes (14 + bV5ProfileData +
// bV5ProfileSize > headerEnd). Reads nothing at or past `length`.
inline bool IMG_ProfileBeyond(const unsigned char* image, uint32_t length, uint32_t headerEnd)
{
    if (length < IMG_V5_PROFILE_FIELDS_END || IMG_Read32(image + IMG_OFS_BISIZE) < IMG_V5_HEADER_SIZE)
        return false;
    const uint32_t csType = IMG_Read32(image + IMG_OFS_V5_CSTYPE);
    const uint32_t size = IMG_Read32(image + IMG_OFS_V5_PROFILESIZE);
    if ((csType != IMG_PROFILE_EMBEDDED && csType != IMG_PROFILE_LINKED) || size == 0)
        return false;
    const uint64_t end =
        static_cast<uint64_t>(IMG_FILE_HEADER_SIZE) + IMG_Read32(image + IMG_OFS_V5_PROFILEDATA) + size;
    return end > headerEnd;
}

// Makes the V5 header of `image` (at least IMG_V5_PROFILE_FIELDS_END bytes)
// say sRGB, with profile offset and size 0; nothing else changes.
inline void IMG_DropProfile(unsigned char* image)
{
    IMG_Write32(image + IMG_OFS_V5_CSTYPE, IMG_LCS_SRGB);
    IMG_Write32(image + IMG_OFS_V5_PROFILEDATA, 0);
    IMG_Write32(image + IMG_OFS_V5_PROFILESIZE, 0);
}

// ---- frame files -------------------------------------------------------------------
// Frame index k of a series of N frames lives in baseName + number + ".BMP",
// number = k + 1. Below 10 frames the number has one digit; from 10 frames on
// it has as many digits as N, with leading zeros (01..12 for N = 12, 001..120
// for N = 120).

constexpr const char IMG_FRAME_SUFFIX[] = ".BMP";
constexpr uint32_t IMG_FRAME_SUFFIX_LENGTH = 4;
// The area every frame file name is built in, terminator included.
constexpr uint32_t IMG_NAME_BUFSIZE = 512;

// Digits of every frame number of a series of `frameCount` frames.
constexpr uint32_t IMG_FrameDigits(uint32_t frameCount)
{
    uint32_t digits = 1;
    for (uint32_t n = frameCount; n >= 10; n /= 10)
        ++digits;
    return digits;
}

#endif
