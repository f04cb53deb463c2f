/* A C host of the library: includes only tavrel_c.h, links only the shared
 * library. Compresses a small bitmap and back, and checks that a buffer
 * shorter than its bfSize is refused. Says what failed on standard error;
 * standard output must stay empty (the library prints nothing here). */
#include "tavrel_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "c_host: %s\n", what);
        ++failures;
    }
}

static void put32(unsigned char* p, unsigned long v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/* 8-bit, 32 x 4 pixels, grey palette of 4 entries, horizontal bands. */
static unsigned char* bands_bmp(size_t* size)
{
    const unsigned width = 32, height = 4, off_bits = 54 + 4 * 4;
    unsigned char* b;
    unsigned i;
    *size = off_bits + width * height;
    b = (unsigned char*)calloc(*size, 1);
    if (b == NULL)
        return NULL;
    b[0] = 'B';
    b[1] = 'M';
    put32(b + 2, (unsigned long)*size);
    put32(b + 10, off_bits);
    put32(b + 14, 40);
    put32(b + 18, width);
    put32(b + 22, height);
    b[26] = 1;
    b[28] = 8;
    put32(b + 34, width * height);
    for (i = 0; i < 4; ++i)
        b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = (unsigned char)(80 * i);
    for (i = 0; i < height; ++i)
        memset(b + off_bits + i * width, (int)i, width);
    return b;
}

int main(void)
{
    size_t size = 0, packed_len = 0, back_len = 0;
    unsigned char* bmp = bands_bmp(&size);
    unsigned char* packed = NULL;
    unsigned char* back = NULL;
    unsigned char* cut;
    int rc;

    if (bmp == NULL)
        return 2;

    /* Round trip. */
    rc = tavrel_compress_bmp(bmp, size, &packed, &packed_len);
    check(rc == TAVREL_OK, "compression failed");
    check(packed != NULL && packed_len < size, "compression did not pay");
    if (packed != NULL) {
        rc = tavrel_extract_bmp(packed, packed_len, &back, &back_len);
        check(rc == TAVREL_OK, "decompression failed");
        check(back != NULL && back_len == size && memcmp(back, bmp, size) == 0, "round trip lost bytes");
        tavrel_free(back);
        back = NULL;
    }

    /* A buffer one byte shorter than its bfSize, in a block of exactly that
     * length: refused before anything past it is read. */
    if (packed != NULL) {
        cut = (unsigned char*)malloc(packed_len - 1);
        if (cut != NULL) {
            unsigned char* out = (unsigned char*)&rc; /* must come back NULL */
            size_t out_len = 99;
            memcpy(cut, packed, packed_len - 1);
            rc = tavrel_extract_bmp(cut, packed_len - 1, &out, &out_len);
            check(rc == TAVREL_EID_IMGTYPE, "a cut buffer was not refused as IMG_EID_IMGTYPE");
            check(out == NULL && out_len == 0, "a refusal left an output behind");
            check(strcmp(tavrel_error_name(rc), "IMG_EID_IMGTYPE") == 0, "wrong error name");
            free(cut);
        }
    }

    /* A failure the class would print a line for: here it is only an id. */
    bmp[0] = 'V';
    rc = tavrel_compress_bmp(bmp, size, &back, &back_len);
    check(rc == TAVREL_EID_IMGTYPE, "a bitmap with a wrong type word was not refused");

    tavrel_free(back);
    tavrel_free(packed);
    tavrel_free(NULL);
    free(bmp);
    fflush(stdout);
    return failures == 0 ? 0 : 1;
}
