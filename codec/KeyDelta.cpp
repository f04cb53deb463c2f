// The key-colour delta: marking and restoring, per depth.
#include "KeyDelta.h"

#include <string.h>

namespace {

// Marks the unchanged pixels of `height` rows; true when a changed pixel
// carries the key form.
template <unsigned B>
bool MarkRows(unsigned char* current, const unsigned char* previous, uint32_t width, uint32_t height,
              uint32_t stride, const unsigned char* keyForm)
{
    bool clash = false;
    for (uint32_t r = 0; r < height; ++r) {
        unsigned char* cur = current + static_cast<size_t>(r) * stride;
        const unsigned char* prev = previous + static_cast<size_t>(r) * stride;
        for (uint32_t x = 0; x < width; ++x, cur += B, prev += B) {
            if (memcmp(cur, prev, B) == 0)
                memcpy(cur, keyForm, B);
            else if (memcmp(cur, keyForm, B) == 0)
                clash = true;
        }
    }
    return clash;
}

template <unsigned B>
void RestoreRows(unsigned char* current, const unsigned char* previous, uint32_t width, uint32_t height,
                 uint32_t stride, const unsigned char* keyForm)
{
    for (uint32_t r = 0; r < height; ++r) {
        unsigned char* cur = current + static_cast<size_t>(r) * stride;
        const unsigned char* prev = previous + static_cast<size_t>(r) * stride;
        for (uint32_t x = 0; x < width; ++x, cur += B, prev += B) {
            if (memcmp(cur, keyForm, B) == 0)
                memcpy(cur, prev, B);
        }
    }
}

// What both sides need before they visit a pixel: the depth's key form and
// the rows. False when there is nothing to visit: a header outside the
// model, or no pixel at all (do not walk 2^31 empty rows).
struct DeltaRows {
    uint32_t width, height, stride;
    unsigned char form[3];
};

bool PrepareRows(const BITMAPINFOHEADER* info, uint32_t bpp, unsigned int key, DeltaRows* rows)
{
    IMG_Geometry g;
    if (!IMG_ComputeGeometry(info->biBitCount, info->biWidth, info->biHeight, &g) || g.rawSize == 0)
        return false;
    rows->width = static_cast<uint32_t>(info->biWidth);
    rows->height = static_cast<uint32_t>(info->biHeight);
    rows->stride = g.stride;
    IMG_KeyFormOfDepth(key, bpp, rows->form);
    return true;
}

} // namespace

int IMG_MarkUnchanged(const BITMAPINFOHEADER* info, unsigned char* current, const unsigned char* previous,
                      unsigned int key, bool* keyClash)
{
    const uint32_t bpp = IMG_BytesPerPixel(info->biBitCount);
    if (keyClash != nullptr)
        *keyClash = false;
    if (bpp == 0)
        return IMG_EID_PIXELFORMAT;
    DeltaRows rows;
    if (!PrepareRows(info, bpp, key, &rows))
        return 0;
    const bool clash = IMG_ForDepth(bpp, [&](auto depth) {
        return MarkRows<decltype(depth)::bytes>(current, previous, rows.width, rows.height, rows.stride,
                                                rows.form);
    });
    if (keyClash != nullptr)
        *keyClash = clash;
    return 0;
}

int IMG_RestoreUnchanged(const BITMAPINFOHEADER* info, unsigned char* current, const unsigned char* previous,
                         unsigned int key)
{
    const uint32_t bpp = IMG_BytesPerPixel(info->biBitCount);
    if (bpp == 0)
        return IMG_EID_PIXELFORMAT;
    DeltaRows rows;
    if (!PrepareRows(info, bpp, key, &rows))
        return 0;
    IMG_ForDepth(bpp, [&](auto depth) {
        RestoreRows<decltype(depth)::bytes>(current, previous, rows.width, rows.height, rows.stride,
                                            rows.form);
    });
    return 0;
}
