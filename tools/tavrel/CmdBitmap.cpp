// compress and decompress: one file, or many in parallel with -o DIR.
#include "Bmp.h"
#include "Clobber.h"
#include "Commands.h"
#include "CompressFile.h"
#include "Console.h"
#include "Conversion.h"
#include "ConversionOptions.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "LibBuffer.h"
#include "LibraryCall.h"
#include "Paths.h"
#include "Summary.h"
#include "Verify.h"
#include "Workers.h"
#include "tavrel_c.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace tavrel {

namespace {

// Chooses the library call in ProcessOne, the default suffix in OutputSuffix, the kinds refused as
// output through WriterOf, and the options AddBitmapCommand offers.
enum class Direction { Compress, Decompress };

// The command line parser fills it through references to its fields; from RunBitmaps on it is
// const, so the worker threads read it without a lock. The members for compress alone stay at
// their defaults for decompress, and ProcessOne does not hand the job to Decompress at all.
struct BitmapJob {
    Direction direction = Direction::Compress;
    std::vector<std::string> files; // IN OUT, or the inputs with outDir
    std::string outDir;             // batch mode when not empty
    // The option accepts 1 to 1024, so 0 can only mean that -j was not given.
    unsigned jobs = 0;              // 0: DefaultWorkers
    ConversionFlags convert;        // compress: other formats and depths
    bool verify = false;            // decode each result and compare it with its input
    bool stripProfile = false;      // compress: code images whose colour profile follows the rows
    std::string suffix;             // of outputs named after their inputs
};

// What one file gives back to whoever reports it. line and json count only when ok is set,
// errorFile and error only when it is not. The three sizes are filled in after the output is
// written, so a file that could not be read, coded or written adds zeros to the total.
struct Outcome {
    // Set by RunInParallel when the outcome is in its slot, for failures too; it says that the
    // file may be reported, not that it went well.
    bool done = false;
    bool ok = false;
    std::string errorFile;
    std::string error;
    std::string line;
    JsonObject json;
    std::uint64_t inBytes = 0;     // the input file
    std::uint64_t bitmapBytes = 0; // compress: the bitmap coded, the input converted or as it is
    std::uint64_t outBytes = 0;
    std::uint64_t afterEnd = 0; // decompress: bytes after the input's end, ignored
};

// How the result line tells what became of the bytes after the rows.
std::string HowStored(bool coded, const AfterRows& after, std::uint64_t stripped)
{
    if (stripped != 0)
        return "coded, colour profile stripped (" + std::to_string(stripped) + " bytes after the pixel rows)";
    // Tested before the general case below, which would match as well: here the user can do
    // something about it.
    if (!coded && after.profile)
        return "plain copy (its colour profile lies after the pixel rows; --strip-profile codes it without)";
    if (!coded)
        return "plain copy (coding does not pay)";
    if (after.bytes != 0)
        return "coded, " + std::to_string(after.bytes) + " bytes after the pixel rows dropped";
    return "coded";
}

// The members of the JSON entry that compress and decompress share, in
// their order; compress also tells the size of the bitmap it coded.
JsonObject BitmapEntry(const std::string& shown, const std::string& out, const Header& h, bool coded,
                       const Outcome& o, bool compressed)
{
    // The sizes come from `o`, so callers set them before they ask for the entry.
    JsonObject entry;
    entry.Str("file", shown)
        .Str("output", ShownOutput(out))
        .Str("kind", coded ? "compressed bitmap" : "bitmap")
        .Bool("coded", coded)
        .Int("width", h.width)
        .Int("height", h.height)
        .Num("depth", h.bitCount)
        .Num("size", o.inBytes);
    // For decompress the two sizes are set equal, and the member would only repeat "size".
    if (compressed)
        entry.Num("bitmap_size", o.bitmapBytes);
    entry.Num("output_size", o.outBytes);
    return entry;
}

// Takes `data` through its stages in place: PrepareBitmap makes a bitmap of it, StripProfile may
// shorten that, and the library codes what is left. The order matters, since each size or finding
// has to be taken before the step that changes it.
void Compress(const std::string& shown, Bytes& data, const std::string& out, bool force, const BitmapJob& job,
              Outcome& o)
{
    const bool verify = job.verify;
    // Taken before PrepareBitmap, after which `data` may hold the converted bitmap instead of,
    // say, the PNG file.
    const std::uint64_t fileBytes = data.size();
    const Prepared prepared = PrepareBitmap(shown, data, job.convert);
    Header h = CheckForCompression(shown, data);
    // Copied before StripProfile runs, so the ratio is taken against the bitmap with its profile,
    // and the bytes of a stripped profile count as saved.
    const std::uint32_t bitmapBytes = h.fileSize;
    // Looked at before any stripping, so the result line and the JSON entry describe the bitmap as
    // it came, even when the profile is then removed.
    const AfterRows after = LookAfterRows(data, h);
    // Stays 0 both without the flag and when no profile follows the rows; HowStored takes any
    // other value as the sign that a profile was removed.
    const std::uint64_t stripped = job.stripProfile && after.profile ? StripProfile(data, h) : 0;
    LibBuffer result;
    if (int id = Heard(tavrel_compress_bmp(data.data(), data.size(), result.receive(), result.length())))
        throw FileError(shown, "the library could not compress it: " + LibraryReason(id));
    const std::size_t length = result.size();
    // The library may hand back a plain copy, and only the flag in the compression field tells the
    // two apart. The length is tested first, so that the field is not read from a result shorter
    // than the headers.
    bool coded = length >= kHeadersSize && (Le32(result.get() + IMG_OFS_COMPRESSION) & kCodedFlag) != 0;
    // --verify: what was written is decoded and compared before it is put in place.
    OutputCheck check;
    // Without --verify the check stays empty. `data` is by now the bitmap as converted and
    // stripped, so the result is compared with what was coded, not with the file as read. The
    // check returns nothing: a mismatch has to come out as an exception, which also keeps ",
    // verified" off the result line.
    if (verify)
        check = [&](const Bytes& written) { VerifyCompressed(shown, data, written.data(), written.size()); };
    WriteOutput(out, result.get(), length, force, check);
    o.inBytes = fileBytes;
    o.bitmapBytes = bitmapBytes;
    o.outBytes = length;
    // The ratio is the library's, taken against the bitmap it coded; where
    // that is not the file given, both sizes are told.
    const std::string sizes =
        o.inBytes == o.bitmapBytes
            ? Sizes(o.inBytes, o.outBytes) + " (" + Percent(length, bitmapBytes) + ")"
            : std::to_string(o.inBytes) + " bytes, " + SizesAsBitmap(o.bitmapBytes, o.outBytes, false);
    o.line = shown + ": " + sizes + ", " + h.geometry() + ", " + HowStored(coded, after, stripped) +
             prepared.note() + (verify ? ", verified" : "") + FramesNote(shown, prepared.framesInInput);
    o.json = BitmapEntry(shown, out, h, coded, o, true);
    o.json.Ratio("ratio", o.outBytes, o.bitmapBytes)
        .Bool("verified", verify)
        .Num("bytes_after_rows", after.bytes)
        .Bool("profile_after_rows", after.profile)
        .Num("profile_stripped", stripped)
        .Num("frames_in_input", prepared.framesInInput);
    // These members are present only for converted inputs, and "channels_reduced" only when it is
    // true; a reader of the JSON takes a missing one as no.
    if (prepared.converted) {
        o.json.Str("converted_from", prepared.source).Str("conversion", prepared.report.describe());
        if (prepared.report.channelsReducedFrom != 0)
            o.json.Bool("channels_reduced", true);
    }
}

JsonObject DecompressEntry(const std::string& shown, const std::string& out, const Header& h, bool coded,
                           const Outcome& o)
{
    JsonObject entry = BitmapEntry(shown, out, h, coded, o, false);
    if (o.afterEnd != 0) // told when there are some, as info does
        entry.Num("bytes_after_end", o.afterEnd);
    return entry;
}

// The header decides between two paths: a plain copy is written out again without the library, a
// coded bitmap goes through tavrel_extract_bmp. Each path has its own check, because the bitmap
// that one accepts is the wrong kind for the other.
void Decompress(const std::string& shown, const Bytes& data, const std::string& out, bool force, Outcome& o)
{
    Header first = ReadHeader(shown, data);
    if (first.os2)
        CheckForDecompression(shown, data); // throws: an OS/2 bitmap is never a coded one
    // Found before the paths part, as both result lines and both JSON entries tell it.
    o.afterEnd = BytesAfterEnd(data, first);
    if (KindOf(first) == Kind::Bitmap) {
        // What compress stores when coding does not pay: already an ordinary bitmap.
        Header h = CheckForCompression(shown, data);
        // Writes the bitmap's own size, not data.size(): if the bitmap ends at byte 1000 of a
        // 1080-byte file, 1000 bytes are written and the rest is only mentioned.
        WriteOutput(out, data.data(), h.fileSize, force);
        o.inBytes = o.bitmapBytes = o.outBytes = h.fileSize;
        o.line = shown + ": " + Sizes(h.fileSize, h.fileSize) + ", " + h.geometry() +
                 ", plain copy (was not coded), written unchanged" + IgnoredAfterEnd(o.afterEnd);
        o.json = DecompressEntry(shown, out, h, false, o);
        return;
    }
    Header h = CheckForDecompression(shown, data);
    LibBuffer result;
    // The header has passed its check by now, so the message offered for a failure speaks of the
    // rows.
    if (int id = Heard(tavrel_extract_bmp(data.data(), data.size(), result.receive(), result.length())))
        throw FileError(
            shown, FailureOf(id, "damaged: its coded rows do not decode to a " + h.geometry() + " image"));
    const std::size_t length = result.size();
    WriteOutput(out, result.get(), length, force);
    // The size is the one in the header, so bytes after the end are left out of the sizes and the
    // total and told apart, in afterEnd.
    o.inBytes = o.bitmapBytes = h.fileSize;
    o.outBytes = length;
    o.line = shown + ": " + Sizes(o.inBytes, o.outBytes) + ", " + h.geometry() + ", decoded" +
             IgnoredAfterEnd(o.afterEnd);
    o.json = DecompressEntry(shown, out, h, true, o);
}

// Turns every standard exception into a failed Outcome, so that one bad file does not end a batch.
// It also runs on the threads of RunInParallel, where an exception that left the thread's function
// would terminate the program.
void ProcessOne(const BitmapJob& job, const std::string& in, const std::string& out, bool force, Outcome& o)
{
    try {
        Bytes data = ReadInput(in);
        CheckOutput(out, force); // before any work

        if (job.direction == Direction::Compress)
            Compress(Shown(in), data, out, force, job, o);
        else
            Decompress(Shown(in), data, out, force, o);
        // Set last, so that a throw from any step above leaves it false.
        o.ok = true;
    } catch (const FileError& e) {
        // A FileError brings the name of the file it concerns, which need not be the input; the
        // other handlers can only blame the input. Handlers are tried in order, so the one for
        // std::exception has to stay last.
        o.errorFile = e.file();
        o.error = e.what();
    } catch (const std::bad_alloc&) {
        o.errorFile = Shown(in);
        o.error = "not enough memory";
    } catch (const std::exception& e) {
        o.errorFile = Shown(in);
        o.error = e.what();
    }
}

// Called once for each file. In a batch the caller holds the lock, which keeps the lines of
// different workers apart.
void Report(const Outcome& o)
{
    if (o.ok)
        Tell(o.line, o.json);
    else
        ReportFailure(o.errorFile, o.error);
}

// The suffix of outputs named after their inputs: compressed bitmaps are
// .tvr files (so that no program takes them for ordinary BMP images) and
// decompressed ones .bmp files again.
std::string OutputSuffix(const BitmapJob& job)
{
    // An empty suffix means that --suffix was not given; this also makes it sure that there is a
    // first character to test below.
    if (job.suffix.empty())
        return job.direction == Direction::Compress ? ".tvr" : ".bmp";
    // Refuses "tvr" (no dot), "." (nothing after it) and "./x" (a separator would move the output
    // to another folder); ".packed.tvr" passes.
    if (job.suffix[0] != '.' || job.suffix.size() < 2 || job.suffix.find_first_of("/\\") != std::string::npos)
        throw UsageError("--suffix '" + job.suffix + "' is not a suffix: give a dot and letters, like .tvr");
    return job.suffix;
}

// `in` with its extension replaced by the job's suffix, in `folder` when given.
std::string NamedAfter(const std::string& in, const std::string& suffix, const std::string& folder)
{
    // Only the last extension goes: with .tvr, "a/logo.bmp" becomes "a/logo.tvr", "a.b.bmp"
    // becomes "a.b.tvr", and a bare "logo" gains the suffix.
    if (folder.empty())
        return NameOf(PathOf(in).replace_extension(PathOf(suffix))); // the folder as the user wrote it
    // The input's own folders are dropped: "a/logo.bmp" with the folder "packed" gives
    // "packed/logo.tvr". Inputs from different folders can thus meet in one name, which
    // PlanOutputs looks for.
    return NameOf(PathOf(folder) / PathOf(in).filename().replace_extension(PathOf(suffix)));
}

// An output that is one of the inputs, however it is spelled (./x, an
// absolute path, a link), is refused before anything is read or written.
void RefuseOverwritingInputs(const std::vector<std::string>& ins, const std::string& out, bool namedAfter)
{
    FileIdentity target;
    // An output that cannot be identified, such as one that does not exist yet, cannot be one of
    // the inputs.
    if (out == "-" || IsSpecialFile(out) || !IdentifyFile(out, target))
        return;
    for (const std::string& in : ins) {
        FileIdentity source;
        // An input that cannot be identified is passed over here; its trouble is told when
        // ProcessOne reads it.
        if (in == "-" || !IdentifyFile(in, source) || !(source == target))
            continue;
        // The user never typed this output name, so the message explains how to choose another:
        // `decompress logo.bmp` without OUT arrives at logo.bmp itself.
        if (namedAfter)
            throw UsageError(in + " would be written over itself; give OUT, -o DIR or --suffix");
        throw UsageError(out + " is the input " + in + ": no output is written over its own input");
    }
}

Writer WriterOf(const BitmapJob& job)
{
    return job.direction == Direction::Compress ? Writer::Compress : Writer::Decompress;
}

// Settles the output name first, then makes the refusals, and only then reads the input. The usage
// errors here are thrown to the caller; trouble with the file itself is reported and gives exit
// status 1.
int RunOne(const BitmapJob& job, const Common& common)
{
    const std::string& in = job.files[0];
    std::string out;
    if (job.files.size() == 2) {
        // With OUT given the suffix would have no effect, so it is refused rather than ignored.
        if (!job.suffix.empty())
            throw UsageError("--suffix names outputs after their inputs; it does not go with OUT");
        out = job.files[1];
    } else {
        if (in == "-")
            throw UsageError("give OUT when the input is standard input (-)");
        out = NamedAfter(in, OutputSuffix(job), "");
    }
    // With a single name on the command line the output was derived from it, which selects the
    // wording of the refusal.
    RefuseOverwritingInputs({in}, out, job.files.size() == 1);
    // When OUT was given, --suffix is known to be empty here and the default applies: an ordinary
    // BMP named logo.tvr counts as an earlier output of compress.
    RefuseWritingOverAnInputKind(WriterOf(job), out, Shown(in), OutputSuffix(job));
    if (out == "-")
        ClaimStdoutForData(common.force);
    Outcome o;
    ProcessOne(job, in, out, common.force, o);
    Report(o);
    return o.ok ? 0 : 1;
}

// Each input's output under the job's folder, which is made if need be. A
// special file given as the folder (-o /dev/null) takes every output.
std::vector<std::string> PlanOutputs(const BitmapJob& job)
{
    namespace fs = std::filesystem;
    // All outputs are then the same path, so the checks for clashes and the making of the folder
    // are skipped.
    const bool intoSpecial = IsSpecialFile(job.outDir);
    const std::string suffix = OutputSuffix(job);
    std::vector<std::string> outs;
    std::map<std::string, std::string> claimed; // output -> input
    for (const std::string& in : job.files) {
        if (in == "-")
            throw UsageError("standard input (-) cannot be one of several inputs; give file names with -o");
        // One output for each input, in the same order: RunBatch pairs outs[i] with files[i].
        outs.push_back(intoSpecial ? job.outDir : NamedAfter(in, suffix, job.outDir));
        if (intoSpecial)
            continue;
        // Compared with all the inputs, not just its own: the output of one file could otherwise
        // destroy another that is still waiting to be read.
        RefuseOverwritingInputs(job.files, outs.back(), false);
        RefuseWritingOverAnInputKind(WriterOf(job), outs.back(), in, suffix);
        // emplace keeps an entry that is already there, so it->second is the earlier input. With
        // "a/x.png" and "b/x.bmp" both outputs would be x.tvr in the folder, and the message names
        // the two.
        auto [it, fresh] = claimed.emplace(outs.back(), in);
        if (!fresh)
            throw UsageError(in + " and " + it->second + " would both be written to " + outs.back());
    }
    // Reached only when every name has passed, so a usage error leaves no new folder behind.
    std::error_code ec;
    if (!intoSpecial && !fs::is_directory(PathOf(job.outDir), ec)) {
        // Sets `ec` afresh, clearing it on success, so what is_directory left there for a missing
        // folder does not count as a failure.
        fs::create_directories(PathOf(job.outDir), ec);
        if (ec)
            throw FileError(job.outDir, "cannot create the output folder: " + ec.message());
    }
    return outs;
}

using Work = std::function<void(std::size_t, Outcome&)>;

// Runs `work` for items 0 to n-1 on `workers` threads, each with the tool's
// pixel limit in the library (the limit is the thread's), and reports each outcome in the
// order of the items as soon as those before it are done.
std::vector<Outcome> RunInParallel(std::size_t n, unsigned workers, const Work& work)
{
    // Sized once, so that each item has a fixed slot whatever the order in which the files finish.
    std::vector<Outcome> outcomes(n);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::size_t reported = 0, finished = 0;
    Progress progress("files", n);
    auto worker = [&] {
        ShareMaxPixelsWithLibrary();
        // fetch_add gives each index to one worker. Every worker runs past the end once before it
        // stops: with 3 items and 2 workers the counter ends at 5.
        for (std::size_t i; (i = next.fetch_add(1)) < n;) {
            Outcome o;
            // Runs on a local Outcome outside the lock; only storing and reporting take turns.
            work(i, o);
            std::lock_guard<std::mutex> hold(lock);
            outcomes[i] = std::move(o);
            // Has to follow the move, which brings over the false that `work` left in the member.
            outcomes[i].done = true;
            ++finished;
            // Reports the unbroken run of finished items. If three items finish in the order 1, 0,
            // 2, the first reports nothing, the second reports 0 and 1, and the third reports 2.
            while (reported < n && outcomes[reported].done)
                Report(outcomes[reported++]);
            if (reported < n)
                progress.Show(finished);
        }
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works as well; with one worker no thread is
    // started.
    for (unsigned t = 1; t < workers; ++t)
        threads.emplace_back(worker);
    worker();
    // The threads use this function's locals by reference, so all must have ended before it
    // returns.
    for (std::thread& t : threads)
        t.join();
    return outcomes;
}

std::string TotalLine(Direction direction, const std::vector<Outcome>& outcomes, Clock::time_point start)
{
    std::uint64_t in = 0, bitmaps = 0, out = 0;
    std::size_t failed = 0;
    bool converted = false;
    for (const Outcome& o : outcomes) {
        in += o.inBytes;
        bitmaps += o.bitmapBytes;
        // Different sizes are the sign of a conversion. One such file is enough to change the
        // wording of the whole total; failed files, with zeros for both, do not.
        converted = converted || o.inBytes != o.bitmapBytes;
        out += o.outBytes;
        failed += o.ok ? 0 : 1;
    }
    // Counts the successes only, giving "1 file" but "0 files" and "2 files".
    const std::size_t done = outcomes.size() - failed;
    std::string total = "total: " + std::to_string(done) + " file" + (done == 1 ? "" : "s") + ", ";
    if (direction == Direction::Decompress)
        total += Sizes(in, out);
    else if (!converted)
        total += Sizes(in, out) + " (" + Percent(out, in) + ")";
    else // some inputs were converted: the ratio is the library's, as on their lines
        total += std::to_string(in) + " bytes, " + SizesAsBitmap(bitmaps, out, true);
    total += ", " + SecondsSince(start);
    if (failed != 0)
        total += ", " + std::to_string(failed) + " failed";
    return total;
}

// All names are planned and checked before the first file is read, so a usage error stops the
// batch as a whole, while a failure in one file leaves the others to go on.
int RunBatch(const BitmapJob& job, const Common& common)
{
    auto start = Clock::now();
    const std::vector<std::string> outs = PlanOutputs(job);
    const std::size_t n = outs.size();
    unsigned workers =
        job.jobs != 0 ? job.jobs : DefaultWorkers(std::thread::hardware_concurrency(), AvailableMemory());
    // Never more workers than files, also when -j asks for them: 8 workers for 3 files become 3.
    // The smaller value is taken as size_t before the cast, so a large count is not cut short
    // first.
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, n));
    std::vector<Outcome> outcomes = RunInParallel(n, workers, [&](std::size_t i, Outcome& o) {
        ProcessOne(job, job.files[i], outs[i], common.force, o);
    });
    // With JSON reporting the entries of the files stand alone, without a total.
    if (!JsonReporting())
        Say(TotalLine(job.direction, outcomes, start));
    // A single failed file makes the exit status 1, though the outputs of the others stay.
    return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.ok; }) ? 0 : 1;
}

