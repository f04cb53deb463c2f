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
 * Reasons: after a failed call, tavrel_error_reason gives the calling
 * thread's reason in words, beside the id ("truncated: the header says
 * 43734 bytes, the data has 43729").
 *
 * Beyond each thread's pixel limit and last reason the functions keep no
 * state between calls (a frame reader, key census or movie builder keeps
 * its own); calls may run on separate threads at once.
 */
#ifndef TAVREL_C_H
#define TAVREL_C_H

#include <stddef.h>
#include <stdint.h>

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

/* Builds a movie from frames in memory: frames[0] ... frames[count - 1] are
 * whole BMP file images of lengths[0] ... (each length a hard bound), at
 * least two, frame 0 first; key is 0x00RRGGBB. The movie is byte for byte
 * the one tavrel_build_movie makes of the same frames written as a series,
 * and the frames are refused where the series would be (TAVREL_EID_IMGTYPE
 * for frames whose size, planes, depth or header length differ from frame
 * 0's; TAVREL_EID_PIXELFORMAT for depths other than 8, 16 or 24 bits). The
 * pixel limit applies to frame 0's size, which every frame must have. */
TAVREL_C_API int tavrel_movie_from_frames(const unsigned char* const* frames, const size_t* lengths,
                                          size_t count, uint32_t key, unsigned char** out, size_t* out_len);

/* Chooses a key colour for a movie of the frames (as tavrel_movie_from_frames
 * takes them; one frame or more), the rule every host shares: of #FF00FF,
 * #00FF00, #00FFFF, #FFFF00, #0000FF, #FF0000, #FFFFFF and #000000 the
 * first whose form for the depth the fewest frames after the first hold
 * (one frame 0 does not hold either preferred); when each is held
 * somewhere, the first form that does better, stopping at one no frame
 * holds. A changed pixel carrying the key's form makes its frame stored
 * raw, so a key no later frame holds keeps every frame codable. On failure
 * *key is left as it was. */
TAVREL_C_API int tavrel_choose_key(const unsigned char* const* frames, const size_t* lengths, size_t count,
                                   uint32_t* key);

/* The key census: tavrel_choose_key one frame at a time, so that a host
 * need not hold every frame at once. tavrel_key_census_open returns an
 * empty census, or NULL with the id in *error (may be NULL; 0 there on
 * success). tavrel_key_census_add counts the next frame, a whole BMP file
 * image of len bytes (a hard bound), frame 0 first; it refuses a frame as
 * tavrel_choose_key would refuse it among the others (the pixel limit on
 * frame 0, every later frame checked against frame 0), and a refused frame
 * leaves the census as it was. tavrel_key_census_choose stores in *key the
 * key tavrel_choose_key chooses for the frames added
 * (TAVREL_EID_INVALIDFRAMENUM before the first); tavrel_key_census_judge
 * says how a key fares: *later_frames the frames after the first that hold
 * its form (for 24 bits 0 or 1: none or some), *in_first 1 when frame 0
 * holds it (harmless: frame 0 is never marked); either may be NULL.
 * tavrel_key_census_close gives the census back; NULL is a no-op. The
 * census takes 4 MiB at 24 bits, 6 bytes per form (at most 384 KiB) at 8
 * and 16, whatever the frame count. */
typedef struct tavrel_key_census tavrel_key_census;
TAVREL_C_API tavrel_key_census* tavrel_key_census_open(int* error);
TAVREL_C_API int tavrel_key_census_add(tavrel_key_census* c, const unsigned char* bmp, size_t len);
TAVREL_C_API int tavrel_key_census_choose(const tavrel_key_census* c, uint32_t* key);
TAVREL_C_API int tavrel_key_census_judge(const tavrel_key_census* c, uint32_t key, uint32_t* later_frames,
                                         int* in_first);
TAVREL_C_API void tavrel_key_census_close(tavrel_key_census* c);

/* The movie builder: tavrel_movie_from_frames one frame at a time. It holds
 * the frame before, a working copy of the frame being coded and the frames
 * coded so far, never the frames themselves, so a host may make each frame
 * just before it adds it.
 * tavrel_movie_builder_open returns an empty builder for the key colour
 * key (0x00RRGGBB), or NULL with the id in *error (may be NULL; 0 there on
 * success). tavrel_movie_builder_add codes the next frame, a whole BMP file
 * image of len bytes (a hard bound), frame 0 first; it refuses a frame as
 * tavrel_movie_from_frames would refuse it among the others (the pixel
 * limit on frame 0, TAVREL_EID_PIXELFORMAT for depths other than 8, 16 and
 * 24 bits, every later frame checked against frame 0; TAVREL_EID_MEMALLOC
 * when the frames, all stored raw, would pass 4 GiB), and a refused frame
 * leaves the builder as it was. tavrel_movie_builder_finish hands back the
 * movie, byte for byte the one tavrel_movie_from_frames makes of the frames
 * added (TAVREL_EID_INVALIDFRAMENUM for fewer than two); the movie is the
 * builder's own block, handed over, so a second finish fails with
 * TAVREL_EID_INVALIDPARA. After a finish, whether it succeeded or not, the
 * builder takes no more frames (TAVREL_EID_INVALIDPARA); it is only closed.
 * tavrel_movie_builder_close gives the builder back; NULL is a no-op. One
 * builder belongs to one thread at a time. */
typedef struct tavrel_movie_builder tavrel_movie_builder;
TAVREL_C_API tavrel_movie_builder* tavrel_movie_builder_open(uint32_t key, int* error);
TAVREL_C_API int tavrel_movie_builder_add(tavrel_movie_builder* b, const unsigned char* bmp, size_t len);
TAVREL_C_API int tavrel_movie_builder_finish(tavrel_movie_builder* b, unsigned char** out, size_t* out_len);
TAVREL_C_API void tavrel_movie_builder_close(tavrel_movie_builder* b);

/* A movie's frames, one after another, each rebuilt once from the one
 * before: N frames cost N decodes. tavrel_frames_open checks the movie as
 * tavrel_extract_frame does and keeps a copy of it (the caller's buffer may
 * go at once); on failure it returns NULL and stores the id in *error (may
 * be NULL), else stores 0 there. tavrel_frames_next returns 0 and the next
 * frame as a BMP file image (byte for byte what tavrel_extract_frame gives
 * for it), owned by the reader and valid until the next call or the close;
 * 1 after the last frame (*bmp NULL, *bmp_len 0); or the id of a frame that
 * cannot be rebuilt, which every later call returns again.
 * tavrel_frames_close gives the reader back; NULL is a no-op. One reader
 * belongs to one thread at a time. */
typedef struct tavrel_frames tavrel_frames;
TAVREL_C_API tavrel_frames* tavrel_frames_open(const unsigned char* movie, size_t len, int* error);
TAVREL_C_API int tavrel_frames_next(tavrel_frames* r, const unsigned char** bmp, size_t* bmp_len);
TAVREL_C_API void tavrel_frames_close(tavrel_frames* r);

/* The calling thread's reason of its last failed call, in words; "" while
 * none has failed. A static string of the thread's, valid until its next
 * failed call. */
TAVREL_C_API const char* tavrel_error_reason(void);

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
