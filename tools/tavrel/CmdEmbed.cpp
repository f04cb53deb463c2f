// embed: files as C arrays in one header, for programs that carry their
// resources inside them.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Embed.h"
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

// Turns a list of files into one C header holding an array for each. AddEmbedCommand binds the
// command line to an EmbedJob, and RunEmbed checks the options, reads the files, gives each a
// distinct identifier and has EmbedHeader build the text in memory. The header is written in a
// single WriteOutput call at the end, so a missing file, an empty one or a name clash stops the
// run before that. Files, contents and items run in parallel: the same index finds a file's path,
// its bytes and its array.
struct EmbedJob {
    std::vector<std::string> files;
    std::string out;
    std::string name;
    std::string nameFrom; // a file whose stem names the array
};

int RunEmbed(const EmbedJob& job, const Common& common)
{
    auto start = Clock::now();
    // Both naming options would give each file the same identifier. With two files and --name
    // logo, both arrays would be called logo, so exactly one FILE is required.
    if (!job.name.empty() && job.files.size() != 1)
        throw UsageError("--name names one array; give one FILE with it");
    if (!job.name.empty() && !job.nameFrom.empty())
        throw UsageError("--name and --name-from both name the array; give one of them");
    if (!job.nameFrom.empty() && job.files.size() != 1)
        throw UsageError("--name-from names one array; give one FILE with it");
    // A name given by hand is refused when it is not an identifier, while names taken from files
    // go through IdentifierFor, which makes them into one.
    if (!job.name.empty() && !IsIdentifier(job.name))
        throw UsageError("--name '" + job.name +
                         "' is not a C identifier (letters, digits and _, not a keyword)");
    for (const std::string& file : job.files)
        NoteInput(file);
    CheckOutput(job.out, common.force);

    std::vector<Bytes> contents;
    std::vector<EmbedItem> items;
    std::map<std::string, std::string> taken; // identifier -> file
    for (const std::string& file : job.files) {
        const std::string shown = Shown(file);
        contents.push_back(ReadInput(file));
        if (contents.back().empty())
            throw FileError(shown, "empty file: C has no arrays of length 0");
        EmbedItem item;
        // --name wins over the file names. --name-from uses only the stem, so art/3d.png becomes
        // 3d and then file_3d. The default passes the whole leaf, extension included, to
        // IdentifierFor.
        if (!job.name.empty())
            item.name = job.name;
        else if (!job.nameFrom.empty())
            item.name = IdentifierFor(NameOf(PathOf(LeafOf(job.nameFrom)).stem()));
        else
            item.name = IdentifierFor(file == "-" ? "stdin" : LeafOf(file));
        // emplace leaves an existing entry alone, so on a clash it->second is still the earlier
        // file and shown is the later one. Listing the same file twice also ends here.
        auto [it, fresh] = taken.emplace(item.name, shown);
        if (!fresh)
            throw UsageError(shown + " and " + it->second + " would both be named " + item.name +
                             "; embed them in separate headers or rename one");
        item.description = EmbedDescription(LeafOf(shown), contents.back());
        items.push_back(item);
    }
    // The pointers are taken once contents has stopped growing, because push_back may move its
    // elements. The items only borrow these bytes, so contents must live until EmbedHeader has
    // returned.
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].data = contents[i].data();
        items[i].size = contents[i].size();
    }
    const std::string header =
        EmbedHeader(items, EmbedGuard(job.out == "-" ? std::string() : LeafOf(job.out)));
    if (job.out == "-")
        ClaimStdoutForData(true); // a header is text: a terminal may show it
    WriteOutput(job.out, reinterpret_cast<const unsigned char*>(header.data()), header.size(), common.force);
    std::uint64_t total = 0;
    for (const EmbedItem& item : items)
        total += item.size;
    std::string names;
    // One item was pushed for each file, in order, so items[i] belongs to job.files[i]. In JSON
    // mode each array gets its own entry, all with the same output.
    for (std::size_t i = 0; i < items.size(); ++i) {
        names += (names.empty() ? "" : ", ") + items[i].name;
        if (JsonReporting())
            AddJsonEntry(JsonObject()
                             .Str("file", Shown(job.files[i]))
                             .Str("output", ShownOutput(job.out))
                             .Str("name", items[i].name)
                             .Num("size", items[i].size)
                             .Str("description", items[i].description)
                             .str(),
                         true);
    }
    if (!JsonReporting())
        Say(ShownOutput(job.out) + ": " + std::to_string(items.size()) + " array" +
            (items.size() == 1 ? "" : "s") + " (" + names + "), " + std::to_string(total) + " bytes, " +
            SecondsSince(start));
    return 0;
}

} // namespace

void AddEmbedCommand(CommandLine& cli)
{
    // The options write into this object during parsing and the callback reads it after this
    // function has returned. The lambda's shared_ptr keeps it alive until then.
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
    sub->footer("Each file becomes 'static const unsigned char NAME[LENGTH]', aligned to 4 bytes,\n"
                "its length is sizeof NAME, and a comment above it tells kind, size, depth and\n"
                "frame count. The header compiles as C99 and as C++. Examples:\n"
                "  tavrel embed logo.tvr ball.tvm -o resources.h\n"
                "  tavrel embed logo.tvr --name logo -o logo.h\n"
                "  tavrel embed build/3d.tvr --name-from art/3d.png -o 3d.h     (array file_3d)");
}

} // namespace tavrel
