// tavrel: the command-line face of the Tavrel library.
//
// Exit status: 0 success, 1 a file could not be handled (one line on
// standard error names it and the reason), 2 the command line is wrong.
#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "Conversion.h"
#include "Error.h"
#include "Files.h"
#include "HelpTexts.h"
#include "JsonReport.h"
#include "LibraryCall.h"
#include "Paths.h"
#include "PixelLimit.h"
#include "Temporaries.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#ifndef TAVREL_VERSION
#define TAVREL_VERSION "unknown"
#endif

namespace {

using namespace tavrel;

void Describe(CLI::App& app)
{
    app.set_version_flag("-V,--version", std::string("tavrel " TAVREL_VERSION "\n") + ImageLibrariesText());
    app.require_subcommand(1);
    // A path like /tmp/x.bmp is a file, also on Windows, never an option.
    app.allow_windows_style_options(false);
    app.get_formatter()->column_width(28);
    app.footer("Run 'tavrel help COMMAND' or 'tavrel COMMAND --help' for the options of a command.\n"
               "Exit status: 0 success, 1 a file could not be handled, 2 wrong command line.");
    app.failure_message([](const CLI::App* a, const CLI::Error& e) {
        return "tavrel: " + std::string(e.what()) + "\nRun '" + CommandName(a) +
               " --help' for more information.\n";
    });
}

// tavrel help [COMMAND]: the same text as --help; also as a manual page and
// as bash completion.
void AddHelpCommand(CommandLine& cli)
{
    struct Topic {
        std::string command;
        bool man = false;
        bool completion = false;
    };
    auto topic = std::make_shared<Topic>();
    CLI::App& app = cli.app();
    CLI::App* sub = cli.Add(
        "help", "Show the commands, or the options of one command", Writes::Nothing,
        [topic, &app](const Common&) {
            if (topic->man || topic->completion) {
                Print(topic->man ? ManPage(app) : BashCompletion(app));
                return 0;
            }
            if (topic->command.empty()) {
                Print(app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
                return 0;
            }
            for (CLI::App* command : app.get_subcommands({}))
                if (command->check_name(topic->command)) {
                    Print(command->help(app.get_name()));
                    return 0;
                }
            throw UsageError("no command is called '" + topic->command + "'");
        });
    sub->add_option("COMMAND", topic->command, "The command to explain");
    sub->add_flag("--man", topic->man, "Print the manual page tavrel(1) (roff), made from these texts");
    sub->add_flag("--bash-completion", topic->completion, "Print the bash completion script for tavrel");
    sub->footer("Examples:\n"
                "  tavrel help export\n"
                "  tavrel help --man | man -l -");
}

// The commands that have the option `word` ("-j", "--jobs=2"), when the
// tool itself has none of that name: "compress, decompress"; else "".
std::string CommandsWithOption(CLI::App& app, const std::string& word)
{
    const std::string name = word.substr(0, word.find('='));
    if (name.size() < 2 || app.get_option_no_throw(name) != nullptr)
        return {};
    std::string commands;
    for (CLI::App* sub : app.get_subcommands({}))
        if (sub->get_option_no_throw(name) != nullptr)
            commands += (commands.empty() ? "" : ", ") + sub->get_name();
    return commands;
}

// A first word that names no command is a typo more often than not: say so
// rather than that a command is missing. An option of some commands given
// before the command is said to be one.
bool NamesUnknownCommand(CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            return false;
        if (!word.empty() && word[0] == '-') {
            // The value of the tool's own option (--max-pixels N) is no command.
            const CLI::Option* own = app.get_option_no_throw(word);
            if (own != nullptr && own->get_items_expected_min() > 0)
                ++i;
            const std::string commands = CommandsWithOption(app, word);
            if (commands.empty())
                continue;
            const std::string name = word.substr(0, word.find('='));
            std::fprintf(stderr,
                         "tavrel: %s is an option of %s: give it after the command (tavrel %s %s ...)\n"
                         "Run 'tavrel --help' for the list of commands.\n",
                         name.c_str(), commands.c_str(), commands.substr(0, commands.find(',')).c_str(),
                         name.c_str());
            return true;
        }
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->check_name(word))
                return false;
        std::fprintf(stderr, "tavrel: unknown command '%s'\nRun 'tavrel --help' for the list of commands.\n",
                     word.c_str());
        return true;
    }
    return false;
}

