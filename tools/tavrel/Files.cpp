#include "Files.h"

#include "Console.h"
#include "Error.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace tavrel {

namespace {

std::string Reason(int err)
{
    return std::strerror(err);
}

std::string Folder(const std::string& path)
{
    std::string folder = FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// A name nobody else uses: the pid is not portable, so mix a clock, a
// counter and whatever randomness the platform offers.
std::string UniqueSuffix()
{
    static std::atomic<unsigned> counter{0};
    unsigned long long seed =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    try {
        std::random_device rd;
        seed ^= (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    } catch (...) {
    }
    std::mt19937_64 gen(seed);
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += digits[gen() % (sizeof digits - 1)];
    return s;
}

std::string TempNameBeside(const std::string& name)
{
    fs::path folder = FolderOf(name);
    std::string leaf = LeafOf(name);
    return (folder / ("." + leaf + ".tavrel-" + UniqueSuffix() + ".tmp")).string();
}

void RemoveQuietly(const std::string& name)
{
    std::error_code ec;
    fs::remove(name, ec);
}

} // namespace

std::string Shown(const std::string& name)
{
    return name == "-" ? "(standard input)" : name;
}

std::string FolderOf(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

std::string LeafOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

bool Exists(const std::string& name)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(name, ec));
}

Bytes ReadInput(const std::string& name)
{
    Bytes data;
    std::FILE* f = nullptr;
    if (name == "-") {
        f = stdin;
    } else {
        std::error_code ec;
        fs::file_status st = fs::status(name, ec);
        if (st.type() == fs::file_type::not_found)
            throw FileError(name, "no such file");
        if (st.type() == fs::file_type::directory)
            throw FileError(name, "is a folder, not a file");
        f = std::fopen(name.c_str(), "rb");
        if (f == nullptr)
            throw FileError(name, "cannot open: " + Reason(errno));
    }
    unsigned char chunk[1 << 16];
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        data.insert(data.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    bool failed = std::ferror(f) != 0;
    int err = errno;
    if (f != stdin)
        std::fclose(f);
    if (failed)
        throw FileError(Shown(name), "cannot read: " + Reason(err));
    return data;
}

void CheckOutput(const std::string& name, bool force)
{
    if (name == "-")
        return;
    std::error_code ec;
    std::string folder = Folder(name);
    if (!fs::is_directory(folder, ec))
        throw FileError(name, "cannot write: folder " + folder + " does not exist");
    if (LeafOf(name).empty() || fs::is_directory(name, ec))
        throw FileError(name, "is a folder, not a file name");
    if (!force && Exists(name))
        throw FileError(name, "already exists (use --force to overwrite)");
}

void WriteOutput(const std::string& name, const unsigned char* data, std::size_t size, bool force)
{
    if (name == "-") {
        try {
            WriteStdout(data, size);
        } catch (const std::exception&) {
            throw FileError("(standard output)", "cannot write (closed pipe or full disk)");
        }
        return;
    }
    CheckOutput(name, force);
    std::string temp = TempNameBeside(name);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr)
        throw FileError(name, "cannot create a file in folder " + Folder(name) + ": " + Reason(errno));
    bool ok = std::fwrite(data, 1, size, f) == size;
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        RemoveQuietly(temp);
        throw FileError(name, "cannot write: " + Reason(err));
    }
    if (!force && Exists(name)) { // appeared while we were writing
        RemoveQuietly(temp);
        throw FileError(name, "already exists (use --force to overwrite)");
    }
    std::error_code ec;
    fs::rename(temp, name, ec);
    if (ec) {
        RemoveQuietly(temp);
        throw FileError(name, "cannot write: " + ec.message());
    }
}

TempFolder::TempFolder(const std::string& folder)
{
    fs::path base = folder.empty() ? fs::path(".") : fs::path(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path candidate = base / (".tavrel-" + UniqueSuffix());
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
        if (ec && !fs::exists(candidate))
            throw FileError(base.string(), "cannot create a working folder: " + ec.message());
    }
    throw FileError(base.string(), "cannot create a working folder");
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void MoveInto(const std::string& from, const std::string& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        throw FileError(to, "cannot write: " + ec.message());
}

} // namespace tavrel
