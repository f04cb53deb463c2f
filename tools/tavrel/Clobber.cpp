#include "Clobber.h"

#include "Bmp.h"
#include "Error.h"
#include "Files.h"
#include "Paths.h"
#include "Sniff.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace tavrel {

namespace {

// What a file holds, as far as the rule asks: one bit each.
enum Content : unsigned {
    kOther = 0,
    kBitmap = 1 << 0, // an ordinary BMP image, of any depth or header
    kCompressed = 1 << 1,
    kMovie = 1 << 2,
    kPng = 1 << 3,
    kJpeg = 1 << 4,
    kGif = 1 << 5,
};
constexpr unsigned kImages = kBitmap | kPng | kJpeg | kGif;

struct Rule {
    const char* command;
    unsigned reads;
    unsigned writes;
    const char* suffix; // of its outputs, where it reads and writes one kind
    const char* hint;   // what to do instead
};

constexpr Rule RuleOf(Writer writer)
{
    switch (writer) {
    case Writer::Compress:
        return {"compress", kImages, kCompressed | kBitmap, ".tvr",
                "give OUT a new name, or -o DIR for many files"};
    case Writer::Decompress:
        return {"decompress", kCompressed | kBitmap, kBitmap, ".bmp",
                "give OUT a new name, or -o DIR for many files"};
    case Writer::BuildMovie:
        return {"build-movie", kImages, kMovie, "",
                "give the movie a new name (-o OUT FILE... takes many files)"};
    case Writer::ExtractFrame: return {"extract-frame", kMovie, kBitmap, "", "give OUT a new name"};
    case Writer::ExtractMovie: return {"extract-movie", kMovie, kBitmap, "", "give BASE a new name"};
    case Writer::Export:
        return {"export", kBitmap | kCompressed | kMovie, kPng | kGif, "", "give OUT a new name"};
    }
    return {"", 0, 0, "", ""};
}

// The kind of the file image that starts with `head` (its first bytes).
Content ContentOf(const unsigned char* head, std::size_t size)
{
    switch (imageio::SniffFormat(head, size)) {
    case imageio::Format::Png: return kPng;
    case imageio::Format::Jpeg: return kJpeg;
    case imageio::Format::Gif: return kGif;
    case imageio::Format::Bmp: break;
    default: return size >= 2 && Le16(head) == kMovieType ? kMovie : kOther;
    }
    // As KindOf tells them: an OS/2 header has no coded flag.
    if (size < kHeadersSize || imageio::IsOs2HeaderSize(Le32(head + IMG_OFS_BISIZE)))
        return kBitmap;
    return IMG_IsCoded(Le32(head + IMG_OFS_COMPRESSION)) ? kCompressed : kBitmap;
}

// The kind of an existing regular file; kOther for anything else and for a
// file that cannot be read (CheckOutput and the write say what is wrong).
Content ContentOfFile(const std::string& name)
{
    std::error_code ec;
    if (name == "-" || !std::filesystem::is_regular_file(PathOf(name), ec))
        return kOther;
    std::FILE* f = OpenFile(name, "rb");
    if (f == nullptr)
        return kOther;
    unsigned char head[kHeadersSize];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return ContentOf(head, got);
}

const char* Described(Content c)
{
    switch (c) {
    case kBitmap: return "a BMP image";
    case kCompressed: return "a compressed bitmap";
    case kMovie: return "a movie";
    case kPng: return "a PNG image";
    case kJpeg: return "a JPEG image";
    case kGif: return "a GIF image";
    default: return "a file";
    }
}

bool EndsWithFolded(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

} // namespace

void RefuseWritingOverAnInputKind(Writer writer, const std::string& output, const std::string& input,
                                  const std::string& suffix)
{
    const Rule rule = RuleOf(writer);
    if (IsNotedInput(output))
        return;
    const Content content = ContentOfFile(output);
    if ((rule.reads & content) == 0)
        return;
    const std::string ownSuffix = suffix.empty() ? std::string(rule.suffix) : suffix;
    const bool ambiguous = (rule.writes & content) != 0;
    if (ambiguous && EndsWithFolded(output, ownSuffix))
        return; // an earlier output: --force replaces it
    std::string message = output + " is " + Described(content) + ", which " + rule.command +
                          " reads: it is not written over, even with --force (the input is " + input + ")";
    if (ambiguous)
        message += "; an ordinary BMP counts as an output of " + std::string(rule.command) +
                   " only when its name ends in " + ownSuffix;
    throw UsageError(message + "; " + rule.hint);
}

} // namespace tavrel
