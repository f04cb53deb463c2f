// Helpers shared by the unit tests: BMP images built in memory, hex text,
// fixture files and captured diagnostic lines.
#ifndef TAVREL_TESTS_TESTSUPPORT_H
#define TAVREL_TESTS_TESTSUPPORT_H

#include "ByteFields.h"
#include "ImgReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// "56 21 ef" -> {0x56, 0x21, 0xEF}; spaces are ignored.
Bytes Hex(const std::string& text);
// {0x56, 0x21} -> "56 21", for readable failure messages.
std::string ToHex(const Bytes& bytes, std::size_t limit = 64);

// The same bytes repeated `times` times.
Bytes Repeat(const Bytes& unit, std::size_t times);
Bytes Concat(std::initializer_list<Bytes> parts);

// Row stride of a BMP row: (bits x width / 8 + 3) rounded down to 4.
std::uint32_t Stride(std::uint32_t bitCount, std::uint32_t width);

struct BmpShape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;    // 0 BI_RGB, 3 BI_BITFIELDS
    std::uint32_t paletteEntries = 0; // 4 bytes each, after the info header
    std::vector<std::uint32_t> masks; // written after the info header when not empty
};

// A BMP file image: headers, palette or masks, then the rows (bottom row
// first). `pixels` holds width x bytes-per-pixel bytes per row, rows back to
// back without padding; padding bytes are written as zero.
Bytes MakeBmp(const BmpShape& shape, const Bytes& pixels);

// The colour-space part of a V5 info header, and bytes around the rows.
struct V5Colour {
    std::uint32_t csType = IMG_LCS_SRGB;
    std::uint32_t profileData = 0; // from the start of the info header
    std::uint32_t profileSize = 0;
    Bytes beforeRows; // after the palette or masks, before the rows (bfOffBits moves)
    Bytes afterRows;  // after the rows, counted in bfSize
};

// `bmp` (with a 40-byte info header) with a 124-byte V5 info header instead,
// its palette or masks and rows unchanged.
Bytes WithV5Header(const Bytes& bmp, const V5Colour& colour);

// A file of the fixtures folder, whole.
Bytes LoadFixture(const std::string& name);
std::string FixturePath(const std::string& name);

// Diagnostic lines found in captured standard output, as (id name, file, line).
struct Diagnostic {
    std::string id;
    std::string file;
    int line = 0;
};
std::vector<Diagnostic> ParseDiagnostics(const std::string& captured);

// The id whose name IMG_ErrorName gives (the id a routine returns beside its
// diagnostic line), or 0 for a name no id has. Inline: only the tests that
// reach the module routines use it.
inline int IdNamed(const std::string& name)
{
    for (int id = 1; id < 64; ++id)
        if (name == IMG_ErrorName(id))
            return id;
    return 0;
}

// Runs `f` with standard output captured; returns what it printed.
template <class F> std::string CapturedOutput(F&& f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

// Runs `f` with standard output captured; returns the diagnostic lines.
template <class F> std::vector<Diagnostic> Diagnosed(F&& f)
{
    return ParseDiagnostics(CapturedOutput(f));
}

// Deterministic pseudo-random bytes.
Bytes NoiseBytes(std::size_t count, std::uint32_t seed);

#endif
