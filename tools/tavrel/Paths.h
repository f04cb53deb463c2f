// File names inside the tool are UTF-8 strings. On Windows the system's own
// names are wide (UTF-16) strings: every file is opened, renamed, removed and
// looked at through this module, which converts them, so that a name works
// whatever the system's ANSI code page can spell. Elsewhere names pass as
// they are.
#ifndef TAVREL_TOOL_PATHS_H
#define TAVREL_TOOL_PATHS_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrel {

std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);

// std::fopen for a UTF-8 name.
std::FILE* OpenFile(const std::string& name, const char* mode);

// What tells one file from every other: device and inode (on Windows the
// volume and the file index), whatever the spelling of its name, links
// included.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
// False when `name` names no file that can be looked at.
bool IdentifyFile(const std::string& name, FileIdentity& id);

// The name to hand the library for `name`: it opens files with the C
// runtime's narrow fopen, which on Windows reads names in the ANSI code page.
// There a name beyond that page is given with the short (8.3) name of its
// existing folder where that helps; false when no narrow name reaches it.
bool LibraryName(const std::string& name, std::string& narrow);

#if defined(_WIN32)
// The program's arguments as UTF-8, from those wmain receives (main's argv
// holds them in the ANSI code page, losing what it cannot spell).
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);
#endif

} // namespace tavrel

#endif
