// libimagequant's functions that imageio/ calls (Quantise.cpp, in builds
// with TAVREL_WITH_IMAGEQUANT), forwarded to the library opened on the
// first call (LazyLibrary.h). It brings libgomp along: 0.15 ms at every
// start otherwise.
#include "LazyLibrary.h"

#include <libimagequant.h>

namespace {

using tavrel::Bind;

// The members drop the liq_ prefix, but their types still come from the header's declarations, so
// a changed signature shows up when the forwarders are compiled. The Bind strings below keep the
// full exported names.
struct Imagequant {
    decltype(&::liq_attr_create) attr_create;
    decltype(&::liq_attr_destroy) attr_destroy;
    decltype(&::liq_set_max_colors) set_max_colors;
    decltype(&::liq_histogram_create) histogram_create;
    decltype(&::liq_histogram_add_image) histogram_add_image;
    decltype(&::liq_histogram_quantize) histogram_quantize;
    decltype(&::liq_histogram_destroy) histogram_destroy;
    decltype(&::liq_image_create_rgba) image_create_rgba;
    decltype(&::liq_image_destroy) image_destroy;
    decltype(&::liq_set_dithering_level) set_dithering_level;
    decltype(&::liq_get_palette) get_palette;
    decltype(&::liq_write_remapped_image_rows) write_remapped_image_rows;
    decltype(&::liq_result_destroy) result_destroy;
};

// An exception leaves the static unset, so a later call starts over with opening the library.
// After a success each call only reads the finished table.
const Imagequant& Library()
{
    // Opened once, by the first thread to ask; a failure is thrown to each caller.
    static const Imagequant liq = [] {
        // The second argument opens the error message, which then reads "quantised palettes need",
        // the SONAME and the loader's reason.
        const tavrel::ImageLibrary lib =
            tavrel::OpenImageLibrary(TAVREL_IMAGEQUANT_SONAME, "quantised palettes");
        // Nothing is bound yet: a member without its own Bind below would be returned
        // indeterminate, and its forwarder would call through it.
        Imagequant q;
        Bind(q.attr_create, lib, "liq_attr_create");
        Bind(q.attr_destroy, lib, "liq_attr_destroy");
        Bind(q.set_max_colors, lib, "liq_set_max_colors");
        Bind(q.histogram_create, lib, "liq_histogram_create");
        Bind(q.histogram_add_image, lib, "liq_histogram_add_image");
        Bind(q.histogram_quantize, lib, "liq_histogram_quantize");
        Bind(q.histogram_destroy, lib, "liq_histogram_destroy");
        Bind(q.image_create_rgba, lib, "liq_image_create_rgba");
        Bind(q.image_destroy, lib, "liq_image_destroy");
        Bind(q.set_dithering_level, lib, "liq_set_dithering_level");
        Bind(q.get_palette, lib, "liq_get_palette");
        Bind(q.write_remapped_image_rows, lib, "liq_write_remapped_image_rows");
        Bind(q.result_destroy, lib, "liq_result_destroy");
        return q;
    }();
    return liq;
}

} // namespace

extern "C" {

// Everything starts from liq_attr_create, so the later calls find the
// library open and cannot throw (the destroyers run in destructors).
liq_attr* liq_attr_create(void)
{
    return Library().attr_create();
}
void liq_attr_destroy(liq_attr* attr)
{
    Library().attr_destroy(attr);
}
// libimagequant takes 2 to 256 colours and reports other values in the returned error code, which
// the forwarder passes on unchanged.
liq_error liq_set_max_colors(liq_attr* attr, int colors)
{
    return Library().set_max_colors(attr, colors);
}
liq_histogram* liq_histogram_create(const liq_attr* attr)
{
    return Library().histogram_create(attr);
}
liq_error liq_histogram_add_image(liq_histogram* hist, const liq_attr* attr, liq_image* image)
{
    return Library().histogram_add_image(hist, attr, image);
}
liq_error liq_histogram_quantize(liq_histogram* const input_hist, liq_attr* const options,
                                 liq_result** result_output)
{
    return Library().histogram_quantize(input_hist, options, result_output);
}
void liq_histogram_destroy(liq_histogram* hist)
{
    Library().histogram_destroy(hist);
}
// libimagequant keeps the pointer to the pixels rather than a copy, so bitmap must outlive the
// image made here. A gamma of 0 selects the library's default.
liq_image* liq_image_create_rgba(const liq_attr* attr, const void* bitmap, int width, int height,
                                 double gamma)
{
    return Library().image_create_rgba(attr, bitmap, width, height, gamma);
}
void liq_image_destroy(liq_image* img)
{
    Library().image_destroy(img);
}
// Acts on the remapping, so it has to be called before liq_write_remapped_image_rows to have an
// effect on the rows written.
liq_error liq_set_dithering_level(liq_result* res, float dither_level)
{
    return Library().set_dithering_level(res, dither_level);
}
// The palette belongs to result: the caller must not free it, and must copy what it needs before
// liq_result_destroy.
const liq_palette* liq_get_palette(liq_result* result)
{
    return Library().get_palette(result);
}
// row_pointers needs one entry for each row of the image, each with room for one byte, a palette
// index, per pixel.
liq_error liq_write_remapped_image_rows(liq_result* result, liq_image* input_image,
                                        unsigned char** row_pointers)
{
    return Library().write_remapped_image_rows(result, input_image, row_pointers);
}
void liq_result_destroy(liq_result* result)
{
    Library().result_destroy(result);
}

} // extern "C"
