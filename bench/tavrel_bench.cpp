// tavrel_bench: the frame routines side by side with memcpy, memset, LZ4 and
// the plain per-pixel reference coder, on 1920 x 1080 images of four kinds
// (photo, screen, flat, noise) at 8, 16 and 24 bits. Every figure is in
// bytes per second of raw pixel rows. Every round trip is checked once
// before anything is timed; a mismatch ends the program with status 1.
// At the end a table of ratios against the speed goals goes to standard
// error (standard output stays clean for --benchmark_format=json).
#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "BMP_IO.h"
#include "ImgFormat.h"
#include "RowCode.h"
#include "RowKernels.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#ifdef __linux__
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Builds test images, verifies each routine on them, then registers and runs the benchmarks and
// compares their rates. BuildCorpus draws canvases and converts them to raw rows; Prepare fills
// each Image with its reference code, expected encoder result and buffers, and must succeed before
// Register, which reads those results. Movies take the same route through PrepareSeries and
// RegisterSeries. The registered lambdas keep plain pointers to the Image and Series objects, so
// main holds these until the run is over. RatioReporter collects the rates as they are reported
// and prints its tables in Finalize.
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// ---------------------------------------------------------------- corpus

struct Rng {
    // A xorshift generator: a state of 0 would give zeros for ever, and the + 1 keeps seed 0 away
    // from it. The same seed gives the same sequence on every platform, so the images do not
    // change between runs.
    std::uint64_t state;
    explicit Rng(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
    // The result lies in 0 to n - 1, and n must not be 0. Each call uses up one number, so adding
    // or moving a call changes everything drawn after it.
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

// An RGB canvas, 0xRRGGBB per pixel, row 0 first.
struct Canvas {
    std::uint32_t width = kWidth;
    std::uint32_t height = kHeight;
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(static_cast<std::size_t>(kWidth) * kHeight);

    // Clips the rectangle to the canvas, so callers may pass positions partly or wholly outside.
    // Coordinates are signed 64-bit for that reason: x0 = -10 with w = 30 paints columns 0 to 19.
    void Fill(std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, std::uint32_t c)
    {
        for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y0 + h, height); ++y)
            for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x0 + w, width);
                 ++x)
                px[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = c;
    }
    // Draws a border one pixel thick just inside the rectangle. The sides overlap at the corners,
    // which is harmless with a single colour, and Fill does the clipping.
    void Frame(std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, std::uint32_t c)
    {
        Fill(x0, y0, w, 1, c);
        Fill(x0, y0 + h - 1, w, 1, c);
        Fill(x0, y0, 1, h, c);
        Fill(x0 + w - 1, y0, 1, h, c);
    }
};

// Bytes of one stored row (the format's rule, ImgFormat.h).
std::uint32_t Stride(std::uint32_t bits, std::uint32_t width)
{
    // The height of 1 is only a filler, as the stride is all that is taken from the result. The
    // library computes it, so the benchmark cannot drift from the row layout the frame routines
    // expect.
    IMG_Geometry g{};
    IMG_ComputeGeometry(bits, static_cast<std::int32_t>(width), 1, &g);
    return g.stride;
}

// A file that cannot be opened gives an empty vector, which PhotoCanvas rejects by its size.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 24-bit sample drawing, scaled to the canvas with bilinear
// interpolation (fixed point, so every platform gets the same pixels).
// Scaling rather than tiling keeps LZ4 from finding whole repeated tiles.
bool PhotoCanvas(Canvas* canvas)
{
    const Bytes file = ReadFile(std::string(TAVREL_SAMPLES_DIR) + "/wizard_24.bmp");
    // The size is tested first, so the header reads to its right stay inside the file. Only 24-bit
    // bitmaps pass, because the lambda below takes three bytes per pixel.
    if (file.size() < IMG_HEADERS_SIZE || IMG_Read16(file.data() + IMG_OFS_TYPE) != IMG_BMP_TYPE ||
        IMG_Read16(file.data() + IMG_OFS_BITCOUNT) != 24)
        return false;
    const std::uint32_t off = IMG_Read32(file.data() + IMG_OFS_OFFBITS);
    const auto w = static_cast<std::uint32_t>(IMG_Read32(file.data() + IMG_OFS_WIDTH));
    const auto h = static_cast<std::uint32_t>(IMG_Read32(file.data() + IMG_OFS_HEIGHT));
    const std::uint32_t stride = Stride(24, w);
    if (w < 2 || h < 2 || file.size() < off + static_cast<std::size_t>(stride) * h)
        return false;
    auto at = [&](std::uint32_t x, std::uint32_t y, unsigned c) {
        return static_cast<std::uint32_t>(file[off + static_cast<std::size_t>(y) * stride + x * 3 + c]);
    };
    for (std::uint32_t y = 0; y < canvas->height; ++y) {
        // Source position with 16 fraction bits. Dividing by height - 1 puts the last canvas row
        // exactly on source row h - 1 with weight 0, and the min() beside it keeps the second row
        // in range there.
        const std::uint64_t fy = static_cast<std::uint64_t>(y) * (h - 1) * 65536 / (canvas->height - 1);
        const auto y0 = static_cast<std::uint32_t>(fy >> 16), y1 = std::min(y0 + 1, h - 1);
        const auto wy = static_cast<std::uint32_t>(fy & 0xFFFF);
        for (std::uint32_t x = 0; x < canvas->width; ++x) {
            const std::uint64_t fx = static_cast<std::uint64_t>(x) * (w - 1) * 65536 / (canvas->width - 1);
            const auto x0 = static_cast<std::uint32_t>(fx >> 16), x1 = std::min(x0 + 1, w - 1);
            const auto wx = static_cast<std::uint32_t>(fx & 0xFFFF);
            std::uint32_t rgb = 0;
            for (unsigned c = 0; c < 3; ++c) { // c: 0 blue, 1 green, 2 red
                const std::uint64_t top =
                    at(x0, y0, c) * std::uint64_t{65536 - wx} + at(x1, y0, c) * std::uint64_t{wx};
                const std::uint64_t bottom =
                    at(x0, y1, c) * std::uint64_t{65536 - wx} + at(x1, y1, c) * std::uint64_t{wx};
                // The row and column weights each sum to 65536, so their product carries 32
                // fraction bits; adding 2^31 rounds to nearest. The largest value, 255 x 2^32 +
                // 2^31, still comes out as 255, so no channel spills into the next.
                const std::uint64_t v = (top * (65536 - wy) + bottom * wy + (std::uint64_t{1} << 31)) >> 32;
                rgb |= static_cast<std::uint32_t>(v) << (8 * c);
            }
            canvas->px[static_cast<std::size_t>(y) * canvas->width + x] = rgb;
        }
    }
    return true;
}

