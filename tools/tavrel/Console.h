// Where the tool's output goes: data and summaries to standard output through
// this module, complaints to standard error. The library, reached through its
// C interface, prints nothing itself.
#ifndef TAVREL_TOOL_CONSOLE_H
#define TAVREL_TOOL_CONSOLE_H

#include <cstddef>
#include <string>

namespace tavrel {

// Call once, after the command line is parsed and before any thread starts.
// With `verbose` the library's reason for each failed call is shown too, as
// "tavrel: (library): REASON" on standard error; the tool says in its own
// words what went wrong either way.
void StartConsole(bool quiet, bool verbose);
// The command's exit status, or 1 (after saying why) when some of its text
// could not be written to standard output.
int FinishConsole(int status);

// Binary data for the "-" output; FileError on failure. A reader that has
// gone (a closed pipe) ends the run quietly, as it would end a filter.
void WriteStdout(const unsigned char* data, std::size_t size);
// Before the work: standard output will carry data, so summaries go to
// standard error. FileError when standard output is a terminal, unless `force`.
void ClaimStdoutForData(bool force);

// A result line (to standard output, or standard error while standard output
// carries data); nothing with --quiet.
void Say(const std::string& line);
// Text that is the command's product (info, --json): standard output, even with
// --quiet (standard error while standard output carries data).
void Print(const std::string& text);
// "tavrel: FILE: REASON" on standard error.
void Complain(const std::string& file, const std::string& reason);

bool StderrIsTerminal();
// A terminal (a console on Windows), which is shown binary data only with --force.
bool IsTerminal(int fd);

// "[frame 3/120]" on standard error while it is a terminal; nothing otherwise.
class Progress {
public:
    Progress(std::string label, std::size_t total);
    ~Progress();
    void Show(std::size_t done);
    void Clear();

private:
    std::string label_;
    std::size_t total_;
    bool active_;
    bool shown_ = false;
};

} // namespace tavrel

#endif
