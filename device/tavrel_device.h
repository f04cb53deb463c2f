/* tavrel_device.h: compressed bitmaps and movies decoded on small devices,
 * with no heap and nothing from the C library but <stdint.h> and <stddef.h>.
 *
 * One header. In exactly one C or C++ file of a program:
 *     #define TAVREL_DEVICE_IMPLEMENTATION
 *     #include "tavrel_device.h"
 * and include it plainly everywhere else.
 *
 * This decoder is written apart from the library (which is C++ and uses the
 * heap) and must agree with it byte for byte: the pixels it gives are those
 * the library decodes from the same file. The differential test of the
 * project decodes every fixture and fuzz corpus file both ways and compares.
 *
 * The format, as far as this decoder reads it (little-endian fields):
 *   bytes 0..13   file header: "BM" (bitmap) or "VM" (movie), bfSize at 2,
 *                 a movie's key colour 0x00RRGGBB at 6, bfOffBits at 10
 *   bytes 14..53  info header: width at 18, height at 22 (rows are stored
 *                 bottom first), bit count at 28, compression at 30 (0 or 3
 *                 plain; 0x1000 or 0x1003 coded), image size at 34 (a
 *                 coded bitmap's code length), colours used at 46
 *   stored rows   each width x bytes-per-pixel bytes, padded to 4
 *   bitmap code   at bfOffBits, one row code per row, bottom row first
 *   movie index   at bfOffBits: frame count N, then N x (size word, offset);
 *                 bit 31 of the size word marks a raw frame (its stored rows)
 *   row code      n, pixel          n (1..255) copies of one pixel
 *                 0, m, m pixels    m (3..255) pixels as they are
 *                 0, 0 / 0, 1 / 0, 2   end of the row
 *                 A row also ends right after a token that takes it past its
 *                 width; what lies past the width runs on into the row's
 *                 padding and the next row's place.
 *   movie frames  a coded frame k > 0 holds the key colour (in the pixel
 *                 form of its depth) where it equals frame k - 1: those
 *                 pixels keep the frame before; a raw frame is as stored.
 *
 * Every read is bounded by `len` and by the sizes the headers give, checked
 * before use; writes go only to the rows of `pixels` (or `row`) that the
 * image's width and height name.
 *
 * A row whose code ends before its width shows bytes that other rows' code
 * put there (a token may carry a row past its width into the next row's
 * place), or zero. tavrel_dev_decode reproduces that as the library does;
 * tavrel_dev_decode_rows, which holds one row, and tavrel_dev_decode_frame,
 * where the library would show a frame the one buffer no longer holds,
 * refuse such a row (TAVREL_DEV_ESHORTROW). The encoder never writes one.
 */
#ifndef TAVREL_DEVICE_H
#define TAVREL_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tavrel_dev_info {
    int32_t width, height;  /* height > 0 */
    uint16_t depth;         /* 8, 16 or 24 */
    uint32_t frames;        /* 0 for a bitmap, N for a movie */
    uint32_t key;           /* a movie's key colour, 0x00RRGGBB */
    const uint8_t* palette; /* 8-bit: the colour table (B, G, R, 0 per entry), inside data */
    uint32_t palette_entries;
    uint32_t masks[3]; /* 16-bit: red, green, blue masks (555 when none are stored) */
} tavrel_dev_info;

/* 0 is success; each failure is one of these. */
#define TAVREL_DEV_EARG (-1)       /* a null pointer, or a stride below a row's bytes */
#define TAVREL_DEV_ETRUNCATED (-2) /* the data end before their headers say they do */
#define TAVREL_DEV_EFORMAT (-3)    /* not a bitmap or movie of this format, or no pixels */
#define TAVREL_DEV_EDEPTH (-4)     /* a bit count other than 8, 16 or 24 */
#define TAVREL_DEV_EKIND (-5)      /* a movie where a bitmap is wanted, or the other way */
#define TAVREL_DEV_EFRAME (-6)     /* a frame index past the movie's last frame */
#define TAVREL_DEV_ECODE (-7)      /* row code that runs out, or rows that do not use it all */
#define TAVREL_DEV_ESHORTROW (-8)  /* rows or frames only: a row code that ends before the width */

/* Reads the headers of a bitmap (plain or compressed) or a movie and checks
 * that everything they point to lies within bfSize, and bfSize within len. */