// A desktop of overlapping windows: flat panels, one-pixel borders and
// separators, title bars, buttons and lines of text-like glyphs.
void ScreenCanvas(Canvas* c)
{
    // The fixed seed makes the same desktop every time. All random choices below draw from this
    // one sequence, glyphs first.
    Rng rng(7);
    // Glyphs: 5 x 7 cells of strokes.
    std::vector<std::uint64_t> glyphs(96);
    for (auto& g : glyphs) {
        g = 0;
        // Each glyph is three strokes stored as bits y x 5 + x, 35 in all, in one 64-bit word. The
        // random parts of the loop limits are drawn again at each test, so a stroke's length
        // depends on several draws.
        for (int s = 0; s < 3; ++s) {
            if (rng.Below(2) == 0) { // a vertical stroke
                const std::uint32_t x = rng.Below(5);
                for (std::uint32_t y = rng.Below(3); y < 7 - rng.Below(3); ++y)
                    g |= 1ull << (y * 5 + x);
            } else { // a horizontal one
                const std::uint32_t y = rng.Below(7);
                for (std::uint32_t x = rng.Below(2); x < 5 - rng.Below(2); ++x)
                    g |= 1ull << (y * 5 + x);
            }
        }
    }
    // Writes words of 2 to 10 glyphs until the width is used up. A glyph takes 5 columns and one
    // of space, and a word ends with 6 more. The pixels go through Fill, so text may run off the
    // canvas.
    auto text = [&](std::int64_t x, std::int64_t y, std::int64_t maxWidth, std::uint32_t colour) {
        std::int64_t cx = x;
        while (cx + 6 < x + maxWidth) {
            const std::uint32_t word = 2 + rng.Below(9);
            for (std::uint32_t i = 0; i < word && cx + 6 < x + maxWidth; ++i, cx += 6) {
                const std::uint64_t g = glyphs[rng.Below(96)];
                for (int gy = 0; gy < 7; ++gy)
                    for (int gx = 0; gx < 5; ++gx)
                        if (g >> (gy * 5 + gx) & 1)
                            c->Fill(cx + gx, y + gy, 1, 1, colour);
            }
            cx += 6;
        }
    };
    const std::uint32_t accents[] = {0x2B579A, 0x107C10, 0xA4262C, 0x5C2D91, 0x00788A};
    c->Fill(0, 0, c->width, c->height, 0x3A6EA5); // desktop
    // Later windows cover earlier ones. Sizes range from 300 x 200 to 1099 x 799 and a corner can
    // lie near the right or bottom edge, so many windows are clipped by Fill.
    for (int w = 0; w < 24; ++w) {
        const std::int64_t ww = 300 + rng.Below(800), wh = 200 + rng.Below(600);
        const std::int64_t wx = rng.Below(c->width - 200), wy = rng.Below(c->height - 150);
        const std::uint32_t accent = accents[rng.Below(5)];
        c->Fill(wx, wy, ww, wh, 0xFFFFFF);
        c->Fill(wx, wy, ww, 28, accent); // title bar
        text(wx + 8, wy + 10, ww / 2, 0xFFFFFF);
        c->Fill(wx, wy + 28, ww, 24, 0xF0F0F0); // menu bar
        text(wx + 8, wy + 36, ww - 16, 0x000000);
        c->Fill(wx, wy + 52, ww, 1, 0xD0D0D0);
        c->Fill(wx, wy + 53, 160, wh - 53, 0xF3F3F3); // side panel
        c->Fill(wx + 160, wy + 53, 1, wh - 53, 0xD0D0D0);
        // Text lines are 20 rows apart and stop above the button strip. A window 200 high has them
        // at offsets 60, 80, 100, 120 and 140; the next, 160, fails the test.
        for (std::int64_t y = wy + 60; y + 10 < wy + wh - 40; y += 20) {
            if (rng.Below(3) == 0)
                text(wx + 10, y, 40 + rng.Below(100), 0x333333);
            if (rng.Below(4) != 0)
                text(wx + 170, y, (ww - 180) * (30 + rng.Below(60)) / 100, 0x202020);
            else
                c->Fill(wx + 170, y + 3, ww - 180, 1, 0xE0E0E0); // separator
        }
        for (int b = 0; b < 2; ++b) { // buttons
            // The two buttons are 80 wide with 8 between them. The second ends at ww - 180 + 88 +
            // 80 = ww - 12, which leaves a margin of 12 columns on the right and 10 rows below.
            const std::int64_t bx = wx + ww - 180 + b * 88, by = wy + wh - 34;
            c->Fill(bx, by, 80, 24, b == 0 ? accent : 0xE1E1E1);
            c->Frame(bx, by, 80, 24, 0xADADAD);
            text(bx + 12, by + 8, 56, b == 0 ? 0xFFFFFF : 0x000000);
        }
        // Drawn last, so that the panels and title bar do not paint over the window's border.
        c->Frame(wx, wy, ww, wh, 0x707070);
    }
    c->Fill(0, c->height - 40, c->width, 40, 0x202020); // task bar
    // Squares start at 8, 56, 104 and so on up to 584. x / 48 numbers them 0 to 12, and the
    // remainder cycles through the five accent colours.
    for (std::int64_t x = 8; x < 600; x += 48)
        c->Fill(x, c->height - 36, 32, 32, accents[static_cast<std::size_t>(x / 48) % 5]);
    text(c->width - 120, c->height - 24, 100, 0xFFFFFF);
}

// One test picture with everything the timed loops need, so that they allocate no buffers of their
// own. Prepare fills the fields from code to scratch, apart from the constant ones; work is shared
// by all routines, so nothing may rely on its contents from one benchmark to the next.
struct Image {
    std::string name; // <kind>_<bits>
    std::string kind;
    unsigned bits = 0;
    unsigned bpp = 0;
    std::uint32_t stride = 0;
    std::uint32_t rawSize = 0;
    Bytes raw;                // rows bottom first, as in a BMP file
    Bytes code;               // every row coded (reference coder, no budget)
    Bytes paddedCode;         // the same, two zero bytes behind it, for TokenWalk
    std::uint32_t tokens = 0; // tokens of `code`, end markers included
    std::vector<std::uint32_t> rowLengths;
    bool pays = false;             // IMG_EncodeFrame keeps it coded
    std::uint32_t rowsVisited = 0; // rows IMG_EncodeFrame goes through
    std::uint32_t placed = 0;      // code bytes it places
    Bytes lz4;
    Bytes work;    // output of the timed routine
    Bytes stage;   // the decoder's scratch row, as IMG_ExtractBmp gives it
    Bytes scratch; // one row code, for the reference frame coder
};

// Raw rows of the canvas at a depth: 24 bits as B, G, R; 16 bits X1R5G5B5;
// 8 bits as a 3-3-2 colour index.
void FromCanvas(const Canvas& c, Image* img)
{
    // Needs bpp, stride and a raw buffer of stride x height already set. Canvas row 0 becomes the
    // first stored row; bytes beyond the pixels of a row are left as they were.
    for (std::uint32_t y = 0; y < c.height; ++y) {
        unsigned char* row = img->raw.data() + static_cast<std::size_t>(y) * img->stride;
        for (std::uint32_t x = 0; x < c.width; ++x) {
            const std::uint32_t rgb = c.px[static_cast<std::size_t>(y) * c.width + x];
            const std::uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
            if (img->bpp == 3) {
                row[x * 3] = static_cast<unsigned char>(b);
                row[x * 3 + 1] = static_cast<unsigned char>(g);
                row[x * 3 + 2] = static_cast<unsigned char>(r);
            } else if (img->bpp == 2) {
                // Keeps the top 5 bits of each channel and stores the low byte first. 0xE02020
                // becomes 28 << 10 | 4 << 5 | 4 = 0x7084, written as 0x84, 0x70.
                const std::uint32_t v = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                row[x * 2] = static_cast<unsigned char>(v);
                row[x * 2 + 1] = static_cast<unsigned char>(v >> 8);
            } else {
                // For 0xE02020 the index is 7 << 5 | 1 << 2 | 0 = 228. The palette in
                // MakeFrameFile splits the index the same way, so the two must change together.
                row[x] = static_cast<unsigned char>((r >> 5) << 5 | (g >> 5) << 2 | b >> 6);
            }
        }
    }
}

