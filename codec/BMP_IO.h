// Files: frame names, whole-file load and save, info-header read, the series
// check, the frame loader, and the five stream wrappers through which every
// file access of the library goes.
#ifndef TAVREL_BMP_IO_H
#define TAVREL_BMP_IO_H

#include "ImgBytes.h"
#include "ImgDefs.h"

#include <cstdint>
#include <cstdio>

// Open modes of IMG_FileOpen: an existing file for reading bytes, or a new
// (or emptied) file for writing bytes. Any value other than IMG_FILE_WRITE
// opens for reading.
constexpr std::uint32_t IMG_FILE_READ = 1;
constexpr std::uint32_t IMG_FILE_WRITE = 4;

// ---- stream wrappers ---------------------------------------------------------
// The only places that touch the standard streams. They check and report
// nothing; callers judge a null handle or a short count.

std::FILE* IMG_FileOpen(const char* fileName, std::uint32_t mode);
int IMG_FileClose(std::FILE* stream);
// Bytes actually read or written (the stream is used in elements of one byte).
std::uint32_t IMG_FileRead(void* destination, std::uint32_t count, std::FILE* stream);
std::uint32_t IMG_FileWrite(const void* source, std::uint32_t count, std::FILE* stream);
// Positions the stream `offset` bytes from the start of the file.
int IMG_FileSeek(std::FILE* stream, std::uint32_t offset);

// ---- frame names -------------------------------------------------------------
// Frame index k of a series of N frames lives in baseName + number + ".BMP",
// number = k + 1. Below 10 frames the number has one digit; from 10 frames on
// it has as many digits as N, with leading zeros (01..12 for N = 12, 001..120
// for N = 120).

// Digits of every frame number of a series of `frameCount` frames.
std::uint32_t IMG_FrameDigits(std::uint32_t frameCount);

// True when every frame name of the series fits an IMG_NAME_BUFSIZE area,
// terminator included.
bool IMG_FrameNameFits(const char* baseName, std::uint32_t frameCount);

// Fails with IMG_EID_INVALIDPARA unless IMG_FrameNameFits; else 0. Every
// routine that names frames calls it before opening any file.
int IMG_CheckBaseName(const char* baseName, std::uint32_t frameCount);

// Appends the number of frame `index` and ".BMP" to the text already in
// `area` (IMG_NAME_BUFSIZE bytes). When the result would not fit the area,
// the area is left as it was: nothing is ever written past it.
void IMG_MakeFrameName(char* area, std::uint32_t frameCount, std::uint32_t index);

// ---- whole files ---------------------------------------------------------------

// Loads a "BM" or "VM" file into one IMG_Malloc block of exactly its bfSize
// bytes (the caller frees it with IMG_Free). Refuses a bfSize below 54 and,
// for "BM" files, one below bfOffBits + raw size (IMG_EID_IMGTYPE). On
// failure *image is left untouched. Returns 0 or -1.
int IMG_LoadBmpFile(const char* fileName, unsigned char** image);

// Writes the first bfSize bytes of a "BM" or "VM" image to a new file.
int IMG_SaveBmpFile(const char* fileName, const unsigned char* image);

// Reads the 40 bytes after the file header of a "BM" file into `info`, and,
// when `fileHeader` is not null, the 14 file-header bytes into it.
int IMG_ReadBmpInfo(const char* fileName, unsigned char* info, unsigned char* fileHeader = nullptr);

// ---- frame series --------------------------------------------------------------

// True when a "BM" header describes an uncompressed-size image this library
// can hold: bfOffBits at least 54, width and height not negative, the raw
// size within 32 bits and bfOffBits + raw size within bfSize. *geometry
// receives the stride and raw size when not null.
bool IMG_FrameHeaderSound(const BITMAPFILEHEADER& fh, const BITMAPINFOHEADER& ih, IMG_Geometry* geometry);

// 0 when the series may be made into a movie. Reads headers only, never
// pixels, and stops at the first frame that fails:
// - a base name too long for the frame names: IMG_EID_INVALIDPARA;
// - a header that cannot be read: IMG_ReadBmpInfo's report;
// - a frame whose biCompression is neither 0 nor 3: IMG_EID_HASCOMPRESS;
// - a frame that differs from frame 1 in biSize, biWidth, biHeight or
//   biPlanes: -1 without an id or a diagnostic line;
// - a header that is not sound (IMG_FrameHeaderSound), or a frame that
//   differs from frame 1 in biBitCount or bfOffBits: IMG_EID_IMGTYPE.
int IMG_CheckFrameFiles(const char* baseName, std::uint32_t frameCount);

// Loads the file of frame `index` of the series with IMG_LoadBmpFile.
int IMG_LoadFrameFile(const char* baseName, std::uint32_t frameCount, std::uint32_t index,
                      unsigned char** image);

// ---- blocks ----------------------------------------------------------------------

// Owns one IMG_Malloc block and gives it back with IMG_Free when it goes out
// of scope, so that every way out of a routine releases its working blocks.
class IMG_Block {
public:
    IMG_Block() = default;
    explicit IMG_Block(std::uint32_t size);
    ~IMG_Block();
    IMG_Block(const IMG_Block&) = delete;
    IMG_Block& operator=(const IMG_Block&) = delete;

    unsigned char* get() const { return m_p; }
    unsigned char** place() { return &m_p; }     // for loaders that fill an empty block
    unsigned char* release();                    // hands the block over, keeps nothing
    void reset();                                // frees the block now
    unsigned char* allocate(std::uint32_t size); // frees the block, takes a new one (or null)
    void swap(IMG_Block& other);

private:
    unsigned char* m_p = nullptr;
};

#endif
