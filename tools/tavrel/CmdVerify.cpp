// verify: decodes stored resources completely and says which are damaged.
#include "Bmp.h"
#include "Commands.h"
#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "JsonReport.h"
#include "Summary.h"
#include "Tavrel.h"
#include "Verify.h"

#include <memory>
#include <new>

namespace tavrel {

namespace {

struct VerifyJob {
    std::vector<std::string> files;
};

std::string Describe(const Soundness& s)
{
    switch (s.kind) {
    case Kind::Bitmap:
        return "bitmap (not coded), " + s.header.geometry() + ", " + std::to_string(s.header.fileSize) +
               " bytes";
    case Kind::CompressedBitmap:
        return "compressed bitmap, " + s.header.geometry() + ", every row decodes, " +
               Sizes(s.header.fileSize, s.decodedSize);
    case Kind::Movie:
        return "movie, " + std::to_string(s.frames) + " frames, " + s.header.geometry() +
               ", every frame decodes, " + Sizes(s.header.fileSize, s.decodedSize);
    }
    return {};
}

int RunVerify(const VerifyJob& job)
{
    CTavrelImp codec;
    std::size_t damaged = 0;
    for (const std::string& name : job.files) {
        const std::string shown = Shown(name);
        try {
            Soundness s = VerifyImage(codec, shown, ReadInput(name));
            static const char* const kinds[] = {"bitmap", "compressed bitmap", "movie"};
            JsonObject entry;
            entry.Str("file", shown)
                .Bool("ok", true)
                .Str("kind", kinds[static_cast<int>(s.kind)])
                .Int("width", s.header.width)
                .Int("height", s.header.height)
                .Num("depth", s.header.bitCount)
                .Num("size", s.header.fileSize)
                .Num("decoded_size", s.decodedSize);
            if (s.kind == Kind::Movie)
                entry.Num("frame_count", s.frames);
            Tell(shown + ": ok, " + Describe(s), entry);
        } catch (const FileError& e) {
            ReportFailure(e.file(), e.what());
            ++damaged;
        } catch (const std::bad_alloc&) {
            ReportFailure(shown, "not enough memory");
            ++damaged;
        }
    }
    if (job.files.size() > 1 && !JsonReporting())
        Say("total: " + std::to_string(job.files.size() - damaged) + " sound, " + std::to_string(damaged) +
            " damaged");
    return damaged == 0 ? 0 : 1;
}

} // namespace

void AddVerifyCommand(CommandLine& cli)
{
    auto job = std::make_shared<VerifyJob>();
    CLI::App* sub = cli.Add("verify", "Decode compressed bitmaps and movies completely and check them",
                            Writes::Nothing, [job](const Common&) { return RunVerify(*job); });
    cli.OffersJson(sub);
    cli.ReadsImages(sub);
    sub->add_option("FILE", job->files, "Files to check (- for standard input)")->required();
    sub->footer("A file is sound when its headers fit its length, every coded row ends exactly\n"
                "where the stored lengths say and every frame of a movie decodes. Exit status\n"
                "1, with one line per damaged file, when any is not. Example:\n"
                "  tavrel verify packed/*.tvr ball.tvm");
}

} // namespace tavrel