// Callers build a new header for each call instead of reusing one, because IMG_EncodeFrame writes
// the coded size into it; Prepare reads that back from biSizeImage.
BITMAPINFOHEADER Header(const Image& img, std::uint32_t compression, std::uint32_t sizeImage)
{
    BITMAPINFOHEADER ih{};
    ih.biSize = IMG_INFO_HEADER_SIZE;
    ih.biWidth = static_cast<std::int32_t>(kWidth);
    ih.biHeight = static_cast<std::int32_t>(kHeight);
    ih.biPlanes = 1;
    ih.biBitCount = static_cast<std::uint16_t>(img.bits);
    ih.biCompression = compression;
    ih.biSizeImage = sizeImage;
    return ih;
}

// Turns a run-time depth into a compile-time one, so that f can use b() as a template argument.
// All three calls are compiled whatever bpp is, so f must return the same type for each; values
// other than 1 and 2 are handled as 3.
template <typename F> decltype(auto) WithBpp(unsigned bpp, F&& f)
{
    if (bpp == 1)
        return f(std::integral_constant<unsigned, 1>{});
    if (bpp == 2)
        return f(std::integral_constant<unsigned, 2>{});
    return f(std::integral_constant<unsigned, 3>{});
}

// The frame loops of IMG_EncodeFrame and IMG_DecodeFrame over the reference
// row coder: the same budget rule and bounds, plain rows.
template <unsigned B>
int ScalarEncodeFrame(const Image& img, unsigned char* code, unsigned char* scratch, std::uint32_t* total)
{
    // Coded rows must total less than seven eighths of the raw size. At 24 bits that is 6,220,800
    // x 7 / 8 = 5,443,200 bytes.
    const std::uint64_t budget = static_cast<std::uint64_t>(img.rawSize) * 7 / 8;
    // The longest code a row can take: each pixel as a token of 1 + B bytes, plus the two-byte end
    // marker. For 24 bits that is 1920 x 4 + 2 = 7682.
    const std::uint64_t worst = static_cast<std::uint64_t>(kWidth) * (B + 1) + 2;
    std::uint64_t used = 0;
    for (std::uint32_t r = 0; r < kHeight; ++r) {
        const unsigned char* row = img.raw.data() + static_cast<std::size_t>(r) * img.stride;
        // The largest length that still keeps the total below the budget, or 0 when nothing is
        // left, so the unsigned subtraction does not wrap.
        const std::uint64_t room = budget > used ? budget - 1 - used : 0;
        std::uint32_t length;
        // While even the worst row fits, it is coded straight into place. Near the budget it goes
        // to scratch first and is copied only if it fits, so no byte is written at or past the
        // limit.
        if (worst <= room) {
            length = IMG_EncodeRowPlainT<B>(row, kWidth, code + used);
        } else {
            length = IMG_EncodeRowPlainT<B>(row, kWidth, scratch);
            if (length <= room)
                std::memcpy(code + used, scratch, length);
        }
        if (used + length >= budget)
            return -1;
        used += length;
    }
    *total = static_cast<std::uint32_t>(used);
    return 0;
}

// Decodes from the exact code, not paddedCode: every row must succeed and all input must be
// consumed, so two bytes of padding would already fail the last test.
template <unsigned B> int ScalarDecodeFrame(const Image& img, unsigned char* pixels)
{
    const unsigned char* code = img.code.data();
    auto left = static_cast<std::uint32_t>(img.code.size());
    for (std::uint32_t r = 0; r < kHeight; ++r) {
        const std::uint32_t offset = r * img.stride;
        std::uint32_t used = 0;
        if (!IMG_DecodeRowPlainT<B>(pixels + offset, kWidth, code, &used, left, img.rawSize - offset))
            return -1;
        code += used;
        left -= used;
    }
    return left == 0 ? 0 : -1;
}

// The least any decoder of the row code does: find where every token starts.
// Each start follows from the count bytes of the token before (1 + B bytes
// for a run, 2 + m x B for a literal, 2 for a stop code), so the walk is one
// chain of dependent loads; nothing is written. Reads one byte past the
// last token, so `code` needs padding. Returns the tokens seen.
template <unsigned B> std::uint32_t TokenWalk(const unsigned char* code, std::size_t size)
{
    std::size_t i = 0;
    std::uint32_t tokens = 0;
    while (i < size) {
        // A count of 0 marks a literal or stop code, with the next byte telling which. At B = 3
        // the bytes 0, 5 start a literal of 2 + 5 x 3 = 17 bytes, 0, 2 is a step of 2, and a
        // non-zero count a step of 4.
        const unsigned count = code[i];
        const unsigned m = code[i + 1];
        i += count != 0 ? 1 + B : 2 + (m >= 3 ? m * B : 0);
        ++tokens;
    }
    return tokens;
}

// A copy by ordinary vector stores, 64 bytes a step (the widest moves the
// build's target has): what a decoder's literal copies are made of. Unlike
// memcpy it has no other way to move large blocks.
void VectorCopy(unsigned char* dst, const unsigned char* src, std::size_t n)
{
    // The constant size lets the compiler turn each memcpy into a few plain moves. For n = 100 one
    // step copies 64 bytes and the last call the other 36; for a multiple of 64 the last call
    // copies nothing.
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        std::memcpy(dst + i, src + i, 64);
    std::memcpy(dst + i, src + i, n - i);
}

// The row kernel the timed frame routines use: -1 the library's own choice,
// else the one named by --row_kernel=NAME.
int g_kernel = -1;

// Always returns false, so a check can report and leave in one statement.
bool Fail(const Image& img, const std::string& kernel, const char* what)
{
    std::fprintf(stderr, "round trip check failed: %s (%s): %s\n", img.name.c_str(), kernel.c_str(), what);
    return false;
}