int tavrel_dev_info_of(const uint8_t* data, size_t len, tavrel_dev_info* info);

/* A compressed bitmap or a plain 8/16/24-bit BMP into `pixels`: top row
 * first, each row width x depth/8 bytes as the BMP stores its pixels
 * (palette indexes; 16-bit values little-endian; B, G, R), rows `stride`
 * bytes apart. On failure the rows may hold part of the image. */
int tavrel_dev_decode(const uint8_t* data, size_t len, uint8_t* pixels, size_t stride);

/* Frame `index` of a movie into `pixels` (laid out as above), which must hold
 * frame index - 1 as the previous call left it (any content for frame 0):
 * playback needs one frame buffer. */
int tavrel_dev_decode_frame(const uint8_t* movie, size_t len, uint32_t index, uint8_t* pixels, size_t stride);

/* A bitmap one row at a time, through `row` (width x depth/8 bytes): fn gets
 * each row as soon as it is decoded, in the order the file stores them
 * (bottom row first), with y counted from the top. */
typedef void (*tavrel_dev_row_fn)(void* ctx, int32_t y, const uint8_t* row, size_t bytes);
int tavrel_dev_decode_rows(const uint8_t* data, size_t len, uint8_t* row, tavrel_dev_row_fn fn, void* ctx);

/* "TAVREL_DEV_ECODE" for TAVREL_DEV_ECODE, "TAVREL_DEV_OK" for 0. */
const char* tavrel_dev_error_name(int error);

#ifdef __cplusplus
}
#endif

#endif /* TAVREL_DEVICE_H */

#ifdef TAVREL_DEVICE_IMPLEMENTATION
#ifndef TAVREL_DEVICE_IMPLEMENTED
#define TAVREL_DEVICE_IMPLEMENTED

/* What the readers below share: the checked headers, with the pixel layout. */
typedef struct tavrel_dev__view {
    tavrel_dev_info info;
    const uint8_t* data;
    uint32_t size;   /* bfSize, at most len */
    uint32_t offset; /* bfOffBits: the code, the plain rows or the index */
    uint32_t code;   /* a coded bitmap's code length */
    uint32_t bpp;    /* bytes per pixel */
    uint32_t row;    /* width x bpp */
    uint32_t stride; /* a stored row, padded to 4 */
    uint32_t raw;    /* stride x height */
    uint8_t coded, movie;
    uint8_t key[3]; /* the key colour in the pixel form of the depth */
} tavrel_dev__view;

static uint32_t tavrel_dev__u32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* An entry [at, at + n) of the file: within bfSize, with the sum checked. */
static int tavrel_dev__within(const tavrel_dev__view* v, uint32_t at, uint32_t n)
{
    return at <= v->size && n <= v->size - at;
}

/* a x b in *product, 0 when it leaves 32 bits (no division: the smallest
 * cores have none). */
static int tavrel_dev__mul(uint32_t a, uint32_t b, uint32_t* product)
{
    uint32_t low = (a & 0xFFFFu) * (b & 0xFFFFu), mid;
    if ((a >> 16) != 0 && (b >> 16) != 0)
        return 0;
    mid = (a >> 16) * (b & 0xFFFFu) + (b >> 16) * (a & 0xFFFFu); /* one term is 0 */
    if (mid > 0xFFFFu || low > 0xFFFFFFFFu - (mid << 16))
        return 0;
    *product = low + (mid << 16);
    return 1;
}

