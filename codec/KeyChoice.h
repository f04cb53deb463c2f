// The automatic key colour of a movie: a key whose form no frame after the
// first holds, so that no changed pixel can be taken for a marked one.
#ifndef TAVREL_KEYCHOICE_H
#define TAVREL_KEYCHOICE_H

#include "ImgDefs.h"

// The key (0x00RRGGBB) whose form for `bitCount` bits is `form`: the key
// IMG_KeyForm maps to it.
uint32_t IMG_KeyFromForm(uint32_t form, uint32_t bitCount);

// Counts the forms the frames hold (frames[k] a BMP file image whose rows
// lie inside it; every frame of the depth and size of `info`) and chooses:
// of the keys people recognise (#FF00FF, #00FF00, #00FFFF, #FFFF00,
// #0000FF, #FF0000, #FFFFFF, #000000) the first held by the fewest frames
// after the first, one the first frame does not hold either preferred;
// when each of them is held somewhere, the key of the first form that is
// better still, stopping at one no frame holds. Returns 0 and *key,
// IMG_EID_PIXELFORMAT for a depth without a row code or IMG_EID_MEMALLOC.
int IMG_ChooseKey(const BITMAPINFOHEADER& info, const unsigned char* const* frames, uint32_t count,
                  uint32_t* key);

#endif
