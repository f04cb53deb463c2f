#include "Embed.h"

#include "Bmp.h"
#include "Error.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tavrel {

namespace {

// Names a C or C++ compiler would refuse, or that the header itself uses.
const char* const kReserved[] = {"alignas",
                                 "alignof",
                                 "and",
                                 "and_eq",
                                 "asm",
                                 "auto",
                                 "bitand",
                                 "bitor",
                                 "bool",
                                 "break",
                                 "case",
                                 "catch",
                                 "char",
                                 "char8_t",
                                 "char16_t",
                                 "char32_t",
                                 "class",
                                 "co_await",
                                 "co_return",
                                 "co_yield",
                                 "compl",
                                 "concept",
                                 "const",
                                 "consteval",
                                 "constexpr",
                                 "constinit",
                                 "const_cast",
                                 "continue",
                                 "decltype",
                                 "default",
                                 "delete",
                                 "do",
                                 "double",
                                 "dynamic_cast",
                                 "else",
                                 "enum",
                                 "explicit",
                                 "export",
                                 "extern",
                                 "false",
                                 "float",
                                 "for",
                                 "friend",
                                 "goto",
                                 "if",
                                 "inline",
                                 "int",
                                 "long",
                                 "mutable",
                                 "namespace",
                                 "new",
                                 "noexcept",
                                 "not",
                                 "not_eq",
                                 "nullptr",
                                 "operator",
                                 "or",
                                 "or_eq",
                                 "private",
                                 "protected",
                                 "public",
                                 "register",
                                 "reinterpret_cast",
                                 "requires",
                                 "restrict",
                                 "return",
                                 "short",
                                 "signed",
                                 "sizeof",
                                 "static",
                                 "static_assert",
                                 "static_cast",
                                 "struct",
                                 "switch",
                                 "template",
                                 "this",
                                 "thread_local",
                                 "throw",
                                 "true",
                                 "try",
                                 "typedef",
                                 "typeid",
                                 "typename",
                                 "union",
                                 "unsigned",
                                 "using",
                                 "virtual",
                                 "void",
                                 "volatile",
                                 "wchar_t",
                                 "while",
                                 "xor",
                                 "xor_eq",
                                 "TAVREL_EMBED_ALIGN"};

bool Reserved(const std::string& name)
{
    // Names with a leading underscore are the implementation's in C.
    if (!name.empty() && name[0] == '_')
        return true;
    return std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* k) { return name == k; });
}

// "0x4d," for every byte value, so that the bytes are written by copying.
struct HexTable {
    char text[256][5];
    HexTable()
    {
        static const char digits[] = "0123456789abcdef";
        for (int v = 0; v < 256; ++v) {
            text[v][0] = '0';
            text[v][1] = 'x';
            text[v][2] = digits[v >> 4];
            text[v][3] = digits[v & 15];
            text[v][4] = ',';
        }
    }
};

constexpr std::size_t kBytesPerLine = 20;

// The bytes of an item's array, 20 to a line, closed with "};".
void AppendBytes(std::string& out, const EmbedItem& item)
{
    static const HexTable hex;
    const std::size_t lines = (item.size + kBytesPerLine - 1) / kBytesPerLine;
    const std::size_t start = out.size();
    out.resize(start + item.size * 5 + lines * 5); // four spaces and a newline per line
    char* p = out.data() + start;
    for (std::size_t i = 0; i < item.size; i += kBytesPerLine) {
        std::memcpy(p, "    ", 4);
        p += 4;
        const std::size_t end = std::min(item.size, i + kBytesPerLine);
        for (std::size_t j = i; j < end; ++j) {
            std::memcpy(p, hex.text[item.data[j]], 5);
            p += 5;
        }
        *p++ = '\n';
    }
    out += "};\n";
}

void AppendDefines(std::string& out, const EmbedItem& item)
{
    const std::string prefix = "#define " + EmbedMacroPrefix(item.name);
    const EmbedFacts facts = EmbedFactsOf(item.data, item.size);
    if (facts.image)
        out += prefix + "_WIDTH " + std::to_string(facts.width) + "\n" + prefix + "_HEIGHT " +
               std::to_string(facts.height) + "\n" + prefix + "_DEPTH " + std::to_string(facts.depth) + "\n" +
               prefix + "_FRAMES " + std::to_string(facts.frames) + "\n";
    out += prefix + "_SIZE " + std::to_string(item.size) + "\n";
}