static int tavrel_dev__open(const uint8_t* data, size_t len, tavrel_dev__view* v)
{
    uint32_t compression, clr, at, w, h, depth, i;
    tavrel_dev_info* info = &v->info;
    if (data == NULL)
        return TAVREL_DEV_EARG;
    if (len < 54)
        return TAVREL_DEV_ETRUNCATED;
    v->data = data;
    v->movie = data[0] == 'V' && data[1] == 'M';
    if (!v->movie && !(data[0] == 'B' && data[1] == 'M'))
        return TAVREL_DEV_EFORMAT;
    v->size = tavrel_dev__u32(data + 2);
    if (v->size < 54)
        return TAVREL_DEV_EFORMAT;
    if (v->size > len)
        return TAVREL_DEV_ETRUNCATED;
    v->offset = tavrel_dev__u32(data + 10);
    w = tavrel_dev__u32(data + 18);
    h = tavrel_dev__u32(data + 22);
    depth = (uint32_t)data[28] | ((uint32_t)data[29] << 8);
    compression = tavrel_dev__u32(data + 30);
    /* 0 or 3, the coded flag 0x1000 on them; a movie is always coded. */
    v->coded = (compression & 0x1000u) != 0;
    compression &= ~0x1000u;
    if ((compression != 0 && compression != 3) || (v->movie && !v->coded))
        return TAVREL_DEV_EFORMAT;
    if (v->offset < 54 || v->offset > v->size)
        return TAVREL_DEV_EFORMAT;
    if (depth != 8 && depth != 16 && depth != 24)
        return TAVREL_DEV_EDEPTH;
    /* Sizes as the library checks them: a stored row and the rows of a frame
     * fit 32 bits. */
    v->bpp = depth >> 3;
    if (w - 1 >= 0x7FFFFFFFu || h - 1 >= 0x7FFFFFFFu || (v->bpp == 3 && w > 0x55555554u))
        return TAVREL_DEV_EFORMAT; /* negative, none, or a row past 2^32 - 4 bytes */
    v->row = w * v->bpp;
    v->stride = (v->row + 3) & ~3u;
    if (!tavrel_dev__mul(v->stride, h, &v->raw))
        return TAVREL_DEV_EFORMAT;

    info->width = (int32_t)w;
    info->height = (int32_t)h;
    info->depth = (uint16_t)depth;
    info->frames = 0;
    info->key = 0;
    info->palette = NULL;
    info->palette_entries = 0;
    /* The colour table follows the info header, before the pixels. */
    at = tavrel_dev__u32(data + 14);
    if (depth == 8 && at <= v->offset - 14) {
        clr = tavrel_dev__u32(data + 46);
        if (clr == 0 || clr > 256)
            clr = 256;
        at += 14;
        if (clr > (v->offset - at) >> 2)
            clr = (v->offset - at) >> 2;
        info->palette = clr != 0 ? data + at : NULL;
        info->palette_entries = clr;
    }
    info->masks[0] = 0x7C00;
    info->masks[1] = 0x03E0;
    info->masks[2] = 0x001F;
    if (depth == 16 && (compression & 3) != 0 && v->offset >= 66)
        for (i = 0; i < 3; ++i)
            info->masks[i] = tavrel_dev__u32(data + 54 + 4 * i);

    if (v->movie) {
        /* The index: N, then N entries and 784 reserved bytes; every frame
         * inside the movie, a raw one exactly the stored rows long. */
        uint32_t n, k, size, start;
        const uint8_t* entry;
        if (v->offset > v->size - 4)
            return TAVREL_DEV_EFORMAT;
        n = tavrel_dev__u32(data + v->offset);
        if (n == 0 || n > (0xFFFFFFFFu - 788) / 8 || !tavrel_dev__within(v, v->offset, 8 * n + 788))
            return TAVREL_DEV_EFORMAT;
        if (v->raw > 0xFFFFFFFBu - v->offset)
            return TAVREL_DEV_EFORMAT; /* the library's working frame would not fit 32 bits */
        for (k = 0; k < n; ++k) {
            entry = data + v->offset + 4 + 8 * k;
            size = tavrel_dev__u32(entry);
            start = tavrel_dev__u32(entry + 4);
            if (!tavrel_dev__within(v, start, size & 0x7FFFFFFFu) ||
                (size >> 31 && (size & 0x7FFFFFFFu) != v->raw))
                return TAVREL_DEV_EFORMAT;
        }
        info->frames = n;
        info->key = tavrel_dev__u32(data + 6) & 0xFFFFFFu;
        /* 8-bit RRRGGBBB, 16-bit 5-6-5 from the same bit places, 24-bit B, G, R. */
        k = info->key;
        if (depth == 8)
            k = ((k >> 16) & 0xE0u) | ((k >> 8) & 0x18u) | (k & 0x07u);
        else if (depth == 16)
            k = ((k >> 8) & 0xF800u) | ((k >> 5) & 0x07E0u) | (k & 0x001Fu);
        v->key[0] = (uint8_t)k;
        v->key[1] = (uint8_t)(k >> 8);
        v->key[2] = (uint8_t)(k >> 16);
    } else if (v->coded) {
        v->code = tavrel_dev__u32(data + 34);
        if (!tavrel_dev__within(v, v->offset, v->code))
            return TAVREL_DEV_EFORMAT;
    } else if (!tavrel_dev__within(v, v->offset, v->raw)) {
        return TAVREL_DEV_ETRUNCATED;
    }
    return 0;
}

