// The automatic key colour of a movie: a key whose form no frame after the
// first holds, so that no changed pixel can be taken for a marked one.
#ifndef TAVREL_KEYCHOICE_H
#define TAVREL_KEYCHOICE_H

#include "ImgDefs.h"

// The key (0x00RRGGBB) whose form for `bitCount` bits is `form`: the key
// IMG_KeyForm maps to it.
uint32_t IMG_KeyFromForm(uint32_t form, uint32_t bitCount);

// Which forms the frames of a movie hold, counted one frame at a time: for
// 24 bits one bit per form for the first frame and one for the later ones;
// for 8 and 16 bits a flag per form for the first frame and, per form, the
// number of later frames holding it. Filled by IMG_OpenKeyCensus, given
// back by IMG_CloseKeyCensus.
struct IMG_KeyCensus {
    uint32_t bitCount;
    uint32_t forms;
    uint32_t frames;        // counted so far
    unsigned char* block;   // the three areas below, one IMG_Malloc block
    unsigned char* inFirst; // 24 bits: bits; else bytes
    unsigned char* later;   // 24 bits: bits; else uint32 counts (little-endian words)
    unsigned char* scratch; // 8 and 16 bits: a flag per form, one frame
};

// How a key fares in a census: the frames after the first that hold its
// form (for 24 bits 0 or 1: none or some) and whether the first frame does
// (harmless: the first frame is never marked).
struct IMG_KeyVerdict {
    uint32_t key;
    uint32_t laterFrames;
    bool inFirst;
};

// An empty census for frames of `bitCount` bits: 0, IMG_EID_PIXELFORMAT
// for a depth without a row code, or IMG_EID_MEMALLOC (24 bits take two
// bit sets of 2 MiB; 8 and 16 bits 6 bytes per form).
int IMG_OpenKeyCensus(IMG_KeyCensus* c, uint32_t bitCount);

// Counts the next frame: `image` a BMP file image whose rows lie inside it,
// of the census' depth and of the size `info` gives.
void IMG_AddToKeyCensus(IMG_KeyCensus* c, const BITMAPINFOHEADER& info, const unsigned char* image);

IMG_KeyVerdict IMG_JudgeKey(const IMG_KeyCensus* c, uint32_t key);

// Of the keys people recognise (#FF00FF, #00FF00, #00FFFF, #FFFF00,
// #0000FF, #FF0000, #FFFFFF, #000000) the first held by the fewest frames
// after the first, one the first frame does not hold either preferred;
// when each of them is held somewhere, the key of the first form that is
// better still, stopping at one no frame holds.
IMG_KeyVerdict IMG_ChooseFromCensus(const IMG_KeyCensus* c);

// Gives the census' block back; a closed or zeroed census is a no-op.
void IMG_CloseKeyCensus(IMG_KeyCensus* c);

#endif
