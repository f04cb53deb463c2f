// Placeholders until movies are built: every movie operation fails.
#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"

int IMG_CompressMovie(const char*, unsigned int, unsigned char**, unsigned long*, unsigned int)
{
    return -1;
}

int IMG_ExtractMovie(const unsigned char*, const char*, unsigned long*)
{
    return -1;
}

int IMG_ExtractMovieByIdx(const unsigned char*, unsigned char**, unsigned short)
{
    return -1;
}
