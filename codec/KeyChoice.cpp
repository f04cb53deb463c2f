// The key census and the choice.
#include "KeyChoice.h"

#include <string.h>

// Tallies which pixel forms a movie's frames hold, then picks the key colour that collides least.
// A census is opened for one depth, fed the frames in order, judged or searched, and closed. The
// first frame added is recorded apart from the later ones, because it only breaks ties. The search
// walks forms, which are turned back into keys and judged like any other key.
uint32_t IMG_KeyFromForm(uint32_t form, uint32_t bitCount)
{
    switch (bitCount) {
    case 8: return ((form & 0xE0) << 16) | ((form & 0x18) << 8) | (form & 0x07);
    // Form 0xF81F gives key 0xF8001F, which IMG_KeyForm turns back into 0xF81F; the colour bits a
    // form lacks stay zero.
    case 16: return (((form >> 8) & 0xF8) << 16) | (((form >> 3) & 0xFC) << 8) | (form & 0x1F);
    default: return form & 0xFFFFFF;
    }
}

namespace {

bool InFirst(const IMG_KeyCensus& c, uint32_t form)
{
    // In the 24-bit set, form 10 is bit 2 of byte 1.
    return c.bitCount == 24 ? ((c.inFirst[form / 8] >> (form % 8)) & 1u) != 0 : c.inFirst[form] != 0;
}

uint32_t LaterFrames(const IMG_KeyCensus& c, uint32_t form)
{
    return c.bitCount == 24 ? (c.later[form / 8] >> (form % 8)) & 1u : IMG_Read32(c.later + 4 * form);
}

bool Better(const IMG_KeyVerdict& a, const IMG_KeyVerdict& b)
{
    if (a.laterFrames != b.laterFrames)
        return a.laterFrames < b.laterFrames;
    // Equal verdicts yield false, so the candidate tried earlier keeps its place.
    return !a.inFirst && b.inFirst;
}

bool Perfect(const IMG_KeyVerdict& v)
{
    return v.laterFrames == 0 && !v.inFirst;
}

} // namespace

int IMG_OpenKeyCensus(IMG_KeyCensus* c, uint32_t bitCount)
{
    // Zeroed before anything can fail, so a census that did not open can still be closed.
    memset(c, 0, sizeof *c);
    const uint32_t bpp = IMG_BytesPerPixel(bitCount);
    if (bpp == 0)
        return IMG_EID_PIXELFORMAT;
    c->bitCount = bpp * 8;
    c->forms = 1u << c->bitCount;
    const uint32_t firstBytes = bpp == 3 ? c->forms / 8 : c->forms;
    const uint32_t laterBytes = bpp == 3 ? c->forms / 8 : c->forms * 4;
    // At 8 bits the areas take 256 + 1024 + 256 = 1536 bytes; 24 bits need no scratch, as setting
    // a bit twice changes nothing.
    const uint32_t scratchBytes = bpp == 3 ? 0 : c->forms;
    IMG_Block block(firstBytes + laterBytes + scratchBytes);
    if (block.get() == nullptr)
        return IMG_EID_MEMALLOC;
    memset(block.get(), 0, firstBytes + laterBytes + scratchBytes);
    c->block = block.release();
    c->inFirst = c->block;
    c->later = c->block + firstBytes;
    c->scratch = c->block + firstBytes + laterBytes;
    return 0;
}

void IMG_AddToKeyCensus(IMG_KeyCensus* c, const BITMAPINFOHEADER& info, const unsigned char* image)
{
    const uint32_t bpp = c->bitCount / 8;
    const bool first = c->frames == 0;
    IMG_Geometry g{};
    if (!IMG_ComputeGeometry(info.biBitCount, info.biWidth, info.biHeight, &g))
        g.rawSize = 0; // callers check the header first: nothing to count
    const unsigned char* rows = image + IMG_Read32(image + IMG_OFS_OFFBITS);
    // Flags start afresh for each frame, so a form in many pixels still adds one to its count.
    if (bpp != 3)
        memset(c->scratch, 0, c->forms);
    const auto width = static_cast<uint32_t>(info.biWidth);
    const auto height = static_cast<uint32_t>(info.biHeight);
    for (uint32_t r = 0; r < height && g.rawSize != 0; ++r) {
        const unsigned char* p = rows + static_cast<size_t>(r) * g.stride;
        for (uint32_t x = 0; x < width; ++x, p += bpp) {
            const uint32_t form = IMG_PixelForm(p, bpp);
            if (bpp == 3)
                (first ? c->inFirst : c->later)[form / 8] |= static_cast<unsigned char>(1u << (form % 8));
            else if (first)
                c->inFirst[form] = 1;
            else
                c->scratch[form] = 1;
        }
    }
    if (!first && bpp != 3)
        for (uint32_t form = 0; form < c->forms; ++form)
            IMG_Write32(c->later + 4 * form, IMG_Read32(c->later + 4 * form) + c->scratch[form]);
    // Once this leaves zero, further frames go to the later area.
    ++c->frames;
}

IMG_KeyVerdict IMG_JudgeKey(const IMG_KeyCensus* c, uint32_t key)
{
    const uint32_t form = IMG_KeyForm(key, c->bitCount);
    return {key, LaterFrames(*c, form), InFirst(*c, form)};
}

IMG_KeyVerdict IMG_ChooseFromCensus(const IMG_KeyCensus* c)
{
    // Keys people recognise come first; any unused form will do after them.
    static const uint32_t preferred[] = {0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00,
                                         0x0000FF, 0xFF0000, 0xFFFFFF, 0x000000};
    IMG_KeyVerdict best = IMG_JudgeKey(c, preferred[0]);
    for (uint32_t k : preferred) {
        const IMG_KeyVerdict v = IMG_JudgeKey(c, k);
        if (Better(v, best))
            best = v;
    }
    // Runs only while the best so far is still held somewhere; a perfect preferred key skips it.
    for (uint32_t form = 0; form < c->forms && !Perfect(best); ++form) {
        const IMG_KeyVerdict v = IMG_JudgeKey(c, IMG_KeyFromForm(form, c->bitCount));
        if (Better(v, best))
            best = v;
    }
    return best;
}

void IMG_CloseKeyCensus(IMG_KeyCensus* c)
{
    // One free covers all three areas, which point into this block.
    IMG_Free(c->block);
    c->block = nullptr;
}
