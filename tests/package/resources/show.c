/* Decodes the embedded logo and the compressed bitmap at run time with the
 * C interface; prints "ok" when both are what they were made from. */
#include "show_resources.h"
#include "tavrel_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Checks three resources decoded through tavrel_extract_bmp against what they were made from: a
   banded logo, a two-colour picture and a bitmap read from disk. The first two checks read header
   fields and pixels out of the decoded BMP with this little-endian reader; the third compares
   whole files byte for byte. Each check returns 0 for a match and 1 otherwise, and main joins the
   results into the printed word and the exit status. */
static unsigned long field(const unsigned char* p, int at, int bytes)
{
    unsigned long v = 0;
    /* Goes from the last byte down to the first, so the lowest address ends up in the low bits:
       bytes 00 F8 give 0xF8, then 0xF800. */
    while (bytes-- > 0)
        v = (v << 8) | p[at + bytes];
    return v;
}

static int check_logo(void)
{
    /* 5-6-5 pixels of the bands; rows are stored bottom row first. */
    static const unsigned long bands[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    unsigned char* bmp = NULL;
    size_t length = 0;
    unsigned long offset, stride, width, height;
    int y, x, bad = 0;
    int rc = tavrel_extract_bmp(logo, sizeof logo, &bmp, &length);
    if (rc != 0) {
        fprintf(stderr, "logo: %s\n", tavrel_error_name(rc));
        return 1;
    }
    width = field(bmp, 18, 4);
    height = field(bmp, 22, 4);
    if (width != 40 || height != 24 || field(bmp, 28, 2) != 16) {
        fprintf(stderr, "logo: %lux%lu %lu-bit, not 40x24 16-bit\n", width, height, field(bmp, 28, 2));
        bad = 1;
    }
    offset = field(bmp, 10, 4);
    /* Rows are padded to a multiple of four bytes: 16 * 40 / 8 is 80, and (80 + 3) & ~3 stays 80. */
    stride = (16 * width / 8 + 3) & ~3ul;
    /* Here y counts from the top, so stored row 23 - y holds it, and y / 6 picks one of the four
       bands. A wrong size skips the loop, whose bounds are fixed. */
    for (y = 0; !bad && y < 24; ++y)
        for (x = 0; x < 40; ++x)
            if (field(bmp, (int)(offset + (23 - y) * stride + 2 * x), 2) != bands[y / 6]) {
                fprintf(stderr, "logo: pixel %d,%d is %04lx\n", x, y,
                        field(bmp, (int)(offset + (23 - y) * stride + 2 * x), 2));
                bad = 1;
                break;
            }
    tavrel_free(bmp);
    return bad;
}

/* 3d.png: white rows over blue ones; stored bottom row first. */
static int check_3d(void)
{
    unsigned char* bmp = NULL;
    size_t length = 0;
    int bad = 0;
    int rc = tavrel_extract_bmp(file_3d, sizeof file_3d, &bmp, &length);
    if (rc != 0) {
        fprintf(stderr, "3d: %s\n", tavrel_error_name(rc));
        return 1;
    }
    /* Twelve 2-byte pixels make 24-byte rows without padding, so 5 * 24 past the first stored
       pixel lies the top row. */
    if (field(bmp, 18, 4) != 12 || field(bmp, 22, 4) != 6 || field(bmp, 28, 2) != 16) {
        fprintf(stderr, "3d: not 12x6 16-bit\n");
        bad = 1;
    } else if (field(bmp, (int)field(bmp, 10, 4), 2) != 0x001F ||
               field(bmp, (int)(field(bmp, 10, 4) + 5 * 24), 2) != 0xFFFF) {
        fprintf(stderr, "3d: pixels are not blue under white\n");
        bad = 1;
    }
    tavrel_free(bmp);
    return bad;
}

static unsigned char* read_file(const char* path, size_t* length)
{
    unsigned char* data = NULL;
    long size;
    FILE* f = fopen(path, "rb");
    if (f == NULL)
        return NULL;
    /* An empty file gives NULL just as an unreadable one does, so callers test the pointer before
       they use the length. */
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = (unsigned char*)malloc((size_t)size);
        if (data != NULL && fread(data, 1, (size_t)size, f) != (size_t)size) {
            free(data);
            data = NULL;
        }
        *length = (size_t)size;
    }
    fclose(f);
    return data;
}

static int check_bitmap(void)
{
    size_t packed_length = 0, source_length = 0, length = 0;
    unsigned char* packed = read_file(PACKED_BMP, &packed_length);
    unsigned char* source = read_file(SOURCE_BMP, &source_length);
    unsigned char* bmp = NULL;
    /* Starts as failed; only the last branch, reached when every test has passed, clears it. */
    int bad = 1;
    if (packed == NULL || source == NULL) {
        fprintf(stderr, "cannot read %s or %s\n", PACKED_BMP, SOURCE_BMP);
    } else if (tavrel_extract_bmp(packed, packed_length, &bmp, &length) != 0) {
        fprintf(stderr, "%s does not decode\n", PACKED_BMP);
    } else if (length != source_length || memcmp(bmp, source, length) != 0) {
        fprintf(stderr, "%s does not decode to %s\n", PACKED_BMP, SOURCE_BMP);
    } else {
        bad = 0;
    }
    tavrel_free(bmp);
    free(packed);
    free(source);
    return bad;
}

int main(void)
{
    /* A plain | runs all three checks even after a failure, where || would stop at the first. */
    int bad = check_logo() | check_3d() | check_bitmap();
    puts(bad ? "failed" : "ok");
    return bad;
}