// Codes the image with the reference coder, works out what IMG_EncodeFrame
// must give, and checks every routine once.
bool Prepare(Image* img)
{
    // Sized for the worst case of every depth. It is tight at 8 bits, where a row of 1920
    // single-pixel tokens takes 3840 bytes plus 2 for the end marker. The buffer is cut to the
    // real length afterwards.
    img->code.assign(img->raw.size() * 2 + 2 * kHeight, 0);
    std::size_t pos = 0;
    img->rowLengths.clear();
    WithBpp(img->bpp, [&](auto b) {
        for (std::uint32_t r = 0; r < kHeight; ++r) {
            // Codes every row even if the frame would go over the budget, so decoding and the
            // token walk have complete input for noise as well.
            const std::uint32_t n = IMG_EncodeRowPlainT<b()>(
                img->raw.data() + static_cast<std::size_t>(r) * img->stride, kWidth, img->code.data() + pos);
            img->rowLengths.push_back(n);
            pos += n;
        }
    });
    img->code.resize(pos);
    img->paddedCode = img->code;
    img->paddedCode.resize(pos + 2, 0);
    img->tokens = WithBpp(img->bpp, [&](auto b) { return TokenWalk<b()>(img->paddedCode.data(), pos); });

    // Repeats the budget rule on the known row lengths to predict the encoder's result. If each
    // 8-bit row took 1922 bytes, the budget of 1,814,400 would hold 944 rows (1,814,368 bytes);
    // the 945th breaks it, so pays is false, rowsVisited 945 and placed 1,814,368.
    const std::uint64_t budget = static_cast<std::uint64_t>(img->rawSize) * 7 / 8;
    std::uint64_t used = 0;
    img->pays = true;
    img->rowsVisited = kHeight;
    for (std::uint32_t r = 0; r < kHeight; ++r) {
        if (used + img->rowLengths[r] >= budget) {
            img->pays = false;
            img->rowsVisited = r + 1;
            break;
        }
        used += img->rowLengths[r];
    }
    img->placed = static_cast<std::uint32_t>(used);

    // Has to hold the raw rows, any frame code and the worst LZ4 output, since all the timed
    // routines write here.
    img->work.assign(img->raw.size() * 2 + 1024, 0);
    img->scratch.assign(static_cast<std::size_t>(kWidth) * (img->bpp + 1) + 2, 0);
    img->stage.assign(IMG_DecodeStageBytes(static_cast<std::uint16_t>(img->bits), kWidth), 0);

    // IMG_EncodeFrame and IMG_DecodeFrame with every kernel this CPU runs
    // (the plain coder among them), then the reference frame loops.
    const int kernels = IMG_ROWKERNEL_COUNT;
    // Passes below kernels select one library kernel each and are skipped where the CPU lacks it.
    // The extra last pass runs the reference loops through the same checks, which also tests the
    // prediction itself.
    for (int pass = 0; pass <= kernels; ++pass) {
        const bool reference = pass == kernels;
        if (!reference && !IMG_SelectRowKernel(pass))
            continue;
        const std::string what = reference ? std::string("reference") : IMG_RowKernelName(pass);
        // The fill value makes stray writes visible in the budget check below.
        std::fill(img->work.begin(), img->work.end(), 0xEE);
        BITMAPINFOHEADER ih = Header(*img, 0, 0);
        std::uint32_t total = 0;
        const int rc = !reference ? IMG_EncodeFrame(&ih, img->raw.data(), img->work.data())
                                  : WithBpp(img->bpp, [&](auto b) {
                                        return ScalarEncodeFrame<b()>(*img, img->work.data(),
                                                                      img->scratch.data(), &total);
                                    });
        if ((rc == 0) != img->pays) // coded, or not (the library's IMG_NOT_CODED, the reference's -1)
            return Fail(*img, what, "encoder's verdict on the budget");
        if (!reference && img->pays && ih.biSizeImage != img->placed)
            return Fail(*img, what, "coded size");
        // Also holds when the encoder gave up: the rows that fitted before that must be in place
        // and identical to the reference code.
        if (std::memcmp(img->work.data(), img->code.data(), img->placed) != 0)
            return Fail(*img, what, "code bytes");
        // The total must stay below the budget, so the last byte a valid code can use is at index
        // budget - 2. The byte after it must still carry the fill value.
        if (img->work[std::max<std::uint64_t>(budget, 1) - 1] != 0xEE)
            return Fail(*img, what, "byte written at the budget");

        // Decoding, on the whole code.
        std::fill(img->work.begin(), img->work.end(), 0);
        // The decoder gets the full reference code, not the encoder's output, so images that do
        // not pay are tested here too.
        ih = Header(*img, IMG_FLAG_COMPRESSED, static_cast<std::uint32_t>(img->code.size()));
        const int back =
            !reference
                ? IMG_DecodeFrame(&ih, img->work.data(), img->code.data(), img->stage.data())
                : WithBpp(img->bpp, [&](auto b) { return ScalarDecodeFrame<b()>(*img, img->work.data()); });
        if (back != 0 || std::memcmp(img->work.data(), img->raw.data(), img->rawSize) != 0)
            return Fail(*img, what, "decoded rows");
    }
    // The loop leaves the last supported kernel selected. Without this line the benchmarks would
    // time that one instead of the chosen one.
    IMG_SelectRowKernel(g_kernel);
    // LZ4.
    img->lz4.assign(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(img->rawSize))), 0);
    // LZ4 returns 0 on failure, else the packed size. The vector is then cut to that size, because
    // the decode benchmark and the ratios take its length as the compressed length.
    const int packed = LZ4_compress_default(
        reinterpret_cast<const char*>(img->raw.data()), reinterpret_cast<char*>(img->lz4.data()),
        static_cast<int>(img->rawSize), static_cast<int>(img->lz4.size()));
    if (packed <= 0)
        return Fail(*img, "lz4", "LZ4_compress_default");
    img->lz4.resize(static_cast<std::size_t>(packed));
    const int back = LZ4_decompress_safe(reinterpret_cast<const char*>(img->lz4.data()),
                                         reinterpret_cast<char*>(img->work.data()), packed,
                                         static_cast<int>(img->rawSize));
    if (back != static_cast<int>(img->rawSize) ||
        std::memcmp(img->work.data(), img->raw.data(), img->rawSize) != 0)
        return Fail(*img, "lz4", "LZ4_decompress_safe");
    return true;
}

// Returns an empty vector if the sample cannot be used, which main treats as fatal. Images are
// held by unique_ptr so that their addresses stay fixed while the vector grows and is handed over.
std::vector<std::unique_ptr<Image>> BuildCorpus()
{
    std::vector<std::unique_ptr<Image>> images;
    Canvas photo, screen, flat;
    if (!PhotoCanvas(&photo)) {
        std::fprintf(stderr, "cannot read %s/wizard_24.bmp\n", TAVREL_SAMPLES_DIR);
        return images;
    }
    ScreenCanvas(&screen);
    flat.Fill(0, 0, flat.width, flat.height, 0x4080C0);
    const std::pair<const char*, const Canvas*> kinds[] = {
        {"photo", &photo}, {"screen", &screen}, {"flat", &flat}, {"noise", nullptr}};
    for (const auto& [kind, canvas] : kinds) {
        for (unsigned bits : {8u, 16u, 24u}) {
            auto img = std::make_unique<Image>();
            img->kind = kind;
            img->name = std::string(kind) + "_" + std::to_string(bits);
            img->bits = bits;
            img->bpp = bits / 8;
            img->stride = Stride(bits, kWidth);
            img->rawSize = img->stride * kHeight;
            img->raw.assign(img->rawSize, 0);
            if (canvas != nullptr) {
                FromCanvas(*canvas, img.get());
            } else {
                // Noise has no canvas: the stored bytes themselves are random. Seeding with the
                // depth gives each depth its own sequence.
                Rng rng(bits);
                for (auto& byte : img->raw)
                    byte = static_cast<unsigned char>(rng.Next());
            }
            images.push_back(std::move(img));
        }
    }
    return images;
}

