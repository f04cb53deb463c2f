/*
 * Reduces rows of opaque RGB to packed 16-bit pixels or to palette indexes, and judges which
 * blocks of an image gain from dithering. A DitherMap is made from the whole image first; a
 * ditherer built for one width then takes the rows and asks the map about each pixel when the mode
 * is Auto. Both ditherers share the Bayer table and the error helpers. Under diffusion the error
 * left by one row waits in the ditherer for the next call, so rows must come once each, from the
 * top down.
 */
#include "Dither.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    // The factor is odd and runs from -63 to 63, so the offsets balance around zero and do not
    // shift the mean brightness. Division truncates towards zero: with a range of 8, entry 0 gives
    // -504 / 128 = -3 and entry 63 gives 3.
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
    // The error rows have a spare pixel at both ends, hence x + 1: shares falling left of the
    // first pixel or right of the last land there without a test. Sixteenths are stored unrounded,
    // so an error of 5 adds 35, 15, 25 and 5, which is 80 / 16 = 5 again.
    const std::size_t i = (x + 1) * 3 + c;
    current[i + 3] += e * 7;
    next[i - 3] += e * 3;
    next[i] += e * 5;
    next[i + 3] += e;
}

void NextRow(std::vector<int>& error, std::vector<int>& next)
{
    // The old current row is reused as the next one and must be zeroed, because Spread adds to
    // what it finds.
    error.swap(next);
    std::fill(next.begin(), next.end(), 0);
}

// Whether a dither mode works on pixel (x, y) at all.
bool Dithers(Dither d, const DitherMap* map, std::uint32_t x, std::uint32_t y)
{
    return d != Dither::None && (map == nullptr || map->at(x, y));
}

int Lightness(const Rgba& c)
{
    return 299 * c.r + 587 * c.g + 114 * c.b;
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
    for (Dither d : {Dither::Auto, Dither::None, Dither::Ordered, Dither::Diffusion})
        if (name == DitherName(d))
            return d;
    return std::nullopt;
}

// Alpha is dropped, not blended, so transparency has to be composed away before. Palette indexes
// are used as they stand and must lie within the palette.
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

// Counts the differences between neighbours per block, then picks blocks from the counts. Sizes
// round up, so a width of 40 makes three blocks across, the last 8 pixels wide.
DitherMap::DitherMap(const Image& img, int smallStep, const Masks* exact)
    : all_(false), across_((img.width + kBlock - 1) / kBlock)
{
    const std::uint32_t down = (img.height + kBlock - 1) / kBlock;
    struct Counts {
        std::uint32_t pairs = 0, same = 0, small = 0, large = 0;
        bool inexact = false;
    };
    std::vector<Counts> counts(std::size_t{across_} * down);
    std::optional<std::array<MaskField, 3>> fields;
    if (exact != nullptr)
        fields =
            std::array<MaskField, 3>{MaskField(exact->red), MaskField(exact->green), MaskField(exact->blue)};
    std::vector<unsigned char> row(std::size_t{img.width} * 3), next(row.size());
    auto difference = [](const unsigned char* a, const unsigned char* b) {
        return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
    };
    auto count = [&](Counts& c, int d) {
        ++c.pairs;
        if (d > smallStep)
            ++c.large;
        else if (d > 0)
            ++c.small;
        else
            ++c.same;
    };
    if (img.height > 0)
        RowRgb(img, 0, next.data());
    // Two row buffers roll down the image, so each row is unpacked once though it is compared with
    // the one above and the one below.
    for (std::uint32_t y = 0; y < img.height; ++y) {
        row.swap(next);
        const bool below = y + 1 < img.height;
        if (below)
            RowRgb(img, y + 1, next.data());
        Counts* blockRow = counts.data() + std::size_t{y / kBlock} * across_;
        for (std::uint32_t x = 0; x < img.width; ++x) {
            // A pair belongs to the block of its left or upper pixel, even when it crosses into
            // the next block. A full block away from the right and bottom edges therefore has 16 x
            // 16 x 2 = 512 pairs.
            Counts& c = blockRow[x / kBlock];
            const unsigned char* p = row.data() + 3 * x;
            if (x + 1 < img.width)
                count(c, difference(p, p + 3));
            if (below)
                count(c, difference(p, next.data() + 3 * x));
            // A channel value is exact if packing it and reading it back returns it; one failing
            // value settles the block.
            if (fields && !c.inexact)
                for (unsigned k = 0; k < 3; ++k)
                    c.inexact = c.inexact || (*fields)[k].read((*fields)[k].pack(p[k]), 0) != p[k];
        }
    }
    blocks_.resize(counts.size());
    std::uint64_t dithered = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const Counts& c = counts[i];
        // With 512 pairs, up to 16 may be large steps.
        const bool gradient = c.small >= kMinSmallSteps && c.large * kEdgeShare <= c.pairs;
        // When more than half the pairs differ, by whatever amount, the block is taken even if it
        // has too many edges for a gradient. A block without pairs, as in a 1x1 image, passes
        // neither test.
        const bool textured = c.same * 2 < c.pairs;
        blocks_[i] = (gradient || textured) && (!fields || c.inexact) ? 1 : 0;
        if (blocks_[i] != 0) {
            // Blocks at the right and bottom count just the pixels inside the image, so the share
            // cannot exceed 1.
            const std::uint64_t bx = i % across_, by = i / across_;
            dithered += std::min<std::uint64_t>(kBlock, img.width - bx * kBlock) *
                        std::min<std::uint64_t>(kBlock, img.height - by * kBlock);
        }
    }
    any_ = dithered != 0;
    const double pixels = double(img.width) * double(img.height);
    share_ = pixels > 0 ? double(dithered) / pixels : 0;
}

