// A movie's key colour as the front ends show and take it. Every frame after
// the first is stored with the pixels that equal the previous frame's
// replaced by the key colour's form for the depth; a changed pixel that
// happens to carry that form could not be told from a marked one. The
// library counts which forms the frames hold and chooses the key (its key
// census); this is the front ends' side of it.
#ifndef TAVREL_RULES_KEYCOLOUR_H
#define TAVREL_RULES_KEYCOLOUR_H

#include "Bmp.h"

#include <cstdint>
#include <string>

struct tavrel_key_census;

namespace tavrel {

// The value a pixel of the depth holds when it carries the key (0x00RRGGBB):
// 8-bit (r & 0xE0) | (g & 0x18) | (b & 0x07); 16-bit ((k >> 8) & 0xF800) |
// ((k >> 5) & 0x07E0) | (k & 0x1F), the pixel's two bytes read little-endian;
// 24-bit the pixel's bytes B, G, R read as 0xRRGGBB.
std::uint32_t KeyForm(std::uint32_t key, unsigned bitCount);

// "#FF00FF"; for 8-bit images also the palette index the key stands for
// (its form): "#FF00FF (palette index 231)".
std::string KeyDescription(std::uint32_t key, unsigned bitCount);

// The library's key census over the frames of one movie, frame 0 first.
class KeyCensus {
public:
    KeyCensus() = default;
    ~KeyCensus();
    KeyCensus(const KeyCensus&) = delete;
    KeyCensus& operator=(const KeyCensus&) = delete;

    // Counts the next frame, a bitmap of the series' geometry; a FileError
    // naming `name` when the library cannot count it.
    void AddFrame(const std::string& name, const Bytes& image);

    struct Verdict {
        std::uint32_t key = 0;
        std::uint32_t laterFrames = 0; // frames after the first holding the form (24-bit: 0 or 1)
        bool inFirst = false;          // the first frame holds it (harmless: it is never marked)
    };
    Verdict Judge(std::uint32_t key) const;
    // The library's choice: preferably a key that occurs in no frame at all.
    Verdict Choose() const;

private:
    tavrel_key_census* census_ = nullptr;
};

} // namespace tavrel

#endif
