// Temporary files and private folders: their names, their removal when the
// run is interrupted, and the removal of those an earlier run left behind.
//
// A temporary file is named ".LEAF.tavrel-PID-XXXXXXXX.tmp" beside its
// target LEAF, a private folder ".tavrel-PID-XXXXXXXX"; PID is the process
// that made it, so a later run can tell a crashed run's leftovers (its
// process is gone) from the files of a run still going on.
#ifndef TAVREL_TOOL_TEMPORARIES_H
#define TAVREL_TOOL_TEMPORARIES_H

#include <cstdio>
#include <string>

namespace tavrel {

// Call once, before any thread starts: from then on SIGINT and SIGTERM (on
// Windows Ctrl+C and Ctrl+Break) remove every registered temporary and end
// the process with status 130 or 143. SIGINT stays ignored when it was
// ignored at start (a background job).
void StartInterruptCleanup();

// The names of new temporaries: a file beside `target`, a folder in `folder`.
std::string TemporaryFileFor(const std::string& target);
std::string TemporaryFolderIn(const std::string& folder);

// Registered temporaries are removed on an interrupt. Register a folder
// before creating it; forget a name once it has been renamed or removed.
void RegisterTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);
// Creates and opens the temporary file `path` for writing, registered.
std::FILE* OpenTemporaryFile(const std::string& path);

// Removes, once per folder and run, the temporaries in `folder` (empty: the
// current folder) whose process has ended and that have not changed for a
// minute.
void RemoveStaleTemporaries(const std::string& folder);

// Removes every registered temporary and ends the process with `status`.
[[noreturn]] void ExitAfterCleanup(int status);

} // namespace tavrel

#endif
