/*
 * Finds and removes transparency by blending colours over a solid background, and expands indexed
 * images to RGBA. Indexed images are flattened through the palette alone, so their pixel bytes
 * stay unchanged.
 */
#include "Flatten.h"

#include <array>

namespace tavrel::imageio {

namespace {

std::uint8_t Over(unsigned c, unsigned a, unsigned bg)
{
    // Adding 127 rounds to the nearest value: 200 at alpha 128 over 255 gives (25600 + 32385 +
    // 127) / 255 = 227.
    return static_cast<std::uint8_t>((c * a + bg * (255 - a) + 127) / 255);
}

Rgba Over(Rgba c, Rgba bg)
{
    if (c.a == 255)
        return c;
    return {Over(c.r, c.a, bg.r), Over(c.g, c.a, bg.g), Over(c.b, c.a, bg.b), 255};
}

} // namespace

bool HasTransparency(const Image& img)
{
    if (img.form == PixelForm::Indexed) {
        // Marking the used indexes first keeps a transparent entry that no pixel refers to from
        // counting.
        std::array<bool, 256> used{};
        for (unsigned char v : img.pixels)
            used[v] = true;
        for (std::size_t i = 0; i < img.palette.size(); ++i)
            if (used[i] && img.palette[i].a != 255)
                return true;
        return false;
    }
    for (std::size_t i = 3; i < img.pixels.size(); i += 4)
        if (img.pixels[i] != 255)
            return true;
    return false;
}

void Flatten(Image& img, Rgba background)
{
    if (img.form == PixelForm::Indexed) {
        for (Rgba& c : img.palette)
            c = Over(c, background);
        return;
    }
    unsigned char* p = img.pixels.data();
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        Rgba c = Over(Rgba{p[i], p[i + 1], p[i + 2], p[i + 3]}, background);
        p[i] = c.r;
        p[i + 1] = c.g;
        p[i + 2] = c.b;
        p[i + 3] = 255;
    }
}

void ExpandToRgba(Image& img)
{
    if (img.form == PixelForm::Rgba)
        return;
    Bytes rgba(img.pixels.size() * 4);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        const Rgba& c = img.palette[img.pixels[i]];
        rgba[4 * i] = c.r;
        rgba[4 * i + 1] = c.g;
        rgba[4 * i + 2] = c.b;
        rgba[4 * i + 3] = c.a;
    }
    // The palette is read for each pixel above, so it is cleared only after the new pixels are
    // complete.
    img.pixels = std::move(rgba);
    img.form = PixelForm::Rgba;
    img.palette.clear();
}

} // namespace tavrel::imageio
