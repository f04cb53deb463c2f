/*
 * Reduces rows of 8-bit RGB to 16-bit pixels or palette indexes, with optional ordered or
 * diffusion dithering. Both ditherers adjust each channel, clamp it, choose the nearest available
 * level or entry and, under diffusion, pass the difference on to neighbouring pixels. That error
 * lives in two row buffers kept between calls, so one ditherer serves one image and its rows must
 * come in order from the top.
 */
#include "Dither.h"

#include <algorithm>
#include <cmath>

namespace tavrel::imageio {

namespace {

constexpr unsigned char kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// The Bayer threshold at (x, y) scaled to -range/2 .. +range/2.
int OrderedOffset(std::uint32_t x, std::uint32_t y, int range)
{
    // With range 8, threshold 0 gives -63 * 8 / 128 = -3 and threshold 63 gives 63 * 8 / 128 = 3,
    // as the division drops the fraction.
    return ((2 * kBayer8[y & 7][x & 7] + 1 - 64) * range) / 128;
}

std::uint8_t Clamp8(int v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Floyd-Steinberg weights 7, 3, 5, 1 (of 16) to the right, below left,
// below and below right; e is the error in 8-bit units.
void Spread(std::vector<int>& current, std::vector<int>& next, std::uint32_t x, unsigned c, int e)
{
    // The buffers have a spare pixel at each end, hence x + 1. At x = 0 the below-left share lands
    // in the left margin, and at the last x the right shares land in the right one, so no edge
    // test is needed. Sums stay in sixteenths and are divided only when read.
    const std::size_t i = (x + 1) * 3 + c;
    current[i + 3] += e * 7;
    next[i - 3] += e * 3;
    next[i] += e * 5;
    next[i + 3] += e;
}

void NextRow(std::vector<int>& error, std::vector<int>& next)
{
    // The errors gathered for the row below become current, and the used buffer is zeroed so that
    // it can collect afresh.
    error.swap(next);
    std::fill(next.begin(), next.end(), 0);
}

} // namespace

const char* DitherName(Dither d)
{
    switch (d) {
    case Dither::None: return "none";
    case Dither::Ordered: return "ordered";
    case Dither::Diffusion: return "diffusion";
    default: return "auto";
    }
}

std::optional<Dither> DitherFromName(const std::string& name)
{
    // "auto" is not accepted as a name and gives nullopt, like an unknown word.
    for (Dither d : {Dither::None, Dither::Ordered, Dither::Diffusion})
        if (name == DitherName(d))
            return d;
    return std::nullopt;
}

// Alpha is dropped, not composed, so transparent images must be flattened first. Indexes must lie
// within the palette.
void RowRgb(const Image& img, std::uint32_t y, unsigned char* rgb)
{
    const std::size_t start = std::size_t{y} * img.width * img.bytesPerPixel();
    const unsigned char* p = img.pixels.data() + start;
    for (std::uint32_t x = 0; x < img.width; ++x, rgb += 3) {
        if (img.form == PixelForm::Indexed) {
            const Rgba& c = img.palette[p[x]];
            rgb[0] = c.r;
            rgb[1] = c.g;
            rgb[2] = c.b;
        } else {
            rgb[0] = p[4 * x];
            rgb[1] = p[4 * x + 1];
            rgb[2] = p[4 * x + 2];
        }
    }
}

FieldDitherer::FieldDitherer(std::uint32_t width, const Masks& masks, Dither dither)
    : width_(width), fields_{MaskField(masks.red), MaskField(masks.green), MaskField(masks.blue)},
      dither_(dither)
{
    if (dither_ == Dither::Diffusion) {
        error_.assign((std::size_t{width} + 2) * 3, 0);
        nextError_ = error_;
    }
}

void FieldDitherer::row(const unsigned char* rgb, std::uint32_t y, unsigned char* out)
{
    for (std::uint32_t x = 0; x < width_; ++x) {
        std::uint32_t pixel = 0;
        for (unsigned c = 0; c < 3; ++c) {
            const MaskField& f = fields_[c];
            int v = rgb[3 * x + c];
            // The offset spans one step between field levels: a max of 31 gives 255 / 31 = 8.
            // Testing max first avoids dividing by zero for an absent field.
            if (dither_ == Dither::Ordered && f.max != 0)
                v += OrderedOffset(x, y, static_cast<int>(255 / f.max));
            else if (dither_ == Dither::Diffusion)
                v += error_[(x + 1) * 3 + c] / 16;
            const std::uint8_t want = Clamp8(v);
            pixel |= f.pack(want);
            if (dither_ == Dither::Diffusion && f.max != 0) {
                int got = ExpandField(NarrowToField(want, f.max), f.max);
                // The error is taken from the clamped value, so overshoot is not passed on: 270
                // becomes 255, and if 255 is stored the error is 0.
                Spread(error_, nextError_, x, c, want - got);
            }
        }
        out[2 * x] = static_cast<unsigned char>(pixel);
        out[2 * x + 1] = static_cast<unsigned char>(pixel >> 8);
    }
    if (dither_ == Dither::Diffusion)
        NextRow(error_, nextError_);
}

// The ordered range treats the palette as an even colour cube: 8 entries make 2 levels per channel
// and a range of 127, 256 entries a range of 40. The lower bound of 1 covers an empty palette.
PaletteDitherer::PaletteDitherer(std::uint32_t width, const std::vector<Rgba>& palette, Dither dither)
    : width_(width), palette_(palette), nearest_(palette), dither_(dither),
      spread_(static_cast<int>(255.0 / std::max(1.0, std::cbrt(static_cast<double>(palette.size())))))
{
    if (dither_ == Dither::Diffusion) {
        error_.assign((std::size_t{width} + 2) * 3, 0);
        nextError_ = error_;
    }
}

void PaletteDitherer::row(const unsigned char* rgb, std::uint32_t y, unsigned char* out)
{
    for (std::uint32_t x = 0; x < width_; ++x) {
        int v[3];
        for (unsigned c = 0; c < 3; ++c) {
            v[c] = rgb[3 * x + c];
            if (dither_ == Dither::Ordered)
                v[c] += OrderedOffset(x, y, spread_);
            else if (dither_ == Dither::Diffusion)
                v[c] += error_[(x + 1) * 3 + c] / 16;
        }
        std::uint8_t index = nearest_.find(Clamp8(v[0]), Clamp8(v[1]), Clamp8(v[2]));
        out[x] = index;
        if (dither_ == Dither::Diffusion) {
            const Rgba& got = palette_[index];
            Spread(error_, nextError_, x, 0, Clamp8(v[0]) - got.r);
            Spread(error_, nextError_, x, 1, Clamp8(v[1]) - got.g);
            Spread(error_, nextError_, x, 2, Clamp8(v[2]) - got.b);
        }
    }
    if (dither_ == Dither::Diffusion)
        NextRow(error_, nextError_);
}

} // namespace tavrel::imageio
