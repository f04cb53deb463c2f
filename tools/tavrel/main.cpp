// tavrel: the command-line face of the Tavrel library.
//
// Exit status: 0 success, 1 a file could not be handled (one line on
// standard error names it and the reason), 2 the command line is wrong.
#include "Commands.h"
#include "Console.h"
#include "Error.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <new>

#ifndef TAVREL_VERSION
#define TAVREL_VERSION "unknown"
#endif

namespace {

using namespace tavrel;

constexpr int kUsageStatus = 2;

// "auto", "RRGGBB", "#RRGGBB" or "0xRRGGBB"; fills `key` unless auto.
bool ParseKey(const std::string& text, std::optional<std::uint32_t>& key)
{
    if (text == "auto") {
        key.reset();
        return true;
    }
    std::string hex = text;
    if (!hex.empty() && hex[0] == '#')
        hex.erase(0, 1);
    else if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X'))
        hex.erase(0, 2);
    if (hex.size() != 6)
        return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    key = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    return true;
}

void AddCommonFlags(CLI::App& app, Common& common, bool writes)
{
    app.add_flag("-q,--quiet", common.quiet, "Print no result lines (errors are still printed)");
    if (writes)
        app.add_flag("-f,--force", common.force, "Overwrite existing output files");
}

std::string CommandName(const CLI::App* app)
{
    std::string name = "tavrel";
    for (const CLI::App* sub : app->get_subcommands())
        name += " " + sub->get_name();
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    Common common;
    BitmapJob compress, decompress;
    compress.direction = Direction::Compress;
    decompress.direction = Direction::Decompress;
    BuildMovieJob build;
    std::string keyText = "auto";
    ExtractMovieJob extractMovie;
    ExtractFrameJob extractFrame;
    InfoJob info;

    CLI::App app{"Tavrel compresses 8, 16 and 24-bit BMP images with a per-row run-length code,\n"
                 "and packs numbered series of BMP frames into movies.",
                 "tavrel"};
    app.set_version_flag("--version", "tavrel " TAVREL_VERSION);
    app.require_subcommand(1);
    // A path like /tmp/x.bmp is a file, also on Windows, never an option.
    app.allow_windows_style_options(false);
    app.get_formatter()->column_width(28);
    AddCommonFlags(app, common, true);
    app.footer("Run 'tavrel COMMAND --help' for the options of a command.\n"
               "Exit status: 0 success, 1 a file could not be handled, 2 wrong command line.");
    app.failure_message([](const CLI::App* a, const CLI::Error& e) {
        return "tavrel: " + std::string(e.what()) + "\nRun '" + CommandName(a) +
               " --help' for more information.\n";
    });

    const std::string jobsHelp = "Files processed at once in batch mode (default: one per core)";
    auto bitmapCommand = [&](const char* name, const char* what, const char* footer, BitmapJob& job) {
        CLI::App* sub = app.add_subcommand(name, what);
        sub->add_option("FILES", job.files, "IN OUT, or with -o DIR the inputs (- is standard input/output)")
            ->required()
            ->type_name("");
        sub->add_option("-o,--output-dir", job.outDir,
                        "Batch mode: write each input under DIR with its own name")
            ->type_name("DIR");
        sub->add_option("-j,--jobs", job.jobs, jobsHelp)->type_name("N")->check(CLI::Range(1u, 1024u));
        AddCommonFlags(*sub, common, true);
        sub->footer(footer);
        return sub;
    };
    CLI::App* compressCmd =
        bitmapCommand("compress", "Compress BMP images (8, 16 or 24-bit)",
                      "Each result is a compressed bitmap, or a plain copy of the input when coding\n"
                      "does not pay. Examples:\n"
                      "  tavrel compress logo.bmp logo.tvr\n"
                      "  tavrel compress - - < logo.bmp > logo.tvr\n"
                      "  tavrel compress -j 4 -o packed/ images/*.bmp",
                      compress);
    CLI::App* decompressCmd =
        bitmapCommand("decompress", "Turn compressed bitmaps back into ordinary BMP images",
                      "A plain copy (what compress stores when coding does not pay) is written\n"
                      "unchanged. Examples:\n"
                      "  tavrel decompress logo.tvr logo.bmp\n"
                      "  tavrel decompress -o unpacked/ packed/*.bmp",
                      decompress);

    CLI::App* buildCmd =
        app.add_subcommand("build-movie", "Build a movie from the frame series BASE1.BMP, BASE2.BMP, ...");
    buildCmd->add_option("BASE", build.base, "Base name of the frame files (may include a folder)")
        ->required();
    buildCmd->add_option("OUT", build.out, "The movie file to write (- for standard output)")->required();
    buildCmd->add_option("--frames", build.frames, "Number of frames (default: count the series on disk)")
        ->type_name("N")
        ->check(CLI::Range(2u, 65536u));
    buildCmd
        ->add_option("--key", keyText,
                     "Key colour that marks unchanged pixels, as RRGGBB, or auto to pick one that\n"
                     "occurs in no frame (default: auto)")
        ->type_name("RRGGBB|auto")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::optional<std::uint32_t> key;
                return ParseKey(text, key)
                           ? std::string()
                           : "'" + text + "' is not a colour: give RRGGBB (six hex digits) or auto";
            },
            ""));
    AddCommonFlags(*buildCmd, common, true);
    buildCmd->footer("Frame numbers have one digit in series of up to 9 frames (walk1.BMP), two\n"
                     "from 10 frames on (walk01.BMP), and as many as the count has from 100 on\n"
                     "(walk001.BMP); the suffix is always upper-case .BMP. All frames must share\n"
                     "size, depth and palette. Examples:\n"
                     "  tavrel build-movie samples/anim/ball ball.tvm\n"
                     "  tavrel build-movie --frames 5 --key FF00FF shots/walk walk.tvm");

    CLI::App* extractMovieCmd =
        app.add_subcommand("extract-movie", "Write every frame of a movie to BASE1.BMP, BASE2.BMP, ...");
    extractMovieCmd->add_option("MOVIE", extractMovie.movie, "The movie file (- for standard input)")
        ->required();
    extractMovieCmd->add_option("BASE", extractMovie.base, "Base name of the frame files to write")
        ->required();
    AddCommonFlags(*extractMovieCmd, common, true);
    extractMovieCmd->footer("Frames are numbered as build-movie expects them. No file is written when any\n"
                            "of them exists already, unless --force. Example:\n"
                            "  tavrel extract-movie ball.tvm frames/ball");

    CLI::App* extractFrameCmd =
        app.add_subcommand("extract-frame", "Write one frame of a movie as a BMP image");
    extractFrameCmd->add_option("MOVIE", extractFrame.movie, "The movie file (- for standard input)")
        ->required();
    extractFrameCmd
        ->add_option("INDEX", extractFrame.index,
                     "Which frame: 0 for the first (the one built from BASE1.BMP)")
        ->required()
        ->check(CLI::NonNegativeNumber);
    extractFrameCmd->add_option("OUT", extractFrame.out, "The BMP file to write (- for standard output)")
        ->required();
    AddCommonFlags(*extractFrameCmd, common, true);
    extractFrameCmd->footer("'tavrel info MOVIE' lists the frames. Example:\n"
                            "  tavrel extract-frame ball.tvm 0 first.bmp");

    CLI::App* infoCmd = app.add_subcommand("info", "Describe bitmaps, compressed bitmaps and movies");
    infoCmd->add_option("FILE", info.files, "Files to describe (- for standard input)")->required();
    infoCmd->add_flag("--json", info.json, "Print a JSON array, one object per file");
    infoCmd->footer("Shows kind, width, height, depth, compression, sizes and ratio; for a movie\n"
                    "also the key colour and the frame table. Examples:\n"
                    "  tavrel info samples/*.bmp\n"
                    "  tavrel info --json ball.tvm");

    // A first word that names no command is a typo more often than not:
    // say so rather than that a command is missing.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            break;
        if (!word.empty() && word[0] == '-')
            continue;
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({}))
            known = known || sub->check_name(word);
        if (!known) {
            std::fprintf(stderr,
                         "tavrel: unknown command '%s'\nRun 'tavrel --help' for the list of commands.\n",
                         word.c_str());
            return kUsageStatus;
        }
        break;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 uses 0 for --help/--version and 100 and up for its own errors.
        return app.exit(e) == 0 ? 0 : kUsageStatus;
    }
    ParseKey(keyText, build.key);

    StartConsole(common.quiet);
    std::string command = CommandName(&app);
    try {
        if (compressCmd->parsed())
            return RunBitmaps(compress, common);
        if (decompressCmd->parsed())
            return RunBitmaps(decompress, common);
        if (buildCmd->parsed())
            return RunBuildMovie(build, common);
        if (extractMovieCmd->parsed())
            return RunExtractMovie(extractMovie, common);
        if (extractFrameCmd->parsed())
            return RunExtractFrame(extractFrame, common);
        if (infoCmd->parsed())
            return RunInfo(info);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for more information.\n", command.c_str(), e.what(),
                     command.c_str());
        return kUsageStatus;
    } catch (const FileError& e) {
        Complain(e.file(), e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("tavrel: not enough memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrel: %s\n", e.what());
        return 1;
    }
    return kUsageStatus;
}
