#include "Files.h"

#include "Console.h"
#include "Error.h"
#include "Temporaries.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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

void RemoveQuietly(const std::string& name)
{
    std::error_code ec;
    fs::remove(name, ec);
}

#if !defined(_WIN32)
// Several threads of a batch may write into one FIFO or device: whole
// outputs, one after the other.
std::mutex g_specialLock;

// A descriptor open for writing to the special file `name`.
int OpenSpecial(const std::string& name, const struct stat& st)
{
    if (!S_ISSOCK(st.st_mode))
        return ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    sockaddr_un address{};
    if (name.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

void WriteSpecial(const std::string& name, const unsigned char* data, std::size_t size, bool force)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        throw FileError(name, "cannot write: " + Reason(errno));
    std::lock_guard<std::mutex> hold(g_specialLock);
    int fd = OpenSpecial(name, st);
    if (fd < 0)
        throw FileError(name, "cannot open: " + Reason(errno));
    if (!force && IsTerminal(fd)) {
        ::close(fd);
        throw FileError(name,
                        "is a terminal: binary data is not written to one (use --force to do so anyway)");
    }
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            throw FileError(name, "cannot write: " + Reason(err));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw FileError(name, "cannot write: " + Reason(errno));
}
#else
void WriteSpecial(const std::string& name, const unsigned char* data, std::size_t size, bool force)
{
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr)
        throw FileError(name, "cannot open: " + Reason(errno));
    if (!force && IsTerminal(_fileno(f))) {
        std::fclose(f);
        throw FileError(name,
                        "is a terminal: binary data is not written to one (use --force to do so anyway)");
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        throw FileError(name, "cannot write: " + Reason(err));
}
#endif

void WriteThroughTemporary(const std::string& name, const unsigned char* data, std::size_t size, bool force,
                           const OutputCheck& check)
{
    RemoveStaleTemporaries(FolderOf(name));
    const std::string temp = TemporaryFileFor(name);
    std::FILE* f = OpenTemporaryFile(temp);
    if (f == nullptr)
        throw FileError(name, "cannot create a file in folder " + Folder(name) + ": " + Reason(errno));
    bool ok = std::fwrite(data, 1, size, f) == size;
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    auto fail = [&](const std::string& reason) {
        RemoveQuietly(temp);
        ForgetTemporary(temp);
        throw FileError(name, reason);
    };
    if (!ok)
        fail("cannot write: " + Reason(err));
    if (check) {
        try {
            check(ReadInput(temp));
        } catch (const FileError& e) {
            RemoveQuietly(temp);
            ForgetTemporary(temp);
            throw FileError(name, e.what());
        }
    }
    if (!force && Exists(name)) // appeared while we were writing
        fail("already exists (use --force to overwrite)");
    std::error_code ec;
    fs::rename(temp, name, ec);
    if (ec)
        fail("cannot write: " + ec.message());
    ForgetTemporary(temp);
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

bool IsSpecialFile(const std::string& name)
{
#if defined(_WIN32)
    // The devices every folder has (NUL, CON, COM1, ...; "NUL.bmp" is NUL
    // too), and the device namespace \\.\.
    if (name.rfind("\\\\.\\", 0) == 0)
        return true;
    std::string stem = fs::path(name).stem().string();
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "CONOUT$")
        return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
#else
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 &&
           (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
#endif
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
    if (name == "-" || IsSpecialFile(name))
        return;
    std::error_code ec;
    std::string folder = Folder(name);
    if (!fs::is_directory(folder, ec))
        throw FileError(name, "cannot write: folder " + folder + " does not exist");
    fs::file_status st = fs::status(name, ec);
    if (LeafOf(name).empty() || st.type() == fs::file_type::directory)
        throw FileError(name, "is a folder, not a file name");
    if (st.type() == fs::file_type::block)
        throw FileError(name,
                        "is a block device: tavrel writes files, character devices, FIFOs and sockets only");
    if (!force && Exists(name))
        throw FileError(name, "already exists (use --force to overwrite)");
}

void WriteOutput(const std::string& name, const unsigned char* data, std::size_t size, bool force,
                 const OutputCheck& check)
{
    if (check && (name == "-" || IsSpecialFile(name)))
        check(Bytes(data, data + size)); // nothing to read back
    if (name == "-") {
        WriteStdout(data, size);
        return;
    }
    CheckOutput(name, force);
    if (IsSpecialFile(name)) {
        WriteSpecial(name, data, size, force);
        return;
    }
    WriteThroughTemporary(name, data, size, force, check);
}

std::string WhyNotWritten(const std::string& path, std::uint64_t size)
{
    std::error_code ec;
    std::uint64_t have = fs::exists(path, ec) ? fs::file_size(path, ec) : 0;
    if (ec || have > size)
        have = 0;
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), have == 0 ? "wb" : "ab");
    if (f == nullptr)
        return Reason(errno);
    static const unsigned char zeros[1 << 14] = {};
    bool ok = true;
    for (std::uint64_t left = size - have; ok && left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof zeros));
        ok = std::fwrite(zeros, 1, n, f) == n;
        left -= n;
    }
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok || err == 0 ? std::string("the library gave no reason") : Reason(err);
}

TempFolder::TempFolder(const std::string& folder)
{
    const std::string base = folder.empty() ? std::string(".") : folder;
    RemoveStaleTemporaries(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = TemporaryFolderIn(folder);
        RegisterTemporary(candidate);
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
        ForgetTemporary(candidate);
        if (ec && !fs::exists(candidate))
            throw FileError(base, "cannot create a working folder: " + ec.message());
    }
    throw FileError(base, "cannot create a working folder");
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
    ForgetTemporary(path_);
}

void MoveInto(const std::string& from, const std::string& to, bool force)
{
    if (IsSpecialFile(to)) {
        Bytes data = ReadInput(from);
        WriteOutput(to, data.data(), data.size(), force);
        RemoveQuietly(from);
        return;
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        throw FileError(to, "cannot write: " + ec.message());
}

} // namespace tavrel
