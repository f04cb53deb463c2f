// The key-colour delta of movies: marking a frame's unchanged pixels with
// the key form before it is coded, and restoring them from the frame before
// after it is decoded. Both sides in one place, so they cannot drift apart.
#ifndef TAVREL_KEYDELTA_H
#define TAVREL_KEYDELTA_H

#include "ImgDefs.h"

// Overwrites with the key form every pixel of `current` that equals the pixel
// at the same place of `previous` (rows at the row stride of `info`, padding
// never touched). When `keyClash` is not null it receives whether some pixel
// that differs from `previous` already carries the key form: such a frame
// would not come back as it was from restoring, so movies store it raw. A
// depth other than 8, 16 or 24 returns IMG_EID_PIXELFORMAT (the caller
// reports it) and leaves both frames untouched; a header with negative or
// oversized dimensions leaves them untouched and returns 0.
int IMG_MarkUnchanged(const BITMAPINFOHEADER* info, unsigned char* current, const unsigned char* previous,
                      unsigned int key, bool* keyClash = nullptr);

// Replaces every pixel of `current` that carries the key form (see
// IMG_KeyFormOfDepth in ImgFormat.h) with the pixel at the same place of
// `previous`. Depths and headers are treated as by IMG_MarkUnchanged.
int IMG_RestoreUnchanged(const BITMAPINFOHEADER* info, unsigned char* current, const unsigned char* previous,
                         unsigned int key);

#endif
