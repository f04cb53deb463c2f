// compress and decompress: one file, or many in parallel with -o DIR.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "LibBuffer.h"
#include "Tavrel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <thread>

namespace tavrel {

namespace {

struct Outcome {
    bool done = false;
    bool ok = false;
    std::string errorFile;
    std::string error;
    std::string line;
    std::uint64_t inBytes = 0;
    std::uint64_t outBytes = 0;
};

std::string Sizes(std::uint64_t in, std::uint64_t out)
{
    return std::to_string(in) + " -> " + std::to_string(out) + " bytes";
}

void Compress(CTavrelImp& codec, const std::string& shown, const Bytes& data, const std::string& out,
              bool force, Outcome& o)
{
    Header h = CheckForCompression(shown, data);
    LibBuffer result(codec);
    unsigned long length = 0;
    if (!codec.X_IMG_CompressBmp(data.data(), result.receive(), &length, 0) || result.get() == nullptr)
        throw FileError(shown, "the library could not compress it");
    bool coded = length >= kHeadersSize && (Le32(result.get() + 30) & kCodedFlag) != 0;
    WriteOutput(out, result.get(), length, force);
    o.inBytes = h.fileSize;
    o.outBytes = length;
    o.line = shown + ": " + Sizes(o.inBytes, o.outBytes) + " (" + Percent(length, h.fileSize) + "), " +
             h.geometry() + ", " + (coded ? "coded" : "plain copy (coding does not pay)");
}

void Decompress(CTavrelImp& codec, const std::string& shown, const Bytes& data, const std::string& out,
                bool force, Outcome& o)
{
    Header first = ReadHeader(shown, data);
    if (KindOf(first) == Kind::Bitmap) {
        // What compress stores when coding does not pay: already an ordinary bitmap.
        Header h = CheckForCompression(shown, data);
        WriteOutput(out, data.data(), h.fileSize, force);
        o.inBytes = o.outBytes = h.fileSize;
        o.line = shown + ": " + Sizes(h.fileSize, h.fileSize) + ", " + h.geometry() +
                 ", plain copy (was not coded), written unchanged";
        return;
    }
    Header h = CheckForDecompression(shown, data);
    LibBuffer result(codec);
    unsigned long length = 0;
    if (!codec.X_IMG_ExtractBmp(data.data(), result.receive(), &length, 0) || result.get() == nullptr)
        throw FileError(shown, "damaged: its coded rows do not decode to a " + h.geometry() + " image");
    WriteOutput(out, result.get(), length, force);
    o.inBytes = h.fileSize;
    o.outBytes = length;
    o.line = shown + ": " + Sizes(o.inBytes, o.outBytes) + ", " + h.geometry() + ", decoded";
}

void ProcessOne(CTavrelImp& codec, Direction direction, const std::string& in, const std::string& out,
                bool force, Outcome& o)
{
    try {
        Bytes data = ReadInput(in);
        CheckOutput(out, force); // before any work

        if (direction == Direction::Compress)
            Compress(codec, Shown(in), data, out, force, o);
        else
            Decompress(codec, Shown(in), data, out, force, o);
        o.ok = true;
    } catch (const FileError& e) {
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

void Report(const Outcome& o)
{
    if (o.ok)
        Say(o.line);
    else
        Complain(o.errorFile, o.error);
}

int RunOne(const BitmapJob& job, const Common& common)
{
    const std::string& in = job.files[0];
    const std::string& out = job.files[1];
    if (out == "-")
        ClaimStdoutForData();
    CTavrelImp codec;
    Outcome o;
    ProcessOne(codec, job.direction, in, out, common.force, o);
    Report(o);
    return o.ok ? 0 : 1;
}

int RunBatch(const BitmapJob& job, const Common& common)
{
    namespace fs = std::filesystem;
    auto start = std::chrono::steady_clock::now();
    const std::size_t n = job.files.size();
    std::vector<std::string> outs(n);
    std::map<std::string, std::string> claimed; // output -> input
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& in = job.files[i];
        if (in == "-")
            throw UsageError("standard input (-) cannot be one of several inputs; give file names with -o");
        outs[i] = (fs::path(job.outDir) / fs::path(in).filename()).string();
        auto [it, fresh] = claimed.emplace(outs[i], in);
        if (!fresh)
            throw UsageError(in + " and " + it->second + " would both be written to " + outs[i]);
    }
    std::error_code ec;
    if (!fs::is_directory(job.outDir, ec)) {
        fs::create_directories(job.outDir, ec);
        if (ec)
            throw FileError(job.outDir, "cannot create the output folder: " + ec.message());
    }

    unsigned workers = job.jobs != 0 ? job.jobs : std::max(1u, std::thread::hardware_concurrency());
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, n));
    std::vector<Outcome> outcomes(n);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::size_t reported = 0, finished = 0;
    Progress progress("files", n);

    auto work = [&] {
        CTavrelImp codec; // one object per thread: its status is its own
        for (;;) {
            std::size_t i = next.fetch_add(1);
            if (i >= n)
                return;
            Outcome o;
            ProcessOne(codec, job.direction, job.files[i], outs[i], common.force, o);
            std::lock_guard<std::mutex> hold(lock);
            outcomes[i] = std::move(o);
            outcomes[i].done = true;
            ++finished;
            // Lines come out in the order the files were given.
            while (reported < n && outcomes[reported].done)
                Report(outcomes[reported++]);
            if (reported < n)
                progress.Show(finished);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    progress.Clear();

    std::uint64_t in = 0, out = 0;
    std::size_t failed = 0;
    for (const Outcome& o : outcomes) {
        in += o.inBytes;
        out += o.outBytes;
        failed += o.ok ? 0 : 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string total = "total: " + std::to_string(n - failed) + " file" + (n - failed == 1 ? "" : "s") +
                        ", " + Sizes(in, out);
    if (job.direction == Direction::Compress)
        total += " (" + Percent(out, in) + ")";
    total += ", " + Seconds(seconds);
    if (failed != 0)
        total += ", " + std::to_string(failed) + " failed";
    Say(total);
    return failed == 0 ? 0 : 1;
}

} // namespace

std::string Percent(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 100.0 : 100.0 * double(part) / double(whole));
    return text;
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

int RunBitmaps(const BitmapJob& job, const Common& common)
{
    if (job.outDir.empty()) {
        if (job.files.size() != 2)
            throw UsageError("give IN and OUT, or -o DIR and one or more inputs");
        return RunOne(job, common);
    }
    return RunBatch(job, common);
}

} // namespace tavrel