// ---------------------------------------------------------------- benchmarks

double Ratio(std::size_t raw, std::size_t coded)
{
    // 0.0 stands for no coded data and avoids a division by zero.
    return coded == 0 ? 0.0 : static_cast<double>(raw) / static_cast<double>(coded);
}

// Call after Prepare, because the ratios and byte counts are computed here and copied into the
// lambdas. The lambdas run much later, from main, and reach the image by pointer.
void Register(const Image& cimg)
{
    // The timed routines write to work, stage and scratch. The cast is allowed because BuildCorpus
    // creates the images as non-const objects.
    auto* img = const_cast<Image*>(&cimg);
    const std::string& n = img->name;
    const double codeRatio = Ratio(img->rawSize, img->code.size());
    // An encoder that gives up is credited only with the rows it went through. Counting the whole
    // image would make noise look faster than it is.
    const std::int64_t encodeBytes = static_cast<std::int64_t>(img->rowsVisited) * img->stride;

    auto finish = [](benchmark::State& st, std::int64_t bytes, double ratio) {
        st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * bytes);
        st.counters["compression_ratio"] = ratio;
    };

    benchmark::RegisterBenchmark(("encode/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            // Made inside the loop, since the previous iteration changed its header; the cost is
            // tiny beside a whole frame.
            BITMAPINFOHEADER ih = Header(*img, 0, 0);
            int rc = IMG_EncodeFrame(&ih, img->raw.data(), img->work.data());
            benchmark::DoNotOptimize(rc);
            benchmark::ClobberMemory();
        }
        finish(st, encodeBytes, codeRatio);
        st.counters["pays"] = img->pays ? 1 : 0;
    });
    benchmark::RegisterBenchmark(("decode/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            BITMAPINFOHEADER ih =
                Header(*img, IMG_FLAG_COMPRESSED, static_cast<std::uint32_t>(img->code.size()));
            int rc = IMG_DecodeFrame(&ih, img->work.data(), img->code.data(), img->stage.data());
            benchmark::DoNotOptimize(rc);
            benchmark::ClobberMemory();
        }
        finish(st, img->rawSize, codeRatio);
    });
    benchmark::RegisterBenchmark(("scalar_encode/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            std::uint32_t total = 0;
            int rc = WithBpp(img->bpp, [&](auto b) {
                return ScalarEncodeFrame<b()>(*img, img->work.data(), img->scratch.data(), &total);
            });
            benchmark::DoNotOptimize(rc);
            benchmark::ClobberMemory();
        }
        finish(st, encodeBytes, codeRatio);
    });
    benchmark::RegisterBenchmark(("token_walk/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            std::uint32_t tokens = WithBpp(
                img->bpp, [&](auto b) { return TokenWalk<b()>(img->paddedCode.data(), img->code.size()); });
            // Using the token count is enough to keep the walk from being optimised away. There is
            // no memory clobber because the walk writes nothing.
            benchmark::DoNotOptimize(tokens);
        }
        finish(st, img->rawSize, codeRatio);
        st.counters["tokens"] = img->tokens;
        // An inverted rate is time divided by amount. With 2,000,000 tokens and 1 ms per iteration
        // the rate is 0.002 / 0.001 = 2, and its inverse is 0.5, the nanoseconds per token.
        st.counters["ns_per_token"] =
            benchmark::Counter(static_cast<double>(img->tokens) * 1e-9,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
    benchmark::RegisterBenchmark(("scalar_decode/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            int rc =
                WithBpp(img->bpp, [&](auto b) { return ScalarDecodeFrame<b()>(*img, img->work.data()); });
            benchmark::DoNotOptimize(rc);
            benchmark::ClobberMemory();
        }
        finish(st, img->rawSize, codeRatio);
    });
    benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            std::memcpy(img->work.data(), img->raw.data(), img->rawSize);
            benchmark::ClobberMemory();
        }
        finish(st, img->rawSize, 1.0);
    });
    benchmark::RegisterBenchmark(("vector_copy/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            VectorCopy(img->work.data(), img->raw.data(), img->rawSize);
            benchmark::ClobberMemory();
        }
        finish(st, img->rawSize, 1.0);
    });
    benchmark::RegisterBenchmark(("memset/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            std::memset(img->work.data(), 0x5A, img->rawSize);
            benchmark::ClobberMemory();
        }
        finish(st, img->rawSize, 1.0);
    });
    benchmark::RegisterBenchmark(("lz4_encode/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            // The capacity given is the full size of work, which is above LZ4's worst case, so LZ4
            // does not stop for lack of room, even on noise.
            int packed = LZ4_compress_default(
                reinterpret_cast<const char*>(img->raw.data()), reinterpret_cast<char*>(img->work.data()),
                static_cast<int>(img->rawSize), static_cast<int>(img->work.size()));
            benchmark::DoNotOptimize(packed);
            benchmark::ClobberMemory();
        }
        finish(st, img->rawSize, Ratio(img->rawSize, img->lz4.size()));
    });
    benchmark::RegisterBenchmark(("lz4_decode/" + n).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) {
            int back = LZ4_decompress_safe(reinterpret_cast<const char*>(img->lz4.data()),
                                           reinterpret_cast<char*>(img->work.data()),
                                           static_cast<int>(img->lz4.size()), static_cast<int>(img->rawSize));
            benchmark::DoNotOptimize(back);
            benchmark::ClobberMemory();
        }
        finish(st, img->rawSize, Ratio(img->rawSize, img->lz4.size()));
    });
}

// ---------------------------------------------------------------- movies

constexpr std::uint32_t kMovieWidth = 640;
constexpr std::uint32_t kMovieHeight = 480;
constexpr std::uint32_t kMovieFrames = 100;
constexpr std::uint32_t kKeyColour = 0x00FF00FF;

// One animated sequence at one depth. PrepareSeries fills it in apart from bits and name, which
// main sets first because the file names and messages use them.
struct Series {
    std::string name; // shape_<bits>
    unsigned bits = 0;
    std::string base;    // frame files base + number + ".BMP"
    std::string outBase; // where extraction and the file copy write
    std::vector<Bytes> frames;
    std::uint32_t rawSize = 0; // pixel rows of one frame
    Bytes movie;
    double peakExtra = 0; // bytes of memory the build added at its peak, -1 unknown
};

// Gives the path of one frame. PrepareSeries uses it both to write the input frames and to find
// those IMG_ExtractMovie produced, so it depends on the library numbering files with the same
// frame count.
std::string FrameName(const std::string& base, std::uint32_t index)
{
    char area[IMG_NAME_BUFSIZE] = {};
    std::snprintf(area, sizeof area, "%s", base.c_str());
    IMG_MakeFrameName(area, kMovieFrames, index);
    return area;
}

