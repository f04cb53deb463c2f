// update: many images compressed into one folder by one process, each
// output rewritten only when it is out of date. A build compresses its
// resources this way instead of starting compress once per file.
//
// What "out of date" means is kept in a record file (--record): the tool
// and the conversion options that made the outputs, and for each output the
// size and modification time its input had when it was read and those the
// output had when it was written. An output is rewritten when it is
// missing, when any of these differ now (an input edited, replaced by an
// older copy, or renamed in the list; an output changed by someone else;
// another tool build or other options), or when the record does not know it.
// With --embed the header and C file that embed would write of each output
// are outputs too.
#include "Commands.h"
#include "CompressFile.h"
#include "Console.h"
#include "ConversionOptions.h"
#include "EmbedFile.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "LibraryCall.h"
#include "Paths.h"
#include "Quantise.h"
#include "Summary.h"
#include "Workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef TAVREL_VERSION
#define TAVREL_VERSION "unknown"
#endif

namespace tavrel {

namespace {

namespace fs = std::filesystem;

struct UpdateJob {
    std::vector<std::string> files;
    std::string list;
    std::string outDir;
    std::string record;
    std::string stamp; // written when every file succeeded
    bool embed = false;
    unsigned jobs = 0; // 0: DefaultWorkers
    ConversionFlags convert;
};

// Size and modification time of a file, as the record keeps them.
struct FileState {
    std::int64_t size = -1; // -1: none (missing, or not known)
    std::int64_t mtime = 0;
    bool operator==(const FileState&) const = default;
};

// On Windows from the system itself: the C runtime's stat, which
// std::filesystem uses there, tells whole seconds only.
FileState StateOf(const std::string& name)
{
    FileState s;
#if defined(_WIN32)
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(PathOf(name).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return s;
    s.size = static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
    s.mtime = static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                        data.ftLastWriteTime.dwLowDateTime);
#else
    std::error_code ec;
    const fs::path p = PathOf(name);
    const auto size = fs::file_size(p, ec);
    if (ec)
        return s;
    const auto time = fs::last_write_time(p, ec);
    if (ec)
        return s;
    s.size = static_cast<std::int64_t>(size);
    s.mtime = static_cast<std::int64_t>(time.time_since_epoch().count());
#endif
    return s;
}

// What one input becomes: NAME.tvr, and with --embed NAME.h and NAME.c.
constexpr std::size_t kMade = 3;
using Made = std::array<FileState, kMade>;

// The states of the files named ("" for none).
Made StatesOf(const std::array<std::string, kMade>& names)
{
    Made made;
    for (std::size_t k = 0; k < kMade; ++k)
        if (!names[k].empty())
            made[k] = StateOf(names[k]);
    return made;
}

struct Entry {
    std::string input;
    FileState in; // the input when it was read
    Made made;    // the outputs when they were written (size -1 for none)
};

constexpr const char* kRecordHeading = "tavrel update record 1";

struct Record {
    std::string recipe;
    std::map<std::string, Entry> entries; // by output
};

// The program file itself: a rebuilt tool of the same version may code
// differently, so its size and time are part of what made an output.
std::string ProgramFile()
{
#if defined(_WIN32)
    std::wstring name(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(n);
    return NameOf(fs::path(name));
#elif defined(__linux__)
    std::error_code ec;
    return NameOf(fs::read_symlink("/proc/self/exe", ec));
#else
    return "";
#endif
}

// Everything besides the inputs that decides the bytes of an output.
constexpr int kRecipeLines = 4;
std::string Recipe(const ConversionFlags& c, bool embed)
{
    const FileState program = StateOf(ProgramFile());
    std::ostringstream s;
    s << "tool tavrel " TAVREL_VERSION " " << program.size << " " << program.mtime << "\n"
      << "quantiser " << imageio::QuantiserVersion() << "\n"
      << "options depth=" << c.depth << " rgb555=" << c.rgb555 << " dither=" << c.dither
      << " colors=" << c.colours << " background=" << c.background << "\n"
      << "embed " << embed << "\n";
    return s.str();
}

// The record's text: read as a file the run writes, not as an input
// (ReadInput would forbid writing it again).
std::string ReadRecord(const std::string& name)
{
    std::FILE* f = OpenFile(name, "rb");
    if (!f)
        throw FileError(name, "cannot read the record: " + std::string(std::strerror(errno)));
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw FileError(name, "cannot read the record");
    return text;
}

// A record as RecordText wrote it; false for a file that is none.
bool ParseRecord(const std::string& text, Record& record)
{
    std::istringstream s(text);
    std::string line;
    if (!std::getline(s, line) || line != kRecordHeading)
        return false;
    for (int i = 0; i < kRecipeLines; ++i) {
        if (!std::getline(s, line))
            return false;
        record.recipe += line + "\n";
    }
    while (std::getline(s, line)) {
        // entry IN-SIZE IN-TIME then SIZE TIME of the .tvr, .h and .c, OUTPUT<tab>INPUT
        std::istringstream fields(line);
        std::string word;
        Entry e;
        fields >> word >> e.in.size >> e.in.mtime;
        for (FileState& made : e.made)
            fields >> made.size >> made.mtime;
        if (!fields || word != "entry" || fields.get() != ' ')
            return false;
        std::string names;
        std::getline(fields, names);
        const auto tab = names.find('\t');
        if (tab == std::string::npos)
            return false;
        e.input = names.substr(tab + 1);
        record.entries[names.substr(0, tab)] = e;
    }
    return true;
}

std::string RecordText(const Record& record)
{
    std::string text = std::string(kRecordHeading) + "\n" + record.recipe;
    for (const auto& [out, e] : record.entries) {
        text += "entry " + std::to_string(e.in.size) + " " + std::to_string(e.in.mtime);
        for (const FileState& made : e.made)
            text += " " + std::to_string(made.size) + " " + std::to_string(made.mtime);
        text += " " + out + "\t" + e.input + "\n";
    }
    return text;
}

// The inputs named on the command line, then those of --list, one per line
// (blank lines and lines that begin with # are skipped).
std::vector<std::string> Inputs(const UpdateJob& job)
{
    std::vector<std::string> inputs = job.files;
    if (!job.list.empty()) {
        const Bytes data = ReadInput(job.list);
        std::istringstream s(std::string(data.begin(), data.end()));
        for (std::string line; std::getline(s, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line[0] != '#')
                inputs.push_back(line);
        }
    }
    if (inputs.empty())
        throw UsageError("no inputs: give images, or --list with one name per line");
    return inputs;
}

// An input whose outputs are out of date, and what became of it.
struct Work {
    std::size_t index = 0;
    FileState input; // as it was when judged
    bool ours = false;
    std::string ourInput; // when ours: the input the record knows
    bool ok = false;
    std::vector<std::string> lines; // compress's and embed's result lines
    std::string errorFile;
    std::string error;
};

// Compresses (and embeds) one input as compress and embed do.
void Rewrite(Work& w, const std::string& in, const std::array<std::string, kMade>& outs, bool force,
             const UpdateJob& job)
{
    try {
        force = force || w.ours;
        w.lines.push_back(CompressFile(in, outs[0], force, job.convert));
        if (job.embed) // as embed NAME.tvr --name-from IN writes it: the array named after the input
            w.lines.push_back(EmbedFile(outs[0], in, outs[1], outs[2], force));
        w.ok = true;
    } catch (const FileError& e) {
        w.errorFile = e.file();
        w.error = e.what();
    } catch (const std::bad_alloc&) {
        w.errorFile = Shown(in);
        w.error = "not enough memory";
    } catch (const std::exception& e) { // a refusal (an input kind in the way): told against the input
        w.errorFile = Shown(in);
        w.error = e.what();
    }
}

int RunUpdate(const UpdateJob& job, const Common& common)
{
    auto start = Clock::now();
    job.convert.options(); // a wrong combination is a usage error, before any file
    const std::vector<std::string> inputs = Inputs(job);

    // Outputs as compress -o DIR names them; a clash is told before any work.
    std::vector<std::array<std::string, kMade>> outputs; // .tvr, .h, .c ("" for none)
    std::map<std::string, std::string> claimed;          // output -> input
    for (const std::string& in : inputs) {
        if (in == "-")
            throw UsageError("standard input (-) cannot be brought up to date; give files");
        if (in.find_first_of("\t\n") != std::string::npos)
            throw UsageError("'" + in + "': a name with a tab or line break cannot be recorded");
        NoteInput(in);
        const fs::path base = PathOf(job.outDir) / PathOf(in).filename();
        outputs.push_back({NameOf(fs::path(base).replace_extension(".tvr")), "", ""});
        if (job.embed) {
            outputs.back()[1] = NameOf(fs::path(base).replace_extension(".h"));
            outputs.back()[2] = NameOf(fs::path(base).replace_extension(".c"));
        }
        for (const std::string& out : outputs.back()) {
            if (out.empty())
                continue;
            auto [it, fresh] = claimed.emplace(out, in);
            if (!fresh)
                throw UsageError(in + " and " + it->second + " would both be written to " + out);
        }
    }
    for (const std::string* name : {&job.record, &job.stamp})
        if (!name->empty() && (claimed.count(*name) != 0 || IsNotedInput(*name)))
            throw UsageError(*name + " is one of the files; give another name for --record and --stamp");
    if (job.stamp == job.record)
        throw UsageError("--stamp and --record name one file; give two");

    // An existing file that is no record is the user's, kept unless --force.
    Record old;
    const std::string oldText = Exists(job.record) ? ReadRecord(job.record) : std::string();
    if (!oldText.empty() && !ParseRecord(oldText, old)) {
        if (!common.force)
            throw FileError(job.record, "is not a record of tavrel update; give another --record, or -f to "
                                        "replace it");
        old = Record();
    }
    CheckOutput(job.record, true);
    if (!job.stamp.empty())
        CheckOutput(job.stamp, true);

    // What is out of date, told before any work.
    Record now;
    now.recipe = Recipe(job.convert, job.embed);
    std::vector<Work> work;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& in = inputs[i];
        const std::string& out = outputs[i][0];
        const FileState input = StateOf(in);
        const Made there = StatesOf(outputs[i]);
        const auto known = old.entries.find(out);
        // Outputs this record made and nobody changed since are replaced
        // without --force (a missing one loses nothing); anything else
        // there needs it.
        bool ours = known != old.entries.end();
        for (std::size_t k = 0; ours && k < kMade; ++k)
            ours = there[k].size < 0 || there[k] == known->second.made[k];
        const bool current = ours && known->second.made == there && there[0].size >= 0 &&
                             old.recipe == now.recipe && known->second.input == in && input.size >= 0 &&
                             known->second.in == input;
        if (current) {
            now.entries[out] = known->second;
            continue;
        }
        Work w;
        w.index = i;
        w.input = input;
        w.ours = ours;
        if (ours)
            w.ourInput = known->second.input;
        work.push_back(w);
    }

    // The files out of date, on `workers` threads as compress -o DIR works;
    // the outcomes are told afterwards, in the order of the inputs.
    unsigned workers =
        job.jobs != 0 ? job.jobs : DefaultWorkers(std::thread::hardware_concurrency(), AvailableMemory());
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, work.size()));
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        ShareMaxPixelsWithLibrary();
        for (std::size_t w; (w = next.fetch_add(1)) < work.size();)
            Rewrite(work[w], inputs[work[w].index], outputs[work[w].index], common.force, job);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t)
        threads.emplace_back(worker);
    if (workers != 0)
        worker();
    for (std::thread& t : threads)
        t.join();

    std::size_t rewritten = 0, failed = 0;
    for (const Work& w : work) {
        const std::string& out = outputs[w.index][0];
        if (w.ok) {
            if (common.verbose)
                for (const std::string& line : w.lines)
                    Say(line);
            now.entries[out] = Entry{inputs[w.index], w.input, StatesOf(outputs[w.index])};
            ++rewritten;
        } else {
            ReportFailure(w.errorFile, w.error);
            ++failed;
            // Still ours (what this run wrote of them too), but not made
            // from this input: the next run tries again.
            if (w.ours)
                now.entries[out] = Entry{w.ourInput, FileState{}, StatesOf(outputs[w.index])};
        }
    }
    // Rewritten only when it changed: a run that finds everything up to
    // date writes nothing at all.
    const std::string text = RecordText(now);
    if (text != oldText)
        WriteOutput(job.record, reinterpret_cast<const unsigned char*>(text.data()), text.size(), true);

    // A build tool takes the stamp's time for that of the step: newer than
    // every input only after a run in which nothing failed.
    if (!job.stamp.empty() && failed == 0) {
        static const unsigned char nothing = 0;
        WriteOutput(job.stamp, &nothing, 0, true);
    }

    const std::size_t total = inputs.size();
    std::string summary = job.outDir + ": " + std::to_string(rewritten) + " of " + std::to_string(total) +
                          " file" + (total == 1 ? "" : "s") + " rewritten, " +
                          std::to_string(total - rewritten - failed) + " up to date";
    if (failed != 0)
        summary += ", " + std::to_string(failed) + " failed";
    Say(summary + ", " + SecondsSince(start));
    return failed == 0 ? 0 : 1;
}

} // namespace

