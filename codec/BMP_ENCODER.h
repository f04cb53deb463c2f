// Compression side: bitmaps, frames, row codes and movies.
#ifndef TAVREL_BMP_ENCODER_H
#define TAVREL_BMP_ENCODER_H

#include "BMP_IO.h"
#include "ImgDefs.h"

// Compresses a BMP file image of `bfSize` bytes. On success *out receives a
// new IMG_Malloc block (the caller frees it with IMG_Free) and *outLength its
// meaningful length: a compressed bitmap, or a plain copy of the input when
// coding does not pay or the depth has no row code. Returns 0 or the
// reported id; for a depth without a row code (IMG_EID_PIXELFORMAT) the
// plain copy is handed out all the same, which the class counts a success.
int IMG_CompressBmp(const unsigned char* bitmap, unsigned char** out, unsigned long* outLength);

// Codes every row of one image (rows from `pixels`, at the row stride) to
// `code`, under the budget of 7/8 of the raw size; writes at most budget - 1
// bytes there. Sets IMG_FLAG_COMPRESSED in info->biCompression and, on
// success, the coded length in info->biSizeImage. Returns 0 when coding pays,
// IMG_NOT_CODED when it does not (no failure, nothing reported), or
// IMG_EID_PIXELFORMAT (reported) when the depth is not 8, 16 or 24.
int IMG_EncodeFrame(BITMAPINFOHEADER* info, const unsigned char* pixels, unsigned char* code);

// Row encoders: write the row's code, end marker included, and its length to
// *written. They have no output bound: `code` needs width x (B + 1) + 2 bytes,
// and the bytes past the code up to there may be written too.
void IMG_EncodeRow8(const unsigned char* row, unsigned int width, unsigned char* code, unsigned int* written);
void IMG_EncodeRow16(const unsigned char* row, unsigned int width, unsigned char* code,
                     unsigned int* written);
void IMG_EncodeRow24(const unsigned char* row, unsigned int width, unsigned char* code,
                     unsigned int* written);

// Segment writers: the pending stretch [start, end - runLength), then the
// run of runLength pixels of value `pixel` (first row byte highest), at
// code[*pos]; *pos is advanced.
void IMG_EmitSegment8(const unsigned char* row, unsigned int start, unsigned int end, unsigned int runLength,
                      unsigned char pixel, unsigned char* code, unsigned int* pos);
void IMG_EmitSegment16(const unsigned char* row, unsigned int start, unsigned int end, unsigned int runLength,
                       unsigned short pixel, unsigned char* code, unsigned int* pos);
void IMG_EmitSegment24(const unsigned char* row, unsigned int start, unsigned int end, unsigned int runLength,
                       unsigned int pixel, unsigned char* code, unsigned int* pos);

// Builds a movie from the frame series baseName + number + ".BMP" (see
// BMP_IO.h for the names). On success *out receives the movie, a new
// IMG_Malloc block, and *outLength its length (its bfSize). Returns 0 or the
// id of the failure; fewer than two frames give IMG_EID_INVALIDFRAMENUM
// without a diagnostic line. Frames of a depth without a row code are
// reported and stored raw, and the movie is handed out with that id (the
// class counts it a success). After a failure *out is null if the movie
// block had been allocated, else untouched, and *outLength is untouched.
int IMG_CompressMovie(const char* baseName, unsigned int frameCount, unsigned char** out,
                      unsigned long* outLength, unsigned int keyColour);

// IMG_CompressMovie's steps after the series check, over any source of
// frames (that has passed IMG_CheckFrameSeries): the same movie, byte for
// byte, from files or from memory.
int IMG_BuildMovie(const IMG_FrameSource& source, uint32_t frameCount, unsigned char** out,
                   unsigned long* outLength, unsigned int keyColour);

#endif
