// How a command file adds its subcommand to the tool's command line. Each
// command file defines one Add...Command function (listed in Commands.h)
// that declares its options and the job to run when the command is named.
#ifndef TAVREL_TOOL_COMMANDLINE_H
#define TAVREL_TOOL_COMMANDLINE_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// Options every command takes, before or after its name.
struct Common {
    bool quiet = false;
    bool force = false;
    bool verbose = false;
    bool json = false;           // one JSON document on standard output instead of result lines
    std::uint64_t maxPixels = 0; // --max-pixels; 0 when not given (the default limit)
};

// A command's job: the process exit status, 0 when everything worked, 1
// when some file could not be handled (after saying why).
using Job = std::function<int(const Common&)>;

enum class Writes { Nothing, Files };

class CommandLine {
public:
    explicit CommandLine(CLI::App& app);

    // Adds subcommand `name` with -q and -v (and -f when it writes files); `job`
    // runs when the command line names it.
    CLI::App* Add(const std::string& name, const std::string& what, Writes writes, Job job);

    // Adds --json to a command that reports in JSON (JsonReport.h).
    void OffersJson(CLI::App* sub);

    // Adds --max-pixels to a command that reads or decodes images (PixelLimit.h).
    void ReadsImages(CLI::App* sub);

    CLI::App& app() { return app_; }
    const Common& common() const { return common_; }
    // After parsing: the job of the command given (empty when none was).
    Job Chosen() const;

private:
    void AddCommonFlags(CLI::App& app, Writes writes);

    CLI::App& app_;
    Common common_;
    std::vector<std::pair<CLI::App*, Job>> commands_;
};

// "tavrel compress": the program and the subcommand being parsed or run.
std::string CommandName(const CLI::App* app);

constexpr int kUsageStatus = 2;

} // namespace tavrel

#endif