// The field with the fewest levels decides: a largest value of 31 gives 255 / 31 = 8. Empty masks
// are skipped, and with none left, or with 255 or more levels above zero, the step is 1.
int SmallStepForFields(const Masks& masks)
{
    std::uint64_t coarsest = 0xFFFFFFFFu;
    for (std::uint32_t m : {masks.red, masks.green, masks.blue})
        if (m != 0)
            coarsest = std::min(coarsest, MaskField(m).max);
    return coarsest == 0 || coarsest >= 255 ? 1 : static_cast<int>(255 / coarsest);
}

// Auto becomes diffusion limited by the map; for an explicit mode the map is dropped, so that mode
// covers the whole row.
FieldDitherer::FieldDitherer(std::uint32_t width, const Masks& masks, Dither dither, const DitherMap* map)
    : width_(width), fields_{MaskField(masks.red), MaskField(masks.green), MaskField(masks.blue)},
      dither_(dither == Dither::Auto ? Dither::Diffusion : dither),
      map_(dither == Dither::Auto ? map : nullptr)
{
    if (dither_ == Dither::Diffusion) {
        error_.assign((std::size_t{width} + 2) * 3, 0);
        nextError_ = error_;
    }
}

void FieldDitherer::row(const unsigned char* rgb, std::uint32_t y, unsigned char* out,
                        const unsigned char* keep, const unsigned char* kept)
{
    for (std::uint32_t x = 0; x < width_; ++x) {
        const bool dithers = Dithers(dither_, map_, x, y);
        // A kept pixel is copied whole, yet its error is still measured below against the new
        // colour, so its neighbours make up for it.
        const bool keeps = keep != nullptr && keep[x] != 0;
        std::uint32_t pixel = keeps ? kept[2 * x] | (std::uint32_t{kept[2 * x + 1]} << 8) : 0;
        for (unsigned c = 0; c < 3; ++c) {
            const MaskField& f = fields_[c];
            int v = rgb[3 * x + c];
            if (dithers && dither_ == Dither::Ordered && f.max != 0 && !keeps)
                v += OrderedOffset(x, y, static_cast<int>(255 / f.max));
            else if (dithers && dither_ == Dither::Diffusion)
                v += error_[(x + 1) * 3 + c] / 16;
            // Clamping comes before the error is taken, so the part outside 0 to 255 is dropped
            // rather than passed on and piled up.
            const std::uint8_t want = Clamp8(v);
            if (!keeps)
                pixel |= f.pack(want);
            // An empty field can represent nothing, so its error would only grow; it is left out.
            // Pixels the map excludes neither use nor pass on error.
            if (dithers && dither_ == Dither::Diffusion && f.max != 0)
                Spread(error_, nextError_, x, c, want - f.read(pixel, 0));
        }
        out[2 * x] = static_cast<unsigned char>(pixel);
        out[2 * x + 1] = static_cast<unsigned char>(pixel >> 8);
    }
    if (dither_ == Dither::Diffusion)
        NextRow(error_, nextError_);
}

