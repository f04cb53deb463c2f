// Writes the seed corpora of the fuzz targets:
//   fuzz_seedgen <corpus folder> <fixtures folder>
// One sub-folder per target; every seed is small and named after the case it
// stands for. Real images come from the fixtures folder; everything else is
// crafted here, byte by byte. Run again after changing it and commit the
// result (see the README).
#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "ByteFields.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both folders are set by main before the first seeder runs; Write and Load resolve their relative
// names against them.
fs::path g_corpus;
fs::path g_fixtures;
// Counts calls of Write. The folder copies that main makes with copy_file do not go through Write
// and are not counted.
int g_written = 0;

// The left side is taken by value, so the result is built in that copy and neither operand of the
// caller changes.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An n of 0 gives an empty result.
Bytes Times(const Bytes& unit, std::size_t n)
{
    Bytes out;
    for (std::size_t i = 0; i < n; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// Creates the target's folder when it is needed and replaces a seed of the same name. Two cases
// with one name in one target would leave just the later one, so names have to differ within a
// target. A name must also be free of path separators, which is why ExtractBmpSeeds replaces them
// in fixture names.
void Write(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const fs::path dir = g_corpus / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++g_written;
}

// Returns a whole fixture. A file that cannot be opened ends the program with exit code 1, so
// callers do not test for it. Several callers cut the result at fixed offsets and rely on the
// fixture being long enough.
Bytes Load(const std::string& name)
{
    std::ifstream in(g_fixtures / name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "missing fixture %s\n", name.c_str());
        std::exit(1);
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Headers of a BMP file image; `extra` bytes (palette or masks) follow them.
Bytes Headers(std::uint16_t type, std::uint16_t bits, std::int32_t width, std::int32_t height,
              std::uint32_t compression, std::uint32_t extra, std::uint32_t sizeImage)
{
    Bytes h(54 + extra, 0);
    SetField16(h, kType, type);
    // The size field covers headers, extra bytes and the announced image bytes, though the image
    // bytes are not appended here. A caller that appends a different number has to set the field
    // again, as Movie does.
    SetField32(h, kSize, static_cast<std::uint32_t>(h.size()) + sizeImage);
    SetField32(h, kOffBits, 54 + extra);
    SetField32(h, kInfoSize, 40);
    // The casts keep the bit pattern, so a negative width or height is stored as its two's
    // complement.
    SetField32(h, kWidth, static_cast<std::uint32_t>(width));
    SetField32(h, kHeight, static_cast<std::uint32_t>(height));
    SetField16(h, kPlanes, 1);
    SetField16(h, kBitCount, bits);
    SetField32(h, kCompression, compression);
    SetField32(h, kSizeImage, sizeImage);
    // Gives the extra bytes a fixed, non-zero pattern: 0, 7, 14 and so on, cut to a byte.
    for (std::uint32_t i = 0; i < extra; ++i)
        h[54 + i] = static_cast<unsigned char>(i * 7);
    // Both bit-field compressions get the 5-6-5 masks, written over the first 12 extra bytes. A
    // caller that passes 3 or 0x1003 must therefore ask for an `extra` of at least 12.
    if (compression == 3 || compression == 0x1003) {
        SetField32(h, 54, 0xF800);
        SetField32(h, 58, 0x07E0);
        SetField32(h, 62, 0x001F);
    }
    return h;
}

// A compressed bitmap: headers, then `code` as its biSizeImage bytes.
Bytes Coded(std::uint16_t bits, std::int32_t width, std::int32_t height, const Bytes& code,
            std::uint32_t compression = 0x1000, std::uint32_t extra = 0)
{
    // 0x4D42 is stored low byte first and so reads "BM". The size of the code goes to Headers,
    // which makes bfSize equal the length of the whole result.
    return Headers(0x4D42, bits, width, height, compression, extra, static_cast<std::uint32_t>(code.size())) +
           code;
}

// A pixel of B bytes: i, i + 1, ...
Bytes Px(unsigned bpp, unsigned i)
{
    // Bytes start at 0x40, so Px(3, 1) is 41 42 43 in hex. Sums above 255 are cut to a byte.
    Bytes p;
    for (unsigned b = 0; b < bpp; ++b)
        p.push_back(static_cast<unsigned char>(0x40 + i + b));
    return p;
}

// A run token is a count byte and one pixel: Run(2, 3) is 03 41 42 in hex. The count has to fit a
// byte; 255 is the largest used here.
Bytes Run(unsigned bpp, unsigned n, unsigned v = 1)
{
    return Bytes{static_cast<unsigned char>(n)} + Px(bpp, v);
}

// A literal token is a zero byte, a count byte and that many pixels. Pixel starts step by 3, so
// neighbouring pixels differ at each depth: Literal(1, 3) is 00 03 40 43 46 in hex.
Bytes Literal(unsigned bpp, unsigned m)
{
    Bytes t{0, static_cast<unsigned char>(m)};
    for (unsigned i = 0; i < m; ++i)
        t = t + Px(bpp, i * 3);
    return t;
}

// The marker that closes a row's code. The row decoder target requires these two bytes at the end
// of what the row encoders write.
const Bytes kEnd{0, 0};

// ---- compressed bitmaps -------------------------------------------------

// The hostile row codes shared by the bitmap and row decoder seeds: for a row
// of `width` pixels at B bytes per pixel.
struct RowCase {
    // Becomes part of a seed's file name, so it must be unique within the list that RowCases
    // returns.
    std::string name;
    Bytes code;
};

// Builds codes that fill the row exactly, miss it by one pixel on either side, stop early or break
// off inside a token. The width w has to be at least 3, so that w - 2 is a real run, and at most
// 254, so that w + 1 still fits the count byte. Both callers pass 8.
std::vector<RowCase> RowCases(unsigned bpp, unsigned w)
{
    std::vector<RowCase> c;
    for (int d = -1; d <= 1; ++d) {
        // For d = -1 the cast wraps to the largest unsigned value, and the unsigned addition wraps
        // back to w - 1.
        const unsigned n = w + static_cast<unsigned>(d);
        const std::string tag = d < 0 ? "w-1" : d == 0 ? "w" : "w+1";
        c.push_back({"run_" + tag, Run(bpp, n) + kEnd});
        c.push_back({"literal_" + tag, Literal(bpp, n) + kEnd});
        c.push_back({"run_" + tag + "_no_end", Run(bpp, n)});
        c.push_back({"literal_" + tag + "_no_end", Literal(bpp, n)});
    }
    // The two runs fill the row exactly, 2 + 6 pixels for a width of 8, with different pixel
    // values. The three cases then differ in the second byte of the closing pair alone.
    c.push_back({"stop_0000", Run(bpp, 2) + Run(bpp, w - 2, 2) + Bytes{0, 0}});
    c.push_back({"stop_0001", Run(bpp, 2) + Run(bpp, w - 2, 2) + Bytes{0, 1}});
    c.push_back({"stop_0002", Run(bpp, 2) + Run(bpp, w - 2, 2) + Bytes{0, 2}});
    c.push_back({"stop_first", Bytes{0, 1}});
    c.push_back({"literal_cut_count", Bytes{0}});
    Bytes lit = Literal(bpp, 5);
    // Drops the last pixel and one more byte. At 3 bytes per pixel, 11 of the 15 pixel bytes
    // remain: three whole pixels and two bytes of the fourth.
    c.push_back({"literal_cut_pixels", Bytes(lit.begin(), lit.end() - static_cast<long>(bpp) - 1)});
    // A pixel of one byte cannot be cut in the middle, so these two cases need a depth of 2 or 3
    // bytes.
    if (bpp > 1) {
        Bytes run = Run(bpp, 3);
        c.push_back({"run_cut_pixel", Bytes(run.begin(), run.end() - 1)});
        c.push_back({"literal_cut_mid_pixel", Bytes(lit.begin(), lit.end() - 1)});
    }
    // 510 pixels in two tokens of the largest count. For a row of 8 the first run already goes
    // past the end.
    c.push_back({"run_255_255", Run(bpp, 255) + Run(bpp, 255) + kEnd});
    c.push_back({"literal_255", Literal(bpp, 255) + kEnd});
    // A count byte of zero turns the next byte into a literal count, here 3. The code is well
    // formed but leaves a row of 8 five pixels short.
    c.push_back({"run_zero_then_literal", Bytes{0, 3} + Px(bpp, 1) + Px(bpp, 2) + Px(bpp, 3) + kEnd});
    return c;
}

// Goes from real images to one small valid base, then to copies of it with a single header field
// changed, and finally to extreme sizes and the shared row codes. Keeping one change per seed lets
// a finding be tied to its field.
void ExtractBmpSeeds()
{
    const std::string t = "extract_bmp";
    // Real images, compressed by the library itself.
    for (const char* name : {"logo_8.bmp", "logo_16.bmp", "logo_16_565.bmp", "logo_24.bmp",
                             "series8/walk1.BMP", "series16/walk2.BMP", "series24/walk3.BMP"}) {
        const Bytes bmp = Load(name);
        unsigned char* out = nullptr;
        unsigned long length = 0;
        // The output is read after a result of 0 alone, and kept as a seed when the header carries
        // the compressed flag. An image that comes back without the flag gives no seed.
        if (IMG_CompressBmp(bmp.data(), &out, &length) == 0 &&
            (Field32(Bytes(out, out + 54), kCompression) & IMG_FLAG_COMPRESSED)) {
            // Turns "series8/walk1.BMP" into "fixture_series8_walk1_BMP", so the seed lands
            // directly in the target's folder.
            std::string n = std::string("fixture_") + name;
            for (char& ch : n)
                if (ch == '/' || ch == '.')
                    ch = '_';
            Write(t, n, Bytes(out, out + length));
        }
        IMG_Free(out);
    }

    // 16 x 2, one colour: each row one run and its end marker.
    const Bytes base = Coded(8, 16, 2, Times(Bytes{16, 7, 0, 0}, 2), 0x1000, 8);
    Write(t, "base_16x2", base);
    // Cuts the file after 0 to 53 bytes, so each seed ends before the 54 header bytes are
    // complete. The two-digit number keeps the names in order of length.
    for (std::size_t n = 0; n < 54; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "header_cut_%02zu", n);
        Write(t, name, Bytes(base.begin(), base.begin() + static_cast<long>(n)));
    }
    // 70 bytes: 54 of headers, 8 of palette and 8 of code.
    const std::uint32_t size = static_cast<std::uint32_t>(base.size());
    struct Field {
        const char* name;
        // Byte offset into the file. `value` is written there as four bytes, low byte first.
        std::size_t at;
        std::uint32_t value;
    };
    // The values sit around the limits of the 70-byte base. Its code is 8 bytes, so biSizeImage is
    // tried with 7 and 9; bfSize is tried with 69, one less than the file; bfOffBits is tried with
    // 70 and 71, at and past the end. An offset of 54 makes the code start at the palette.
    const Field fields[] = {
        {"bfsize_0", 2, 0},
        {"bfsize_53", 2, 53},
        {"bfsize_54", 2, 54},
        {"bfsize_below_code", 2, size - 1},
        {"bfsize_ffffffff", 2, 0xFFFFFFFFu},
        {"offbits_0", 10, 0},
        {"offbits_14", 10, 14},
        {"offbits_53", 10, 53},
        {"offbits_54_palette_as_code", 10, 54},
        {"offbits_eq_bfsize", 10, size},
        {"offbits_past_bfsize", 10, size + 1},
        {"offbits_ffffffff", 10, 0xFFFFFFFFu},
        {"width_0", 18, 0},
        {"width_minus1", 18, 0xFFFFFFFFu},
        {"width_int_min", 18, 0x80000000u},
        {"height_0", 22, 0},
        {"height_minus1", 22, 0xFFFFFFFFu},
        {"height_int_min", 22, 0x80000000u},
        {"sizeimage_plus1", 34, 9},
        {"sizeimage_minus1", 34, 7},
        {"sizeimage_0", 34, 0},
        {"sizeimage_ffffffff", 34, 0xFFFFFFFFu},
        {"compression_0", 30, 0},
        {"compression_3", 30, 3},
        {"compression_1001", 30, 0x1001},
        {"compression_1003", 30, 0x1003},
        {"width_32768", 18, 32768},
        {"width_65536", 18, 65536},
    };
    for (const Field& f : fields) {
        // Starts from a fresh copy, so changes do not add up from one seed to the next.
        Bytes b = base;
        SetField32(b, f.at, f.value);
        Write(t, f.name, b);
    }
    {
        Bytes b = base + Bytes(7, 0xEE); // bytes after the code, inside bfSize
        // bfSize now says 77 while biSizeImage still says 8, so the seven extra bytes belong to
        // the file but not to the code.
        SetField32(b, kSize, static_cast<std::uint32_t>(b.size()));
        Write(t, "bfsize_above_code", b);
    }
    // Sizes whose products wrap 32 bits: 32768 x 32769 x 4 and 65536 x 65536.
    for (std::uint16_t bits : {8, 16, 24, 32}) {
        // 32768 x 32769 x 4 is 4295098368, which leaves 131072 in 32 bits; 65536 x 65536 leaves 0.
        // The code is just four end markers, so the file stays tiny whatever size the header
        // claims.
        Bytes b = Coded(bits, 32768, 32769, Times(kEnd, 4));
        Write(t, "wrap_32768x32769_" + std::to_string(bits), b);
        b = Coded(bits, 65536, 65536, Times(kEnd, 4));
        Write(t, "wrap_65536x65536_" + std::to_string(bits), b);
    }
    // Large but well-formed: 9 MB decodes; 69 MB passes the fuzz builds' cap
    // on one block and fails with IMG_EID_MEMALLOC there.
    Write(t, "huge_3000x3000_8", Coded(8, 3000, 3000, Bytes{0xFF, 1, 0, 0}));
    Write(t, "huge_4800x4800_24", Coded(24, 4800, 4800, Bytes{0xFF, 1, 2, 3, 0, 0}));
    for (std::uint16_t bits : {0, 1, 4, 32})
        Write(t, "depth_" + std::to_string(bits), Coded(bits, 16, 2, Times(Bytes{16, 7, 0, 0}, 2)));

    // Row codes of every depth, one and two rows high.
    for (unsigned bpp = 1; bpp <= 3; ++bpp) {
        const std::uint16_t bits = static_cast<std::uint16_t>(8 * bpp);
        // 0x1003 makes Headers write the colour masks, so 16 bits needs the 12 extra bytes chosen
        // on the next line. The 16 bytes at 8 bits are four palette entries.
        const std::uint32_t mode = bpp == 2 ? 0x1003 : 0x1000;
        const std::uint32_t extra = bpp == 1 ? 16 : bpp == 2 ? 12 : 0;
        // The width given to RowCases must match the one in the headers; otherwise the w-1, w and
        // w+1 cases no longer sit on the edge of the row.
        for (const RowCase& rc : RowCases(bpp, 8)) {
            const std::string d = std::to_string(bits) + "_";
            Write(t, "row" + d + rc.name, Coded(bits, 8, 1, rc.code, mode, extra));
            // A correct second row follows the odd one. This shows where decoding resumes, for
            // example when the first row's end marker is absent and the next run comes directly
            // after it.
            Write(t, "rows2_" + d + rc.name, Coded(bits, 8, 2, rc.code + Run(bpp, 8) + kEnd, mode, extra));
        }
        // More rows than codes; bfSize cut inside the last row's code.
        Write(t, "more_rows_than_codes_" + std::to_string(bits),
              Coded(bits, 8, 3, Times(Run(bpp, 8) + kEnd, 2), mode, extra));
        Bytes cut = Coded(bits, 8, 2, Times(Run(bpp, 8) + kEnd, 2), mode, extra);
        // Takes the last row's end marker out of bfSize. The two bytes stay in the file and
        // biSizeImage still counts them.
        SetField32(cut, kSize, static_cast<std::uint32_t>(cut.size()) - 2);
        Write(t, "bfsize_cuts_code_" + std::to_string(bits), cut);
    }
}

// ---- row decoders ---------------------------------------------------------

Bytes RowInput(unsigned bpp, bool roundTrip, std::uint16_t width, std::int8_t roomDelta, const Bytes& rest)
{
    // The leading bytes that the row decoder target reads: selector, width with the low byte
    // first, then the signed room difference. A decode seed for 3-byte pixels, width 8 and one
    // byte too little room starts 02 08 00 FF in hex. Its selector is below 8, which picks the
    // first kernel the CPU supports.
    Bytes b{static_cast<unsigned char>((bpp - 1) | (roundTrip ? 0x80 : 0)), static_cast<unsigned char>(width),
            static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(roomDelta)};
    return b + rest;
}

void RowSeeds()
{
    const std::string t = "row_decode";
    const Bytes logo = Load("logo_24.bmp");
    for (unsigned bpp = 1; bpp <= 3; ++bpp) {
        const std::string d = std::to_string(8 * bpp) + "_";
        for (const RowCase& rc : RowCases(bpp, 8)) {
            Write(t, d + rc.name, RowInput(bpp, false, 8, 0, rc.code));
            // The same code with one byte less than the row needs: 7, 15 or 23 bytes instead of 8,
            // 16 or 24.
            Write(t, d + rc.name + "_room_short", RowInput(bpp, false, 8, -1, rc.code));
        }
        // A row of 8 pixels takes at most 24 bytes, so a difference of -128 gives a negative size
        // at each depth, which the target turns into a room of 0.
        Write(t, d + "room_zero", RowInput(bpp, false, 8, -128, Run(bpp, 8) + kEnd));
        // One pixel of code for a row that has no pixels and a room of no bytes.
        Write(t, d + "width_0", RowInput(bpp, false, 0, 0, Run(bpp, 1) + kEnd));
        // 4096 is the largest width the target can form, since it takes the value modulo 4097.
        // Sixteen runs cover 4080 pixels and the seventeenth goes past the 16 that remain. The
        // room is 3 bytes more than the row, so the row's end and the room's end are told apart.
        Write(t, d + "width_4096_runs", RowInput(bpp, false, 4096, 3, Times(Run(bpp, 255), 17) + kEnd));
        // Real rows: the first 96 pixels of the 24-bit logo, as bytes.
        const Bytes pixels(logo.begin() + 54 + 96 * 3 * 20, logo.begin() + 54 + 96 * 3 * 21);
        // Width and room difference are 0 because the target does not use them in this mode: it
        // derives the width from the number of bytes that follow.
        Write(t, d + "encode_logo_row", RowInput(bpp, true, 0, 0, pixels));
        Write(t, d + "encode_runs", RowInput(bpp, true, 0, 0, Times(Px(bpp, 1), 300) + Times(Px(bpp, 2), 2)));
        Bytes group; // 1, 1, 1, 2, 3 repeated: a code longer than the row
        for (int i = 0; i < 60; ++i)
            group = group + Px(bpp, 1) + Px(bpp, 1) + Px(bpp, 1) + Px(bpp, 2) + Px(bpp, 3);
        Write(t, d + "encode_11123", RowInput(bpp, true, 0, 0, group));
        // A real coded row of the logo, decoded.
        std::vector<unsigned char> code(pixels.size() * 2 + 2);
        // The code buffer holds 578 bytes for the 288 pixel bytes. The target's own bound, width x
        // (B + 1) + 2, comes to 578, 434 and 386 for the three depths, so the buffer covers each
        // of them.
        unsigned int written = 0;
        // 288 bytes divide evenly by 1, 2 and 3, giving widths of 288, 144 and 96 with no bytes
        // left over.
        const unsigned w = static_cast<unsigned>(pixels.size() / bpp);
        if (bpp == 1)
            IMG_EncodeRow8(pixels.data(), w, code.data(), &written);
        else if (bpp == 2)
            IMG_EncodeRow16(pixels.data(), w, code.data(), &written);
        else
            IMG_EncodeRow24(pixels.data(), w, code.data(), &written);
        // Trims the buffer to what the encoder wrote, so the seed ends with the row's end marker
        // and not with unused zeros.
        code.resize(written);
        Write(t, d + "logo_row_code", RowInput(bpp, false, static_cast<std::uint16_t>(w), 0, code));
    }
}

// ---- round trip ------------------------------------------------------------

Bytes TripInput(std::uint8_t depthSel, std::uint8_t layout, std::uint16_t width, std::uint8_t height,
                std::uint8_t trailer, const Bytes& rest)
{
    // Six fixed bytes come before the pixel material, the width with its low byte first. Height
    // has a single byte, so a seed can ask for at most 255 rows.
    return Bytes{depthSel, layout, static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
                 height,   trailer} +
           rest;
}

void RoundTripSeeds()
{
    const std::string t = "roundtrip_bmp";
    const Bytes logo8 = Load("logo_8.bmp");
    // The pixels start at 1078: 54 bytes of headers and a palette of 256 entries of 4 bytes. The
    // 5-6-5 logo below starts at 66, after 12 bytes of masks.
    Write(t, "logo_8", TripInput(0, 0, 144, 64, 0, Bytes(logo8.begin() + 1078, logo8.end())));
    const Bytes logo24 = Load("logo_24.bmp");
    Write(t, "logo_24", TripInput(2, 0, 96, 64, 0, Bytes(logo24.begin() + 54, logo24.end())));
    const Bytes logo16 = Load("logo_16_565.bmp");
    Write(t, "logo_16_565", TripInput(1, 1, 96, 64, 0, Bytes(logo16.begin() + 66, logo16.end())));
    const Bytes rose = Load("rose_16.bmp");
    Write(t, "rose_16", TripInput(1, 0, 70, 46, 3, Bytes(rose.begin() + 54, rose.end())));
    for (std::uint8_t sel = 0; sel < 3; ++sel) {
        const std::string d = std::to_string(8 * (sel + 1)) + "_";
        // Widths 1 to 5 cover each remainder of the row length modulo 4, and 255 to 257 surround
        // the largest count one token can hold.
        for (std::uint16_t w : {1, 2, 3, 4, 5, 16, 255, 256, 257, 1024}) {
            Write(t, d + "flat_w" + std::to_string(w), TripInput(sel, 0, w, 3, 0, Bytes{7}));
            Write(t, d + "ramp_w" + std::to_string(w),
                  TripInput(sel, 2, w, 2, 1, Bytes{1, 2, 3, 4, 5, 6, 7}));
        }
        Write(t, d + "height_0", TripInput(sel, 0, 16, 0, 0, Bytes{1}));
        Write(t, d + "width_0", TripInput(sel, 0, 0, 4, 0, Bytes{1}));
        // The pattern is 15, 30 or 45 bytes long, which is 15 whole pixels at each depth, and 1020
        // is a multiple of 15.
        Write(t, d + "11123", TripInput(sel, 0, 1020, 1, 0, Times(Bytes{1, 1, 1, 2, 3}, 3 * (sel + 1))));
    }
    // Eight different then eight equal: exactly the budget (a plain copy).
    Write(t, "8_budget_exact",
          TripInput(0, 0, 16, 1, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9}));
    // Seven different pixels, then nine equal ones. Written as a literal, a run and an end marker
    // this takes 9 + 2 + 2 = 13 bytes, one less than the 14 of the seed above.
    Write(t, "8_budget_below",
          TripInput(0, 0, 16, 1, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    // Selectors 3, 7, 11 and 15: the low two bits hold 3, which the seeds above leave out, and k
    // goes into the two bits above them.
    for (std::uint8_t k = 0; k < 4; ++k)
        Write(t, "other_depth_" + std::to_string(k),
              TripInput(static_cast<std::uint8_t>(3 | (k << 2)), 0, 16, 2, 0, Bytes{5, 5, 5, 5, 6}));
}

// ---- movies ----------------------------------------------------------------

// A frame of a crafted movie: its data, and whether it is stored raw.
struct MovieFrame {
    // Stored as the top bit of the frame's size word in the index.
    bool raw;
    Bytes data;
};

// A movie laid out by hand: headers ("VM", key in bytes 6 to 9), the frame
// index with its reserved area, then the frames' data, last frame first.
Bytes Movie(std::uint16_t bits, std::int32_t width, std::int32_t height, std::uint32_t extra,
            const std::vector<MovieFrame>& frames, std::uint32_t key = 0x00FF00FF)
{
    const std::uint32_t compression = bits == 16 ? 0x1003 : 0x1000;
    // 0x4D56 is stored low byte first and reads "VM". The image size is passed as 0, so the file
    // size set here covers the headers alone until it is replaced at the end.
    Bytes m = Headers(0x4D56, bits, width, height, compression, extra, 0);
    const std::uint32_t h = static_cast<std::uint32_t>(m.size());
    const std::uint32_t n = static_cast<std::uint32_t>(frames.size());
    // A four-byte count, eight bytes per frame (size word, then file offset) and 784 reserved zero
    // bytes. Three frames make 812 bytes.
    Bytes index(8 * n + 788, 0);
    SetField32(index, 0, n);
    std::uint32_t at = h + 8 * n + 788;
    Bytes data;
    // Counts down without the unsigned index going below zero inside the body, and does nothing
    // for an empty list. Index entries keep the frame order; the data is laid out in reverse, so
    // frame 0 comes last in the file.
    for (std::uint32_t k = n; k-- > 0;) {
        const MovieFrame& f = frames[k];
        SetField32(index, 4 + 8 * k, static_cast<std::uint32_t>(f.data.size()) | (f.raw ? 0x80000000u : 0));
        SetField32(index, 8 + 8 * k, at);
        // `at` and `data` have to grow by the same amount, or the offsets of the frames handled
        // later point to the wrong place.
        at += static_cast<std::uint32_t>(f.data.size());
        data = data + f.data;
    }
    m = m + index + data;
    SetField32(m, kSize, static_cast<std::uint32_t>(m.size()));
    SetField32(m, kReserved, key);
    return m;
}

// Puts the wanted frame number, low byte first, ahead of the movie. main removes these two bytes
// again for the device decoder.
Bytes WithIndex(std::uint16_t index, const Bytes& movie)
{
    return Bytes{static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8)} + movie;
}

// Copies the library's buffer before freeing it. A failed call gives an empty result, which
// MovieSeeds takes as a reason to write no seed.
Bytes CompressSeries(const std::string& base, unsigned n, std::uint32_t key)
{
    unsigned char* out = nullptr;
    unsigned long length = 0;
    Bytes r;
    if (IMG_CompressMovie(base.c_str(), n, &out, &length, key) == 0)
        r.assign(out, out + length);
    IMG_Free(out);
    return r;
}

void MovieSeeds()
{
    const std::string t = "movie_extract";
    for (const char* series : {"series8", "series16", "series24"}) {
        const Bytes m = CompressSeries((g_fixtures / series / "walk").string(), 3, 0x00FF00FF);
        if (!m.empty()) {
            Write(t, std::string("fixture_") + series, WithIndex(2, m));
            Write(t, std::string("fixture_") + series + "_index0", WithIndex(0, m));
        }
    }
    // Per depth: three 8 x 2 frames, coded, raw, coded with key-coloured pixels.
    struct Base {
        std::uint16_t bits;
        std::uint32_t extra;
    };
    for (const Base& b : {Base{8, 16}, Base{16, 12}, Base{24, 0}}) {
        const unsigned bpp = b.bits / 8u;
        // Rounds up to a multiple of four. Eight pixels give 8, 16 or 24 bytes, which need no
        // padding, so a raw frame of two rows has 16, 32 or 48 bytes.
        const std::uint32_t stride = (8 * bpp + 3) & ~3u;
        const std::uint32_t rawSize = stride * 2;
        // The key as a pixel must match Movie's default key 0x00FF00FF. At 24 bits that is FF 00
        // FF; at 16 bits it is 0xF81F, full red and blue under the 5-6-5 masks, low byte first.
        Bytes key = bpp == 1 ? Bytes{0xE7} : bpp == 2 ? Bytes{0x1F, 0xF8} : Bytes{0xFF, 0x00, 0xFF};
        // The first row is entirely key-coloured; the second has four key pixels and then four
        // others.
        const Bytes keyed = Bytes{8} + key + kEnd + Bytes{4} + key + Run(bpp, 4, 9) + kEnd;
        const std::vector<MovieFrame> frames = {
            {false, Times(Run(bpp, 8, 5) + kEnd, 2)},
            {true, Bytes(rawSize, 0x33)},
            {false, keyed},
        };
        const Bytes base = Movie(b.bits, 8, 2, b.extra, frames);
        const std::string d = std::to_string(b.bits) + "_";
        // The movie has frames 0 to 2, so 3 is the first index past the end and 0xFFFF the largest
        // that two bytes can hold.
        for (std::uint16_t index : {0, 1, 2, 3, 0xFFFF})
            Write(t, d + "base_index" + std::to_string(index), WithIndex(index, base));
        const std::uint32_t h = 54 + b.extra;
        const std::uint32_t size = static_cast<std::uint32_t>(base.size());
        const std::uint32_t n = 3;
        const std::uint32_t e0 = h + 4, e1 = h + 12; // size words of frames 0 and 1
        const std::uint32_t frame0 = Field32(base, e0 + 4);
        struct Field {
            std::string name;
            std::size_t at;
            std::uint32_t value;
        };
        // Offsets are worked out from h, the start of the index. A count of 0x20000000 times 8
        // wraps to 0 in 32 bits; 0x1FFFFFFF times 8 does not, but adding the 788 bytes does. The
        // two depth entries write four bytes at a two-byte field, so they carry over the upper
        // half, which belongs to biCompression.
        const std::vector<Field> fields = {
            {"count_0", h, 0},
            {"count_wraps_x8", h, 0x20000000u},
            {"count_1fffffff", h, 0x1FFFFFFFu},
            {"count_ffffffff", h, 0xFFFFFFFFu},
            {"count_past_end", h, 1000},
            {"count_1", h, 1},
            {"entry_into_header", e0 + 4, 10},
            {"entry_into_index", e0 + 4, h + 4},
            {"entry_into_reserved", e0 + 4, h + 8 * n + 4 + 100},
            {"entry_at_end", e0 + 4, size},
            {"entry_past_end", e0 + 4, size + 100},
            {"entry_last_byte", e0 + 4, size - 1},
            {"entry_wraps", e0 + 4, 0xFFFFFFF0u},
            {"entry_overlap", e1 + 4, frame0},
            {"coded_size_0", e0, 0},
            {"coded_size_plus1", e0, Field32(base, e0) + 1},
            {"coded_size_huge", e0, 0x7FFFFFFFu},
            {"raw_size_0", e1, 0x80000000u},
            {"raw_size_s_minus1", e1, 0x80000000u | (rawSize - 1)},
            {"raw_size_s_plus1", e1, 0x80000000u | (rawSize + 1)},
            {"raw_size_max", e1, 0xFFFFFFFFu},
            {"frame0_raw", e0, 0x80000000u | Field32(base, e0)},
            {"type_bm", 0, 0x00024D42u | (size << 16)},
            {"compression_0", 30, 0},
            {"compression_3", 30, 3},
            {"compression_1001", 30, 0x1001},
            {"offbits_0", 10, 0},
            {"offbits_53", 10, 53},
            {"offbits_eq_bfsize", 10, size},
            {"offbits_ffffffff", 10, 0xFFFFFFFFu},
            {"width_0", 18, 0},
            {"width_minus1", 18, 0xFFFFFFFFu},
            {"width_int_min", 18, 0x80000000u},
            {"height_0", 22, 0},
            {"height_minus1", 22, 0xFFFFFFFFu},
            {"height_int_min", 22, 0x80000000u},
            {"width_65536", 18, 65536},
            {"height_65536", 22, 65536},
            {"depth_32", 28, 0x00000020u | (Field32(base, kBitCount) & 0xFFFF0000u)},
            {"depth_0", 28, Field32(base, kBitCount) & 0xFFFF0000u},
            {"bfsize_0", 2, 0},
            {"bfsize_h", 2, h},
            {"bfsize_cuts_reserved", 2, h + 8 * n + 4},
            {"bfsize_cuts_last_frame", 2, size - 1},
        };
        for (const Field& f : fields) {
            Bytes m = base;
            // Handled apart from the table's offset and value: changing the first byte alone turns
            // "VM" into "BM" and leaves bfSize intact.
            if (f.name == "type_bm") {
                m[0] = 'B';
            } else {
                SetField32(m, f.at, f.value);
            }
            Write(t, d + f.name, WithIndex(2, m));
        }
        // A frame after a raw one restores from the raw frame; a movie of 12
        // frames names its files with two digits.
        std::vector<MovieFrame> twelve;
        // Frames 1, 4, 7 and 10 are raw, each filled with its own number; the others are coded
        // with key pixels. The requested frame 11 is a coded one that follows raw frame 10.
        for (int k = 0; k < 12; ++k)
            twelve.push_back(k % 3 == 1 ? MovieFrame{true, Bytes(rawSize, static_cast<unsigned char>(k))}
                                        : MovieFrame{false, keyed});
        Write(t, d + "twelve_frames", WithIndex(11, Movie(b.bits, 8, 2, b.extra, twelve)));
    }
}

// ---- frame files -------------------------------------------------------------

// A small frame: rows of `width` pixels, pixel value from (x, y, seed).
Bytes Frame(std::uint16_t bits, std::int32_t width, std::int32_t height, unsigned seed,
            std::uint32_t compression = 0)
{
    // Bytes per row rounded up to a multiple of four. A width of 0 gives 0, and then no pixel
    // bytes are written.
    const std::uint32_t stride = ((bits * static_cast<std::uint32_t>(width) / 8) + 3) & ~3u;
    const std::uint32_t extra = bits == 8 ? 16 : compression == 3 ? 12 : 0;
    Bytes f =
        Headers(0x4D42, bits, width, height, compression, extra, stride * static_cast<std::uint32_t>(height));
    // The seed goes into bytes where (i / 3 + y) is a multiple of 4; the other bytes depend on i
    // alone. Frames of equal size and different seed therefore differ in just those places. The
    // last byte of a row never takes the seed. In row 0 of an 8-byte stride, bytes 0 to 2 hold it.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::uint32_t i = 0; i < stride; ++i)
            f.push_back(static_cast<unsigned char>(
                i < stride - 1 && (i / 3 + static_cast<unsigned>(y)) % 4 == 0 ? seed : 0x10 + i % 5));
    return f;
}

// Writes the frame count, the key with its low byte first, then each file behind a two-byte
// length. The count is a separate argument, so a seed can announce more or fewer frames than it
// has files.
Bytes FrameInput(std::uint8_t n, std::uint32_t key, const std::vector<Bytes>& files)
{
    Bytes b{n, static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8),
            static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 24)};
    for (const Bytes& f : files) {
        // The length field has two bytes, so a longer file is cut to 65535 bytes to keep length
        // and content in step.
        const std::size_t len = f.size() > 0xFFFF ? 0xFFFF : f.size();
        b.push_back(static_cast<unsigned char>(len));
        b.push_back(static_cast<unsigned char>(len >> 8));
        b.insert(b.end(), f.begin(), f.begin() + static_cast<long>(len));
    }
    return b;
}