// The macro that places the arrays: TAVREL_EMBED_ALIGN for 4-byte alignment
// in the compiler's own section, as every header has had it; a macro of the
// header's own (its guard's stem and _PLACE) for any other layout, so that
// headers of different layouts can be included together.
std::string PlacementMacro(const std::string& guard, const EmbedLayout& layout)
{
    if (layout.align == 4 && layout.section.empty())
        return "TAVREL_EMBED_ALIGN";
    const std::string suffix = "_INCLUDED";
    std::string stem = guard;
    if (stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    return stem + "_PLACE";
}

void AppendPlacement(std::string& out, const std::string& guard, const EmbedLayout& layout)
{
    const std::string macro = PlacementMacro(guard, layout);
    if (macro == "TAVREL_EMBED_ALIGN") {
        out += "/* Each array is aligned to 4 bytes and may go unused without a warning. */\n"
               "#ifndef TAVREL_EMBED_ALIGN\n"
               "#if defined(__cplusplus) && __cplusplus >= 201703L\n"
               "#define TAVREL_EMBED_ALIGN [[maybe_unused]] alignas(4)\n"
               "#elif defined(__clang__)\n"
               "#define TAVREL_EMBED_ALIGN __attribute__((aligned(4)))\n"
               "#elif defined(__GNUC__)\n"
               "#define TAVREL_EMBED_ALIGN __attribute__((aligned(4), unused))\n"
               "#elif defined(_MSC_VER)\n"
               "#define TAVREL_EMBED_ALIGN __declspec(align(4))\n"
               "#elif defined(__cplusplus) && __cplusplus >= 201103L\n"
               "#define TAVREL_EMBED_ALIGN alignas(4)\n"
               "#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L\n"
               "#define TAVREL_EMBED_ALIGN _Alignas(4)\n"
               "#else\n"
               "#define TAVREL_EMBED_ALIGN\n"
               "#endif\n"
               "#endif\n";
        return;
    }
    const std::string n = std::to_string(layout.align);
    const std::string& s = layout.section;
    out += "/* Each array is aligned to " + n + (n == "1" ? " byte" : " bytes") +
           (s.empty() ? "" : ", in section " + s) +
           (layout.separateSource ? "" : ", and may go unused without a warning") + ". */\n";
    out += "#ifndef " + macro + "\n#if defined(_MSC_VER) && !defined(__clang__)\n";
    if (!s.empty())
        out += "#pragma section(\"" + s + "\", read)\n";
    out += "#define " + macro + " __declspec(align(" + n + "))" +
           (s.empty() ? "" : " __declspec(allocate(\"" + s + "\"))") + "\n";
    // clang warns of a variable marked unused that is used, and of none
    // that is unused in a header; GCC needs the mark.
    const std::string attributes = "aligned(" + n + ")" + (s.empty() ? "" : ", section(\"" + s + "\")");
    out += "#elif defined(__clang__)\n#define " + macro + " __attribute__((" + attributes + "))\n";
    out += "#elif defined(__GNUC__)\n#define " + macro + " __attribute__((" + attributes +
           (layout.separateSource ? "" : ", unused") + "))\n";
    out += "#elif defined(__cplusplus) && __cplusplus >= 201103L\n"
           "#define " +
           macro + " alignas(" + n +
           ")\n"
           "#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L\n"
           "#define " +
           macro + " _Alignas(" + n +
           ")\n"
           "#else\n"
           "#define " +
           macro +
           "\n"
           "#endif\n"
           "#endif\n";
}

} // namespace

bool IsIdentifier(const std::string& name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || Reserved(name))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string IdentifierFor(const std::string& fileName)
{
    std::string id;
    for (unsigned char c : fileName)
        id += (std::isalnum(c) && c < 0x80) ? static_cast<char>(c) : '_';
    if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0])) || id[0] == '_')
        id.insert(0, "file_");
    if (Reserved(id))
        id += "_data";
    return id;
}

std::string EmbedHeader(const std::vector<EmbedItem>& items, const std::string& guard)
{
    return EmbedHeader(items, guard, EmbedLayout());
}

