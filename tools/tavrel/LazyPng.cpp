// libspng's functions that imageio/ calls (PngReader.cpp, PngWriter.cpp),
// forwarded to the library opened on the first call (LazyLibrary.h).
#include "LazyLibrary.h"

#include <spng.h>

namespace {

using tavrel::Bind;

// The types are those of spng.h, named through decltype without a link-time need for libspng. Each
// function takes three matching places: a member here, a Bind in Library() and a forwarder at the
// end.
struct Spng {
    decltype(&::spng_ctx_new) ctx_new;
    decltype(&::spng_ctx_free) ctx_free;
    decltype(&::spng_set_png_buffer) set_png_buffer;
    decltype(&::spng_get_png_buffer) get_png_buffer;
    decltype(&::spng_set_chunk_limits) set_chunk_limits;
    decltype(&::spng_set_option) set_option;
    decltype(&::spng_decoded_image_size) decoded_image_size;
    decltype(&::spng_decode_image) decode_image;
    decltype(&::spng_decode_row) decode_row;
    decltype(&::spng_encode_image) encode_image;
    decltype(&::spng_get_ihdr) get_ihdr;
    decltype(&::spng_get_plte) get_plte;
    decltype(&::spng_get_trns) get_trns;
    decltype(&::spng_set_ihdr) set_ihdr;
    decltype(&::spng_set_plte) set_plte;
    decltype(&::spng_set_sbit) set_sbit;
    decltype(&::spng_strerror) strerror;
};

// If opening or binding throws, the static stays unset and the next call tries again. A finished
// table is constant and needs no lock.
const Spng& Library()
{
    // Opened once, by the first thread to ask; a failure is thrown to each caller.
    static const Spng spng = [] {
        // The handle is not closed when lib goes away, so the addresses bound from it hold until
        // the process ends.
        const tavrel::ImageLibrary lib = tavrel::OpenImageLibrary(TAVREL_PNG_SONAME, "PNG images");
        // Holds indeterminate pointers until the Binds below have run, one for each member; the
        // string in each must name the function the member is typed for, as the cast in Bind hides
        // a mismatch.
        Spng s;
        Bind(s.ctx_new, lib, "spng_ctx_new");
        Bind(s.ctx_free, lib, "spng_ctx_free");
        Bind(s.set_png_buffer, lib, "spng_set_png_buffer");
        Bind(s.get_png_buffer, lib, "spng_get_png_buffer");
        Bind(s.set_chunk_limits, lib, "spng_set_chunk_limits");
        Bind(s.set_option, lib, "spng_set_option");
        Bind(s.decoded_image_size, lib, "spng_decoded_image_size");
        Bind(s.decode_image, lib, "spng_decode_image");
        Bind(s.decode_row, lib, "spng_decode_row");
        Bind(s.encode_image, lib, "spng_encode_image");
        Bind(s.get_ihdr, lib, "spng_get_ihdr");
        Bind(s.get_plte, lib, "spng_get_plte");
        Bind(s.get_trns, lib, "spng_get_trns");
        Bind(s.set_ihdr, lib, "spng_set_ihdr");
        Bind(s.set_plte, lib, "spng_set_plte");
        Bind(s.set_sbit, lib, "spng_set_sbit");
        Bind(s.strerror, lib, "spng_strerror");
        return s;
    }();
    return spng;
}

} // namespace

extern "C" {

// A context comes from spng_ctx_new, so the calls on one find the library
// open and cannot throw (spng_ctx_free runs in destructors).
spng_ctx* spng_ctx_new(int flags)
{
    // The call that normally opens the library: an ImageError thrown here leaves no context behind
    // to free. The flags decide whether the context decodes or encodes.
    return Library().ctx_new(flags);
}
void spng_ctx_free(spng_ctx* ctx)
{
    Library().ctx_free(ctx);
}
// libspng reads from buf during the later calls and does not copy it, so the buffer must outlive
// the decoding.
int spng_set_png_buffer(spng_ctx* ctx, const void* buf, size_t size)
{
    return Library().set_png_buffer(ctx, buf, size);
}
// The encoded PNG passes to the caller, who has to release it with free(); spng_ctx_free does not
// do so afterwards.
void* spng_get_png_buffer(spng_ctx* ctx, size_t* len, int* error)
{
    return Library().get_png_buffer(ctx, len, error);
}
// libspng refuses a chunk_size larger than cache_size.
int spng_set_chunk_limits(spng_ctx* ctx, size_t chunk_size, size_t cache_size)
{
    return Library().set_chunk_limits(ctx, chunk_size, cache_size);
}
int spng_set_option(spng_ctx* ctx, enum spng_option option, int value)
{
    return Library().set_option(ctx, option, value);
}
int spng_decoded_image_size(spng_ctx* ctx, int fmt, size_t* len)
{
    return Library().decoded_image_size(ctx, fmt, len);
}
int spng_decode_image(spng_ctx* ctx, void* out, size_t len, int fmt, int flags)
{
    return Library().decode_image(ctx, out, len, fmt, flags);
}
// Only for a decode that spng_decode_image has started in progressive mode. The last row is
// reported with SPNG_EOI, not 0, so a non-zero result is not always an error.
int spng_decode_row(spng_ctx* ctx, void* out, size_t len)
{
    return Library().decode_row(ctx, out, len);
}
int spng_encode_image(spng_ctx* ctx, const void* img, size_t len, int fmt, int flags)
{
    return Library().encode_image(ctx, img, len, fmt, flags);
}
int spng_get_ihdr(spng_ctx* ctx, struct spng_ihdr* ihdr)
{
    return Library().get_ihdr(ctx, ihdr);
}
int spng_get_plte(spng_ctx* ctx, struct spng_plte* plte)
{
    return Library().get_plte(ctx, plte);
}
// A PNG without this chunk gives SPNG_ECHUNKAVAIL, which callers must tell apart from a damaged
// file; spng_get_plte does the same.
int spng_get_trns(spng_ctx* ctx, struct spng_trns* trns)
{
    return Library().get_trns(ctx, trns);
}
int spng_set_ihdr(spng_ctx* ctx, struct spng_ihdr* ihdr)
{
    return Library().set_ihdr(ctx, ihdr);
}
int spng_set_plte(spng_ctx* ctx, struct spng_plte* plte)
{
    return Library().set_plte(ctx, plte);
}
int spng_set_sbit(spng_ctx* ctx, struct spng_sbit* sbit)
{
    return Library().set_sbit(ctx, sbit);
}
// Needs no context, only a code returned by one of the calls above.
const char* spng_strerror(int err)
{
    return Library().strerror(err);
}

} // extern "C"