// A BMP file image of the canvas at a depth; 8-bit images carry the 3-3-2
// palette that FromCanvas's indexes mean.
Bytes MakeFrameFile(const Canvas& c, unsigned bits)
{
    Image img;
    img.bits = bits;
    img.bpp = bits / 8;
    img.stride = Stride(bits, c.width);
    img.rawSize = img.stride * c.height;
    img.raw.assign(img.rawSize, 0);
    FromCanvas(c, &img);
    // 256 entries of 4 bytes at 8 bits, and none at 16 or 24 bits, where the pixels follow the
    // headers at once.
    const std::uint32_t palette = bits == 8 ? 1024 : 0;
    const std::uint32_t off = IMG_HEADERS_SIZE + palette;
    // Zero-filled, so the header fields not written below, such as the compression type, and the
    // fourth byte of each palette entry are 0.
    Bytes file(off + img.rawSize, 0);
    IMG_Write16(file.data() + IMG_OFS_TYPE, IMG_BMP_TYPE);
    IMG_Write32(file.data() + IMG_OFS_SIZE, static_cast<std::uint32_t>(file.size()));
    IMG_Write32(file.data() + IMG_OFS_OFFBITS, off);
    IMG_Write32(file.data() + IMG_OFS_BISIZE, IMG_INFO_HEADER_SIZE);
    IMG_Write32(file.data() + IMG_OFS_WIDTH, c.width);
    IMG_Write32(file.data() + IMG_OFS_HEIGHT, c.height);
    IMG_Write16(file.data() + IMG_OFS_PLANES, 1);
    IMG_Write16(file.data() + IMG_OFS_BITCOUNT, static_cast<std::uint16_t>(bits));
    IMG_Write32(file.data() + IMG_OFS_SIZEIMAGE, img.rawSize);
    if (bits == 8) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            unsigned char* e = file.data() + IMG_HEADERS_SIZE + i * 4;
            // Two bits scale by 85 to reach 255, three bits by 36 to reach 252. Index 228 gives
            // blue 0, green 36 and red 252.
            e[0] = static_cast<unsigned char>((i & 3) * 85);      // blue
            e[1] = static_cast<unsigned char>((i >> 2 & 7) * 36); // green
            e[2] = static_cast<unsigned char>((i >> 5 & 7) * 36); // red
        }
    }
    std::memcpy(file.data() + off, img.raw.data(), img.rawSize);
    return file;
}

// Memory that `run` makes resident at its peak (Linux only; -1 elsewhere).
// Measured in a child process in which every block of 64 KiB or more gets
// fresh pages of its own (so that reused heap memory does not hide it):
// the peak resident size is reset, `run` runs, and the growth of the peak
// over the size before is the answer. Pages a block never touches do not
// count.
template <typename F> double PeakExtra(F&& run)
{
#ifdef __linux__
    // The pipe carries the child's one result back to the parent, since after the fork the two no
    // longer share memory.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        auto field = [](const char* key) {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind(key, 0) == 0)
                    return std::stod(line.substr(std::strlen(key))) * 1024;
            return -1.0;
        };
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        // Writing 5 resets the peak (VmHWM) to the present size. It must happen before run, or an
        // earlier and higher peak would hide the growth. The temporary stream closes at the end of
        // the statement, which flushes the write.
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = field("VmRSS:");
        run();
        const double peak = field("VmHWM:");
        const double extra = before < 0 || peak < 0 ? -1 : peak - before;
        const ssize_t ignored = write(fds[1], &extra, sizeof extra);
        (void)ignored;
        // Leaves without running destructors or flushing standard streams, so the child neither
        // repeats buffered output nor removes the parent's temporary folder.
        _exit(0);
    }
    // Closed before reading: while the parent held its own write end, a child that died early
    // would leave read() waiting for ever. Now it returns 0 bytes and the answer is -1.
    close(fds[1]);
    double extra = -1;
    if (pid < 0 || read(fds[0], &extra, sizeof extra) != static_cast<ssize_t>(sizeof extra))
        extra = -1;
    close(fds[0]);
    // Collects the finished child so that it does not stay behind as a zombie. Skipped if the fork
    // failed, as there is no child then.
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return extra;
#else
    (void)run;
    return -1;
#endif
}

bool SeriesFail(const Series& s, const char* what)
{
    std::fprintf(stderr, "movie check failed: %s: %s\n", s.name.c_str(), what);
    return false;
}

