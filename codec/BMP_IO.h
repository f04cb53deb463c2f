// Files: frame names, whole-file load and save, info-header read, the series
// check, the frame loader, and the five stream wrappers through which every
// file access of the library goes, with the scoped owner of an open stream.
#ifndef TAVREL_BMP_IO_H
#define TAVREL_BMP_IO_H

#include "ImgDefs.h"

#include <stdio.h>

// Open modes of IMG_FileOpen: an existing file for reading bytes, or a new
// (or emptied) file for writing bytes. Any value other than IMG_FILE_WRITE
// opens for reading.
constexpr uint32_t IMG_FILE_READ = 1;
constexpr uint32_t IMG_FILE_WRITE = 4;

// ---- stream wrappers ---------------------------------------------------------
// The only places that touch the standard streams. They check and report
// nothing; callers judge a null handle or a short count.

FILE* IMG_FileOpen(const char* fileName, uint32_t mode);
int IMG_FileClose(FILE* stream);
// Bytes actually read or written (the stream is used in elements of one byte).
uint32_t IMG_FileRead(void* destination, uint32_t count, FILE* stream);
uint32_t IMG_FileWrite(const void* source, uint32_t count, FILE* stream);
// Positions the stream `offset` bytes from the start of the file.
int IMG_FileSeek(FILE* stream, uint32_t offset);

// Owns a stream from IMG_FileOpen and closes it when it goes out of scope,
// unless close() has closed it before (to learn the result).
class IMG_Stream {
public:
    IMG_Stream(const char* fileName, uint32_t mode) : m_stream(IMG_FileOpen(fileName, mode)) {}
    ~IMG_Stream()
    {
        if (m_stream != nullptr)
            IMG_FileClose(m_stream);
    }
    IMG_Stream(const IMG_Stream&) = delete;
    IMG_Stream& operator=(const IMG_Stream&) = delete;

    bool isOpen() const { return m_stream != nullptr; }
    FILE* get() const { return m_stream; }

    // Closes the stream now; the result of IMG_FileClose (0 on success).
    int close()
    {
        FILE* stream = m_stream;
        m_stream = nullptr;
        return stream != nullptr ? IMG_FileClose(stream) : 0;
    }

private:
    FILE* m_stream;
};

// ---- frame names -------------------------------------------------------------
// The names and their digit rule: ImgFormat.h.

// True when every frame name of the series fits an IMG_NAME_BUFSIZE area,
// terminator included.
bool IMG_FrameNameFits(const char* baseName, uint32_t frameCount);

// Fails with IMG_EID_INVALIDPARA unless IMG_FrameNameFits; else 0. Every
// routine that names frames calls it before opening any file.
int IMG_CheckBaseName(const char* baseName, uint32_t frameCount);

// Appends the number of frame `index` and ".BMP" to the text already in
// `area` (IMG_NAME_BUFSIZE bytes). When the result would not fit the area,
// the area is left as it was: nothing is ever written past it.
void IMG_MakeFrameName(char* area, uint32_t frameCount, uint32_t index);

// ---- whole files ---------------------------------------------------------------

// Loads a "BM" or "VM" file into one IMG_Malloc block of exactly its bfSize
// bytes (the caller frees it with IMG_Free). Refuses a bfSize below 54 and,
// for "BM" files, one below bfOffBits + raw size (IMG_EID_IMGTYPE). On
// failure *image is left untouched. Returns 0 or the reported id.
int IMG_LoadBmpFile(const char* fileName, unsigned char** image);

// Writes the first bfSize bytes of a "BM" or "VM" image to a new file.
int IMG_SaveBmpFile(const char* fileName, const unsigned char* image);

// Reads the 40 bytes after the file header of a "BM" file into `info`, and,
// when `fileHeader` is not null, the 14 file-header bytes into it.
int IMG_ReadBmpInfo(const char* fileName, unsigned char* info, unsigned char* fileHeader = nullptr);

// ---- frame series --------------------------------------------------------------

// Where a movie's frames come from: numbered files, or images in memory. Both
// functions return 0 or the reported id. `headers` fills the 54 header bytes
// of frame `index` (file header, then info header); `load` puts the whole
// frame image, bfSize bytes, into a new IMG_Malloc block in *image, and
// refuses what IMG_LoadBmpFile refuses.
struct IMG_FrameSource {
    int (*headers)(const void* context, uint32_t index, unsigned char* headers);
    int (*load)(const void* context, uint32_t index, unsigned char** image);
    const void* context;
};

// The frame files baseName + number + ".BMP" as a source; `names` holds the
// base name and the count, and lives as long as the source.
struct IMG_FrameFiles {
    const char* baseName;
    uint32_t frameCount;
};
IMG_FrameSource IMG_FrameFilesSource(const IMG_FrameFiles* names);

// Frame images in memory as a source: images[k] holds at least its bfSize
// bytes and 54 (the caller has checked). Loading copies the image, since
// building a movie marks frames in place.
struct IMG_FrameImages {
    const unsigned char* const* images;
};
IMG_FrameSource IMG_FrameImagesSource(const IMG_FrameImages* images);

// The checks of the series on one frame's 54 header bytes (file header,
// then info header), as IMG_CheckFrameFiles lists them: the first frame's
// own, and a later frame's against the first's. 0 or the id.
int IMG_CheckFirstSeriesFrame(const unsigned char* headers);
int IMG_CheckLaterSeriesFrame(const unsigned char* first, const unsigned char* other);

// IMG_CheckFrameFiles's checks after the base name, over any source.
int IMG_CheckFrameSeries(const IMG_FrameSource& source, uint32_t frameCount);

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
//   biPlanes: IMG_EID_IMGTYPE without a diagnostic line;
// - a header that is not sound (IMG_FrameHeaderSound), or a frame that
//   differs from frame 1 in biBitCount or bfOffBits: IMG_EID_IMGTYPE.
int IMG_CheckFrameFiles(const char* baseName, uint32_t frameCount);

// Loads the file of frame `index` of the series with IMG_LoadBmpFile.
int IMG_LoadFrameFile(const char* baseName, uint32_t frameCount, uint32_t index, unsigned char** image);

#endif
