// A folder of the module's in-memory file system for files that the tool's
// code reads by name; it is the current folder while the holder lives (so
// that messages name the files without a path) and is removed afterwards.
#ifndef TAVREL_WEB_SCRATCHFOLDER_H
#define TAVREL_WEB_SCRATCHFOLDER_H

#include <filesystem>
#include <string>

namespace tavrel::web {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& path) : path_(path)
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::create_directory(path_);
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    std::filesystem::path path_;
};

// Writes `size` bytes to `name`; false when the file system is out of memory.
bool WriteScratchFile(const std::string& name, const unsigned char* data, std::size_t size);

} // namespace tavrel::web

#endif
