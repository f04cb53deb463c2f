// Reading inputs and writing outputs. An output is first written under a
// temporary name in its own folder and renamed when complete, so a failure
// never leaves a half-written file; an existing file is replaced only when
// the user asked for it. "-" stands for standard input or standard output.
#ifndef TAVREL_TOOL_FILES_H
#define TAVREL_TOOL_FILES_H

#include "Bmp.h"

#include <string>

namespace tavrel {

// The name shown in messages: "(standard input)" for "-".
std::string Shown(const std::string& name);

// The whole file (or standard input); FileError names the reason.
Bytes ReadInput(const std::string& name);

bool Exists(const std::string& name);

// FileError unless `name` may be written: its folder exists, it is not a
// folder, and it does not exist yet unless `force`.
void CheckOutput(const std::string& name, bool force);

// Writes `size` bytes to `name` (or standard output) through a temporary file.
void WriteOutput(const std::string& name, const unsigned char* data, std::size_t size, bool force);

// A new, empty folder beside `near` (a path whose folder part is used), for
// files that must all be complete before any of them is moved into place.
class TempFolder {
public:
    explicit TempFolder(const std::string& folder);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Moves `from` onto `to`, replacing it. FileError on failure.
void MoveInto(const std::string& from, const std::string& to);

// The folder part of a path ("" for none) and what follows it.
std::string FolderOf(const std::string& path);
std::string LeafOf(const std::string& path);

} // namespace tavrel

#endif
