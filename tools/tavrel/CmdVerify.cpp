// verify: decodes stored resources completely and says which are damaged.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Conversion.h"
#include "ConversionOptions.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "SourceCheck.h"
#include "Summary.h"
#include "Verify.h"

#include <memory>
#include <new>

namespace tavrel {

namespace {

// Filled by the option parser through the pointer AddVerifyCommand shares with the job. The
// conversion flags mean something only beside at least one source, and RunVerify refuses them
// without one.
struct VerifyJob {
    std::vector<std::string> files;
    std::vector<std::string> sources; // --source: the images FILE was made from
    ConversionFlags convert;          // how compress or build-movie converted them
};

// What verify can tell without the sources: the format has no checksum, so
// pixels overwritten with other values of the right form go unnoticed.
const char* const kNoChecksum = "the format has no checksum";

// The result line after "ok, "; `compared` is what CompareWithSources found,
// empty when no source was given.
std::string Describe(const Soundness& s, const std::string& compared)
{
    // Coded kinds carry this tail in either case; a plain bitmap gets it only when sources were
    // compared, so its line never mentions the checksum.
    const std::string tail = "; " + (compared.empty() ? std::string(kNoChecksum) : compared);
    switch (s.kind) {
    case Kind::Bitmap:
        return "bitmap (not coded), " + s.header.geometry() + ", " + std::to_string(s.header.fileSize) +
               " bytes" + (compared.empty() ? "" : tail);
    case Kind::CompressedBitmap:
        return "compressed bitmap, " + s.header.geometry() + ", " + Sizes(s.header.fileSize, s.decodedSize) +
               ", structure sound: every row decodes" + tail;
    case Kind::Movie:
        return "movie, " + std::to_string(s.frames) + " frames, " + s.header.geometry() + ", " +
               Sizes(s.header.fileSize, s.decodedSize) + ", structure sound: every frame decodes" + tail;
    }
    // Reached only for a kind the switch does not list: a new Kind needs its own case above, or
    // its line ends after "ok, ".
    return {};
}

// Tells a difference from the sources twice, as a complaint and as a JSON entry. The entry has
// what a plain failure lacks: the sources compared and, when known, the place of the first
// difference.
void ReportMismatch(const SourceMismatch& e, const std::vector<std::string>& sources)
{
    Complain(e.file(), e.what());
    JsonObject entry;
    entry.Str("file", e.file())
        .Str("error", e.what())
        .Strings("sources", sources)
        .Bool("pixels_match", false);
    // A mismatch may come without a place, and the entry then has no "difference" at all.
    if (const auto& d = e.difference()) {
        JsonObject where;
        // The frame is signed and negative when there is none to name; the test also keeps a
        // negative number out of the unsigned cast.
        if (d->frame >= 0)
            where.Num("frame", static_cast<std::uint64_t>(d->frame));
        where.Int("x", d->x)
            .Int("y", d->y)
            .Str("value", d->value)
            .Str("source", d->source)
            .Str("source_value", d->sourceValue);
        entry.Raw("difference", where.str());
    }
    AddJsonEntry(entry.str(), false);
}

// Usage errors leave before the first file is read. After that each file is judged by itself: a
// failure is reported and counted, and the loop goes on. Of three files with one failing, the last
// line says "total: 2 sound, 1 damaged" and the status is 1.
int RunVerify(const VerifyJob& job)
{
    // The names as shown, for the JSON entries; opening the sources takes the names as given, in
    // job.sources.
    std::vector<std::string> sources;
    for (const std::string& source : job.sources)
        sources.push_back(Shown(source));
    if (!job.sources.empty()) {
        job.convert.options(); // a wrong combination is a usage error, before any file
        // All the sources belong to a single FILE, as the frames of a movie do, so with several
        // files nothing would tell which source goes with which.
        if (job.files.size() != 1)
            throw UsageError("--source compares one FILE with the images it was made from; give one FILE");
        // Standard input can be read through only once, so it cannot supply both sides of the
        // comparison.
        for (const std::string& source : job.sources)
            if (source == "-" && job.files[0] == "-")
                throw UsageError("standard input (-) cannot be both FILE and a --source");
    } else if (job.convert.given()) {
        // Without a source these options would change nothing in the check, so they are refused
        // rather than silently ignored.
        throw UsageError("--depth, --rgb555, --dither, --colors and --background say how a --source "
                         "was converted; give --source IMAGE");
    }
    std::size_t damaged = 0;
    for (const std::string& name : job.files) {
        const std::string shown = Shown(name);
        try {
            const Bytes data = ReadInput(name);
            Soundness s = VerifyImage(shown, data);
            // A difference arrives as a SourceMismatch, not in the returned text. Getting past
            // this line with sources given therefore means the pixels agree, which is why
            // "pixels_match" is set to true below without a test.
            const std::string compared =
                job.sources.empty() ? "" : CompareWithSources(shown, data, s.kind, job.sources, job.convert);
            // Indexed by the numeric value of Kind, so the order here must follow the enum's.
            static const char* const kinds[] = {"bitmap", "compressed bitmap", "movie"};
            JsonObject entry;
            entry.Str("file", shown)
                .Str("kind", kinds[static_cast<int>(s.kind)])
                .Int("width", s.header.width)
                .Int("height", s.header.height)
                .Num("depth", s.header.bitCount)
                .Num("size", s.header.fileSize)
                .Num("decoded_size", s.decodedSize);
            if (s.kind == Kind::Movie)
                entry.Num("frame_count", s.frames);
            entry.Str("checked", job.sources.empty() ? "structure" : "pixels");
            if (!job.sources.empty())
                entry.Strings("sources", sources).Bool("pixels_match", true);
            Tell(shown + ": ok, " + Describe(s, compared), entry);
        } catch (const SourceMismatch& e) {
            ReportMismatch(e, sources);
            ++damaged;
        } catch (const FileError& e) {
            // The exception says which file is at fault, and that name is reported rather than the
            // one being checked.
            ReportFailure(e.file(), e.what());
            ++damaged;
        } catch (const std::bad_alloc&) {
            // Counted with the damaged files although nothing was proved against this one: the
            // status must not be 0 for a file that was not fully checked.
            ReportFailure(shown, "not enough memory");
            ++damaged;
        }
    }
    // Left out under --json, where standard output holds one JSON document and a line of text
    // would spoil it.
    if (job.files.size() > 1 && !JsonReporting())
        Say("total: " + std::to_string(job.files.size() - damaged) + " sound, " + std::to_string(damaged) +
            " damaged");
    return damaged == 0 ? 0 : 1;
}

} // namespace

// The options write into the job while the command line is parsed, and the lambda reads it later,
// after this function has returned; its copy of the shared pointer keeps the job alive until then.
void AddVerifyCommand(CommandLine& cli)
{
    auto job = std::make_shared<VerifyJob>();
    CLI::App* sub = cli.Add("verify", "Decode compressed bitmaps and movies completely and check them",
                            Writes::Nothing, [job](const Common&) { return RunVerify(*job); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    sub->add_option("FILE", job->files, "Files to check (- for standard input)")->required();
    // Each --source takes exactly one value. Otherwise the list would go on swallowing names, and
    // in "--source logo.png logo.tvr" the FILE would be taken for a second source.
    sub->add_option("--source", job->sources,
                    "Also compare the decoded pixels of FILE (one file then) with IMAGE as\n"
                    "compress converts it; for a movie repeat --source for its frame files, or\n"
                    "give an animated GIF, in frame order, converted as build-movie -o would")
        ->type_name("IMAGE")
        ->allow_extra_args(false);
    AddConversionOptions(sub, job->convert);
    sub->footer("A file is sound when its headers fit its length, every coded row ends exactly\n"
                "where the stored lengths say, and a movie's frames follow its index without\n"
                "gap or overlap, the last frame first, and each decodes. The format has no\n"
                "checksum: pixels overwritten with other values pass these checks.\n"
                "--source IMAGE decodes the file and compares it pixel for pixel with IMAGE\n"
                "converted as compress (or build-movie -o) converts it, with the same --depth,\n"
                "--rgb555, --dither, --colors and --background; the first pixel that differs\n"
                "is named by x and y counted from the top-left, as image viewers count, with\n"
                "both values (#RRGGBB; a palette index and its colour). Exit status 1, with\n"
                "one line per damaged or differing file, when any is. Examples:\n"
                "  tavrel verify packed/*.tvr ball.tvm\n"
                "  tavrel verify logo.tvr --source logo.png\n"
                "  tavrel verify ball.tvm --source ball1.png --source ball2.png --source ball3.png");
}

} // namespace tavrel
