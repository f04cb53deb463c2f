// Reading inputs and writing outputs. An output that is a regular file (or
// does not exist yet) is first written under a temporary name in its own
// folder and renamed when complete, so a failure never leaves a half-written
// file; an existing file is replaced only when the user asked for it. An
// output that is a character device, FIFO or socket (/dev/null, a named
// pipe) is opened and written in place: it needs no --force, as it clobbers
// no file. "-" stands for standard input or standard output.
#ifndef TAVREL_TOOL_FILES_H
#define TAVREL_TOOL_FILES_H

#include "Bmp.h"
#include "FileAccess.h"

#include <functional>
#include <string>

namespace tavrel {

// The whole file (or standard input); FileError names the reason. The file
// is noted as an input.
Bytes ReadInput(const std::string& name);

// Notes a file this run reads (for the library to read, say): CheckOutput
// and WriteOutput refuse to write over it, whatever name the output is
// given (another spelling, a link), with a UsageError naming both.
void NoteInput(const std::string& name);

// Whether `name` is a file noted as an input, however it is spelled.
bool IsNotedInput(const std::string& name);

bool Exists(const std::string& name);

// A character device, FIFO or socket: written in place.
bool IsSpecialFile(const std::string& name);

// FileError unless `name` may be written: its folder exists or can be made
// (WriteOutput and TempFolder make it), it is not a
// folder or block device, and it does not exist yet unless `force` or it is
// a special file.
void CheckOutput(const std::string& name, bool force);

// Writes `size` bytes to `name` (or standard output): in place into a special
// file (refused on a terminal unless `force`), else through a temporary file.
// `check`, when given, sees the bytes as they were written (read back from the
// temporary file; for standard output and special files, the bytes to be
// written) before the output is put in place; a FileError from it leaves no
// output behind.
using OutputCheck = std::function<void(const Bytes& written)>;
void WriteOutput(const std::string& name, const unsigned char* data, std::size_t size, bool force,
                 const OutputCheck& check = {});

// A new, empty folder in `folder` ("" for the current one), removed with
// all it holds when the owner goes or the run is interrupted: for files that
// must all be complete before any of them is moved into place.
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

// After a failure: removes the folders WriteOutput and TempFolder made that
// hold nothing.
void RemoveMadeFoldersLeftEmpty();

// Moves the complete file `from` onto `to`, replacing it; into a special
// file `to` its bytes are written instead. FileError on failure.
void MoveInto(const std::string& from, const std::string& to, bool force);

// Writes `size` bytes to the file `path` in place (a file of a private
// folder, say): "" on success, else the system's reason.
std::string WriteWholeFile(const std::string& path, const unsigned char* data, std::size_t size);

// The folder part of a path ("" for none) and what follows it.
std::string FolderOf(const std::string& path);
std::string LeafOf(const std::string& path);

// The shared rules' way to the files: ReadInput, Exists, FolderOf and
// LeafOf, and the entries of a folder spelled as the tool spells names.
FileAccess ToolFileAccess();

} // namespace tavrel

#endif