int tavrel_dev_info_of(const uint8_t* data, size_t len, tavrel_dev_info* info)
{
    tavrel_dev__view v;
    int rc;
    if (info == NULL)
        return TAVREL_DEV_EARG;
    rc = tavrel_dev__open(data, len, &v);
    if (rc == 0)
        *info = v.info;
    return rc;
}

/* Where a whole-bitmap decode puts its bytes: the library's row area, row r
 * (bottom first) at r x stride, mapped onto the caller's rows. A token may
 * carry a row past its width into the padding and the next row's place;
 * the library keeps those bytes until the next row's code writes over
 * them, and so does this. */
typedef struct tavrel_dev__area {
    uint8_t* out;          /* the caller's row of area row r, while r < height */
    size_t stride;         /* the caller's */
    uint32_t r, c, height; /* the next byte's row and column */
} tavrel_dev__area;

static void tavrel_dev__put(const tavrel_dev__view* v, tavrel_dev__area* a, uint8_t value)
{
    if (a->r < a->height && a->c < v->row)
        a->out[a->c] = value;
    if (++a->c == v->stride) {
        a->c = 0;
        if (++a->r < a->height)
            a->out -= a->stride;
    }
}

/* Decodes one row from code[*at], with no read at or past `end`. Into `row`
 * (v->row bytes), pixels past the width dropped and, with `key`, a pixel of
 * the key form leaving the pixel the row holds; or, with `area`, every byte
 * where the library puts it. */
static int tavrel_dev__decode_row(const tavrel_dev__view* v, uint32_t* at, uint32_t end, uint8_t* row,
                                  const uint8_t* key, tavrel_dev__area* area)
{
    const uint8_t* code = v->data;
    const uint32_t bpp = v->bpp, width = (uint32_t)v->info.width;
    uint32_t i = *at, k = 0, count, step, q, b;
    for (;;) {
        if (i >= end)
            return TAVREL_DEV_ECODE;
        count = code[i++];
        step = 0; /* a run repeats one pixel */
        if (count == 0) {
            if (i >= end)
                return TAVREL_DEV_ECODE;
            count = code[i++];
            if (count < 3) {
                *at = i;
                return k == width || area != NULL ? 0 : TAVREL_DEV_ESHORTROW;
            }
            step = bpp;
        }
        if (end - i < (step ? count : 1) * bpp)
            return TAVREL_DEV_ECODE;
        for (q = 0; q < count; ++q, ++k) {
            const uint8_t* pixel = code + i + q * step;
            if (area != NULL) {
                for (b = 0; b < bpp; ++b)
                    tavrel_dev__put(v, area, pixel[b]);
                continue;
            }
            if (k >= width)
                continue;
            if (key != NULL && pixel[0] == key[0] && (bpp < 2 || pixel[1] == key[1]) &&
                (bpp < 3 || pixel[2] == key[2]))
                continue;
            for (b = 0; b < bpp; ++b)
                row[k * bpp + b] = pixel[b];
        }
        i += step ? count * step : bpp;
        if (k > width) {
            *at = i;
            return 0;
        }
    }
}

/* Every row of the code at [at, at + length) into `pixels`, top row first;
 * the rows must use the code up exactly. A movie frame's rows decode in
 * place, each over the frame before; a bitmap's through the area, from
 * zero, as the library decodes it. */
static int tavrel_dev__decode_rows(const tavrel_dev__view* v, uint32_t at, uint32_t length, uint8_t* pixels,
                                   size_t stride, const uint8_t* key)
{
    const uint32_t end = at + length;
    const uint32_t height = (uint32_t)v->info.height;
    tavrel_dev__area area;
    uint32_t r, b;
    int rc;
    if (pixels == NULL || stride < v->row)
        return TAVREL_DEV_EARG;
    if (!v->movie)
        for (r = 0; r < height; ++r)
            for (b = 0; b < v->row; ++b)
                pixels[(size_t)r * stride + b] = 0;
    for (r = 0; r < height; ++r) {
        uint8_t* row = pixels + (size_t)(height - 1 - r) * stride;
        area.out = row;
        area.stride = stride;
        area.r = r;
        area.c = 0;
        area.height = height;
        if ((rc = tavrel_dev__decode_row(v, &at, end, row, key, v->movie ? NULL : &area)) != 0)
            return rc;
    }
    return at == end ? 0 : TAVREL_DEV_ECODE;
}