// Writes the series (a disc moving over the scaled sample drawing), builds
// its movie, and checks that extraction gives every frame back.
bool PrepareSeries(Series* s, const std::filesystem::path& dir, const Canvas& photo)
{
    s->base = (dir / ("in" + std::to_string(s->bits) + "_")).string();
    s->outBase = (dir / ("out" + std::to_string(s->bits) + "_")).string();
    Canvas background;
    background.width = kMovieWidth;
    background.height = kMovieHeight;
    background.px.assign(static_cast<std::size_t>(kMovieWidth) * kMovieHeight, 0);
    // Takes every third column and every second row of the 1920 x 1080 picture. The last sample is
    // column 1917 of row 958, so all reads are inside.
    for (std::uint32_t y = 0; y < kMovieHeight; ++y)
        for (std::uint32_t x = 0; x < kMovieWidth; ++x)
            background.px[static_cast<std::size_t>(y) * kMovieWidth + x] =
                photo.px[static_cast<std::size_t>(y * 2) * photo.width + x * 3];
    for (std::uint32_t f = 0; f < kMovieFrames; ++f) {
        Canvas frame = background;
        // The centre moves 5 columns and 9 rows per frame, and the row starts over every 40
        // frames. It stays within columns 50 to 545 and rows 60 to 411, so with a radius of 40 the
        // disc is never clipped.
        const std::int64_t cx = 50 + f * 5, cy = 60 + (f * 9) % 360, r = 40;
        for (std::int64_t y = cy - r; y <= cy + r; ++y)
            for (std::int64_t x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    frame.Fill(x, y, 1, 1, 0xE02020);
        s->frames.push_back(MakeFrameFile(frame, s->bits));
        if (IMG_SaveBmpFile(FrameName(s->base, f).c_str(), s->frames.back().data()) != 0)
            return SeriesFail(*s, "cannot write the frame files");
    }
    s->rawSize =
        static_cast<std::uint32_t>(s->frames[0].size()) - IMG_Read32(s->frames[0].data() + IMG_OFS_OFFBITS);

    unsigned char* movie = nullptr;
    unsigned long length = 0;
    int rc = -1;
    // This build happens in the child and its result is lost when the child exits, so the movie is
    // built again below for use. The child's buffer needs no release for the same reason.
    s->peakExtra = PeakExtra([&] {
        unsigned char* m = nullptr;
        unsigned long n = 0;
        IMG_CompressMovie(s->base.c_str(), kMovieFrames, &m, &n, kKeyColour);
    });
    rc = IMG_CompressMovie(s->base.c_str(), kMovieFrames, &movie, &length, kKeyColour);
    if (rc != 0 || movie == nullptr)
        return SeriesFail(*s, "IMG_CompressMovie");
    // Keeps a copy in the Series and returns the library's buffer at once, so ownership does not
    // depend on the later checks.
    s->movie.assign(movie, movie + length);
    IMG_Free(movie);

    unsigned long count = 0;
    if (IMG_ExtractMovie(s->movie.data(), s->outBase.c_str(), &count) != 0 || count != kMovieFrames)
        return SeriesFail(*s, "IMG_ExtractMovie");
    const std::uint32_t off = IMG_Read32(s->frames[0].data() + IMG_OFS_OFFBITS);
    const std::uint32_t rowBytes = kMovieWidth * (s->bits / 8);
    const std::uint32_t stride = Stride(s->bits, kMovieWidth);
    for (std::uint32_t f = 0; f < kMovieFrames; ++f) {
        unsigned char* back = nullptr;
        if (IMG_LoadBmpFile(FrameName(s->outBase, f).c_str(), &back) != 0)
            return SeriesFail(*s, "extracted frame missing");
        bool same = IMG_Read32(back + IMG_OFS_OFFBITS) == off;
        // Compares only the pixel bytes of each row, so bytes that pad a row to its stride would
        // not matter. The loop stops at the first row that differs.
        for (std::uint32_t y = 0; same && y < kMovieHeight; ++y)
            same =
                std::memcmp(back + off + y * stride, s->frames[f].data() + off + y * stride, rowBytes) == 0;
        // Freed before the result is examined, so the failing path releases the frame too.
        IMG_Free(back);
        if (!same)
            return SeriesFail(*s, "extracted frame differs");
    }
    return true;
}

// Call after PrepareSeries: the movie and frame sizes are read here. Like Register, it leaves
// lambdas that point to the Series.
void RegisterSeries(const Series& cs)
{
    auto* s = const_cast<Series*>(&cs);
    // Pixel rows only, for example 640 x 480 x 3 x 100 = 92,160,000 bytes at 24 bits. The
    // compression ratio below instead counts whole files, with headers and palettes.
    const auto bytes = static_cast<std::int64_t>(s->rawSize) * kMovieFrames;
    std::size_t files = 0;
    for (const auto& f : s->frames)
        files += f.size();
    const double ratio = Ratio(files, s->movie.size());
    auto finish = [=](benchmark::State& st) {
        st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * bytes);
        st.counters["compression_ratio"] = ratio;
        // Inverted as in the token walk: 100 frames in 0.5 s is a rate of 200, shown as 0.005
        // seconds per frame.
        st.counters["s_per_frame"] = benchmark::Counter(
            kMovieFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    };
    benchmark::RegisterBenchmark(
        ("movie_build/" + s->name).c_str(),
        [=](benchmark::State& st) {
            for (auto _ : st) {
                unsigned char* movie = nullptr;
                unsigned long length = 0;
                int rc = IMG_CompressMovie(s->base.c_str(), kMovieFrames, &movie, &length, kKeyColour);
                benchmark::DoNotOptimize(rc);
                IMG_Free(movie);
            }
            finish(st);
            st.counters["peak_extra_MB"] = s->peakExtra / 1e6;
            st.counters["two_frames_MB"] = 2.0 * static_cast<double>(s->frames[0].size()) / 1e6;
            st.counters["movie_MB"] = static_cast<double>(s->movie.size()) / 1e6;
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("movie_extract/" + s->name).c_str(),
                                 [=](benchmark::State& st) {
                                     for (auto _ : st) {
                                         unsigned long count = 0;
                                         int rc =
                                             IMG_ExtractMovie(s->movie.data(), s->outBase.c_str(), &count);
                                         benchmark::DoNotOptimize(rc);
                                     }
                                     finish(st);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // The baseline: read every frame file and write it again.
    benchmark::RegisterBenchmark(("movie_files/" + s->name).c_str(),
                                 [=](benchmark::State& st) {
                                     for (auto _ : st) {
                                         for (std::uint32_t f = 0; f < kMovieFrames; ++f) {
                                             unsigned char* image = nullptr;
                                             if (IMG_LoadBmpFile(FrameName(s->base, f).c_str(), &image) ==
                                                 0) {
                                                 IMG_SaveBmpFile(FrameName(s->outBase, f).c_str(), image);
                                                 IMG_Free(image);
                                             }
                                         }
                                     }
                                     finish(st);
                                     // Has to follow finish(), which has just stored the movie's
                                     // ratio under the same name; copying files compresses
                                     // nothing.
                                     st.counters["compression_ratio"] = 1.0;
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// ---------------------------------------------------------------- ratios

// Wraps the chosen reporter, keeps bytes_per_second of every benchmark and
// prints the goal table at the end.
template <class Base> class RatioReporter : public Base {
public:
    using Base::Base;

    // Receives results in batches during the run and stores one rate per name. Runs that failed or
    // have no byte rate are left out, so the tables skip comparisons that need them; every run is
    // still passed on to the wrapped reporter.
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override
    {
        // With --benchmark_repetitions the median of the repetitions counts,
        // else the one run.
        for (const auto& run : runs) {
            const bool median = run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate &&
                                run.aggregate_name == "median";
            if (run.error_occurred ||
                (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration && !median))
                continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end())
                continue;
            // The bare function name, without suffixes such as the one for real time on the movie
            // entries, so that the lookups in the tables match.
            const std::string& name = run.run_name.function_name;
            if (median)
                medians_.insert(name);
            // Once a median is stored, single runs no longer replace it. Before that, each
            // repetition overwrites the one before.
            if (median || medians_.count(name) == 0)
                rates_[name] = it->second.value;
        }
        Base::ReportRuns(runs);
    }

    void Finalize() override
    {
        // The wrapped reporter finishes first, so its output is complete before the tables go to
        // standard error.
        Base::Finalize();
        PrintGoals();
    }

private:
    // Compares the benchmark over with under on the same image. With atMost false, ratio is the
    // least speed-up wanted; with atMost true it is the largest allowed cost.
    struct Goal {
        const char* over;
        const char* under;
        const char* kinds; // space-separated kinds, or "*"
        double ratio;
        bool atMost;
    };

    void PrintGoals() const
    {
        static const Goal goals[] = {
            {"decode", "memcpy", "flat", 1.0, false},
            {"decode", "memcpy", "noise", 0.9, false},
            {"decode", "memcpy", "screen", 0.6, false},
            {"decode", "lz4_decode", "screen", 1.3, false},
            {"decode", "lz4_decode", "photo_8 photo_16", 1.5, false},
            {"decode", "scalar_decode", "*", 3.0, false},
            {"encode", "scalar_encode", "*", 3.0, false},
            {"encode", "memcpy", "flat", 0.5, false},
            {"encode", "lz4_encode", "screen", 1.5, false},
            {"encode", "memcpy", "noise", 0.3, false},
            {"encode", "lz4_encode", "photo", 1.3, false},
            {"movie_build", "movie_files", "*", 3.0, true},
            {"movie_extract", "movie_files", "*", 3.0, true},
            // Whole names: a file's path to a compressed bitmap beside its decoder alone.
            {"png/to_compressed", "png/decode_libspng", "", 0.95, false},
            {"jpeg/to_compressed", "jpeg/decode_turbojpeg", "", 0.95, false},
            {"gif/to_compressed", "gif/decode_giflib", "", 0.95, false},
        };
        std::fprintf(stderr, "\nrow kernel: %s\n", IMG_RowKernelName(IMG_ActiveRowKernel()));
        std::fprintf(stderr, "\n| image | ratio | measured | goal | met |\n|---|---|---:|---:|---|\n");
        for (const auto& [name, rate] : rates_) {
            // Splits at the first slash. "decode/photo_8" gives op "decode", image "photo_8" and
            // kind "photo"; "png/to_compressed" gives op "png", which equals no goal's over, so
            // those goals wait for the second loop.
            const auto slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            const std::string op = name.substr(0, slash), image = name.substr(slash + 1);
            const std::string kind = image.substr(0, image.find('_'));
            for (const Goal& g : goals) {
                if (op != g.over)
                    continue;
                // Spaces around both sides make whole words match. For "photo_8 photo_16" the
                // image photo_8 is found, while photo_24 and the plain kind photo are not, so
                // 24-bit photos are exempt from that goal.
                const std::string kinds = std::string(" ") + g.kinds + " ";
                if (std::string(g.kinds) != "*" && kinds.find(" " + kind + " ") == std::string::npos &&
                    kinds.find(" " + image + " ") == std::string::npos)
                    continue;
                const auto other = rates_.find(std::string(g.under) + "/" + image);
                if (other == rates_.end() || other->second <= 0)
                    continue;
                // Movie figures are times per frame: compare costs, not rates.
                const double r = g.atMost ? other->second / rate : rate / other->second;
                const bool met = g.atMost ? r <= g.ratio : r >= g.ratio;
                std::fprintf(stderr, "| %s | %s / %s | %.2f | %s %.1f | %s |\n", image.c_str(), g.over,
                             g.under, r, g.atMost ? "<=" : ">=", g.ratio, met ? "yes" : "**no**");
            }
        }
        // Handles the goals given as whole names, recognised by the slash in over. A row appears
        // only if both benchmarks ran, so a build without a format or a filtered run just leaves
        // it out.
        for (const Goal& g : goals) {
            const std::string over = g.over, under = g.under;
            const auto slash = over.find('/');
            const auto a = rates_.find(over), b = rates_.find(under);
            if (slash == std::string::npos || a == rates_.end() || b == rates_.end() || b->second <= 0)
                continue;
            const double r = a->second / b->second;
            // The goal is printed with two decimals here, because 0.95 would lose its last digit
            // in the format used above.
            std::fprintf(stderr, "| %s | %s / %s | %.2f | >= %.2f | %s |\n", over.substr(0, slash).c_str(),
                         over.substr(slash + 1).c_str(), under.substr(under.find('/') + 1).c_str(), r,
                         g.ratio, r >= g.ratio ? "yes" : "**no**");
        }
        PrintCeilings();
    }

    // The token walk bounds every decoder of the format from above: no
    // decode ratio can pass the walk's own ratio to memcpy or LZ4. A
    // decoder's literals are copied by vector stores, so on images of
    // literals vector_copy bounds it too.
    void PrintCeilings() const
    {
        std::fprintf(stderr,
                     "\n| image | token_walk / memcpy | token_walk / lz4_decode | decode / token_walk | "
                     "vector_copy / memcpy | decode / vector_copy |\n"
                     "|---|---:|---:|---:|---:|---:|\n");
        for (const auto& [name, rate] : rates_) {
            // One row for each image whose token walk was timed. rfind with position 0 tests for
            // the prefix only at the start of the name.
            if (name.rfind("token_walk/", 0) != 0 || rate <= 0)
                continue;
            const std::string image = name.substr(name.find('/') + 1);
            auto ratio = [&](const std::string& over, const std::string& under) {
                const auto a = rates_.find(over + "/" + image), b = rates_.find(under + "/" + image);
                // A missing or zero rate gives 0.0, so 0.00 in the table means not measured.
                return a == rates_.end() || b == rates_.end() || b->second <= 0 ? 0.0 : a->second / b->second;
            };
            std::fprintf(stderr, "| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", image.c_str(),
                         ratio("token_walk", "memcpy"), ratio("token_walk", "lz4_decode"),
                         ratio("decode", "token_walk"), ratio("vector_copy", "memcpy"),
                         ratio("decode", "vector_copy"));
        }
    }

    // Sorted by name, which also fixes the order of the table rows regardless of the order of the
    // runs.
    std::map<std::string, double> rates_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    // Noted before benchmark::Initialize, which removes the flags it knows from argv. main passes
    // a reporter of its own, so it has to choose the output format itself.
    bool json = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        json = json || std::strcmp(argv[i], "--benchmark_format=json") == 0;
        const char* option = "--row_kernel=";
        if (std::strncmp(argv[i], option, std::strlen(option)) != 0) {
            // Closes the gaps left by --row_kernel, which the benchmark library would reject as
            // unrecognised. kept starts at 1 to keep the program name.
            argv[kept++] = argv[i];
            continue;
        }
        const char* name = argv[i] + std::strlen(option);
        for (int k = 0; k < IMG_ROWKERNEL_COUNT; ++k)
            if (std::strcmp(name, IMG_RowKernelName(k)) == 0)
                g_kernel = k;
        if (g_kernel < 0 || !IMG_RowKernelSupported(g_kernel)) {
            std::fprintf(stderr, "tavrel_bench: no row kernel '%s' on this CPU\n", name);
            return 1;
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Lives to the end of main, which the registered lambdas need.
    const auto images = BuildCorpus();
    if (images.empty())
        return 1;
    for (const auto& img : images) {
        if (!Prepare(img.get()))
            return 1;
        Register(*img);
    }

    // Movies: frame files in a folder of their own, removed at the end.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrel_bench_" + std::to_string(stamp));
    std::filesystem::create_directories(dir);
    // A destructor does the removal so that the early returns below clean up as well. The overload
    // with an error code reports failure without throwing, which matters in a destructor.
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } cleanup{dir};
    // Drawn again, because the canvases in BuildCorpus are gone when it returns.
    Canvas photo;
    PhotoCanvas(&photo);
    std::vector<std::unique_ptr<Series>> series;
    for (unsigned bits : {8u, 16u, 24u}) {
        auto s = std::make_unique<Series>();
        s->bits = bits;
        s->name = "shape_" + std::to_string(bits);
        if (!PrepareSeries(s.get(), dir, photo))
            return 1;
        RegisterSeries(*s);
        // Moves only the pointer; the Series stays at the address the lambdas hold.
        series.push_back(std::move(s));
    }

    std::unique_ptr<benchmark::BenchmarkReporter> reporter;
    if (json)
        reporter = std::make_unique<RatioReporter<benchmark::JSONReporter>>();
    else
        reporter =
            std::make_unique<RatioReporter<benchmark::ConsoleReporter>>(benchmark::ConsoleReporter::OO_None);
    // Runs all entries linked into the program, including those that other files register with
    // BENCHMARK. The images, the series and the frame folder must all still exist here.
    benchmark::RunSpecifiedBenchmarks(reporter.get());
    benchmark::Shutdown();
    return 0;
}
