// embed: files as C arrays in one header, for programs that carry their
// resources inside them.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Embed.h"
#include "EmbedFile.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "Paths.h"
#include "Summary.h"

#include <filesystem>
#include <map>
#include <memory>

namespace tavrel {

namespace {

// One run's options, filled either by the command line in AddEmbedCommand or by hand in EmbedFile.
// Both paths end in Embed, which checks the combination itself, so a rule that has to hold for
// both belongs there and not in the option parser.
struct EmbedJob {
    std::vector<std::string> files;
    std::string out;
    // An empty string means the option was not given. At most one of name and nameFrom may be set,
    // and either one requires exactly one entry in files.
    std::string name;
    std::string nameFrom; // a file whose stem names the array
    std::string source;   // the C file of the data, with --source
    std::string section;
    // EmbedFile leaves this default in place; only the command line changes it.
    std::uint32_t align = 4;
};

// Every macro the header defines, and the arrays' names, distinct: two names
// that differ only in case would give the same #defines, and a name that is
// one of the macros would be replaced by it.
void CheckMacros(const std::vector<EmbedItem>& items, const std::string& guard)
{
    // Maps each macro to whoever defines it. The value serves only the error messages, which name
    // both sides of a clash.
    std::map<std::string, std::string> macros{{guard, "the include guard"},
                                              {"TAVREL_EMBED_ALIGN", "the alignment macro"}};
    // The placement macro takes the guard without its last 9 characters: a guard of 20 characters
    // keeps its first 11 and gains _PLACE. A guard of 9 or fewer would leave nothing in front, so
    // no entry is made.
    if (guard.size() > 9)
        macros.emplace(guard.substr(0, guard.size() - 9) + "_PLACE", "the placement macro");
    // All five suffixes are reserved for each item, whatever its file holds, so the test does not
    // depend on whether the file is an image.
    for (const EmbedItem& item : items)
        for (const char* suffix : {"_WIDTH", "_HEIGHT", "_DEPTH", "_FRAMES", "_SIZE"}) {
            // emplace leaves an existing entry alone, so on a clash it->second still names the
            // earlier owner. With the prefix in upper case, logo and Logo both arrive at
            // LOGO_WIDTH, and the second one throws.
            auto [it, fresh] = macros.emplace(EmbedMacroPrefix(item.name) + suffix, item.name);
            if (!fresh)
                throw UsageError(item.name + " and " + it->second + " would both define " + it->first +
                                 "; embed them in separate headers or rename one");
        }
    // This needs a loop of its own: an array name can equal a macro of an item further down the
    // list, so the map must be complete before the first lookup.
    for (const EmbedItem& item : items)
        if (auto it = macros.find(item.name); it != macros.end())
            throw UsageError("the array " + item.name + " would be replaced by the macro of that name (" +
                             (it->second == item.name ? std::string("its own") : it->second) +
                             "); give it another --name");
}

// The header as the C file includes it: its path from the C file's folder.
std::string IncludePath(const std::string& header, const std::string& source)
{
    // The overloads taking an error_code report failure without throwing, since a path that cannot
    // be worked out has a fallback below. weakly_canonical also accepts paths whose last parts do
    // not exist yet, as is usual for files still to be written.
    std::error_code error;
    const auto from = std::filesystem::weakly_canonical(PathOf(source), error).parent_path();
    const auto to = std::filesystem::weakly_canonical(PathOf(header), error);
    // For the header out/inc/res.h and the C file out/src/res.c this gives ../inc/res.h.
    const auto relative = std::filesystem::relative(to, from, error);
    // The path is empty when no relative one exists, for instance between two Windows drives; the
    // bare file name is used then. generic_string writes forward slashes on every platform, as an
    // #include line wants them.
    return error || relative.empty() ? LeafOf(header) : relative.generic_string();
}

// Writes the header (and C file) of the job; the result line, or "" when
// the report is JSON.
std::string Embed(const EmbedJob& job, bool force, Clock::time_point start)
{
    // The checks from here to the --source block concern the options alone and come before any
    // input is read, so a wrong call fails at once and writes nothing.
    if (!job.name.empty() && job.files.size() != 1)
        throw UsageError("--name names one array; give one FILE with it");
    if (!job.name.empty() && !job.nameFrom.empty())
        throw UsageError("--name and --name-from both name the array; give one of them");
    if (!job.nameFrom.empty() && job.files.size() != 1)
        throw UsageError("--name-from names one array; give one FILE with it");
    if (!job.name.empty() && !IsIdentifier(job.name))
        throw UsageError("--name '" + job.name +
                         "' is not a C identifier (letters, digits and _, not a keyword)");
    // A power of two shares no bit with the number below it: 32 & 31 is 0, while 24 & 23 is 16 and
    // is refused. Zero would pass too; the option's range keeps it out on the command line.
    if ((job.align & (job.align - 1)) != 0)
        throw UsageError("--align " + std::to_string(job.align) + " is not a power of two");
    // EmbedSectionProblem returns the complaint as text, and an empty string when it has none.
    if (!job.section.empty() && !EmbedSectionProblem(job.section).empty())
        throw UsageError("--section '" + job.section + "': " + EmbedSectionProblem(job.section));
    // "-" is ruled out before the two names are compared as paths. The comparison uses canonical
    // forms, so res.h and ./res.h count as the same file.
    if (!job.source.empty()) {
        if (job.out == "-" || job.source == "-")
            throw UsageError("--source needs -o OUT.h and a C file by name: the C file includes the header");
        std::error_code error;
        if (std::filesystem::weakly_canonical(PathOf(job.out), error) ==
            std::filesystem::weakly_canonical(PathOf(job.source), error))
            throw UsageError("--source " + job.source + " names the header itself");
    }
    // All inputs are noted and both outputs checked before the first file is read, so a refused
    // output costs no work.
    for (const std::string& file : job.files)
        NoteInput(file);
    CheckOutput(job.out, force);
    if (!job.source.empty())
        CheckOutput(job.source, force);

    // Owns the bytes that the items only point to. It has to stay alive and unchanged until the
    // header and the C file have been generated.
    std::vector<Bytes> contents;
    std::vector<EmbedItem> items;
    std::map<std::string, std::string> taken; // identifier -> file
    for (const std::string& file : job.files) {
        const std::string shown = Shown(file);
        contents.push_back(ReadInput(file));
        if (contents.back().empty())
            throw FileError(shown, "empty file: C has no arrays of length 0");
        // The name comes from --name as it stands, else from the stem of the --name-from file,
        // else from the input's whole file name, extension included. Only the first is taken
        // without IdentifierFor, which is why it was tested with IsIdentifier above.
        EmbedItem item;
        if (!job.name.empty())
            item.name = job.name;
        else if (!job.nameFrom.empty())
            item.name = IdentifierFor(NameOf(PathOf(LeafOf(job.nameFrom)).stem()));
        else
            item.name = IdentifierFor(file == "-" ? "stdin" : LeafOf(file));
        // Catches equal names, such as those of a/logo.tvr and b/logo.tvr, where only the folder
        // differs. CheckMacros handles the names that differ but still collide as macros.
        auto [it, fresh] = taken.emplace(item.name, shown);
        if (!fresh)
            throw UsageError(shown + " and " + it->second + " would both be named " + item.name +
                             "; embed them in separate headers or rename one");
        item.description = EmbedDescription(LeafOf(shown), contents.back());
        items.push_back(item);
    }
    // The pointers are taken only now that contents has stopped growing, because push_back may
    // move its elements to new storage.
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].data = contents[i].data();
        items[i].size = contents[i].size();
    }
    // Standard output offers no file name to build the guard from, so EmbedGuard gets an empty
    // string for it.
    const std::string guard = EmbedGuard(job.out == "-" ? std::string() : LeafOf(job.out));
    CheckMacros(items, guard);
    // The same layout goes to EmbedHeader and EmbedSource, so the declarations and the data agree
    // on alignment, section and where the arrays live.
    EmbedLayout layout;
    layout.align = job.align;
    layout.section = job.section;
    layout.separateSource = !job.source.empty();
    const std::string header = EmbedHeader(items, guard, layout);
    if (job.out == "-")
        ClaimStdoutForData(true); // a header is text: a terminal may show it
    // Both texts exist before either file is written. The C file goes first, so if writing it
    // throws, the header is not written.
    if (layout.separateSource) {
        const std::string source = EmbedSource(items, guard, IncludePath(job.out, job.source), layout);
        WriteOutput(job.source, reinterpret_cast<const unsigned char*>(source.data()), source.size(), force);
    }
    WriteOutput(job.out, reinterpret_cast<const unsigned char*>(header.data()), header.size(), force);
    // 64 bits wide, so the sum over many files does not wrap where size_t has only 32.
    std::uint64_t total = 0;
    for (const EmbedItem& item : items)
        total += item.size;
    std::string names;
    // JSON gets one entry per array, each repeating the output file, while the text report gathers
    // all names into one line. items and job.files run in parallel, which lets index i serve both.
    for (std::size_t i = 0; i < items.size(); ++i) {
        names += (names.empty() ? "" : ", ") + items[i].name;
        if (JsonReporting()) {
            JsonObject entry;
            entry.Str("file", Shown(job.files[i])).Str("output", ShownOutput(job.out));
            if (!job.source.empty())
                entry.Str("source", ShownOutput(job.source));
            entry.Str("name", items[i].name)
                .Num("size", items[i].size)
                .Str("description", items[i].description);
            AddJsonEntry(entry.str(), true);
        }
    }
    if (JsonReporting())
        return "";
    return ShownOutput(job.out) + (job.source.empty() ? "" : " and " + ShownOutput(job.source)) + ": " +
           std::to_string(items.size()) + " array" + (items.size() == 1 ? "" : "s") + " (" + names + "), " +
           std::to_string(total) + " bytes, " + SecondsSince(start);
}

