// C arrays of files: a header that compiles as C99 and as C++ with every
// warning on, holding each file as
//     static const unsigned char NAME[LENGTH] = { ... };
// 4-byte aligned, its length given by sizeof NAME. Buffers in, text out.
#ifndef TAVREL_RULES_EMBED_H
#define TAVREL_RULES_EMBED_H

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

// The whole header; `guard` becomes its include guard.
std::string EmbedHeader(const std::vector<EmbedItem>& items, const std::string& guard);

} // namespace tavrel

#endif