PaletteDitherer::PaletteDitherer(std::uint32_t width, const std::vector<Rgba>& palette, Dither dither,
                                 const DitherMap* map)
    : width_(width), palette_(palette), nearest_(palette),
      dither_(dither == Dither::Auto ? Dither::Diffusion : dither),
      map_(dither == Dither::Auto ? map : nullptr)
{
    if (dither_ == Dither::Diffusion) {
        error_.assign((std::size_t{width} + 2) * 3, 0);
        nextError_ = error_;
    }
}

// Mixes are remembered by colour. The reference returned holds until a later call empties the
// table, so use it before asking for another.
const PaletteDitherer::Pattern& PaletteDitherer::pattern(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const std::uint32_t key = (std::uint32_t{r} << 16) | (g << 8) | b;
    if (auto it = patterns_.find(key); it != patterns_.end())
        return it->second;
    if (patterns_.size() >= (1u << 16))
        patterns_.clear(); // photos hold too many colours to remember them all
    // Each entry is the one nearest to the colour plus the error the entries
    // before it left, so that the mix's mean follows the colour (Knoll's way).
    Pattern p;
    const int want[3] = {r, g, b};
    int error[3] = {0, 0, 0};
    // With a palette of black and white, grey 64 picks white in the second and sixth rounds and
    // black in the other six: the mean is 510 / 8 = 63.75. A colour the palette holds leaves no
    // error and repeats one entry.
    for (unsigned i = 0; i < kPattern; ++i) {
        p[i] =
            nearest_.find(Clamp8(want[0] + error[0]), Clamp8(want[1] + error[1]), Clamp8(want[2] + error[2]));
        const Rgba& got = palette_[p[i]];
        error[0] += want[0] - got.r;
        error[1] += want[1] - got.g;
        error[2] += want[2] - got.b;
    }
    // Sorting lets the Bayer value act as a threshold, higher values taking lighter entries.
    std::stable_sort(p.begin(), p.end(), [this](std::uint8_t a, std::uint8_t b) {
        return Lightness(palette_[a]) < Lightness(palette_[b]);
    });
    return patterns_.emplace(key, p).first->second;
}

void PaletteDitherer::row(const unsigned char* rgb, std::uint32_t y, unsigned char* out,
                          const unsigned char* keep, const unsigned char* kept)
{
    for (std::uint32_t x = 0; x < width_; ++x) {
        const bool dithers = Dithers(dither_, map_, x, y);
        const bool keeps = keep != nullptr && keep[x] != 0;
        int v[3];
        for (unsigned c = 0; c < 3; ++c) {
            v[c] = rgb[3 * x + c];
            if (dithers && dither_ == Dither::Diffusion)
                v[c] += error_[(x + 1) * 3 + c] / 16;
        }
        // Under Ordered the Bayer value 0 to 63 scales to a place 0 to 7, so each place in the mix
        // serves 8 of the 64 positions. For the grey 64 above, values from 48 up give white.
        std::uint8_t index = 0;
        if (keeps)
            index = kept[x];
        else if (dithers && dither_ == Dither::Ordered)
            index = pattern(Clamp8(v[0]), Clamp8(v[1]), Clamp8(v[2]))[kBayer8[y & 7][x & 7] * kPattern / 64];
        else
            index = nearest_.find(Clamp8(v[0]), Clamp8(v[1]), Clamp8(v[2]));
        out[x] = index;
        // The error is taken from the entry written, kept or newly found, so a kept index must
        // belong to this palette.
        if (dithers && dither_ == Dither::Diffusion) {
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
