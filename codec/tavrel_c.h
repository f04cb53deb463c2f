/* Tavrel's C interface: the library's jobs for hosts written in C or reached
 * through a foreign-function interface (Python's ctypes, C#'s P/Invoke).
 * It lives in the same shared library as the C++ class (Tavrel.h) and needs
 * nothing but a C99 compiler to include.
 *
 * Every function returns 0 on success or the library's error id, a positive
 * TAVREL_EID_* value; tavrel_error_name gives its name as text. Unlike the
 * class, these functions never print: the id is the whole report.
 *
 * Lengths: every input buffer comes with its length, and the length is a
 * hard bound. An image whose own length field (bfSize, bytes 2 to 5) claims
 * more bytes than the buffer holds is refused with TAVREL_EID_IMGTYPE before
 * anything past the buffer is read.
 *
 * Ownership: every buffer handed back through an `out` argument was
 * allocated by the library and is given back with tavrel_free, never with
 * free. On failure *out is NULL and *out_len is 0. Input buffers are only
 * read and never kept.
 *
 * Size limit: every function that decodes or builds an image first checks
 * the width x height its header claims (a movie's, or a series' first
 * frame's) against the calling thread's pixel limit, before anything is
 * allocated, and refuses a larger image with TAVREL_EID_PIXELLIMIT. A few
 * bytes of valid code can claim gigabytes of pixels (rows may end early),
 * so the limit is on the size, not on the input's length. The default,
 * TAVREL_DEFAULT_MAX_PIXELS, admits any real resource; a host that means
 * to open larger ones raises it with tavrel_set_max_pixels.
 *
 * Beyond each thread's pixel limit the functions keep no state between
 * calls; calls may run on separate threads at once.
 */
#ifndef TAVREL_C_H
#define TAVREL_C_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(TAVREL_BUILDING)
#define TAVREL_C_API __declspec(dllexport)
#elif defined(TAVREL_STATIC)
#define TAVREL_C_API
#else
#define TAVREL_C_API __declspec(dllimport)
#endif
#else
#define TAVREL_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The error ids the functions return. */
enum {
    TAVREL_OK = 0,
    TAVREL_EID_IMGTYPE = 2,          /* not a bitmap or movie of this library, or a header that lies */
    TAVREL_EID_FILEREAD = 3,         /* a frame file cannot be opened or read whole */
    TAVREL_EID_FILEWRITE = 4,        /* a frame file cannot be written */
    TAVREL_EID_MEMALLOC = 6,         /* out of memory */
    TAVREL_EID_HASCOMPRESS = 8,      /* the image's compression does not suit the job */
    TAVREL_EID_INVALIDFRAMENUM = 10, /* fewer than two frames, or a frame index past the movie's end */
    TAVREL_EID_INVALIDPARA = 11,     /* a null argument, or a base name too long for the frame names */
    TAVREL_EID_PIXELFORMAT = 13,     /* a depth other than 8, 16 or 24 bits where one is needed */
    /* The C interface's own id, which the class never reports: an image
     * larger than the calling thread's pixel limit (tavrel_set_max_pixels). */
    TAVREL_EID_PIXELLIMIT = 32
};

/* The default pixel limit: 16384 x 16384 pixels. The tool, the page and
 * the Python module take theirs from it too. */
#define TAVREL_DEFAULT_MAX_PIXELS 268435456ull

/* Compresses a BMP file image of 8, 16 or 24 bits. *out receives a
 * compressed bitmap, or a plain copy of the input when coding does not pay.
 * Other depths (1, 4, 32 bits) have no row code: TAVREL_EID_PIXELFORMAT.
 * Info headers shorter than the 40-byte BITMAPINFOHEADER (OS/2 bitmaps,
 * biSize 12) are refused with TAVREL_EID_IMGTYPE. */
TAVREL_C_API int tavrel_compress_bmp(const unsigned char* bmp, size_t bmp_len, unsigned char** out,
                                     size_t* out_len);

/* Turns a compressed bitmap back into an ordinary BMP file image. A plain
 * copy (an uncoded 8, 16 or 24-bit bitmap, as tavrel_compress_bmp gives
 * when coding does not pay) is its own decompressed form: *out receives it
 * unchanged, so extract(compress(x)) is x for every bitmap compress takes.
 * Other uncoded bitmaps (BI_RLE8, ...) fail with TAVREL_EID_HASCOMPRESS;
 * info headers shorter than 40 bytes with TAVREL_EID_IMGTYPE. */
TAVREL_C_API int tavrel_extract_bmp(const unsigned char* in, size_t in_len, unsigned char** out,
                                    size_t* out_len);

/* Builds a movie from the frame files base1.BMP ... baseN.BMP (N = frames,
 * at least 2; two digits from 10 frames on, as many as N has from 100 on).
 * key is the key colour 0x00RRGGBB. Frames of other depths than 8, 16 or
 * 24 bits: TAVREL_EID_PIXELFORMAT. */
TAVREL_C_API int tavrel_build_movie(const char* base, unsigned long frames, unsigned long key,
                                    unsigned char** out, size_t* out_len);

/* Writes every frame of a movie to base1.BMP ... and stores the frame count
 * in *frames (may be NULL). A frame that cannot be written fails the call
 * with TAVREL_EID_FILEWRITE, after the others have been written. */
TAVREL_C_API int tavrel_extract_movie(const unsigned char* movie, size_t movie_len, const char* base,
                                      unsigned long* frames);

/* Rebuilds frame `index` (0 is the first) of a movie as a BMP file image. */
TAVREL_C_API int tavrel_extract_frame(const unsigned char* movie, size_t movie_len, unsigned index,
                                      unsigned char** out, size_t* out_len);

/* The frame count and key colour (0x00RRGGBB) of a movie; either pointer
 * may be NULL. Reads the headers and the frame index only. */
TAVREL_C_API int tavrel_movie_info(const unsigned char* movie, size_t movie_len, unsigned long* frames,
                                   unsigned long* key);

/* Sets the calling thread's pixel limit (width x height of the largest
 * image the functions above decode or build) and returns the one it
 * replaces; 0 restores TAVREL_DEFAULT_MAX_PIXELS. Other threads keep
 * theirs; a new thread starts with the default. */
TAVREL_C_API unsigned long long tavrel_set_max_pixels(unsigned long long max_pixels);

/* Gives back a buffer that one of the functions above returned; NULL is a no-op. */
TAVREL_C_API void tavrel_free(void* p);

/* The name of an error id ("IMG_EID_MEMALLOC", "TAVREL_EID_PIXELLIMIT"),
 * "OK" for 0, or "IMG_EID_UNKNOWN"; a static string. */
TAVREL_C_API const char* tavrel_error_name(int code);

#ifdef __cplusplus
}
#endif

#endif
