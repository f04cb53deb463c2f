// The fixtures of make_fixtures.py: their bytes and the manifest's entries.
#ifndef TAVREL_TESTS_IMAGEIO_FIXTURES_H
#define TAVREL_TESTS_IMAGEIO_FIXTURES_H

#include "Image.h"

#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel::imageio::test {

// Gives the tests their input: Load reads a fixture's bytes, and Manifest parses manifest.txt into
// entries that ManifestOf filters by kind. TestName and Readable then let parameterised tests name
// each fixture and skip formats the build cannot decode. A file that cannot be opened yields empty
// Bytes rather than an error.
inline Bytes Load(const std::string& name)
{
    std::ifstream in(std::string(TAVREL_IMAGEIO_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Entry {
    std::string kind; // "read" or "refuse"
    std::string name;
    std::uint32_t width = 0, height = 0, frames = 0;
    int tolerance = 0;
    std::string word; // refuse: a word of the reason
};

inline void PrintTo(const Entry& e, std::ostream* os)
{
    *os << e.kind << " " << e.name;
}

inline std::vector<Entry> Manifest()
{
    std::vector<Entry> entries;
    // The string copies the bytes before the temporaries from Load end with this statement.
    std::istringstream lines(
        std::string(reinterpret_cast<const char*>(Load("manifest.txt").data()), Load("manifest.txt").size()));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        Entry e;
        f >> e.kind >> e.name;
        // A "read" line carries four numbers after the name. Otherwise the remainder of the line,
        // spaces included, becomes word and the numbers stay 0.
        if (e.kind == "read")
            f >> e.width >> e.height >> e.frames >> e.tolerance;
        else
            std::getline(f >> std::ws, e.word);
        entries.push_back(e);
    }
    return entries;
}

inline std::vector<Entry> ManifestOf(const std::string& kind)
{
    std::vector<Entry> out;
    for (const Entry& e : Manifest())
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

// gtest names may hold letters, digits and underscores only.
inline std::string TestName(const std::string& file)
{
    // For example, "pal8.bmp" becomes "pal8_bmp". Files differing only in punctuation would get
    // the same name, which gtest rejects within one suite.
    std::string s = file;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

// Whether this build reads the fixture's format.
inline bool Readable(const std::string& name)
{
    auto ends = [&](const char* suffix) { return name.ends_with(suffix); };
#ifndef TAVREL_HAVE_PNG
    if (ends(".png"))
        return false;
#endif
#ifndef TAVREL_HAVE_JPEG
    if (ends(".jpg"))
        return false;
#endif
#ifndef TAVREL_HAVE_GIF
    if (ends(".gif"))
        return false;
#endif
    (void)ends;
    return true;
}

} // namespace tavrel::imageio::test

#endif
