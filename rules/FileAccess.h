// How the shared rules reach the files they are named (frame series, the
// images of build-movie -o, verify --source). A front end installs its own
// way once, before any rule runs: the tool's reads standard input for "-",
// spells names in UTF-8 on Windows and notes every input against being
// overwritten. Until then the C library's and std::filesystem's serve.
#ifndef TAVREL_RULES_FILEACCESS_H
#define TAVREL_RULES_FILEACCESS_H

#include "Bmp.h"

#include <functional>
#include <string>
#include <vector>

namespace tavrel {

struct FileAccess {
    // The whole file; FileError naming the file and the reason.
    std::function<Bytes(const std::string& name)> read;
    std::function<bool(const std::string& name)> exists;
    // The folder part of a path ("" for none) and what follows it.
    std::function<std::string(const std::string& path)> folderOf;
    std::function<std::string(const std::string& path)> leafOf;
    // The names of the entries of `folder` ("." for the current one); none
    // when it cannot be read.
    std::function<std::vector<std::string>(const std::string& folder)> list;
};

// Members left empty keep the default.
void UseFileAccess(FileAccess access);
const FileAccess& Files();

// The name shown in messages: "(standard input)" for "-".
std::string Shown(const std::string& name);

} // namespace tavrel

#endif