/* The stored rows at `at` (bottom first) into `pixels`, top row first. */
static int tavrel_dev__copy_rows(const tavrel_dev__view* v, uint32_t at, uint8_t* pixels, size_t stride)
{
    int32_t y;
    uint32_t b;
    if (pixels == NULL || stride < v->row)
        return TAVREL_DEV_EARG;
    for (y = v->info.height - 1; y >= 0; --y, at += v->stride)
        for (b = 0; b < v->row; ++b)
            pixels[(size_t)y * stride + b] = v->data[at + b];
    return 0;
}

/* A bitmap (movie 0) or frame `index` of a movie (movie 1) into `pixels`. */
static int tavrel_dev__decode(const uint8_t* data, size_t len, uint8_t movie, uint32_t index, uint8_t* pixels,
                              size_t stride)
{
    tavrel_dev__view v;
    uint32_t at, size, raw;
    int rc = tavrel_dev__open(data, len, &v);
    if (rc != 0)
        return rc;
    if (v.movie != movie)
        return TAVREL_DEV_EKIND;
    at = v.offset;
    size = v.code;
    raw = !v.coded;
    if (movie) {
        if (index >= v.info.frames)
            return TAVREL_DEV_EFRAME;
        size = tavrel_dev__u32(data + at + 4 + 8 * index);
        at = tavrel_dev__u32(data + at + 8 + 8 * index);
        raw = size >> 31;
    }
    if (raw)
        return tavrel_dev__copy_rows(&v, at, pixels, stride);
    return tavrel_dev__decode_rows(&v, at, size, pixels, stride, movie && index > 0 ? v.key : NULL);
}

int tavrel_dev_decode(const uint8_t* data, size_t len, uint8_t* pixels, size_t stride)
{
    return tavrel_dev__decode(data, len, 0, 0, pixels, stride);
}

int tavrel_dev_decode_frame(const uint8_t* movie, size_t len, uint32_t index, uint8_t* pixels, size_t stride)
{
    return tavrel_dev__decode(movie, len, 1, index, pixels, stride);
}

int tavrel_dev_decode_rows(const uint8_t* data, size_t len, uint8_t* row, tavrel_dev_row_fn fn, void* ctx)
{
    tavrel_dev__view v;
    uint32_t at, end, b;
    int32_t y;
    int rc = tavrel_dev__open(data, len, &v);
    if (rc != 0)
        return rc;
    if (row == NULL || fn == NULL)
        return TAVREL_DEV_EARG;
    if (v.movie)
        return TAVREL_DEV_EKIND;
    at = v.offset;
    end = at + v.code;
    for (y = v.info.height - 1; y >= 0; --y) {
        if (!v.coded) {
            for (b = 0; b < v.row; ++b)
                row[b] = data[at + b];
            at += v.stride;
        } else if ((rc = tavrel_dev__decode_row(&v, &at, end, row, NULL, NULL)) != 0) {
            return rc;
        }
        fn(ctx, y, row, v.row);
    }
    return v.coded && at != end ? TAVREL_DEV_ECODE : 0;
}

const char* tavrel_dev_error_name(int error)
{
    static const char* const names[] = {"TAVREL_DEV_OK",      "TAVREL_DEV_EARG",   "TAVREL_DEV_ETRUNCATED",
                                        "TAVREL_DEV_EFORMAT", "TAVREL_DEV_EDEPTH", "TAVREL_DEV_EKIND",
                                        "TAVREL_DEV_EFRAME",  "TAVREL_DEV_ECODE",  "TAVREL_DEV_ESHORTROW"};
    return error <= 0 && error >= -8 ? names[-error] : "TAVREL_DEV_E?";
}

#endif /* TAVREL_DEVICE_IMPLEMENTED */
#endif /* TAVREL_DEVICE_IMPLEMENTATION */
