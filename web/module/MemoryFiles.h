// Files that exist only in the module's memory, for the shared rules that
// reach files by name (the series check of a movie's frames, the conversion
// of build-movie -o's inputs): while a holder lives, its files are all the
// rules see, flat, without folders.
#ifndef TAVREL_WEB_MEMORYFILES_H
#define TAVREL_WEB_MEMORYFILES_H

#include "Bmp.h"

#include <map>
#include <string>

namespace tavrel::web {

class MemoryFiles {
public:
    // Makes these the files the rules read until the holder goes.
    MemoryFiles();
    ~MemoryFiles();
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;

    // `data` stays the caller's and must outlive the holder.
    void Add(const std::string& name, const Bytes& data) { files_[name] = &data; }

private:
    std::map<std::string, const Bytes*> files_;
};

} // namespace tavrel::web

#endif
