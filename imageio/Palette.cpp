/*
 * Maps colours to palette indexes in two ways. ExactPalette gathers distinct colours up to a limit
 * and looks them up exactly. NearestColour finds the closest entry of a given palette by squared
 * RGB distance: it splits the colour space into cubes of 8 values a side, lists the entries that
 * can win in a cube when that cube is first needed, and keeps recent answers in a cache.
 */
#include "Palette.h"

#include <algorithm>
#include <cstdlib>

namespace tavrel::imageio {

bool ExactPalette::add(Rgba c)
{
    // Alpha is dropped, so colours that differ in it alone share one entry.
    c.a = 255;
    auto [it, added] = index_.try_emplace(Key(c), static_cast<std::uint8_t>(colours_.size()));
    if (!added)
        return true;
    // The insertion came first, so a colour already present succeeds even in a full palette. A new
    // one is taken out again, which keeps index_ and colours_ in step.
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
        std::array<bool, 256> used{};
        for (unsigned char v : img.pixels)
            used[v] = true;
        // Entries no pixel uses are skipped and do not count towards the limit.
        for (std::size_t i = 0; i < img.palette.size(); ++i)
            if (used[i] && !add(img.palette[i]))
                return false;
        return true;
    }
    const unsigned char* p = img.pixels.data();
    Rgba last{};
    // A default Rgba is opaque black, so without this flag a black first pixel would pass for a
    // repeat and never be added.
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
    return index_.at(Key(c));
}

NearestColour::NearestColour(const std::vector<Rgba>& palette)
    : palette_(palette), candidatesAt_(kCubes, kUnknown), candidateCount_(kCubes)
{
}

void NearestColour::findCandidates(unsigned cube)
{
    // The cube number holds 5 bits a channel: 25990 is 25, 12, 6, whose lowest corner is (200, 96,
    // 48).
    const int lo[3] = {int(cube >> 10) * 8, int((cube >> 5) & 31) * 8, int(cube & 31) * 8};
    // Every colour of the cube lies within `bound` of some entry; an entry
    // farther than that from the whole cube is never the nearest.
    auto nearestAndFarthest = [&](const Rgba& e, std::uint32_t& nearest, std::uint32_t& farthest) {
        const int v[3] = {e.r, e.g, e.b};
        nearest = farthest = 0;
        for (int c = 0; c < 3; ++c) {
            const int hi = lo[c] + 7;
            // For a channel range of 200 to 207, a value of 190 is 10 from the near side and 17
            // from the far one; a value of 203 is 0 and 4.
            const int inside = v[c] < lo[c] ? lo[c] - v[c] : v[c] > hi ? v[c] - hi : 0;
            const int across = std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - hi));
            nearest += static_cast<std::uint32_t>(inside * inside);
            farthest += static_cast<std::uint32_t>(across * across);
        }
    };
    std::uint32_t bound = 0xFFFFFFFFu;
    for (const Rgba& e : palette_) {
        std::uint32_t nearest = 0, farthest = 0;
        nearestAndFarthest(e, nearest, farthest);
        bound = std::min(bound, farthest);
    }
    candidatesAt_[cube] = static_cast<std::uint32_t>(candidates_.size());
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        std::uint32_t nearest = 0, farthest = 0;
        nearestAndFarthest(palette_[i], nearest, farthest);
        // Equality stays in, so that a tie is settled as in a search of the whole palette, where
        // the lowest index wins.
        if (nearest <= bound)
            candidates_.push_back(static_cast<std::uint8_t>(i));
    }
    candidateCount_[cube] = static_cast<std::uint16_t>(candidates_.size() - candidatesAt_[cube]);
}

std::uint8_t NearestColour::find(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const std::uint32_t key = (std::uint32_t{r} << 16) | (g << 8) | b;
    // The top 12 bits of the product pick one of 4096 slots; a colliding colour simply replaces
    // the older answer.
    Slot& slot = cache_[(key * 2654435761u) >> 20];
    if (slot.key == key)
        return slot.index;
    const unsigned cube = (unsigned{r} >> 3) << 10 | (unsigned{g} >> 3) << 5 | (unsigned{b} >> 3);
    if (candidatesAt_[cube] == kUnknown)
        findCandidates(cube);
    // Taken after findCandidates, which may move the shared list as it grows; that is why cubes
    // store offsets.
    const std::uint8_t* candidate = candidates_.data() + candidatesAt_[cube];
    unsigned best = 0;
    std::uint32_t bestDistance = 0xFFFFFFFFu;
    for (std::size_t k = 0; k < candidateCount_[cube]; ++k) {
        const Rgba& e = palette_[candidate[k]];
        int dr = r - e.r, dg = g - e.g, db = b - e.b;
        auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate[k];
        }
    }
    slot = {key, static_cast<std::uint8_t>(best)};
    return slot.index;
}

} // namespace tavrel::imageio
