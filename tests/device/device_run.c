/* The device decoder on the target: decodes every case the reference writer
 * left (N.in, with the library's pixels in N.out) and compares byte for byte.
 * Built for 32-bit ARM and run under qemu-arm. Usage: device_run CASES_DIR */
#define TAVREL_DEVICE_IMPLEMENTATION
#include "tavrel_device.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads a file into a malloc'd buffer that the caller frees. NULL means failure, whatever *size
   holds by then. */
static unsigned char* read_whole(const char* path, size_t* size)
{
    FILE* f = fopen(path, "rb");
    unsigned char* bytes = NULL;
    long n;
    if (f == NULL)
        return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        /* The extra byte keeps the request above zero, so an empty file does not depend on what
           malloc(0) returns. */
        bytes = malloc((size_t)n + 1);
        if (bytes != NULL && fread(bytes, 1, (size_t)n, f) != (size_t)n) {
            free(bytes);
            bytes = NULL;
        }
        *size = (size_t)n;
    }
    fclose(f);
    return bytes;
}

struct rows {
    unsigned char* pixels;
    size_t row;
};

/* Places each row by its index y, so the result does not depend on the order in which the rows
   arrive. */
static void take_row(void* ctx, int32_t y, const uint8_t* row, size_t bytes)
{
    struct rows* r = ctx;
    memcpy(r->pixels + (size_t)y * r->row, row, bytes);
}

/* 0 when the device decoder gives the expected pixels, else why not. */
static const char* check(const unsigned char* file, size_t size, const unsigned char* expected, size_t length)
{
    /* Static because the returned pointer outlives the call; the next failing case overwrites the
       text. */
    static char why[64];
    tavrel_dev_info info;
    size_t row, frame;
    unsigned char* pixels;
    uint32_t i;
    int rc = tavrel_dev_info_of(file, size, &info);
    if (rc != 0)
        return tavrel_dev_error_name(rc);
    row = (size_t)info.width * (info.depth / 8);
    frame = row * (size_t)info.height;
    /* A bitmap reports 0 frames and counts as one. A 24-bit movie of six 5 x 3 frames has rows of
       15 bytes and frames of 45, so 270 bytes are expected. */
    if (frame * (info.frames ? info.frames : 1) != length)
        return "a different size";
    pixels = malloc(frame + 1);
    if (pixels == NULL)
        return "out of memory";
    /* Every frame is decoded into the same buffer and compared with its own slice of the expected
       bytes; the first failure ends the loop. */
    for (i = 0; i < (info.frames ? info.frames : 1) && rc == 0; ++i) {
        rc = info.frames ? tavrel_dev_decode_frame(file, size, i, pixels, row)
                         : tavrel_dev_decode(file, size, pixels, row);
        if (rc == 0 && memcmp(pixels, expected + i * frame, frame) != 0)
            rc = 1;
    }
    if (rc == 0 && info.frames == 0) {
        /* Row by row too, unless a row falls short (which only decode shows). */
        struct rows r;
        unsigned char* one = malloc(row + 1);
        r.pixels = pixels;
        r.row = row;
        /* Cleared so that pixels left by the whole-image decode cannot make the row-by-row decode
           pass. */
        memset(pixels, 0, frame);
        rc = one != NULL ? tavrel_dev_decode_rows(file, size, one, take_row, &r) : 1;
        if (rc == 0 && memcmp(pixels, expected, frame) != 0)
            rc = 1;
        if (rc == TAVREL_DEV_ESHORTROW)
            rc = 0;
        free(one);
    }
    free(pixels);
    if (rc == 0)
        return NULL;
    sprintf(why, "%s", rc == 1 ? "pixels differ" : tavrel_dev_error_name(rc));
    return why;
}

int main(int argc, char** argv)
{
    char path[4096], name[1024];
    int number, cases = 0, failed = 0;
    FILE* list;
    if (argc != 2) {
        fprintf(stderr, "usage: %s CASES_DIR\n", argv[0]);
        return 2;
    }
    snprintf(path, sizeof path, "%s/cases.txt", argv[1]);
    list = fopen(path, "r");
    if (list == NULL) {
        fprintf(stderr, "%s: cannot open\n", path);
        return 2;
    }
    /* The name is the rest of the line, so one with spaces, such as "x.bmp compressed", stays
       whole. The width 1023 leaves room for the terminator in name. */
    while (fscanf(list, "%d %1023[^\n]", &number, name) == 2) {
        size_t size = 0, length = 0;
        unsigned char *file, *expected;
        const char* why;
        snprintf(path, sizeof path, "%s/%d.in", argv[1], number);
        file = read_whole(path, &size);
        snprintf(path, sizeof path, "%s/%d.out", argv[1], number);
        expected = read_whole(path, &length);
        why = file == NULL || expected == NULL ? "cannot read the case" : check(file, size, expected, length);
        if (why != NULL) {
            printf("%s: %s\n", name, why);
            ++failed;
        }
        ++cases;
        /* Either pointer may be NULL after a failed read, which free accepts. */
        free(file);
        free(expected);
    }
    fclose(list);
    printf("%d of %d cases decoded as the library decodes them (%u-bit size_t)\n", cases - failed, cases,
           (unsigned)(sizeof(size_t) * 8));
    /* An empty or unparsable list fails too, so a run that compared nothing does not pass. */
    return failed == 0 && cases > 0 ? 0 : 1;
}
