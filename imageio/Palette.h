// Palettes of opaque colours: the exact one of an image with few colours,
// and the nearest entry of a given palette.
#ifndef TAVREL_IMAGEIO_PALETTE_H
#define TAVREL_IMAGEIO_PALETTE_H

#include "Image.h"

#include <array>
#include <unordered_map>

namespace tavrel::imageio {

// Collects distinct colours in order of first appearance, up to a limit.
class ExactPalette {
public:
    explicit ExactPalette(unsigned limit) : limit_(limit) {}
    // False once the colours would exceed the limit (the colour is not added).
    bool add(Rgba c);
    // Adds every pixel of an opaque image; false when over the limit.
    bool addImage(const Image& img);
    std::uint8_t indexOf(Rgba c) const;
    const std::vector<Rgba>& colours() const { return colours_; }

private:
    static std::uint32_t Key(Rgba c) { return (std::uint32_t{c.r} << 16) | (c.g << 8) | c.b; }
    unsigned limit_;
    std::vector<Rgba> colours_;
    std::unordered_map<std::uint32_t, std::uint8_t> index_;
};

// The palette entry nearest to a colour (squared RGB distance; the first of
// equally near ones), with a small cache since neighbouring pixels repeat.
// Each cube of 8 levels a channel keeps the entries that can be nearest to a
// colour in it, found when first needed: a search looks at those alone.
class NearestColour {
public:
    explicit NearestColour(const std::vector<Rgba>& palette);
    std::uint8_t find(std::uint8_t r, std::uint8_t g, std::uint8_t b);

private:
    static constexpr unsigned kCubes = 32 * 32 * 32;
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
    void findCandidates(unsigned cube);
    std::vector<Rgba> palette_;
    std::vector<std::uint32_t> candidatesAt_;   // per cube, into candidates_; kUnknown until found
    std::vector<std::uint16_t> candidateCount_; // per cube
    std::vector<std::uint8_t> candidates_;
    struct Slot {
        std::uint32_t key = 0xFFFFFFFFu;
        std::uint8_t index = 0;
    };
    std::array<Slot, 4096> cache_{};
};

} // namespace tavrel::imageio

#endif
