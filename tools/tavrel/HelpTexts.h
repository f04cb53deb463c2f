// The texts of the --help pages in two more forms, the manual page tavrel(1)
// and a bash completion script, made from the same command line so that all
// three always say the same ('tavrel help --man', 'tavrel help --bash-completion').
#ifndef TAVREL_TOOL_HELPTEXTS_H
#define TAVREL_TOOL_HELPTEXTS_H

#include <CLI/CLI.hpp>

#include <string>

namespace tavrel {

std::string ManPage(const CLI::App& app);
std::string BashCompletion(const CLI::App& app);

} // namespace tavrel

#endif
