// A private temporary folder for the fuzz targets that work with files.
#ifndef TAVREL_FUZZ_FUZZFILES_H
#define TAVREL_FUZZ_FUZZFILES_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

// Made once per process (in memory when /dev/shm exists), emptied after
// every input and removed at exit.
inline const std::filesystem::path& FuzzTempDir()
{
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        std::filesystem::path root = std::filesystem::exists("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        const auto d = root / ("tavrel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d, ec);
        static const std::filesystem::path removeAtExit = d;
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(removeAtExit, e);
        });
        return d;
    }();
    return dir;
}

inline void FuzzEmptyTempDir()
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(FuzzTempDir(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

inline void FuzzWriteFile(const std::filesystem::path& p, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline bool FuzzReadFile(const std::filesystem::path& p, std::vector<unsigned char>* bytes)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The file of frame `index` of a series of `count` frames: one digit below 10
// frames, else as many digits as the count has, with leading zeros.
inline std::string FuzzFrameName(const std::string& base, std::uint32_t count, std::uint32_t index)
{
    std::string number = std::to_string(static_cast<std::uint64_t>(index) + 1);
    const std::size_t width = count < 10 ? 1 : std::to_string(count).size();
    while (number.size() < width)
        number = "0" + number;
    return base + number + ".BMP";
}

#endif