void FrameFileSeeds()
{
    const std::string t = "frame_files";
    for (const char* series : {"series8", "series16", "series24"}) {
        std::vector<Bytes> files;
        for (int k = 1; k <= 3; ++k)
            files.push_back(Load(std::string(series) + "/walk" + std::to_string(k) + ".BMP"));
        Write(t, std::string("fixture_") + series, FrameInput(3, 0x00FF00FF, files));
    }
    for (std::uint16_t bits : {8, 16, 24}) {
        const std::string d = std::to_string(bits) + "_";
        const Bytes a = Frame(bits, 8, 4, 1), b = Frame(bits, 8, 4, 2), c = Frame(bits, 8, 4, 3);
        Write(t, d + "three", FrameInput(3, 0x00123456, {a, b, c}));
        // Announces two frames but supplies one file.
        Write(t, d + "identical", FrameInput(2, 0x00123456, {a}));
        Write(t, d + "seven", FrameInput(7, 0x0000FF00, {a, b, c, b, a, c, a}));
        Write(t, d + "count_0", FrameInput(0, 0, {a, b}));
        Write(t, d + "count_1", FrameInput(1, 0, {a, b}));
        // The empty file is stored as a length of 0 with no bytes, which keeps its place between
        // the other two.
        Write(t, d + "missing_middle", FrameInput(3, 0, {a, Bytes(), c}));
        // The key colour in a changed pixel: the frame cannot be delta-coded.
        Bytes clash = b;
        const unsigned bpp = bits / 8u;
        const Bytes key = bpp == 1 ? Bytes{0x16} : bpp == 2 ? Bytes{0xB6, 0x11} : Bytes{0x56, 0x34, 0x12};
        // Twelve divides by 1, 2 and 3 and these rows have no padding, so the key lands on a whole
        // pixel: x = 4 of row 2 at 8 bits, x = 2 of row 3 at 16 bits and x = 4 of row 3 at 24
        // bits, counting from 0 in file order.
        std::copy(key.begin(), key.end(), clash.end() - static_cast<long>(12));
        Write(t, d + "key_clash", FrameInput(2, 0x00123456, {a, clash}));
        Bytes taller = Frame(bits, 8, 5, 2);
        Write(t, d + "height_differs", FrameInput(2, 0, {a, taller}));
        // The compression field alone says RLE8; Frame still writes plain rows. The next seed has
        // the same header on the second file.
        Write(t, d + "first_rle8", FrameInput(2, 0, {Frame(bits, 8, 4, 1, 1), b}));
        Write(t, d + "last_rle8", FrameInput(2, 0, {a, Frame(bits, 8, 4, 1, 1)}));
        Bytes movie = a;
        // Makes the type read "VM", the one Movie writes, on what is otherwise a still image.
        movie[0] = 'V';
        Write(t, d + "movie_in_series", FrameInput(2, 0, {a, movie}));
        // Drops the last five pixel bytes and leaves bfSize at the full length.
        Bytes cut(a.begin(), a.end() - 5);
        Write(t, d + "file_shorter_than_bfsize", FrameInput(2, 0, {cut, b}));
        Bytes small = a;
        SetField32(small, kSize, 40);
        Write(t, d + "bfsize_below_headers", FrameInput(2, 0, {small, b}));
        Bytes offbits = b;
        SetField32(offbits, kOffBits, Field32(b, kOffBits) + 4);
        Write(t, d + "offbits_differ", FrameInput(2, 0, {a, offbits}));
        Bytes negative = b;
        // 0xFFFFFFFC is -4, the top-down form of the same four rows. Both files carry it, so the
        // sizes still agree with each other.
        SetField32(negative, kHeight, 0xFFFFFFFCu);
        Write(t, d + "negative_height", FrameInput(2, 0, {negative, negative}));
        Write(t, d + "header_only", FrameInput(2, 0, {Bytes(a.begin(), a.begin() + 54)}));
    }
    // Headers alone whose bfOffBits + raw size wraps 32 bits, under a bfSize
    // that claims 4 GB: refused from the header, before any pixel is read.
    Bytes wrap = Headers(0x4D42, 24, 16, 16, 0, 0, 16 * 16 * 3);
    SetField32(wrap, kSize, 0xFFFFFFFFu);
    // The raw size is 768 bytes, and 0xFFFFFF00 + 768 wraps to 512 in 32 bits.
    SetField32(wrap, kOffBits, 0xFFFFFF00u);
    Write(t, "offbits_plus_raw_wraps", FrameInput(2, 0, {wrap}));
    Write(t, "16_bitfields", FrameInput(2, 0x00FF00FF, {Frame(16, 6, 3, 1, 3), Frame(16, 6, 3, 2, 3)}));
    Write(t, "depth_differs", FrameInput(2, 0, {Frame(8, 8, 4, 1), Frame(24, 8, 4, 1)}));
    Write(t, "depth_32", FrameInput(3, 0, {Frame(32, 4, 2, 1), Frame(32, 4, 2, 2)}));
    Write(t, "depth_4", FrameInput(2, 0, {Frame(4, 8, 2, 1), Frame(4, 8, 2, 1)}));
    Write(t, "width_0", FrameInput(2, 0, {Frame(8, 0, 4, 1), Frame(8, 0, 4, 1)}));
    Write(t, "height_0", FrameInput(2, 0, {Frame(24, 8, 0, 1), Frame(24, 8, 0, 1)}));
    Bytes noise;
    // The multiplication is done in unsigned 32-bit arithmetic, where overflow wraps in a defined
    // way, so each run writes the same bytes.
    for (int i = 0; i < 16 * 4 * 3; ++i)
        noise.push_back(static_cast<unsigned char>((i * 2654435761u) >> 13));
    Bytes n1 = Headers(0x4D42, 24, 16, 4, 0, 0, 16 * 4 * 3) + noise;
    // The second frame uses the same bytes backwards, so it differs from the first without needing
    // another generator.
    std::reverse(noise.begin(), noise.end());
    Bytes n2 = Headers(0x4D42, 24, 16, 4, 0, 0, 16 * 4 * 3) + noise;
    Write(t, "24_noise_raw", FrameInput(2, 0, {n1, n2}));
}

