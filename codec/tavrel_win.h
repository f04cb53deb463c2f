/* Tavrel for Windows programs: compressed bitmaps and movies kept as RCDATA
 * resources (tavrel rc writes the script) or files, turned into GDI bitmaps
 * a program draws as it draws any other. In Tavrel.dll only.
 *
 *     HBITMAP logo = tavrel_load_bitmap(GetModuleHandleW(NULL), L"LOGO");
 *     tavrel_movie *ball = tavrel_open_movie(GetModuleHandleW(NULL), L"BALL");
 *     HBITMAP frame = tavrel_movie_bitmap(ball, n % tavrel_movie_frames(ball));
 *
 * The bitmaps are DIB sections of the image's own depth: 8-bit with its
 * colour table, 16-bit with its 5-5-5 or 5-6-5 masks, 24-bit; their rows
 * run bottom-up as the BMP's do (top-down where a BMP's height says so),
 * every pixel as the decoded BMP holds it.
 *
 * Failures return NULL: tavrel_error_reason() (tavrel_c.h) gives the reason
 * in words, naming the resource or file, and GetLastError() a Windows error
 * code: ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND for a
 * missing resource, the system's code for a file that cannot be read,
 * ERROR_INVALID_DATA for data that is no bitmap (or movie) of 8, 16 or 24
 * bits or does not decode, ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER
 * for a null argument or a frame index past the movie's end.
 */
#ifndef TAVREL_WIN_H
#define TAVREL_WIN_H

#include <windows.h>

#include "tavrel_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The RCDATA resource `name` of `module` (a name such as L"LOGO", or
 * MAKEINTRESOURCEW(id); module NULL is the program itself): a compressed
 * bitmap, decoded, or a plain 8, 16 or 24-bit BMP, taken as it is. The
 * caller owns the bitmap and gives it back with DeleteObject. */
TAVREL_C_API HBITMAP tavrel_load_bitmap(HMODULE module, const wchar_t* name);

/* The same from the file `path`. */
TAVREL_C_API HBITMAP tavrel_load_bitmap_file(const wchar_t* path);

/* A movie of the RCDATA resource `name` of `module`, played frame by frame
 * into one DIB section that the movie owns and updates in place (the caller
 * neither deletes nor keeps it past tavrel_close_movie). The movie keeps a
 * copy of the resource's data. */
typedef struct tavrel_movie tavrel_movie;
TAVREL_C_API tavrel_movie* tavrel_open_movie(HMODULE module, const wchar_t* name);

/* The movie's frame count; 0 for NULL. */
TAVREL_C_API unsigned tavrel_movie_frames(const tavrel_movie* movie);

/* The movie's bitmap showing frame `index` (0 is the first). Playing the
 * frames in order costs one decode each, and asking for the frame shown
 * costs none; a later frame is reached from the last one decoded, an
 * earlier one rebuilt from the first (each frame is stored as its change
 * to the one before). On failure the bitmap keeps the frame it showed. A
 * movie belongs to one thread at a time. */
TAVREL_C_API HBITMAP tavrel_movie_bitmap(tavrel_movie* movie, unsigned index);

/* Gives the movie and its bitmap back; NULL is a no-op. */
TAVREL_C_API void tavrel_close_movie(tavrel_movie* movie);

#ifdef __cplusplus
}
#endif

#endif
