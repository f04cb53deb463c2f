/* Decodes the embedded logo and plays the embedded movie into one frame
 * buffer with the device decoder; prints "ok" when the logo's bands are
 * right and every frame equals the library's. */
#define TAVREL_DEVICE_IMPLEMENTATION
#include "play_resources.h"
#include "tavrel_c.h"
#include "tavrel_device.h"

#include <stdio.h>
#include <string.h>

/* Defined in other.c, which includes the same header. The declaration is repeated by hand in both
   files, so a change of signature must be made in each. */
const unsigned char* logo_seen_elsewhere(void);

#if LOGO_WIDTH != 40 || LOGO_HEIGHT != 24 || LOGO_DEPTH != 8 || LOGO_FRAMES != 1
#error "the logo's #defines do not say 40 x 24, 8-bit, one frame"
#endif
#if BALL_WIDTH != 160 || BALL_HEIGHT != 120 || BALL_DEPTH != 24 || BALL_FRAMES != 8
#error "the movie's #defines do not say 160 x 120, 24-bit, 8 frames"
#endif

static uint8_t logo_pixels[LOGO_HEIGHT][LOGO_WIDTH];
static uint8_t frame[BALL_HEIGHT][BALL_WIDTH * 3];

static int check_logo(void)
{
    /* B, G, R of the bands, top to bottom. */
    static const uint8_t bands[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    tavrel_dev_info info;
    int rc = tavrel_dev_info_of(logo, LOGO_SIZE, &info);
    int x, y;
    /* Decoding runs only when the header was read, so one check of rc below reports a failure of
       either call. */
    if (rc == 0)
        rc = tavrel_dev_decode(logo, LOGO_SIZE, &logo_pixels[0][0], LOGO_WIDTH);
    if (rc != 0) {
        fprintf(stderr, "logo: %s\n", tavrel_dev_error_name(rc));
        return 1;
    }
    /* Four bands need at most four colours. The entry count is also the bound for each pixel's
       index in the loop below. */
    if (info.palette == NULL || info.palette_entries > 4) {
        fprintf(stderr, "logo: a palette of %u entries, not at most 4\n", (unsigned)info.palette_entries);
        return 1;
    }
    for (y = 0; y < LOGO_HEIGHT; ++y)
        for (x = 0; x < LOGO_WIDTH; ++x) {
            const uint8_t index = logo_pixels[y][x];
            /* The index is tested first, so memcmp never reads past the palette. Entries are 4
               bytes apart and only B, G, R are compared. Each band is 24 / 4 = 6 rows high: row 13
               gives 13 / 6 = 2, the blue band. */
            if (index >= info.palette_entries || memcmp(info.palette + 4 * index, bands[y / 6], 3) != 0) {
                fprintf(stderr, "logo: pixel %d,%d is index %u\n", x, y, index);
                return 1;
            }
        }
    return 0;
}

static int play_movie(void)
{
    uint32_t i;
    /* Every frame lands in the same buffer, so it has to be compared before the next pass
       overwrites it. */
    for (i = 0; i < BALL_FRAMES; ++i) {
        unsigned char* bmp = NULL;
        size_t length = 0;
        int y, bad = 0;
        int rc = tavrel_dev_decode_frame(ball, BALL_SIZE, i, &frame[0][0], sizeof frame[0]);
        if (rc != 0) {
            fprintf(stderr, "ball frame %u: %s\n", (unsigned)i, tavrel_dev_error_name(rc));
            return 1;
        }
        rc = tavrel_extract_frame(ball, BALL_SIZE, i, &bmp, &length);
        if (rc != 0) {
            fprintf(stderr, "ball frame %u: the library says %s\n", (unsigned)i, tavrel_error_name(rc));
            return 1;
        }
        for (y = 0; y < BALL_HEIGHT && !bad; ++y) {
            /* The library's BMP stores its rows bottom-up after 54 bytes of headers, while the
               decoder's row 0 is the top one. Row 0 is therefore compared at 54 + 119 * 480 =
               57174. A row of 480 bytes is a multiple of 4 and needs no padding. */
            const unsigned char* row = bmp + 54 + (size_t)(BALL_HEIGHT - 1 - y) * (BALL_WIDTH * 3);
            bad = memcmp(frame[y], row, sizeof frame[y]) != 0;
        }
        /* Released before bad is looked at, so the early return below does not leak it. */
        tavrel_free(bmp);
        if (bad) {
            fprintf(stderr, "ball frame %u differs from the library's\n", (unsigned)i);
            return 1;
        }
    }
    return 0;
}

int main(void)
{
    /* Addresses are compared, not contents: an array defined once per including file would hold
       equal bytes and still fail here. */
    if (logo_seen_elsewhere() != logo) {
        fprintf(stderr, "two copies of the logo\n");
        return 1;
    }
    if (check_logo() || play_movie())
        return 1;
    printf("ok\n");
    return 0;
}