std::string EmbedHeader(const std::vector<EmbedItem>& items, const std::string& guard,
                        const EmbedLayout& layout)
{
    std::size_t total = 0;
    for (const EmbedItem& item : items)
        total += item.size;
    std::string out;
    out.reserve(1024 + (layout.separateSource ? 0 : total * 6));
    out += "/* Generated by tavrel embed; do not edit. */\n#ifndef " + guard + "\n#define " + guard + "\n\n";
    AppendPlacement(out, guard, layout);
    if (layout.separateSource) {
        // One copy of the data, in the C file; C linkage for C++ includers.
        out += "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
        for (const EmbedItem& item : items) {
            out += "\n/* " + item.description + " */\n";
            AppendDefines(out, item);
            out +=
                "extern const unsigned char " + item.name + "[" + EmbedMacroPrefix(item.name) + "_SIZE];\n";
        }
        out += "\n#ifdef __cplusplus\n}\n#endif\n";
    } else {
        const std::string place = PlacementMacro(guard, layout);
        for (const EmbedItem& item : items) {
            out += "\n/* " + item.description + " */\n";
            AppendDefines(out, item);
            out += place + " static const unsigned char " + item.name + "[" + std::to_string(item.size) +
                   "] = {\n";
            AppendBytes(out, item);
        }
    }
    out += "\n#endif\n";
    return out;
}

std::string EmbedSource(const std::vector<EmbedItem>& items, const std::string& guard,
                        const std::string& headerInclude, const EmbedLayout& layout)
{
    std::size_t total = 0;
    for (const EmbedItem& item : items)
        total += item.size;
    std::string out;
    out.reserve(1024 + total * 6);
    out += "/* Generated by tavrel embed; do not edit. The data of " + headerInclude + ". */\n#include \"" +
           headerInclude + "\"\n";
    const std::string place = PlacementMacro(guard, layout);
    for (const EmbedItem& item : items) {
        out += "\n/* " + item.description + " */\n";
        out +=
            place + " const unsigned char " + item.name + "[" + EmbedMacroPrefix(item.name) + "_SIZE] = {\n";
        AppendBytes(out, item);
    }
    return out;
}

EmbedFacts EmbedFactsOf(const unsigned char* data, std::size_t size)
{
    EmbedFacts facts;
    const Bytes bytes(data, data + size);
    try {
        const Header h = ReadHeader("", bytes);
        facts.width = static_cast<std::uint32_t>(h.width < 0 ? -static_cast<std::int64_t>(h.width) : h.width);
        facts.height =
            static_cast<std::uint32_t>(h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height);
        facts.depth = h.bitCount;
        facts.frames =
            KindOf(h) == Kind::Movie ? static_cast<std::uint32_t>(CheckMovie("", bytes).frames.size()) : 1;
        facts.image = true;
    } catch (const FileError&) {
    }
    return facts;
}

std::string EmbedMacroPrefix(const std::string& name)
{
    std::string prefix = name;
    for (char& c : prefix)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return prefix;
}

std::string EmbedSectionProblem(const std::string& section)
{
    if (section.empty() || section.size() > 64)
        return "a section name has 1 to 64 characters";
    for (unsigned char c : section)
        if (!(std::isalnum(c) && c < 0x80) && c != '.' && c != '_' && c != '$')
            return "a section name has letters, digits, '.', '_' and '$' only";
    return "";
}

std::string EmbedDescription(const std::string& leafName, const std::vector<unsigned char>& data)
{
    std::string text = leafName + ": ";
    const std::string size = std::to_string(data.size()) + " bytes";
    try {
        Header h = ReadHeader(leafName, data);
        switch (KindOf(h)) {
        case Kind::Bitmap: return text + "bitmap, " + size + ", " + h.geometry();
        case Kind::CompressedBitmap: return text + "compressed bitmap, " + size + ", " + h.geometry();
        case Kind::Movie:
            return text + "movie, " + size + ", " + h.geometry() + ", " +
                   std::to_string(CheckMovie(leafName, data).frames.size()) + " frames";
        }
    } catch (const FileError&) {
    }
    return text + "data, " + size;
}

std::string EmbedGuard(const std::string& headerLeaf)
{
    std::string guard = headerLeaf.empty() ? std::string("TAVREL_EMBEDDED_H") : IdentifierFor(headerLeaf);
    for (char& c : guard)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return guard + "_INCLUDED";
}

} // namespace tavrel