// Adds the commands the command line needs. A command's options are most of
// what a short run spends before its work (CLI11 builds each one's parser as
// it is added), and once a command is parsed no other takes part: the one
// named is enough when only flags of the tool come before it. A line that
// names none and gives only such flags (tavrel -V) needs none. Anything else
// (help, an option's value, an option of some command, an unknown word) gets
// them all, for the texts and messages that list them.
void AddCommands(CommandLine& cli, int argc, char** argv)
{
    CLI::App& app = cli.app();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        for (const CommandEntry& command : kCommands)
            if (word == command.name) {
                command.add(cli);
                return;
            }
        const CLI::Option* own = app.get_option_no_throw(word);
        if (own == nullptr || own == app.get_help_ptr() || own->get_items_expected_max() > 0) {
            for (const CommandEntry& command : kCommands)
                command.add(cli);
            return;
        }
    }
}

int Run(const Job& job, const Common& common, const std::string& command)
{
    try {
        return job(common);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for more information.\n", command.c_str(), e.what(),
                     command.c_str());
        return kUsageStatus;
    } catch (const FileError& e) {
        ReportFailure(e.file(), e.what());
    } catch (const std::bad_alloc&) {
        std::fputs("tavrel: not enough memory\n", stderr);
        AddJsonEntry(JsonObject().Str("error", "not enough memory").str(), false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrel: %s\n", e.what());
        AddJsonEntry(JsonObject().Str("error", e.what()).str(), false);
    }
    return 1;
}

int RunTool(int argc, char** argv)
{
    CLI::App app{"Tavrel compresses 8, 16 and 24-bit BMP images with a per-row run-length code,\n"
                 "and packs numbered series of BMP frames into movies.",
                 "tavrel"};
    Describe(app);
    CommandLine cli(app);
    AddCommands(cli, argc, argv);
    AddHelpCommand(cli);

    if (NamesUnknownCommand(app, argc, argv))
        return kUsageStatus;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 uses 0 for --help/--version and 100 and up for its own errors.
        const int status = app.exit(e) == 0 ? 0 : kUsageStatus;
        if (!std::cout.flush()) {
            std::fprintf(stderr, "tavrel: (standard output): cannot write: %s\n", std::strerror(errno));
            return 1;
        }
        return status;
    }
    const Job job = cli.Chosen();
    if (!job)
        return kUsageStatus;
    if (cli.common().maxPixels != 0)
        SetMaxPixels(cli.common().maxPixels);
    ShareMaxPixelsWithLibrary(); // for this thread; the workers of compress -o share it themselves
    StartInterruptCleanup();
    UseFileAccess(ToolFileAccess()); // the shared rules read files as the tool does
    StartConsole(cli.common().quiet, cli.common().verbose);
    if (cli.common().json && !app.get_subcommand("help")->parsed()) // help prints its text only
        StartJsonReport();
    const int status = Run(job, cli.common(), CommandName(&app));
    if (status != 0)
        RemoveMadeFoldersLeftEmpty(); // a failed command leaves no empty folder of its own behind
    if (status != kUsageStatus)
        FinishJsonReport();
    return FinishConsole(status);
}

} // namespace

#if defined(_WIN32)
// main's argv spells names in the ANSI code page; wmain has them whole, and
// the tool takes them as UTF-8 like every name inside it.
int wmain(int argc, wchar_t** wideArgv)
{
    std::vector<std::string> words = Utf8Arguments(argc, wideArgv);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return RunTool(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return RunTool(argc, argv);
}
#endif
