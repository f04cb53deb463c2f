// Choosing a movie's key colour. Every frame after the first is stored with
// the pixels that equal the previous frame's replaced by the key colour's form
// for the depth; a changed pixel that happens to carry that form could not be
// told from a marked one. A key whose form occurs in none of those frames
// avoids the clash, so the census counts which forms the frames hold.
#ifndef TAVREL_RULES_KEYCOLOUR_H
#define TAVREL_RULES_KEYCOLOUR_H

#include "Bmp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// The value a pixel of the depth holds when it carries the key (0x00RRGGBB):
// 8-bit (r & 0xE0) | (g & 0x18) | (b & 0x07); 16-bit ((k >> 8) & 0xF800) |
// ((k >> 5) & 0x07E0) | (k & 0x1F), the pixel's two bytes read little-endian;
// 24-bit the pixel's bytes B, G, R read as 0xRRGGBB.
std::uint32_t KeyForm(std::uint32_t key, unsigned bitCount);
// A key whose form is `form`.
std::uint32_t KeyFromForm(std::uint32_t form, unsigned bitCount);

// "#FF00FF"; for 8-bit images also the palette index the key stands for
// (its form): "#FF00FF (palette index 231)".
std::string KeyDescription(std::uint32_t key, unsigned bitCount);

class KeyCensus {
public:
    // Every frame of the series, in order; all share `h`'s geometry.
    void AddFrame(const Header& h, const Bytes& image, std::uint32_t index);

    struct Verdict {
        std::uint32_t key = 0;
        std::uint32_t laterFrames = 0; // frames after the first holding the form (24-bit: 0 or 1)
        bool inFirst = false;          // the first frame holds it (harmless: it is never marked)
    };
    Verdict Judge(std::uint32_t key) const;
    // The best key: preferably one that occurs in no frame at all.
    Verdict Choose() const;

private:
    unsigned bitCount_ = 0;
    std::vector<std::uint8_t> inFirst_;     // per form
    std::vector<std::uint32_t> laterCount_; // per form (8 and 16-bit)
    std::vector<std::uint64_t> laterSeen_;  // bit per form (24-bit)
    std::vector<std::uint8_t> scratch_;     // per form, one frame (8 and 16-bit)
};

} // namespace tavrel

#endif
