/* The rules the tavrel tool applies to its inputs, for hosts written in C or
 * reached through a foreign-function interface (Python's ctypes): turning an
 * image file of any format the tool reads (BMP of every kind, PNG, JPEG, GIF)
 * into the BMP images the library codes, exactly as `tavrel compress` and
 * `tavrel build-movie -o` turn them, with the same options and defaults.
 * The library itself (tavrel_c.h) then compresses them or builds the movie.
 *
 * It lives in a shared library of its own (libTavrelRules.so, TavrelRules.dll)
 * beside the library's, since it needs the image libraries the library does
 * without.
 *
 * Every function returns 0 on success or a positive TAVREL_RULES_E* id; after
 * a failure tavrel_rules_error_reason and tavrel_rules_error_file say why and
 * of which input, for the calling thread. Buffers handed back through `out`
 * arguments are given back with tavrel_rules_free; on failure they are NULL
 * and their lengths 0. Input buffers are only read, never kept. Calls may run
 * on separate threads at once.
 */
#ifndef TAVREL_RULES_C_H
#define TAVREL_RULES_C_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(TAVREL_RULES_BUILDING)
#define TAVREL_RULES_API __declspec(dllexport)
#else
#define TAVREL_RULES_API __declspec(dllimport)
#endif
#else
#define TAVREL_RULES_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TAVREL_RULES_OK = 0,
    TAVREL_RULES_EFILE = 1,       /* an input cannot be read or converted (the reason says why) */
    TAVREL_RULES_EOPTIONS = 2,    /* options that make no sense, alone or together */
    TAVREL_RULES_EPIXELLIMIT = 3, /* an image larger than the pixel limit */
    TAVREL_RULES_EMEMORY = 4,     /* out of memory */
    TAVREL_RULES_EARGUMENT = 5    /* a null pointer, no inputs, or two inputs of one name that differ */
};

/* The conversion options of `tavrel compress` and `tavrel build-movie -o`.
 * Zero, NULL and "" mean "not given": the tool's default, whatever it is in
 * this build (so a host that leaves a member unset follows the tool). A
 * NULL options pointer leaves every one unset. */
typedef struct tavrel_conversion {
    unsigned depth;                /* 8, 16 or 24 (--depth) */
    int rgb555;                    /* nonzero: 16-bit as 5-5-5 (--rgb555) */
    const char* dither;            /* a --dither mode: "none", "ordered", "diffusion", ... */
    unsigned colors;               /* 2 to 256 (--colors) */
    const char* background;        /* "RRGGBB" or "#RRGGBB" (--background) */
    unsigned long long max_pixels; /* width x height of the largest image read (--max-pixels) */
} tavrel_conversion;

/* The BMP file image that `tavrel compress` codes for the file image
 * `image` of `image_len` bytes: converted when the options or its form ask
 * for it, else the bitmap as it is (its bfSize bytes). `name` (may be NULL)
 * is what reasons call the input. */
TAVREL_RULES_API int tavrel_rules_convert(const unsigned char* image, size_t image_len, const char* name,
                                          const tavrel_conversion* options, unsigned char** out,
                                          size_t* out_len);

/* The frames that `tavrel build-movie -o OUT FILE...` makes of `count` file
 * images, in the order given (every frame of an animated GIF): one depth,
 * at 8 bits one palette shared by all, each a BMP file image. names[i] (the
 * array may be NULL, or an entry) is what reasons call image i; inputs of
 * one name must hold the same bytes. *out receives the frames one after
 * another, *frame_lengths (an array of *frame_count lengths) their lengths;
 * both are given back with tavrel_rules_free. */
TAVREL_RULES_API int tavrel_rules_convert_frames(const unsigned char* const* images, const size_t* lengths,
                                                 const char* const* names, size_t count,
                                                 const tavrel_conversion* options, unsigned char** out,
                                                 size_t** frame_lengths, size_t* frame_count);

/* The calling thread's reason of its last failed call, in words (the
 * tool's, without "--max-pixels N raises it" for the pixel limit), and the
 * name of the input it concerns ("" when it concerns none, as for options).
 * "" while none has failed; valid until the thread's next failed call. */
TAVREL_RULES_API const char* tavrel_rules_error_reason(void);
TAVREL_RULES_API const char* tavrel_rules_error_file(void);

/* Gives back a buffer the functions above returned; NULL is a no-op. */
TAVREL_RULES_API void tavrel_rules_free(void* p);

#ifdef __cplusplus
}
#endif

#endif
