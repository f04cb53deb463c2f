// The one reader of a movie's headers and frame index, for every routine
// that opens a movie: the class's frame readers and the C interface alike.
#ifndef TAVREL_MOVIEHEADER_H
#define TAVREL_MOVIEHEADER_H

#include "ImgDefs.h"

// What the readers take from a movie's headers, all of it checked against
// the movie's bfSize, the only bound the movie carries.
struct IMG_MovieView {
    BITMAPINFOHEADER info; // decoding header: IMG_FLAG_COMPRESSED cleared
    uint32_t headerSize;   // H, bfOffBits
    uint32_t frameCount;   // N
    uint32_t rawSize;      // S (IMG_MOVIE_FRAMES only)
    uint32_t key;
};

// How far IMG_ReadMovieHeader checks: up to the frame index (what the count
// and the key need), or on through the frame geometry and every frame entry
// (what rebuilding frames needs).
enum IMG_MovieDepth { IMG_MOVIE_INDEX, IMG_MOVIE_FRAMES };

// Checks, in this order: the type word, bfSize, the compression, the header
// length, the frame count (stored in *frameCount at once when that is not
// null), the whole index inside the movie and, for IMG_MOVIE_FRAMES, the
// frame geometry (a working frame of H + S + 4 bytes fits 32 bits) and
// every frame entry. Returns 0 or the id of the failed check, which the
// caller reports, so that the diagnostic line names the caller's own file.
// Reads nothing past the movie's bfSize.
int IMG_ReadMovieHeader(const unsigned char* movie, IMG_MovieDepth depth, IMG_MovieView* v,
                        unsigned long* frameCount);

#endif