// Picks the mode by -o alone: with it even one input goes through the batch path, and without it
// more than two names are refused, as a third would have no meaning.
int RunBitmaps(const BitmapJob& job, const Common& common)
{
    if (job.direction == Direction::Compress)
        job.convert.options(); // a wrong combination is a usage error, before any file
    if (job.files.empty())
        throw UsageError("give IN [OUT], or -o DIR and one or more inputs");
    if (job.outDir.empty()) {
        if (job.files.size() > 2)
            throw UsageError("give IN [OUT], or -o DIR and one or more inputs");
        return RunOne(job, common);
    }
    return RunBatch(job, common);
}

void AddBitmapCommand(CommandLine& cli, Direction direction, const char* name, const char* what,
                      const char* footer)
{
    // Shared because the options keep references to its fields and the callback runs after this
    // function has returned; the copy in the lambda keeps it alive until then.
    auto job = std::make_shared<BitmapJob>();
    job->direction = direction;
    CLI::App* sub =
        cli.Add(name, what, Writes::Files, [job](const Common& common) { return RunBitmaps(*job, common); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    sub->add_option("FILES", job->files,
                    "IN [OUT], or with -o DIR the inputs (- is standard input/output); without OUT\n"
                    "the output is IN with the suffix below")
        ->type_name(""); // none given is refused in the words of the usage line

    sub->add_option("-o,--output-dir", job->outDir,
                    "Batch mode: write each input under DIR, named after it with the suffix")
        ->type_name("DIR");
    sub->add_option("--suffix", job->suffix,
                    direction == Direction::Compress
                        ? "Suffix of outputs named after their inputs (default: .tvr)"
                        : "Suffix of outputs named after their inputs (default: .bmp)")
        ->type_name(".EXT");
    sub->add_option("-j,--jobs", job->jobs,
                    "Files processed at once in batch mode (default: one per core, at most\n"
                    "one per GiB of memory available)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    // Decompress does not offer these, so its job keeps the default conversion and RunBitmaps has
    // no combination to check.
    if (direction == Direction::Compress)
        AddConversionOptions(sub, job->convert);
    if (direction == Direction::Compress) {
        sub->add_flag("--verify", job->verify,
                      "Decode each result and compare it with its input before it is put in place");
        sub->add_flag("--strip-profile", job->stripProfile,
                      "Code a V5 bitmap whose colour profile follows the pixel rows (else kept as a\n"
                      "plain copy): its header becomes plain sRGB, the profile is left out");
    }
    sub->footer(footer);
}

} // namespace

// Compresses one file for another part of the tool, with the same refusals as RunOne but without
// reporting: the result line is returned, and a failure of any sort, lack of memory included,
// comes back as a FileError. Only the conversion can be chosen; there is no verifying or
// stripping, and the suffix is the default one.
std::string CompressFile(const std::string& in, const std::string& out, bool force,
                         const ConversionFlags& convert)
{
    BitmapJob job;
    job.convert = convert;
    // The output was named by the caller, not derived from the input, hence the false.
    RefuseOverwritingInputs({in}, out, false);
    RefuseWritingOverAnInputKind(Writer::Compress, out, Shown(in), OutputSuffix(job));
    Outcome o;
    ProcessOne(job, in, out, force, o);
    if (!o.ok)
        throw FileError(o.errorFile, o.error);
    return o.line;
}

// The help text repeats rules that are kept elsewhere, such as the default suffix of OutputSuffix
// and the refusals made before writing, so a change to those needs a change here.
void AddCompressCommand(CommandLine& cli)
{
    AddBitmapCommand(cli, Direction::Compress, "compress",
                     "Compress images (BMP of any kind, PNG, JPEG, GIF) as 8, 16 or 24-bit bitmaps",
                     "Each result is a compressed bitmap, or a plain copy of the bitmap when coding\n"
                     "does not pay. Inputs are recognised by their content. An 8, 16 or 24-bit BMP\n"
                     "the library takes is coded as it is; other inputs are converted first\n"
                     "(see --depth), without loss unless --depth, --rgb555 or --colors ask for\n"
                     "fewer colours; only 16-bit PNG channels are reduced to 8 bits, and the\n"
                     "result line says so. The result line of a converted input gives the file's\n"
                     "size, then the bitmap's it became and the result's, the ratio taken against\n"
                     "the bitmap. Of an animated GIF the first frame is coded, and the result\n"
                     "line says how many it holds (build-movie -o makes a movie of all).\n"
                     "Without -j, batch mode works on one file per core, at most one per GiB of\n"
                     "memory available.\n"
                     "No output is written over an image compress reads (BMP, PNG, JPEG, GIF), not\n"
                     "even with --force: an ordinary BMP is replaced only when its name ends in\n"
                     ".tvr (or --suffix), as a plain copy's does. Many files go with -o DIR.\n"
                     "Examples:\n"
                     "  tavrel compress logo.bmp            (writes logo.tvr)\n"
                     "  tavrel compress logo.bmp packed/logo.res\n"
                     "  tavrel compress - - < logo.bmp > logo.tvr\n"
                     "  tavrel compress -j 4 -o packed/ images/*.bmp\n"
                     "  tavrel compress --depth 16 photo.jpg photo.tvr\n"
                     "  tavrel compress --colors 64 --dither ordered --background 000000 icon.png icon.tvr");
}

// Shares its set-up with compress, but its help has to match the plain-copy path of Decompress and
// the .bmp default of OutputSuffix.
void AddDecompressCommand(CommandLine& cli)
{
    AddBitmapCommand(cli, Direction::Decompress, "decompress",
                     "Turn compressed bitmaps back into ordinary BMP images",
                     "A plain copy (what compress stores when coding does not pay) is written\n"
                     "unchanged. No output is written over a file decompress reads, not even with\n"
                     "--force: a compressed bitmap, or an ordinary BMP (a plain copy) unless its\n"
                     "name ends in .bmp (or --suffix). Examples:\n"
                     "  tavrel decompress logo.tvr          (writes logo.bmp)\n"
                     "  tavrel decompress -o unpacked/ packed/*.tvr");
}

} // namespace tavrel
