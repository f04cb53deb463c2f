/*
 * Records which pixel forms the frames of a movie hold and picks a key colour from that record.
 * AddFrame must see the frames first, starting with index 0; Judge then looks up one key, and
 * Choose compares verdicts until it meets an unused form. The first frame is kept apart from the
 * later ones, since a clash there does no harm.
 */
#include "KeyColour.h"

#include <algorithm>

namespace tavrel {

std::uint32_t KeyForm(std::uint32_t key, unsigned bitCount)
{
    return IMG_KeyForm(key, bitCount);
}

// Bits the form does not hold come back as zero, so the key may differ from the one that gave the
// form: 0xFF00FF has the 8-bit form 0xE7, which returns 0xE00007, again of form 0xE7.
std::uint32_t KeyFromForm(std::uint32_t form, unsigned bitCount)
{
    switch (bitCount) {
    case 8: return ((form & 0xE0) << 16) | ((form & 0x18) << 8) | (form & 0x07);
    case 16: return (((form >> 8) & 0xF8) << 16) | (((form >> 3) & 0xFC) << 8) | (form & 0x1F);
    default: return form & 0xFFFFFF;
    }
}

std::string KeyDescription(std::uint32_t key, unsigned bitCount)
{
    std::string text = KeyText(key);
    if (bitCount == 8)
        text += " (palette index " + std::to_string(KeyForm(key, 8)) + ")";
    return text;
}

void KeyCensus::AddFrame(const Header& h, const Bytes& image, std::uint32_t index)
{
    if (bitCount_ == 0) {
        bitCount_ = h.bitCount;
        // At 24 bits this is 16777216 forms; one bit each for the later frames fills 262144 words
        // of 64 bits.
        std::size_t forms = std::size_t{1} << (bitCount_ == 24 ? 24 : bitCount_);
        inFirst_.assign(forms, 0);
        if (bitCount_ == 24)
            laterSeen_.assign(forms / 64, 0);
        else {
            laterCount_.assign(forms, 0);
            scratch_.assign(forms, 0);
        }
    }
    const std::size_t stride = static_cast<std::size_t>(h.stride());
    const std::size_t width = static_cast<std::size_t>(h.width);
    const unsigned bpp = h.bytesPerPixel();
    // Cleared for each frame, so a form adds 1 to its count however many pixels of the frame carry
    // it.
    if (bitCount_ != 24)
        std::fill(scratch_.begin(), scratch_.end(), std::uint8_t{0});
    for (std::int32_t row = 0; row < h.height; ++row) {
        const unsigned char* p = image.data() + h.offBits + static_cast<std::size_t>(row) * stride;
        for (std::size_t x = 0; x < width; ++x, p += bpp) {
            const std::uint32_t form = IMG_PixelForm(p, bpp);
            if (index == 0)
                inFirst_[form] = 1;
            else if (bitCount_ == 24)
                laterSeen_[form / 64] |= std::uint64_t{1} << (form % 64);
            else
                scratch_[form] = 1;
        }
    }
    if (index != 0 && bitCount_ != 24)
        for (std::size_t form = 0; form < scratch_.size(); ++form)
            laterCount_[form] += scratch_[form];
}

KeyCensus::Verdict KeyCensus::Judge(std::uint32_t key) const
{
    Verdict v;
    v.key = key;
    // No frame added yet: the tables are empty and must not be indexed.
    if (bitCount_ == 0)
        return v;
    std::uint32_t form = KeyForm(key, bitCount_);
    v.inFirst = inFirst_[form] != 0;
    if (bitCount_ == 24)
        v.laterFrames = (laterSeen_[form / 64] >> (form % 64)) & 1u;
    else
        v.laterFrames = laterCount_[form];
    return v;
}

KeyCensus::Verdict KeyCensus::Choose() const
{
    // Keys people recognise come first; any unused form will do after them.
    static const std::uint32_t preferred[] = {0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00,
                                              0x0000FF, 0xFF0000, 0xFFFFFF, 0x000000};
    // Fewer later frames wins; the first frame breaks ties only. Equal verdicts are not better, so
    // the earlier candidate stays.
    auto better = [](const Verdict& a, const Verdict& b) {
        if (a.laterFrames != b.laterFrames)
            return a.laterFrames < b.laterFrames;
        return !a.inFirst && b.inFirst;
    };
    Verdict best = Judge(preferred[0]);
    for (std::uint32_t key : preferred) {
        Verdict v = Judge(key);
        if (better(v, best))
            best = v;
    }
    if (best.laterFrames == 0 && !best.inFirst)
        return best;
    // Tries every form in ascending order and stops at the first that no frame holds. If all are
    // in use, the least harmful one found is returned.
    std::size_t forms = inFirst_.size();
    for (std::size_t form = 0; form < forms; ++form) {
        Verdict v = Judge(KeyFromForm(static_cast<std::uint32_t>(form), bitCount_));
        if (better(v, best)) {
            best = v;
            if (best.laterFrames == 0 && !best.inFirst)
                break;
        }
    }
    return best;
}

} // namespace tavrel
