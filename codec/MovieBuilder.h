// A movie built one frame at a time, frame 0 first, holding only the frame
// before and what has been stored so far: the movie is byte for byte the one
// IMG_BuildMovie makes of the same frames, which it takes last frame first.
#ifndef TAVREL_MOVIEBUILDER_H
#define TAVREL_MOVIEBUILDER_H

#include "ImgDefs.h"

struct IMG_MovieBuilder {
    uint32_t key;
    uint32_t frames;          // added so far
    bool finishing;           // a finish was tried: the frames are complete
    BITMAPINFOHEADER info;    // frame 0's: the geometry of every frame
    uint32_t headerSize;      // H, frame 0's bfOffBits
    uint32_t rawSize;         // S
    uint32_t lastCompression; // the last frame's biCompression, which the movie keeps
    unsigned char* headers;   // frame 0's first H bytes
    unsigned char* previous;  // the last frame's rows as they were
    unsigned char* marked;    // the frame being coded, its unchanged pixels marked
    unsigned char* data;      // the stored frames end it, frame 0 last, the latest first
    uint32_t dataLength, dataCapacity;
    unsigned char* sizeWords; // per frame its index size word (length, IMG_FRAME_RAW)
    uint32_t sizeCapacity;    // frames sizeWords has room for
};

// An empty builder for movies of the key colour `key`.
void IMG_StartMovieBuild(IMG_MovieBuilder* b, uint32_t key);

// Adds the next frame: a BMP file image that has passed the series checks
// against frame 0 (IMG_CheckFirstSeriesFrame, IMG_CheckLaterSeriesFrame),
// of a depth with a row code. Returns 0, or IMG_EID_MEMALLOC when memory
// runs out or the frames, all stored raw, would pass 4 GiB with the
// headers and the index (the bound IMG_BuildMovie has); on failure the
// builder is as it was.
int IMG_AddMovieFrame(IMG_MovieBuilder* b, const unsigned char* image);

// The movie of the frames added, in the builder's own IMG_Malloc block
// (room for it was made by the adds, so nothing is allocated here), of
// *outLength bytes: 0, or IMG_EID_INVALIDFRAMENUM for fewer than two frames,
// or IMG_EID_INVALIDPARA once the movie has been handed over. The frame
// before is given back first; after a finish, successful or not, frames are
// no longer taken.
int IMG_FinishMovieBuild(IMG_MovieBuilder* b, unsigned char** out, unsigned long* outLength);

// Gives back the builder's blocks.
void IMG_EndMovieBuild(IMG_MovieBuilder* b);

#endif
