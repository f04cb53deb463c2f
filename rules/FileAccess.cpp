/*
 * Gives the rules one shared set of file functions that a front end can replace piece by piece.
 * Current() builds the set from the defaults on first use and holds it from then on; Files() hands
 * it out read-only and UseFileAccess() moves replacements into it. The default reader turns its
 * failures into FileError, while the default exists and list take theirs in an error_code and do
 * not report them.
 */
#include "FileAccess.h"

#include "Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tavrel {

namespace {

namespace fs = std::filesystem;

Bytes ReadPlain(const std::string& name)
{
    std::error_code ec;
    const fs::file_status st = fs::status(name, ec);
    if (st.type() == fs::file_type::not_found)
        throw FileError(name, "no such file");
    // Refused before fopen, which on POSIX systems can open a folder for reading and fail only at
    // the first read.
    if (st.type() == fs::file_type::directory)
        throw FileError(name, "is a folder, not a file");
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr)
        throw FileError(name, std::string("cannot open: ") + std::strerror(errno));
    Bytes data;
    unsigned char chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        data.insert(data.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno, so the message gives the reason the read
    // failed.
    const int err = errno;
    std::fclose(f);
    if (failed)
        throw FileError(name, std::string("cannot read: ") + std::strerror(err));
    return data;
}

FileAccess Defaults()
{
    FileAccess a;
    a.read = ReadPlain;
    a.exists = [](const std::string& name) {
        std::error_code ec;
        // symlink_status does not follow links: a link whose target is gone still counts as
        // existing.
        return fs::exists(fs::symlink_status(name, ec));
    };
    a.folderOf = [](const std::string& path) { return fs::path(path).parent_path().string(); };
    a.leafOf = [](const std::string& path) { return fs::path(path).filename().string(); };
    a.list = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    };
    return a;
}

FileAccess& Current()
{
    static FileAccess access = Defaults();
    return access;
}

} // namespace

void UseFileAccess(FileAccess access)
{
    // Overlays the set in use, not fresh defaults, so a second call keeps what an earlier one
    // installed.
    FileAccess& a = Current();
    if (access.read)
        a.read = std::move(access.read);
    if (access.exists)
        a.exists = std::move(access.exists);
    if (access.folderOf)
        a.folderOf = std::move(access.folderOf);
    if (access.leafOf)
        a.leafOf = std::move(access.leafOf);
    if (access.list)
        a.list = std::move(access.list);
}

const FileAccess& Files()
{
    return Current();
}

std::string Shown(const std::string& name)
{
    return name == "-" ? "(standard input)" : name;
}

} // namespace tavrel
