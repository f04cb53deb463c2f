// Decompression side: compressed bitmaps, frames, row codes and movies.
#ifndef TAVREL_BMP_DECODER_H
#define TAVREL_BMP_DECODER_H

#include "ImgDefs.h"
#include "MovieHeader.h"

// Turns a compressed bitmap (of `bfSize` bytes) back into a BMP file image.
// On success *out receives a new IMG_Malloc block (freed with IMG_Free) and
// *outLength its length. Returns 0 or the id of the failure (row codes
// that do not use up exactly biSizeImage bytes: IMG_EID_IMGTYPE without a
// diagnostic line); on failure *out is null if a buffer had been allocated,
// else untouched.
int IMG_ExtractBmp(const unsigned char* compressed, unsigned char** out, unsigned long* outLength);

// Decodes every row of one coded image from `code` (info->biSizeImage bytes)
// into `pixels` (raw size bytes, rows at the row stride). Clears
// IMG_FLAG_COMPRESSED in info->biCompression and, on success, sets
// info->biSizeImage to the raw size. Returns IMG_EID_PIXELFORMAT when the
// depth is not 8, 16 or 24 (reported), IMG_EID_IMGTYPE when the rows do not
// use up exactly the code (without a diagnostic line), else 0.
// Reads no code byte past biSizeImage and writes nothing outside the rows.
// `stage`, when given, is a scratch row of IMG_DecodeStageBytes bytes where
// some kernels put rows of short tokens together; it changes no result.
int IMG_DecodeFrame(BITMAPINFOHEADER* info, unsigned char* pixels, const unsigned char* code,
                    unsigned char* stage = nullptr);

// IMG_DecodeFrame into a `fresh` area (one whose bytes were never written)
// when that is set: the area is zero-filled row by row just ahead of the
// rows, so what they leave is zero, as if it had been cleared first, while a
// code that fails early touches only the pages its first rows reach.
int IMG_DecodeFrameInto(BITMAPINFOHEADER* info, unsigned char* pixels, const unsigned char* code,
                        unsigned char* stage, bool fresh);

// The size of a frame's stage for rows of `width` pixels at `bitCount` bits,
// or 0 where there is none (another depth, rows wider than
// IMG_STAGE_MAX_WIDTH pixels: those frames decode in place).
constexpr int32_t IMG_STAGE_MAX_WIDTH = 1 << 20;
uint32_t IMG_DecodeStageBytes(uint16_t bitCount, int32_t width);

// Row decoders: write the row's pixels and the code bytes taken (the closing
// stop code included) to *consumed. They read at most `codeLeft` code bytes
// and store nothing at or past row[roomLeft]. They return false when the
// code ends before the row does.
bool IMG_DecodeRow8(unsigned char* row, unsigned int width, const unsigned char* code, unsigned int* consumed,
                    unsigned int codeLeft, unsigned int roomLeft);
bool IMG_DecodeRow16(unsigned char* row, unsigned int width, const unsigned char* code,
                     unsigned int* consumed, unsigned int codeLeft, unsigned int roomLeft);
bool IMG_DecodeRow24(unsigned char* row, unsigned int width, const unsigned char* code,
                     unsigned int* consumed, unsigned int codeLeft, unsigned int roomLeft);

// Writes every frame of a movie to baseName + number + ".BMP" and stores the
// frame count in *frameCount (as soon as it is read). A frame file that
// cannot be written is reported and the walk goes on. Reads nothing past the
// movie's bfSize. Returns 0 or the id of the failure; when frame files could
// not be written, the id of the first (IMG_EID_FILEWRITE) after the walk,
// which the class counts a success.
int IMG_ExtractMovie(const unsigned char* movie, const char* baseName, unsigned long* frameCount);

// Rebuilds frame `index` (0 is the first) as a BMP file image of bfOffBits +
// raw size bytes in a new IMG_Malloc block stored in *frame; its bfReserved
// fields carry the movie's key colour. An index at or past the frame count
// is refused with IMG_EID_INVALIDFRAMENUM. On failure *frame is untouched.
int IMG_ExtractMovieByIdx(const unsigned char* movie, unsigned char** frame, unsigned short index);

// A walk through a movie's frames in order, each rebuilt once from the one
// before: the frame reader of the C interface. The movie must stay in place
// while the walk lasts.
struct IMG_MovieWalk {
    const unsigned char* movie;
    IMG_MovieView view;
    unsigned char* index;    // the frame entries, with the frames' stage behind them
    unsigned char* current;  // the frame handed out last
    unsigned char* previous; // the one before it
    unsigned char* stage;
    uint32_t next; // the frame the next step rebuilds
};

// What IMG_StepMovieWalk returns after the last frame: not an id.
constexpr int IMG_WALK_END = 1;

// Checks the movie as IMG_ExtractMovieByIdx does and takes the walk's blocks.
// Returns 0 or the reported id; on failure nothing is left to end.
int IMG_StartMovieWalk(const unsigned char* movie, IMG_MovieWalk* walk);

// Rebuilds the next frame, a BMP file image of bfSize bytes as
// IMG_ExtractMovieByIdx gives it, owned by the walk and valid until the next
// step or the end: 0 and *frame; IMG_WALK_END after the last frame; or the
// id of a frame that fails (after which the walk is only ended).
int IMG_StepMovieWalk(IMG_MovieWalk* walk, const unsigned char** frame);

// Gives back the walk's blocks.
void IMG_EndMovieWalk(IMG_MovieWalk* walk);

#endif