void AddUpdateCommand(CommandLine& cli)
{
    auto job = std::make_shared<UpdateJob>();
    CLI::App* sub =
        cli.Add("update", "Compress many images into a folder, rewriting only outputs out of date",
                Writes::Files, [job](const Common& common) { return RunUpdate(*job, common); });
    cli.ReadsImages(sub);
    sub->add_option("FILES", job->files, "Images to compress (more with --list)")->type_name("");
    sub->add_option("--list", job->list,
                    "A file of further inputs, one name per line (blank lines and lines\n"
                    "that begin with # are skipped)")
        ->type_name("FILE");
    sub->add_option("-o,--output-dir", job->outDir,
                    "Write each input under DIR as NAME.tvr, as compress -o does")
        ->type_name("DIR")
        ->required();
    sub->add_option("--record", job->record,
                    "What made the outputs, read to tell which are out of date and written\n"
                    "again when a run changed any of them")
        ->type_name("FILE")
        ->required();
    sub->add_option("--stamp", job->stamp,
                    "Write this empty file when every file succeeded (for build tools that\n"
                    "judge a step by the time of one output)")
        ->type_name("FILE");
    sub->add_option("-j,--jobs", job->jobs,
                    "Files compressed at once (default: one per core, at most one per GiB of\n"
                    "memory available)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    sub->add_flag("--embed", job->embed,
                  "Also write each output as a C array, NAME.h and NAME.c beside it, as\n"
                  "embed NAME.tvr --name-from IN -o NAME.h --source NAME.c writes them");
    AddConversionOptions(sub, job->convert);
    sub->footer("Each input is compressed as compress -o DIR compresses it, with the same\n"
                "conversion options for all, and only when its output is out of date: when it\n"
                "is missing or unknown to the record, when the input's size or modification\n"
                "time is not what the record holds (edited, or replaced by an older copy), when\n"
                "the output is not as it was written, or when the tool or the conversion\n"
                "options differ from those that made it; so a change of options rewrites every\n"
                "output. The others are left untouched, their times too. Each output is\n"
                "written under a temporary name and renamed when complete. An existing output\n"
                "that the record did not make (or that changed since) is replaced only with\n"
                "--force, and never one of a kind the tool reads. A file that fails is named\n"
                "with the reason and the rest carry on; the exit status is then 1, and the\n"
                "next run tries it again. The summary line tells how many were rewritten.\n"
                "With --embed the header and C file of each output count as outputs too.\n"
                "Examples:\n"
                "  tavrel update -o packed --record packed/record.txt icons/*.png\n"
                "  tavrel update --depth 16 -o packed --record packed/record.txt --list icons.txt\n"
                "  tavrel update --embed -o gen --record gen/record.txt --stamp gen/stamp icons/*.png");
}

} // namespace tavrel