// The movie builder's inputs: a key colour, then frames one after another.
void MovieBuilderSeeds()
{
    // The four key bytes, low byte first, for the key 0x00FF00FF.
    const Bytes magenta = {0xFF, 0x00, 0xFF, 0x00};
    const Bytes walk1 = Load("series8/walk1.BMP"), walk2 = Load("series8/walk2.BMP");
    const Bytes cut(walk2.begin(), walk2.end() - 7);
    Write("movie_builder", "series8_three", magenta + walk1 + walk2 + Load("series8/walk3.BMP"));
    Write("movie_builder", "series16_pair",
          magenta + Load("series16/walk1.BMP") + Load("series16/walk4.BMP"));
    // A key of 0 and the same picture three times, so nothing changes from frame to frame.
    Write("movie_builder", "series24_still", Bytes(4, 0) + Times(Load("series24/walk1.BMP"), 3));
    Write("movie_builder", "series8_one", magenta + walk1);
    Write("movie_builder", "series8_cut_last", magenta + walk1 + cut);
}

} // namespace

// The order of steps matters: the frame_reader and device_decode folders are filled from
// movie_extract and extract_bmp, so those two must be written first. Nothing is deleted, so a seed
// left from an earlier run stays in its folder and is copied along with the new ones.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <fixtures folder>\n", argv[0]);
        return 2;
    }
    g_corpus = argv[1];
    g_fixtures = argv[2];
    ExtractBmpSeeds();
    RowSeeds();
    RoundTripSeeds();
    MovieSeeds();
    // The frame reader takes the movie target's inputs as they are.
    fs::create_directories(g_corpus / "frame_reader");
    for (const fs::directory_entry& e : fs::directory_iterator(g_corpus / "movie_extract"))
        fs::copy_file(e.path(), g_corpus / "frame_reader" / e.path().filename(),
                      fs::copy_options::overwrite_existing);
    FrameFileSeeds();
    MovieBuilderSeeds();
    // The device decoder takes the bitmap seeds as they are and the movie
    // seeds without their 2-byte frame index.
    fs::create_directories(g_corpus / "device_decode");
    for (const fs::directory_entry& e : fs::directory_iterator(g_corpus / "extract_bmp"))
        fs::copy_file(e.path(), g_corpus / "device_decode" / e.path().filename(),
                      fs::copy_options::overwrite_existing);
    for (const fs::directory_entry& e : fs::directory_iterator(g_corpus / "movie_extract")) {
        std::ifstream in(e.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file of two bytes or fewer has no movie left once the index is removed. The "movie_"
        // prefix keeps these seeds apart from the bitmap seeds in the same folder.
        if (seed.size() > 2)
            Write("device_decode", "movie_" + e.path().filename().string(),
                  Bytes(seed.begin() + 2, seed.end()));
    }
    std::printf("wrote %d seeds to %s\n", g_written, g_corpus.string().c_str());
    return 0;
}
