// Choosing a palette of at most N colours for opaque images, without any
// library: the colours are counted in a histogram of 6 bits a channel; the
// colours that cover a noticeable share of the pixels on their own keep
// exact entries; the rest of the colour cube is cut into boxes by Wu's
// variance-minimising cut (over 5 bits a channel), and the boxes' means are
// refined by a few k-means passes over the histogram. Deterministic: the
// same images give the same palette on every platform.
#ifndef TAVREL_IMAGEIO_VARIANCECUT_H
#define TAVREL_IMAGEIO_VARIANCECUT_H

#include "Image.h"

#include <memory>

namespace tavrel::imageio {

// The colours of opaque images (Rgba or Indexed), added one image at a time.
class ColourHistogram {
public:
    ColourHistogram();
    ~ColourHistogram();
    ColourHistogram(const ColourHistogram&) = delete;
    ColourHistogram& operator=(const ColourHistogram&) = delete;

    void add(const Image& img);
    // Every pixel of `count` RGB triples.
    void addRgb(const unsigned char* rgb, std::size_t count);

    // At most `colours` (1 to 256) entries, none repeated; empty for no pixels.
    std::vector<Rgba> palette(unsigned colours) const;

    struct Cells;

private:
    void addRun(std::uint32_t colour, std::uint64_t count);
    std::unique_ptr<Cells> cells_;
};

} // namespace tavrel::imageio

#endif