// Failures leave as exceptions from Embed, so reaching the end means success. An empty line means
// the JSON entries already carry the result.
int RunEmbed(const EmbedJob& job, const Common& common)
{
    const std::string line = Embed(job, common.force, Clock::now());
    if (!line.empty())
        Say(line);
    return 0;
}

} // namespace

// Lets other code embed a single file under the same checks as the command. An empty nameFrom
// names the array after the input file, and an empty source keeps the data in the header. The
// result line is returned for the caller to print, and is empty in JSON mode.
std::string EmbedFile(const std::string& in, const std::string& nameFrom, const std::string& header,
                      const std::string& source, bool force)
{
    EmbedJob job;
    job.files = {in};
    job.nameFrom = nameFrom;
    job.out = header;
    job.source = source;
    return Embed(job, force, Clock::now());
}

void AddEmbedCommand(CommandLine& cli)
{
    // The options below are bound to the fields of this object and filled during parsing, after
    // this function has returned. The callback's copy of the shared_ptr keeps the object alive
    // until then.
    auto job = std::make_shared<EmbedJob>();
    CLI::App* sub = cli.Add("embed", "Write files as C arrays into a header for C and C++", Writes::Files,
                            [job](const Common& common) { return RunEmbed(*job, common); });
    cli.OffersJson(sub);
    sub->add_option("FILE", job->files, "Files to embed (- for standard input)")->required();
    sub->add_option("-o,--output", job->out, "The header to write (- for standard output)")
        ->type_name("OUT.h")
        ->required();
    sub->add_option("--name", job->name, "Name of the array (one FILE only; default: from the file name)")
        ->type_name("NAME");
    sub->add_option("--name-from", job->nameFrom,
                    "Name the array after this file's stem, made a C identifier as file names are\n"
                    "(one FILE only; for build systems that embed a file converted from another)")
        ->type_name("SOURCE");
    sub->add_option("--source", job->source,
                    "Write the arrays into this C file, the header only declaring them (extern), so that\n"
                    "every file including the header shares one copy")
        ->type_name("OUT.c");
    sub->add_option("--section", job->section,
                    "Put the arrays into this linker section (GCC and clang: section attribute;\n"
                    "MSVC: #pragma section and __declspec(allocate))")
        ->type_name("SECTION");
    // The range alone lets 24 through; Embed then refuses it for not being a power of two.
    sub->add_option("--align", job->align, "Align each array to N bytes, a power of two (default: 4)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u));
    sub->footer("Each file becomes 'static const unsigned char NAME[LENGTH]', aligned to 4 bytes,\n"
                "its length is sizeof NAME, and a comment above it tells kind, size, depth and\n"
                "frame count. #defines say what it holds, named by NAME in upper case:\n"
                "NAME_WIDTH, NAME_HEIGHT, NAME_DEPTH (bits per pixel) and NAME_FRAMES (1 for a\n"
                "bitmap, N for a movie) for images, NAME_SIZE (bytes) for every file. With\n"
                "--source OUT.c the header declares 'extern const unsigned char NAME[NAME_SIZE]'\n"
                "and OUT.c, which includes it, holds the data. --align and --section place the\n"
                "arrays, in GCC/clang attribute syntax or MSVC's. The header compiles as C99 and\n"
                "as C++. Examples:\n"
                "  tavrel embed logo.tvr ball.tvm -o resources.h\n"
                "  tavrel embed logo.tvr --name logo -o logo.h\n"
                "  tavrel embed build/3d.tvr --name-from art/3d.png -o 3d.h     (array file_3d)\n"
                "  tavrel embed logo.tvr -o res.h --source res.c --align 32 --section .rodata.res");
}

} // namespace tavrel
