// C arrays of files: a header that compiles as C99 and as C++ with every
// warning on, holding each file as
//     static const unsigned char NAME[LENGTH] = { ... };
// 4-byte aligned (or as asked, and in a section of its own), its length
// given by sizeof NAME, with #defines of what the file holds (NAME_WIDTH,
// NAME_HEIGHT, NAME_DEPTH, NAME_FRAMES, NAME_SIZE); or a header of those
// #defines and extern declarations with a C file of the data, so that every
// file including the header shares one copy. Buffers in, text out.
#ifndef TAVREL_RULES_EMBED_H
#define TAVREL_RULES_EMBED_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

struct EmbedItem {
    std::string name;        // a C identifier
    std::string description; // one line for the comment above the array
    const unsigned char* data = nullptr;
    std::size_t size = 0; // at least 1: C has no arrays of length 0
};

// A C identifier made of a file name: letters, digits and '_', never starting
// with a digit, never a keyword of C or C++ ("logo-16.tvr" gives logo_16_tvr).
std::string IdentifierFor(const std::string& fileName);
bool IsIdentifier(const std::string& name);

// The comment line above a file's array, for the file named `leafName`:
// "logo.tvr: compressed bitmap, 28809 bytes, 320x240 16-bit"; a movie also
// tells its frame count, a file of another kind "data, N bytes".
std::string EmbedDescription(const std::string& leafName, const std::vector<unsigned char>& data);

// The include guard of a header named `headerLeaf` ("" for standard
// output): "RESOURCES_H_INCLUDED".
std::string EmbedGuard(const std::string& headerLeaf);

// Where the arrays go: their alignment (a power of two, 1 to 4096), the
// linker section ("" for the compiler's own), and whether the data live in
// a C file of their own (EmbedSource) with only declarations in the header.
struct EmbedLayout {
    std::uint32_t align = 4;
    std::string section;
    bool separateSource = false;
};

// What a file holds, for its #defines: an image's size and depth and its
// frames (1 for a bitmap, N for a movie); only the size for other data.
struct EmbedFacts {
    bool image = false;
    std::uint32_t width = 0, height = 0, depth = 0, frames = 0;
};
EmbedFacts EmbedFactsOf(const unsigned char* data, std::size_t size);

// The prefix of an array's #defines: its name in upper case.
std::string EmbedMacroPrefix(const std::string& name);

// Why `section` cannot name a linker section ("" when it can): letters,
// digits and . _ $ only, 1 to 64 of them.
std::string EmbedSectionProblem(const std::string& section);

// The whole header; `guard` becomes its include guard.
std::string EmbedHeader(const std::vector<EmbedItem>& items, const std::string& guard);
std::string EmbedHeader(const std::vector<EmbedItem>& items, const std::string& guard,
                        const EmbedLayout& layout);

// The C file of a layout with separateSource: it includes the header as
// `headerInclude` (a path from the C file's folder) and defines the arrays.
std::string EmbedSource(const std::vector<EmbedItem>& items, const std::string& guard,
                        const std::string& headerInclude, const EmbedLayout& layout);

} // namespace tavrel

#endif
