/*
 * Declares the subcommands and their common options to CLI11 and, after parsing, finds the job of
 * the one named. Options at the top level and on every subcommand write to the same Common, so a
 * flag works before or after the command's name. Commands must be added before the parse, and
 * Chosen asked after it.
 */
#include "CommandLine.h"

#include "tavrel_c.h"

namespace tavrel {

// Asks for the file-writing set, so -f before the name is accepted even when the command itself
// does not offer it.
CommandLine::CommandLine(CLI::App& app) : app_(app)
{
    AddCommonFlags(app_, Writes::Files);
    OffersJson(&app_);
    ReadsImages(&app_);
}

void CommandLine::ReadsImages(CLI::App* sub)
{
    // Up to 2^32 pixels: a bitmap of the library holds no more.
    sub->add_option("--max-pixels", common_.maxPixels,
                    "Refuse images of more than N pixels (width x height); default " +
                        std::to_string(TAVREL_DEFAULT_MAX_PIXELS) + " (16384x16384)")
        ->type_name("N")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 32));
}

void CommandLine::OffersJson(CLI::App* sub)
{
    sub->add_flag("--json", common_.json,
                  "Print one JSON document (an array, one object per file, each with \"ok\")");
}

void CommandLine::AddCommonFlags(CLI::App& app, Writes writes)
{
    app.add_flag("-q,--quiet", common_.quiet, "Print no result lines (errors are still printed)");
    app.add_flag("-v,--verbose", common_.verbose, "Also show the library's reason for each call that failed");
    if (writes == Writes::Files)
        app.add_flag("-f,--force", common_.force,
                     "Overwrite existing output files (never one of a kind the command reads);\n"
                     "write binary data to a terminal");
}

CLI::App* CommandLine::Add(const std::string& name, const std::string& what, Writes writes, Job job)
{
    CLI::App* sub = app_.add_subcommand(name, what);
    AddCommonFlags(*sub, writes);
    commands_.emplace_back(sub, std::move(job));
    return sub;
}

// The result must be tested before it is called: calling an empty std::function throws.
Job CommandLine::Chosen() const
{
    for (const auto& [sub, job] : commands_)
        if (sub->parsed())
            return job;
    return {};
}

// Without a filter get_subcommands gives only those parsed, so with none the name is just
// "tavrel".
std::string CommandName(const CLI::App* app)
{
    std::string name = "tavrel";
    for (const CLI::App* sub : app->get_subcommands())
        name += " " + sub->get_name();
    return name;
}

} // namespace tavrel
