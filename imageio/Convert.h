// Decoded images to the BMP images the library codes: 8-bit with a palette,
// 16-bit RGB565 (BI_BITFIELDS) or RGB555 (BI_RGB), or 24-bit. Buffers in,
// buffers out; no files.
//
// Without a depth nothing is lost where the source allows: a source of at
// most 256 colours becomes 8-bit with its own palette, a 16-bit BMP stays
// 16-bit with its masks, a grey source (every pixel r = g = b) becomes 8-bit
// with a palette of the greys it uses, darkest first, and everything else
// becomes 24-bit. Transparent pixels are composed over the background.
#ifndef TAVREL_IMAGEIO_CONVERT_H
#define TAVREL_IMAGEIO_CONVERT_H

#include "Dither.h"
#include "Image.h"
#include "Palette.h"

namespace tavrel::imageio {

struct ConvertOptions {
    unsigned depth = 0;           // 8, 16 or 24; 0: what the source holds
    bool rgb555 = false;          // 16-bit as 5-5-5 BI_RGB (implies depth 16)
    Dither dither = Dither::Auto; // Auto: diffusion where a DitherMap finds gradients
    unsigned colours = 256;       // 8-bit: at most this many (2 to 256)
    Rgba background{255, 255, 255, 255};
    // Frames of a movie, which stores only what changed: a pixel whose source
    // equals the frame before's keeps that frame's output, so that dithering
    // does not move where the picture stands still; a quantised palette keeps
    // to 255 entries, leaving index 255 free for the key.
    bool movie = false;
};

// Throws ImageError for a depth, colour count or combination that makes no sense.
void CheckOptions(const ConvertOptions& options);

// What a conversion did, for the summary line.
struct ConvertReport {
    unsigned depth = 0;
    std::string form;                 // "8-bit, 42 colours", "16-bit RGB565", "24-bit", ...
    bool reduced = false;             // some colour did not survive exactly
    bool quantised = false;           // an 8-bit palette was chosen by the quantiser
    Dither dither = Dither::None;     // what was applied (None unless reduced)
    std::uint64_t pixels = 0;         // Auto: of all frames, and of those the
    std::uint64_t ditheredPixels = 0; // DitherMap chose
    bool flattened = false;           // some source pixel was transparent
    unsigned channelsReducedFrom = 0; // 16: the source's 16-bit channels were reduced to 8 bits
    Rgba background;
    std::string describe() const; // "8-bit, 256 colours, quantised, diffusion dither, ...,
                                  // (auto: "diffusion dither on 40% (auto)")
                                  // 16-bit channels reduced to 8"
};

// The form of an 8-bit result: "8-bit, 16 colours"; "8-bit, 1 colour".
std::string EightBitForm(std::size_t colours);

// What a movie's conversion keeps of the frame before.
struct PreviousFrame {
    std::vector<unsigned char> rgb; // its source, 3 bytes a pixel
    Bytes out;                      // the pixels made of it, rows without padding
    bool held = false;
};

// All frames to one depth (at 8 bits, one palette shared by all). Frames
// must share one size (ImageError names the first that differs). Frames are
// consumed: each one's pixels are released once its BMP is made, so that at
// most the decoded image and its BMP are held at once.
std::vector<Bytes> ConvertFrames(std::vector<Image>& frames, const ConvertOptions& options,
                                 ConvertReport* report = nullptr);

// The same conversion with one frame held at a time, in two passes: every
// frame is studied in order, then the plan made, then every frame converted
// in the same order again. Where a palette must be quantised every frame is
// needed at once: then quantises() is true and ConvertFrames is the way.
class FrameConverter {
public:
    explicit FrameConverter(const ConvertOptions& options); // ImageError for wrong options
    void study(Image frame); // ImageError for a frame whose size is not the first's
    void plan();             // after the last frame is studied
    bool quantises() const { return mode_ == Mode::Quantise; }
    Bytes convert(Image frame); // the frame's BMP image
    const ConvertReport& report() const { return report_; }

private:
    enum class Mode { Shared, Exact, Grey, Quantise, Sixteen, TwentyFour };
    void prepare(Image& f) const;
    ConvertOptions options_;
    ConvertReport report_;
    unsigned asked_ = 0;
    std::size_t studied_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    bool allPalette_ = true, allSixteen_ = true, allGrey_ = true, shared_ = true, exactFits_ = true,
         fitsMasks_ = true;
    std::array<bool, 256> greys_{};
    Masks sixteenMasks_, firstMasks_, masks_;
    std::vector<Rgba> firstPalette_;
    ExactPalette exact_;
    std::vector<Rgba> greyPalette_;
    PreviousFrame previous_; // movies
    Mode mode_ = Mode::TwentyFour;
};

// One image; the same rules.
Bytes ConvertImage(Image&& image, const ConvertOptions& options, ConvertReport* report = nullptr);

} // namespace tavrel::imageio

#endif
