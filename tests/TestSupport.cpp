/*
 * Builds the byte buffers that tests feed to the library and turns bytes or captured output into
 * values a test can compare. MakeBmp lays out a whole bitmap in memory, and WithV5Header rebuilds
 * a finished bitmap around a longer info header, moving what follows it. An odd hex digit count, a
 * wrong pixel count or a fixture that cannot be opened throws, so bad test data stops there.
 * Nothing changes between calls, so equal arguments give equal buffers.
 */
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

Bytes Hex(const std::string& text)
{
    Bytes out;
    // The first digit of a pair waits here; -1 means none is pending. Skipped characters leave it
    // alone, so "5 6" still gives 0x56.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits: " + text);
    return out;
}

std::string ToHex(const Bytes& bytes, std::size_t limit)
{
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (!s.empty())
            s += ' ';
        s += buf;
    }
    // The suffix gives the full size, so a cut dump is not mistaken for the whole buffer.
    if (bytes.size() > limit)
        s += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

Bytes Repeat(const Bytes& unit, std::size_t times)
{
    Bytes out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// The list holds copies of its parts, so a caller may assign the result to a buffer that is also
// one of them.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::uint32_t Stride(std::uint32_t bitCount, std::uint32_t width)
{
    // For 24 bits and width 5, 15 + 3 = 18 is masked to 16.
    return ((bitCount * width / 8) + 3) & ~3u;
}

Bytes WithV5Header(const Bytes& bmp, const V5Colour& colour)
{
    const std::uint32_t offBits = Field32(bmp, kOffBits);
    const auto at = [&](std::size_t i) { return bmp.begin() + static_cast<std::ptrdiff_t>(i); };
    Bytes out(at(0), at(IMG_HEADERS_SIZE));
    // The old info header's fields stay in place and the added tail is zero until set below.
    out.resize(IMG_FILE_HEADER_SIZE + IMG_V5_HEADER_SIZE, 0);
    out.insert(out.end(), at(IMG_HEADERS_SIZE), at(offBits));
    out.insert(out.end(), colour.beforeRows.begin(), colour.beforeRows.end());
    // Taken after the palette or masks and beforeRows are in, but before the rows: this is where
    // the rows start.
    const std::uint32_t newOffBits = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), at(offBits), bmp.end());
    out.insert(out.end(), colour.afterRows.begin(), colour.afterRows.end());
    // The total size is final only once afterRows has been appended.
    SetField32(out, kSize, static_cast<std::uint32_t>(out.size()));
    SetField32(out, kOffBits, newOffBits);
    SetField32(out, kInfoSize, IMG_V5_HEADER_SIZE);
    SetField32(out, IMG_OFS_V5_CSTYPE, colour.csType);
    SetField32(out, IMG_OFS_V5_PROFILEDATA, colour.profileData);
    SetField32(out, IMG_OFS_V5_PROFILESIZE, colour.profileSize);
    return out;
}

Bytes MakeBmp(const BmpShape& shape, const Bytes& pixels)
{
    const std::uint32_t width = static_cast<std::uint32_t>(shape.width);
    const std::uint32_t height = static_cast<std::uint32_t>(shape.height);
    const std::uint32_t stride = Stride(shape.bitCount, width);
    const std::uint32_t rowBytes = shape.bitCount * width / 8;
    const std::uint32_t extra = shape.paletteEntries * 4 + static_cast<std::uint32_t>(shape.masks.size()) * 4;
    const std::uint32_t offBits = 54 + extra;
    const std::uint32_t raw = stride * height;
    // Checked before the copy loop, which would otherwise read past the end of `pixels`.
    if (pixels.size() != static_cast<std::size_t>(rowBytes) * height)
        throw std::invalid_argument("MakeBmp: pixel count does not match the size");

    // Zero filling supplies the row padding. At 24 bits, 5 x 2 pixels give 15-byte rows, a stride
    // of 16 and 54 + 32 = 86 bytes.
    Bytes image(offBits + raw, 0);
    image[0] = 'B';
    image[1] = 'M';
    SetField32(image, 2, offBits + raw);
    SetField32(image, 10, offBits);
    SetField32(image, 14, 40);
    SetField32(image, 18, width);
    SetField32(image, 22, height);
    SetField16(image, 26, 1);
    SetField16(image, 28, shape.bitCount);
    SetField32(image, 30, shape.compression);
    SetField32(image, 34, raw);
    SetField32(image, 38, 2835);
    SetField32(image, 42, 2835);
    SetField32(image, 46, shape.paletteEntries);
    std::size_t p = 54;
    for (std::uint32_t m : shape.masks) {
        SetField32(image, p, m);
        p += 4;
    }
    for (std::uint32_t i = 0; i < shape.paletteEntries; ++i) {
        // The multipliers are odd, so up to 256 entries all differ even after wrapping to a byte.
        image[p++] = static_cast<unsigned char>(i * 7);
        image[p++] = static_cast<unsigned char>(i * 13);
        image[p++] = static_cast<unsigned char>(i * 31);
        image[p++] = 0;
    }
    for (std::uint32_t r = 0; r < height; ++r)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(r) * rowBytes, rowBytes,
                    image.begin() + offBits + static_cast<std::ptrdiff_t>(r) * stride);
    return image;
}

std::string FixturePath(const std::string& name)
{
    return std::string(TAVREL_FIXTURES_DIR) + "/" + name;
}

Bytes LoadFixture(const std::string& name)
{
    std::ifstream in(FixturePath(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + FixturePath(name));
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Diagnostic> ParseDiagnostics(const std::string& captured)
{
    // Each match consumes its own leading and trailing "\r\n", so a broken or interleaved line is
    // left out and lowers the count.
    static const std::regex line("\r\nIMG: current errid is ([A-Z_]+), file:([^\r\n]*), line:([0-9]+)\r\n");
    std::vector<Diagnostic> found;
    for (auto it = std::sregex_iterator(captured.begin(), captured.end(), line); it != std::sregex_iterator();
         ++it)
        found.push_back({(*it)[1].str(), (*it)[2].str(), std::stoi((*it)[3].str())});
    return found;
}

Bytes NoiseBytes(std::size_t count, std::uint32_t seed)
{
    Bytes out(count);
    // The + 1 gives seed 0 a state of 1; the xorshift steps below would never leave 0.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 11);
    }
    return out;
}
