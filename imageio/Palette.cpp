/*
 * Maps opaque colours to palette indexes in two ways. ExactPalette numbers distinct colours as
 * they arrive and refuses those beyond its limit; NearestColour searches a private copy of a
 * palette, so its cached answers stay valid.
 */
#include "Palette.h"

namespace tavrel::imageio {

bool ExactPalette::add(Rgba c)
{
    c.a = 255;
    auto [it, added] = index_.try_emplace(Key(c), static_cast<std::uint8_t>(colours_.size()));
    if (!added)
        return true;
    // The lookup has already inserted the new colour, so a refusal takes it out again and index_
    // keeps matching colours_.
    if (colours_.size() >= limit_) {
        index_.erase(it);
        return false;
    }
    colours_.push_back(c);
    return true;
}

bool ExactPalette::addImage(const Image& img)
{
    if (img.form == PixelForm::Indexed) {
        // Only entries that some pixel uses count towards the limit, and they are added in palette
        // order.
        std::array<bool, 256> used{};
        for (unsigned char v : img.pixels)
            used[v] = true;
        for (std::size_t i = 0; i < img.palette.size(); ++i)
            if (used[i] && !add(img.palette[i]))
                return false;
        return true;
    }
    const unsigned char* p = img.pixels.data();
    Rgba last{};
    bool haveLast = false;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        Rgba c{p[i], p[i + 1], p[i + 2], 255};
        if (haveLast && c == last)
            continue;
        if (!add(c))
            return false;
        last = c;
        haveLast = true;
    }
    return true;
}

std::uint8_t ExactPalette::indexOf(Rgba c) const
{
    // Throws std::out_of_range for a colour that was never added.
    return index_.at(Key(c));
}

NearestColour::NearestColour(const std::vector<Rgba>& palette) : palette_(palette) {}

std::uint8_t NearestColour::find(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const std::uint32_t key = (std::uint32_t{r} << 16) | (g << 8) | b;
    // The top 12 bits of the 32-bit product pick one of the 4096 slots. Real keys have 24 bits, so
    // the initial key of an unused slot never matches.
    Slot& slot = cache_[(key * 2654435761u) >> 20];
    if (slot.key == key)
        return slot.index;
    unsigned best = 0;
    std::uint32_t bestDistance = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        int dr = r - palette_[i].r, dg = g - palette_[i].g, db = b - palette_[i].b;
        auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        // The strict comparison gives a tie to the lowest index.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<unsigned>(i);
        }
    }
    slot = {key, static_cast<std::uint8_t>(best)};
    return slot.index;
}

} // namespace tavrel::imageio
