// Helpers for the tests that work with files: a fresh temporary folder per
// test, whole-file read and write, frame series on disk and captured
// diagnostic lines.
#ifndef TAVREL_TESTS_FILETESTSUPPORT_H
#define TAVREL_TESTS_FILETESTSUPPORT_H

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        const auto now =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string leaf =
                "tavrel-" + std::to_string(rd()) + "-" + std::to_string(now) + "-" + std::to_string(attempt);
            const fs::path candidate = fs::temp_directory_path() / leaf;
            if (fs::create_directory(candidate)) {
                m_path = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return m_path; }
    // The path of `name` inside the folder, as the library takes it.
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    // Names of the files in the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file name of frame `index` of a series of `count` frames, written out
// independently of the library: one digit below 10 frames, else as many
// digits as the count has.
inline std::string SeriesName(const std::string& base, unsigned count, unsigned index)
{
    std::string number = std::to_string(index + 1);
    const std::size_t width = count < 10 ? 1 : std::to_string(count).size();
    while (number.size() < width)
        number = "0" + number;
    return base + number + ".BMP";
}

// Writes frames[k] to the file of frame k under `base` (a path prefix).
inline void WriteSeries(const std::string& base, const std::vector<Bytes>& frames)
{
    for (unsigned k = 0; k < frames.size(); ++k)
        WriteFile(SeriesName(base, static_cast<unsigned>(frames.size()), k), frames[k]);
}

// The id names of a list of diagnostic lines, for compact expectations.
inline std::vector<std::string> Ids(const std::vector<Diagnostic>& lines)
{
    std::vector<std::string> ids;
    for (const auto& d : lines)
        ids.push_back(d.id);
    return ids;
}

// A heap block of exactly the given bytes, so that the address sanitizer
// catches any read past them.
struct ExactCopy {
    explicit ExactCopy(const Bytes& b, std::size_t size = SIZE_MAX)
        : length(size < b.size() ? size : b.size()), data(std::make_unique<unsigned char[]>(length))
    {
        std::memcpy(data.get(), b.data(), length);
    }
    std::size_t length;
    std::unique_ptr<unsigned char[]> data;
};

#endif
