// rc: a Windows resource script that holds compressed bitmaps and movies as
// RCDATA, for programs that load them with tavrel_load_bitmap and
// tavrel_open_movie (tavrel_win.h).
#include "Bmp.h"
#include "Commands.h"
#include "CompressFile.h"
#include "Console.h"
#include "ConversionOptions.h"
#include "Embed.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "Paths.h"
#include "Summary.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>

namespace tavrel {

namespace {

struct RcJob {
    std::vector<std::string> files;
    std::string out;
    std::string header;
    ConversionFlags convert;
};

// The first numeric id --header gives; resource compilers and Visual
// Studio's editor count application resources from here.
constexpr unsigned kFirstId = 101;

struct RcEntry {
    std::string file;     // as given
    std::string name;     // LOGO
    std::string resource; // the file the script names: the input, or its compressed form
    std::string kind;
    std::uint64_t size = 0;
    unsigned id = 0; // with --header
};

// The embed rule's identifier of the file's stem, in upper case: logo.png
// gives LOGO, 3d.png FILE_3D.
std::string ResourceName(const std::string& file)
{
    std::string name = IdentifierFor(NameOf(PathOf(LeafOf(file)).stem()));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// A compressed bitmap or movie goes in as it is; other files are images
// that compress converts and codes.
bool TakenAsItIs(const Bytes& data)
{
    if (data.size() < 2)
        return false;
    const std::uint16_t type = Le16(data.data());
    if (type == kMovieType)
        return true;
    return type == kBmpType && data.size() >= kHeadersSize &&
           (Le32(data.data() + IMG_OFS_COMPRESSION) & kCodedFlag) != 0;
}

// The path the script names, absolute and with forward slashes: windres
// and llvm-rc both look a relative name up in their working folder first,
// where another file of that name would be taken in its place.
std::string ScriptPath(const std::string& shown, const std::string& file)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::weakly_canonical(fs::absolute(PathOf(file), ec), ec);
    if (ec)
        throw FileError(shown, "cannot tell its full path: " + ec.message());
    std::string generic = NameOf(absolute);
#ifdef _WIN32
    std::replace(generic.begin(), generic.end(), '\\', '/');
#else
    if (generic.find('\\') != std::string::npos)
        throw FileError(shown, "its path holds a backslash, which a resource script cannot name");
#endif
    for (unsigned char c : generic)
        if (c == '"' || c < 0x20)
            throw FileError(shown, "its path holds a quote or a control character, which a resource "
                                   "script cannot name");
    return generic;
}

std::string Script(const std::vector<RcEntry>& entries, const std::string& headerLeaf)
{
    std::string text = "/* Resources written by tavrel rc: compressed bitmaps and movies as RCDATA,\n"
                       "   for tavrel_load_bitmap and tavrel_open_movie (tavrel_win.h). */\n";
    if (!headerLeaf.empty())
        text += "/* The ids are those of " + headerLeaf + ". */\n";
    for (const RcEntry& e : entries) {
        if (headerLeaf.empty())
            text += e.name + " RCDATA \"" + e.resource + "\"\n";
        else // the number itself: no preprocessor is needed to read the script
            text += std::to_string(e.id) + " RCDATA \"" + e.resource + "\" /* IDR_" + e.name + " */\n";
    }
    return text;
}

std::string IdsHeader(const std::vector<RcEntry>& entries, const std::string& headerLeaf,
                      const std::string& scriptLeaf)
{
    const std::string guard = EmbedGuard(headerLeaf);
    std::string text = "/* Resource ids of " + scriptLeaf +
                       ", written by tavrel rc:\n"
                       "   tavrel_load_bitmap(module, MAKEINTRESOURCEW(IDR_NAME)). */\n";
    text += "#ifndef " + guard + "\n#define " + guard + "\n\n";
    for (const RcEntry& e : entries)
        text += "#define IDR_" + e.name + " " + std::to_string(e.id) + "\n";
    text += "\n#endif\n";
    return text;
}

void WriteText(const std::string& name, const std::string& text, bool force)
{
    WriteOutput(name, reinterpret_cast<const unsigned char*>(text.data()), text.size(), force);
}

int RunRc(const RcJob& job, const Common& common)
{
    auto start = Clock::now();
    job.convert.options(); // a wrong combination is a usage error, before any file
    for (const std::string& name : {job.out, job.header})
        if (name == "-")
            throw UsageError("rc writes files: give names for -o and --header, not -");
    if (!job.header.empty() && (PathOf(job.header) == PathOf(job.out)))
        throw UsageError("--header " + job.header + " is the script itself; give another name");
    for (const std::string& file : job.files) {
        if (file == "-")
            throw UsageError("standard input (-) cannot be named in a resource script; give files");
        NoteInput(file);
    }
    CheckOutput(job.out, common.force);
    if (!job.header.empty())
        CheckOutput(job.header, common.force);

    // Names first, so that a clash is told before anything is written.
    std::vector<RcEntry> entries;
    std::map<std::string, std::string> taken; // name -> file
    for (const std::string& file : job.files) {
        RcEntry e;
        e.file = file;
        e.name = ResourceName(file);
        auto [it, fresh] = taken.emplace(e.name, Shown(file));
        if (!fresh)
            throw UsageError(Shown(file) + " and " + it->second + " would both be named " + e.name +
                             "; rename one, or write them into separate scripts");
        e.id = kFirstId + static_cast<unsigned>(entries.size());
        entries.push_back(e);
    }

    // Images are compressed beside the script, as compress -o DIR names them.
    const std::string folder = FolderOf(job.out);
    for (RcEntry& e : entries) {
        const std::string shown = Shown(e.file);
        const Bytes data = ReadInput(e.file);
        if (data.empty())
            throw FileError(shown, "empty file: nothing to put into a resource");
        if (TakenAsItIs(data)) {
            // Their headers must fit their bytes, as every command that reads them checks.
            const bool movie = KindOf(ReadHeader(shown, data)) == Kind::Movie;
            if (movie)
                CheckMovie(shown, data);
            else
                CheckForDecompression(shown, data);
            e.kind = movie ? "movie" : "compressed bitmap";
            e.resource = e.file;
            e.size = data.size();
        } else {
            const std::string leaf = NameOf(PathOf(LeafOf(e.file)).replace_extension(".tvr"));
            e.resource = folder.empty() ? leaf : NameOf(PathOf(folder) / PathOf(leaf));
            const std::string line = CompressFile(e.file, e.resource, common.force, job.convert);
            if (common.verbose)
                Say(line);
            e.kind = "compressed bitmap";
            e.size = std::filesystem::file_size(PathOf(e.resource));
        }
        e.resource = ScriptPath(shown, e.resource);
    }

    const std::string headerLeaf = job.header.empty() ? std::string() : LeafOf(job.header);
    if (!job.header.empty())
        WriteText(job.header, IdsHeader(entries, headerLeaf, LeafOf(job.out)), common.force);
    WriteText(job.out, Script(entries, headerLeaf), common.force);

    std::uint64_t total = 0;
    std::string names;
    for (const RcEntry& e : entries) {
        total += e.size;
        names += (names.empty() ? "" : ", ") + e.name;
        if (JsonReporting()) {
            JsonObject entry;
            entry.Str("file", Shown(e.file))
                .Str("output", job.out)
                .Str("name", e.name)
                .Str("kind", e.kind)
                .Str("resource", e.resource)
                .Num("size", e.size);
            if (!job.header.empty())
                entry.Str("header", job.header).Num("id", e.id);
            AddJsonEntry(entry.str(), true);
        }
    }
    if (!JsonReporting())
        Say(job.out + ": " + std::to_string(entries.size()) + " resource" + (entries.size() == 1 ? "" : "s") +
            " (" + names + "), " + std::to_string(total) + " bytes" +
            (job.header.empty() ? std::string() : ", ids in " + job.header) + ", " + SecondsSince(start));
    return 0;
}

} // namespace

void AddRcCommand(CommandLine& cli)
{
    auto job = std::make_shared<RcJob>();
    CLI::App* sub = cli.Add("rc", "Write a Windows resource script of compressed bitmaps and movies",
                            Writes::Files, [job](const Common& common) { return RunRc(*job, common); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    sub->add_option("FILE", job->files,
                    "Compressed bitmaps and movies (taken as they are) and images (compressed\n"
                    "first, as compress does)")
        ->required();
    sub->add_option("-o,--output", job->out, "The resource script to write")->type_name("OUT.rc")->required();
    sub->add_option("--header", job->header,
                    "Also write a C header of numeric ids (#define IDR_LOGO 101, ...), and\n"
                    "give the resources those ids in the script instead of names")
        ->type_name("OUT.h");
    AddConversionOptions(sub, job->convert);
    sub->footer("Each file becomes one RCDATA resource, named after its stem by the rule embed\n"
                "names arrays with, in upper case: logo.png is LOGO, 3d.png FILE_3D. Compressed\n"
                "bitmaps and movies (told by their content) go in as they are; other images are\n"
                "compressed first with the conversion options, as compress converts them, into\n"
                "NAME.tvr beside the script. The script names every file by its full path with\n"
                "forward slashes, so that windres and llvm-rc read it from any working folder.\n"
                "A program loads the resources with tavrel_load_bitmap(module, L\"LOGO\") and\n"
                "tavrel_open_movie (tavrel_win.h). Examples:\n"
                "  tavrel rc logo.png ball.tvm -o app.rc\n"
                "  tavrel rc --depth 16 logo.png ball.tvm -o res/app.rc --header res/app_ids.h");
}

} // namespace tavrel
