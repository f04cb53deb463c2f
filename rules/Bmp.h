// Reading BMP and movie headers, and the checks every file passes before the
// library sees it. The library trusts the sizes in a header; these checks make
// sure those sizes fit the bytes actually read from disk.
#ifndef TAVREL_RULES_BMP_H
#define TAVREL_RULES_BMP_H

#include "BmpReader.h"
#include "ImgFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

using Bytes = std::vector<unsigned char>;

// The format's facts come from ImgFormat.h; these are the rules' names for them.
constexpr std::uint32_t kHeadersSize = IMG_HEADERS_SIZE;
constexpr std::uint16_t kBmpType = IMG_BMP_TYPE;
constexpr std::uint16_t kMovieType = IMG_MOVIE_TYPE;
constexpr std::uint32_t kCodedFlag = IMG_FLAG_COMPRESSED;
constexpr std::uint32_t kFrameRaw = IMG_FRAME_RAW;
constexpr std::uint32_t kIndexReserved = IMG_INDEX_RESERVED;

inline std::uint16_t Le16(const unsigned char* p)
{
    return IMG_Read16(p);
}
inline std::uint32_t Le32(const unsigned char* p)
{
    return IMG_Read32(p);
}
inline void PutLe32(unsigned char* p, std::uint32_t v)
{
    IMG_Write32(p, v);
}

// The fields of the two headers the rules look at.
struct Header {
    std::uint16_t type = 0;
    std::uint32_t fileSize = 0; // bfSize
    std::uint32_t reserved = 0; // bytes 6 to 9; a movie's key colour
    std::uint32_t offBits = 0;
    std::uint32_t infoSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    // An OS/2 info header (12 bytes, or 16 to 64 but for Windows' 40, 52 and
    // 56): width, height and depth are read from its own layout, and the
    // library takes none of it (compress converts it).
    bool os2 = false;

    std::uint32_t bytesPerPixel() const { return bitCount / 8u; }
    std::uint64_t stride() const;  // bytes of one stored row
    std::uint64_t rawSize() const; // stride x height
    bool coded() const { return (compression & kCodedFlag) != 0; }
    std::string geometry() const; // "320x240 24-bit"
};

enum class Kind { Bitmap, CompressedBitmap, Movie };

// Reads the headers of a file image that starts with "BM" or "VM", holds its
// headers (54 bytes; a shorter OS/2 header may need fewer) and whose bfSize
// fits; anything else is a FileError. An OS/2 bitmap is a Kind::Bitmap.
Header ReadHeader(const std::string& name, const Bytes& data);
Kind KindOf(const Header& h);
const char* CompressionName(std::uint32_t compression); // without the coded flag

// Throw FileError(name, reason) unless the image may be handed to the library
// for the named job. They return the header.
Header CheckForCompression(const std::string& name, const Bytes& data);
Header CheckForDecompression(const std::string& name, const Bytes& data);

// What follows the pixel rows of a bitmap that CheckForCompression passed.
// The compressed form keeps only the headers (bfOffBits bytes) and the rows.
struct AfterRows {
    std::uint64_t bytes = 0; // bfSize beyond the rows: dropped when coded
    // A V5 header names a colour profile that does not lie within the
    // headers: the library stores such an image as a plain copy.
    bool profile = false;
};
AfterRows LookAfterRows(const Bytes& data, const Header& h);

// Bytes of the file after the end its header's bfSize gives (appended by
// some other program): decompress and info ignore them and say so; verify
// calls such a file damaged.
std::uint64_t BytesAfterEnd(const Bytes& data, const Header& h);

// --strip-profile: the V5 header of an image with AfterRows::profile is made
// a plain sRGB header without profile, and the file ends with its rows.
// Returns the bytes cut off.
std::uint64_t StripProfile(Bytes& data, Header& h);

struct MovieFrame {
    bool raw = false;
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
};

struct Movie {
    Header header;
    std::uint32_t key = 0;
    std::vector<MovieFrame> frames;
    std::uint32_t rawFrames() const;
    std::uint64_t frameImageSize() const { return header.offBits + header.rawSize(); }
};

// A movie whose index and frames all lie inside its bfSize bytes, its frames'
// data in the order the format stores them (the last frame first), none
// overlapping another; every command reads a movie's index through this check.
Movie CheckMovie(const std::string& name, const Bytes& data);

// "#RRGGBB"
std::string KeyText(std::uint32_t key);

} // namespace tavrel

#endif
