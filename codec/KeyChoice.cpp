// The key census and the choice.
#include "KeyChoice.h"

#include <string.h>

uint32_t IMG_KeyFromForm(uint32_t form, uint32_t bitCount)
{
    switch (bitCount) {
    case 8: return ((form & 0xE0) << 16) | ((form & 0x18) << 8) | (form & 0x07);
    case 16: return (((form >> 8) & 0xF8) << 16) | (((form >> 3) & 0xFC) << 8) | (form & 0x1F);
    default: return form & 0xFFFFFF;
    }
}

namespace {

// Which forms the frames hold: for 24 bits one bit per form for the first
// frame and one for the later ones; for 8 and 16 bits a flag per form for
// the first frame and, per form, the number of later frames holding it.
struct Census {
    uint32_t bitCount;
    uint32_t forms;
    unsigned char* inFirst; // 24 bits: bits; else bytes
    unsigned char* later;   // 24 bits: bits; else uint32 counts (little-endian words)
    unsigned char* scratch; // 8 and 16 bits: a flag per form, one frame

    bool InFirst(uint32_t form) const
    {
        return bitCount == 24 ? ((inFirst[form / 8] >> (form % 8)) & 1u) != 0 : inFirst[form] != 0;
    }
    uint32_t LaterFrames(uint32_t form) const
    {
        return bitCount == 24 ? (later[form / 8] >> (form % 8)) & 1u : IMG_Read32(later + 4 * form);
    }
};

struct Verdict {
    uint32_t key;
    uint32_t laterFrames;
    bool inFirst;
};

Verdict Judge(const Census& c, uint32_t key)
{
    const uint32_t form = IMG_KeyForm(key, c.bitCount);
    return {key, c.LaterFrames(form), c.InFirst(form)};
}

bool Better(const Verdict& a, const Verdict& b)
{
    if (a.laterFrames != b.laterFrames)
        return a.laterFrames < b.laterFrames;
    return !a.inFirst && b.inFirst;
}

bool Perfect(const Verdict& v)
{
    return v.laterFrames == 0 && !v.inFirst;
}

void AddFrame(Census& c, const BITMAPINFOHEADER& info, const IMG_Geometry& g, const unsigned char* image,
              uint32_t index)
{
    const uint32_t bpp = c.bitCount / 8;
    const unsigned char* rows = image + IMG_Read32(image + IMG_OFS_OFFBITS);
    if (bpp != 3)
        memset(c.scratch, 0, c.forms);
    const auto width = static_cast<uint32_t>(info.biWidth);
    const auto height = static_cast<uint32_t>(info.biHeight);
    for (uint32_t r = 0; r < height && g.rawSize != 0; ++r) {
        const unsigned char* p = rows + static_cast<size_t>(r) * g.stride;
        for (uint32_t x = 0; x < width; ++x, p += bpp) {
            const uint32_t form = IMG_PixelForm(p, bpp);
            if (bpp == 3)
                (index == 0 ? c.inFirst : c.later)[form / 8] |= static_cast<unsigned char>(1u << (form % 8));
            else if (index == 0)
                c.inFirst[form] = 1;
            else
                c.scratch[form] = 1;
        }
    }
    if (index != 0 && bpp != 3)
        for (uint32_t form = 0; form < c.forms; ++form)
            IMG_Write32(c.later + 4 * form, IMG_Read32(c.later + 4 * form) + c.scratch[form]);
}

} // namespace

int IMG_ChooseKey(const BITMAPINFOHEADER& info, const unsigned char* const* frames, uint32_t count,
                  uint32_t* key)
{
    const uint32_t bpp = IMG_BytesPerPixel(info.biBitCount);
    IMG_Geometry g;
    if (bpp == 0)
        return IMG_EID_PIXELFORMAT;
    if (!IMG_ComputeGeometry(info.biBitCount, info.biWidth, info.biHeight, &g))
        return IMG_EID_IMGTYPE;
    Census c{};
    c.bitCount = bpp * 8;
    c.forms = 1u << c.bitCount;
    // 24 bits: two bit sets of 2 MiB; 8 and 16 bits: 6 bytes per form.
    const uint32_t firstBytes = bpp == 3 ? c.forms / 8 : c.forms;
    const uint32_t laterBytes = bpp == 3 ? c.forms / 8 : c.forms * 4;
    const uint32_t scratchBytes = bpp == 3 ? 0 : c.forms;
    IMG_Block block(firstBytes + laterBytes + scratchBytes);
    if (block.get() == nullptr)
        return IMG_EID_MEMALLOC;
    memset(block.get(), 0, firstBytes + laterBytes + scratchBytes);
    c.inFirst = block.get();
    c.later = block.get() + firstBytes;
    c.scratch = block.get() + firstBytes + laterBytes;
    for (uint32_t k = 0; k < count; ++k)
        AddFrame(c, info, g, frames[k], k);

    // Keys people recognise come first; any unused form will do after them.
    static const uint32_t preferred[] = {0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00,
                                         0x0000FF, 0xFF0000, 0xFFFFFF, 0x000000};
    Verdict best = Judge(c, preferred[0]);
    for (uint32_t k : preferred) {
        const Verdict v = Judge(c, k);
        if (Better(v, best))
            best = v;
    }
    for (uint32_t form = 0; form < c.forms && !Perfect(best); ++form) {
        const Verdict v = Judge(c, IMG_KeyFromForm(form, c.bitCount));
        if (Better(v, best))
            best = v;
    }
    *key = best.key;
    return 0;
}
