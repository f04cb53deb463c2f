/*
 * Lets code that reads through FileAccess find buffers in memory by name. The constructor points
 * g_files at the holder's map and installs callbacks that look there, so one holder at a time is
 * served.
 */
#include "MemoryFiles.h"

#include "Error.h"
#include "FileAccess.h"

#include <vector>

namespace tavrel::web {

namespace {

// The files of the living holder; none outside a door.
const std::map<std::string, const Bytes*>* g_files = nullptr;

const Bytes* Find(const std::string& name)
{
    if (g_files == nullptr)
        return nullptr;
    const auto it = g_files->find(name);
    return it == g_files->end() ? nullptr : it->second;
}

} // namespace

MemoryFiles::MemoryFiles()
{
    g_files = &files_;
    FileAccess access;
    // Captures nothing: once the holder is gone, a lookup finds no file instead of following a
    // dead pointer. The caller gets a copy of the bytes.
    access.read = [](const std::string& name) {
        const Bytes* data = Find(name);
        if (data == nullptr)
            throw FileError(name, "no such file");
        return *data;
    };
    access.exists = [](const std::string& name) { return Find(name) != nullptr; };
    // There are no folders here: a path is its own leaf, slashes included.
    access.folderOf = [](const std::string&) { return std::string(); };
    access.leafOf = [](const std::string& path) { return path; };
    access.list = [](const std::string&) {
        std::vector<std::string> names;
        if (g_files != nullptr)
            for (const auto& entry : *g_files)
                names.push_back(entry.first);
        return names;
    };
    UseFileAccess(std::move(access));
}

MemoryFiles::~MemoryFiles()
{
    g_files = nullptr;
}

} // namespace tavrel::web
