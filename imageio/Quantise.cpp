/*
 * Counts the colours of several images together, builds one palette from them and writes each
 * image as rows of indexes into it. TAVREL_HAVE_IMAGEQUANT chooses at build time between
 * libimagequant and ColourHistogram; the two halves define the same functions. The constructor
 * reads the frames and fills palette_, and remap then works on one frame a call, reading its
 * pixels again through the pointers kept in frames_. With libimagequant and a single frame, remap
 * may replace palette_, so the palette that fits the indexes is the one read after remap.
 */
#include "Quantise.h"

#ifdef TAVREL_HAVE_IMAGEQUANT
#include <libimagequant.h>
#else
#include "VarianceCut.h"
#endif

namespace tavrel::imageio {

#ifdef TAVREL_HAVE_IMAGEQUANT

namespace {

struct AttrDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct HistogramDeleter {
    void operator()(liq_histogram* h) const { liq_histogram_destroy(h); }
};
struct ImageDeleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct ResultDeleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};
using LiqImage = std::unique_ptr<liq_image, ImageDeleter>;

// The liq_image reads img's pixels in place, so img must outlive the returned handle.
LiqImage Wrap(liq_attr* attr, Image& img)
{
    LiqImage i(liq_image_create_rgba(attr, img.pixels.data(), static_cast<int>(img.width),
                                     static_cast<int>(img.height), 0));
    if (!i)
        throw ImageError("libimagequant refused a " + std::to_string(img.width) + "x" +
                         std::to_string(img.height) + " image");
    return i;
}

} // namespace

// Kept past the constructor because remap needs both the attributes, to wrap a frame, and the
// result, to map it.
struct Quantiser::State {
    std::unique_ptr<liq_attr, AttrDeleter> attr{liq_attr_create()};
    std::unique_ptr<liq_result, ResultDeleter> result;
};

bool QuantiserAvailable()
{
    return true;
}

std::string QuantiserVersion()
{
    return std::string("libimagequant ") + LIQ_VERSION_STRING;
}

Quantiser::Quantiser(const std::vector<Image*>& frames, unsigned colours)
    : state_(std::make_unique<State>()), frames_(frames)
{
    liq_attr* attr = state_->attr.get();
    // A colour count that libimagequant rejects ends here as well as a failed start.
    if (attr == nullptr || liq_set_max_colors(attr, static_cast<int>(colours)) != LIQ_OK)
        throw ImageError("libimagequant could not start");
    std::unique_ptr<liq_histogram, HistogramDeleter> histogram(liq_histogram_create(attr));
    // The histogram gathers every frame before anything is quantised, so that the palette answers
    // to all of them; each wrapper lives for one turn only.
    for (Image* img : frames_) {
        LiqImage i = Wrap(attr, *img);
        if (liq_histogram_add_image(histogram.get(), attr, i.get()) != LIQ_OK)
            throw ImageError("libimagequant could not count the colours");
    }
    liq_result* result = nullptr;
    if (liq_histogram_quantize(histogram.get(), attr, &result) != LIQ_OK || result == nullptr)
        throw ImageError("libimagequant could not build a palette");
    state_->result.reset(result);
    const liq_palette* p = liq_get_palette(result);
    // Alpha is set to 255 whatever the library returns, as the frames are opaque.
    for (unsigned i = 0; i < p->count; ++i)
        palette_.push_back({p->entries[i].r, p->entries[i].g, p->entries[i].b, 255});
}

Quantiser::~Quantiser() = default;

// k must be below the number of frames and rows must hold a pointer for each line of frame k;
// neither is checked.
void Quantiser::remap(std::size_t k, Dither dither, const std::vector<unsigned char*>& rows)
{
    Image& img = *frames_[k];
    // libimagequant refines its palette while remapping; frames that share
    // one palette are mapped here onto the palette as it was built.
    if (dither == Dither::Ordered || frames_.size() > 1) {
        PaletteDitherer ditherer(img.width, palette_, dither);
        std::vector<unsigned char> rgb(std::size_t{img.width} * 3);
        for (std::uint32_t y = 0; y < img.height; ++y) {
            RowRgb(img, y, rgb.data());
            ditherer.row(rgb.data(), y, rows[y]);
        }
        return;
    }
    // Ordered has returned above, so whatever is not Diffusion here gets level 0, no dithering.
    liq_set_dithering_level(state_->result.get(), dither == Dither::Diffusion ? 1.0f : 0.0f);
    LiqImage i = Wrap(state_->attr.get(), img);
    if (liq_write_remapped_image_rows(state_->result.get(), i.get(),
                                      const_cast<unsigned char**>(rows.data())) != LIQ_OK)
        throw ImageError("libimagequant could not remap the image");
    // The palette may be refined while remapping.
    const liq_palette* p = liq_get_palette(state_->result.get());
    // Replaces the constructor's entries, since the indexes just written refer to the refined
    // ones.
    palette_.clear();
    for (unsigned e = 0; e < p->count; ++e)
        palette_.push_back({p->entries[e].r, p->entries[e].g, p->entries[e].b, 255});
}

#else

// Only completes the type, so that state_ can be destroyed; it stays null in this half.
struct Quantiser::State {};

bool QuantiserAvailable()
{
    return true;
}

std::string QuantiserVersion()
{
    return "built-in variance cut";
}

Quantiser::Quantiser(const std::vector<Image*>& frames, unsigned colours) : frames_(frames)
{
    ColourHistogram histogram;
    for (const Image* img : frames_)
        histogram.add(*img);
    palette_ = histogram.palette(colours);
    // The histogram gives an empty palette only when no frame added a pixel to it.
    if (palette_.empty())
        throw ImageError("no pixels to choose a palette from");
}

Quantiser::~Quantiser() = default;

// palette_ is left as the constructor made it, so frames may be remapped in any order and share
// it.
void Quantiser::remap(std::size_t k, Dither dither, const std::vector<unsigned char*>& rows)
{
    const Image& img = *frames_[k];
    PaletteDitherer ditherer(img.width, palette_, dither);
    std::vector<unsigned char> rgb(std::size_t{img.width} * 3);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        RowRgb(img, y, rgb.data());
        ditherer.row(rgb.data(), y, rows[y]);
    }
}

#endif

} // namespace tavrel::imageio
