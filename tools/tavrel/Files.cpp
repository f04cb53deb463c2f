/*
 * Reads whole inputs and puts finished outputs in place by one of three ways: standard output, a
 * direct write into a special file, or a temporary that is renamed. ReadInput records the identity
 * of what it reads, and CheckOutput and MoveInto look their outputs up in that list. Folders made
 * for outputs are recorded as well, so that RemoveMadeFoldersLeftEmpty can take them back after a
 * failure. The threads of a run share both lists, which have a mutex each. CheckOutput can be
 * called before the work starts; WriteOutput calls it again when the bytes are ready.
 */
#include "Files.h"

#include "Console.h"
#include "Error.h"
#include "Paths.h"
#include "Temporaries.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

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

// Writes the bytes to f and closes it; false, with the errno of the first
// failure in err, if either fails.
bool WriteAndClose(std::FILE* f, const unsigned char* data, std::size_t size, int& err)
{
    // errno is saved before fclose can change it. The file is closed even after a failed write,
    // but a failing close replaces the reason only when the write itself went well.
    bool ok = std::fwrite(data, 1, size, f) == size;
    err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok;
}

// A bare name such as "a.bmp" has an empty folder part, which cannot be looked up or shown, so it
// becomes ".".
std::string Folder(const std::string& path)
{
    std::string folder = FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// Used for cleaning up, also from a destructor, so a failure to remove is dropped instead of
// thrown.
void RemoveQuietly(const std::string& name)
{
    std::error_code ec;
    fs::remove(PathOf(name), ec);
}

// The nearest folder of `path` that exists ("." for none), and whether
// something other than a folder is in its way.
std::string ExistingAncestor(const std::string& folder, bool& blocked)
{
    // Climbs from the folder upwards: for "a/b/c" with just "a" present, two steps find nothing
    // and the third returns "a". Whatever is neither a folder nor missing sets `blocked`,
    // including an entry whose status cannot be determined.
    blocked = false;
    std::error_code ec;
    for (fs::path p = PathOf(folder); !p.empty(); p = p.parent_path()) {
        fs::file_status st = fs::status(p, ec);
        if (st.type() == fs::file_type::directory)
            return NameOf(p);
        if (st.type() != fs::file_type::not_found) {
            blocked = true;
            return NameOf(p);
        }
        // A root is its own parent, so without this the loop would not end there; a relative path
        // ends by becoming empty.
        if (p == p.parent_path())
            break;
    }
    return ".";
}

// The folders this run made, the outermost first (under g_madeLock).
std::mutex g_madeLock;
std::vector<fs::path> g_made;

// Makes `folder` (and those above it) for the output `name`.
void MakeFolder(const std::string& folder, const std::string& name)
{
    std::error_code ec;
    if (folder.empty() || fs::is_directory(PathOf(folder), ec))
        return;
    // The missing folders are listed before they are made, as afterwards they look like any
    // others. With "a" present, "a/b/c" yields "a/b" and then "a/b/c", the outermost first.
    std::vector<fs::path> missing;
    for (fs::path p = PathOf(folder); !p.empty() && !fs::exists(p, ec); p = p.parent_path())
        missing.insert(missing.begin(), p);
    fs::create_directories(PathOf(folder), ec);
    if (ec)
        throw FileError(name, "cannot create folder " + folder + ": " + ec.message());
    std::lock_guard<std::mutex> hold(g_madeLock);
    g_made.insert(g_made.end(), missing.begin(), missing.end());
}

// The files this run reads (by identity, with the name they were given as):
// none of them is ever an output.
std::mutex g_inputsLock;
std::vector<std::pair<FileIdentity, std::string>> g_inputs; // under g_inputsLock

// The input that `output` is, or nullptr.
const std::string* InputThatIs(const std::string& output)
{
    // An output that cannot be identified, such as one that does not exist yet, matches no input.
    FileIdentity id;
    if (output == "-" || !IdentifyFile(output, id))
        return nullptr;
    std::lock_guard<std::mutex> hold(g_inputsLock);
    for (const auto& [input, name] : g_inputs)
        if (input == id)
            return &name; // entries are never removed
    return nullptr;
}

// The whole file, not noted as an input (the tool's own temporaries).
Bytes ReadWhole(const std::string& name);

// Removes the temporary `path` when the write through it did not complete,
// whatever ended it.
class TemporaryGuard {
public:
    // Takes charge of a temporary that has already been opened; destroying the guard without
    // Done() removes the file.
    explicit TemporaryGuard(std::string path) : path_(std::move(path)) {}
    ~TemporaryGuard()
    {
        // An empty path means Done() was called. The file is removed before it is forgotten, so it
        // stays registered for as long as it exists.
        if (!path_.empty()) {
            RemoveQuietly(path_);
            ForgetTemporary(path_);
        }
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;
    // To be called after the rename, when nothing is left under the temporary name; clearing the
    // path disarms the destructor.
    void Done()
    {
        ForgetTemporary(path_);
        path_.clear();
    }

private:
    std::string path_;
};

#if !defined(_WIN32)
// Several threads of a batch may write into one FIFO or device: whole
// outputs, one after the other.
std::mutex g_specialLock;

// A descriptor open for writing to the special file `name`.
int OpenSpecial(const std::string& name, const struct stat& st)
{
    // A socket in the file system cannot be opened with open(), so it is connected to as a stream
    // client. O_NOCTTY keeps a terminal named as output from becoming the controlling one.
    if (!S_ISSOCK(st.st_mode))
        return ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    sockaddr_un address{};
    // The array must hold the name and its closing zero: where it has 108 bytes, a name of 107
    // fits and one of 108 is refused.
    if (name.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The caller reports errno, so the reason connect gave is kept across close.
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
    // Taken before opening and held until the descriptor is closed, so outputs to special files do
    // not mix. Opening a FIFO waits for a reader, and other threads' special writes wait with it.
    std::lock_guard<std::mutex> hold(g_specialLock);
    int fd = OpenSpecial(name, st);
    if (fd < 0)
        throw FileError(name, "cannot open: " + Reason(errno));
    if (!force && IsTerminal(fd)) {
        ::close(fd);
        throw FileError(name,
                        "is a terminal: binary data is not written to one (use --force to do so anyway)");
    }
    // write may take fewer bytes than offered: if 65536 of 100000 are taken, the next turn offers
    // the remaining 34464. An interrupted call is repeated, while a result of 0 counts as EIO,
    // since repeating it might not end. With SIGPIPE ignored by StartConsole, a reader that has
    // gone shows up here as EPIPE and becomes a FileError.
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
    std::FILE* f = OpenFile(name, "wb");
    if (f == nullptr)
        throw FileError(name, "cannot open: " + Reason(errno));
    if (!force && IsTerminal(_fileno(f))) {
        std::fclose(f);
        throw FileError(name,
                        "is a terminal: binary data is not written to one (use --force to do so anyway)");
    }
    int err = 0;
    if (!WriteAndClose(f, data, size, err))
        throw FileError(name, "cannot write: " + Reason(err));
}
#endif

// The order matters: the folder must exist before the temporary is made in it, and the check must
// pass before the rename makes the bytes visible under `name`.
void WriteThroughTemporary(const std::string& name, const unsigned char* data, std::size_t size, bool force,
                           const OutputCheck& check)
{
    MakeFolder(FolderOf(name), name);
    RemoveStaleTemporaries(FolderOf(name));
    const std::string temp = TemporaryFileFor(name);
    std::FILE* f = OpenTemporaryFile(temp);
    if (f == nullptr)
        throw FileError(name, "cannot create a file in folder " + Folder(name) + ": " + Reason(errno));
    // From here on, leaving by an exception removes the temporary.
    TemporaryGuard guard(temp);
    int err = 0;
    if (!WriteAndClose(f, data, size, err))
        throw FileError(name, "cannot write: " + Reason(err));
    if (check) {
        try {
            // Read with ReadWhole, not ReadInput, so that the temporary is not noted as an input.
            // A FileError from the check is thrown again under the output's name, which is the one
            // the user gave.
            check(ReadWhole(temp));
        } catch (const FileError& e) {
            throw FileError(name, e.what());
        }
    }
    // CheckOutput looked before the write began, and the rename below replaces an existing file
    // without asking, so the name is looked at again.
    if (!force && Exists(name)) // appeared while we were writing
        throw FileError(name, "already exists (use --force to overwrite)");
    std::error_code ec;
    fs::rename(PathOf(temp), PathOf(name), ec);
    if (ec)
        throw FileError(name, "cannot write: " + ec.message());
    guard.Done();
}

} // namespace

std::string FolderOf(const std::string& path)
{
    return NameOf(PathOf(path).parent_path());
}

// A path ending in a separator, such as "out/", has an empty leaf; CheckOutput takes that for a
// folder.
std::string LeafOf(const std::string& path)
{
    return NameOf(PathOf(path).filename());
}

bool Exists(const std::string& name)
{
    // The link itself is looked at, not its target, so a link that points nowhere still counts as
    // existing and needs --force.
    std::error_code ec;
    return fs::exists(fs::symlink_status(PathOf(name), ec));
}

bool IsSpecialFile(const std::string& name)
{
#if defined(_WIN32)
    // The devices every folder has (NUL, CON, COM1, ...; "NUL.bmp" is NUL
    // too), and the device namespace \\.\.
    if (name.rfind("\\\\.\\", 0) == 0)
        return true;
    // Device names ignore case and extension: "nul.bmp" has the stem "nul", compared as "NUL".
    std::string stem = NameOf(PathOf(name).stem());
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "CONOUT$")
        return true;
    // COM1 to COM9 and LPT1 to LPT9; "COM10" has five characters and is an ordinary name.
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
#else
    // stat follows links, so a link to a FIFO counts as one. A missing file is not special, and
    // neither is a block device, which CheckOutput refuses.
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 &&
           (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
#endif
}

void NoteInput(const std::string& name)
{
    FileIdentity id;
    if (name == "-" || !IdentifyFile(name, id))
        return;
    // A file already noted under another spelling keeps its first name, the one a later refusal
    // shows.
    std::lock_guard<std::mutex> hold(g_inputsLock);
    for (const auto& input : g_inputs)
        if (input.first == id)
            return;
    g_inputs.emplace_back(id, name);
}

bool IsNotedInput(const std::string& name)
{
    return InputThatIs(name) != nullptr;
}

Bytes ReadInput(const std::string& name)
{
    NoteInput(name);
    return ReadWhole(name);
}

namespace {

Bytes ReadWhole(const std::string& name)
{
    Bytes data;
    std::FILE* f = nullptr;
    if (name == "-") {
        f = stdin;
    } else {
        // Looked at before opening for the sake of a clear reason: on POSIX systems a folder can
        // be opened for reading, and the failure would come later, from the read.
        std::error_code ec;
        fs::file_status st = fs::status(PathOf(name), ec);
        if (st.type() == fs::file_type::not_found)
            throw FileError(name, "no such file");
        if (st.type() == fs::file_type::directory)
            throw FileError(name, "is a folder, not a file");
        f = OpenFile(name, "rb");
        if (f == nullptr)
            throw FileError(name, "cannot open: " + Reason(errno));
    }
    unsigned char chunk[1 << 16];
    for (;;) {
        // A short read means the end or an error, which ferror tells apart below. A file of
        // exactly 65536 bytes takes two reads, the second returning 0; an empty one gives empty
        // data and no error.
        std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        data.insert(data.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    // Both are taken before fclose, which ends the use of f and may change errno.
    bool failed = std::ferror(f) != 0;
    int err = errno;
    if (f != stdin)
        std::fclose(f);
    if (failed)
        throw FileError(Shown(name), "cannot read: " + Reason(err));
    return data;
}

} // namespace

// Looks without changing anything, so it can be called before long work to fail early.
void CheckOutput(const std::string& name, bool force)
{
    if (name == "-" || IsSpecialFile(name))
        return;
    std::error_code ec;
    std::string folder = Folder(name);
    if (!fs::is_directory(PathOf(folder), ec)) {
        // A missing folder is made when the output is written; something
        // else in its place is refused now.
        bool blocked = false;
        const std::string in = ExistingAncestor(folder, blocked);
        if (blocked)
            throw FileError(name, "cannot write: " + in + " is not a folder");
    }
    // Comes before the test for an existing file and does not depend on `force`: an input is
    // refused as output even with --force.
    if (const std::string* input = InputThatIs(name))
        throw UsageError(name + " is the input " + *input + ": no output is written over its own input");
    // Links are followed here, so a link to a folder is refused like the folder itself.
    fs::file_status st = fs::status(PathOf(name), ec);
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
    // Bytes sent to a stream or device cannot be taken back, so here the check runs before the
    // first of them goes out.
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

std::string WriteWholeFile(const std::string& path, const unsigned char* data, std::size_t size)
{
    // Cleared because a failing stdio call need not set errno; if it is still 0 after a failure,
    // EIO is reported. The flush brings out errors of buffered bytes while errno can still be
    // read.
    errno = 0;
    std::FILE* f = OpenFile(path, "wb");
    if (f == nullptr)
        return Reason(errno);
    bool ok = std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok ? std::string() : Reason(err != 0 ? err : EIO);
}

void RemoveMadeFoldersLeftEmpty()
{
    std::lock_guard<std::mutex> hold(g_madeLock);
    // Backwards, so inner folders go first: once "a/b" is removed, "a" may be empty and can go
    // too. A folder that holds something stays, and so do those above it.
    for (auto it = g_made.rbegin(); it != g_made.rend(); ++it) {
        std::error_code ec;
        if (fs::is_empty(*it, ec) && !ec)
            fs::remove(*it, ec);
    }
    g_made.clear();
}

// If this throws, the destructor does not run, so a candidate that was not created is forgotten
// within the loop.
TempFolder::TempFolder(const std::string& folder)
{
    const std::string base = folder.empty() ? std::string(".") : folder;
    MakeFolder(folder, base);
    RemoveStaleTemporaries(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = TemporaryFolderIn(folder);
        // Registered before it is created, so that the folder does not exist unregistered even for
        // a moment.
        RegisterTemporary(candidate);
        std::error_code ec;
        if (fs::create_directory(PathOf(candidate), ec)) {
            path_ = candidate;
            return;
        }
        ForgetTemporary(candidate);
        // If something already has the candidate's name, another is tried, up to 16 in all. An
        // error with nothing under that name, such as a missing permission, would meet the next
        // name too, so it is reported at once.
        std::error_code lookError;
        if (ec && !fs::exists(PathOf(candidate), lookError))
            throw FileError(base, "cannot create a working folder: " + ec.message());
    }
    throw FileError(base, "cannot create a working folder");
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    fs::remove_all(PathOf(path_), ec);
    ForgetTemporary(path_);
}

void MoveInto(const std::string& from, const std::string& to, bool force)
{
    // A rename would put a regular file in the place of the device or FIFO, so the bytes are
    // copied into it. `from` is removed only after the write succeeded.
    if (IsSpecialFile(to)) {
        Bytes data = ReadWhole(from);
        WriteOutput(to, data.data(), data.size(), force);
        RemoveQuietly(from);
        return;
    }
    // The rename does not pass through CheckOutput, so inputs are protected here. `force` has no
    // part in this branch: an existing `to` is replaced either way, and callers that must not
    // overwrite have to check first.
    if (const std::string* input = InputThatIs(to))
        throw UsageError(to + " is the input " + *input + ": no output is written over its own input");
    std::error_code ec;
    // A rename works within one file system, so `from` should lie on that of `to`, for instance in
    // a TempFolder made in the output's folder.
    fs::rename(PathOf(from), PathOf(to), ec);
    if (ec)
        throw FileError(to, "cannot write: " + ec.message());
}

FileAccess ToolFileAccess()
{
    FileAccess a;
    // ReadInput rather than ReadWhole, so that files read through this access are noted as inputs
    // too.
    a.read = ReadInput;
    a.exists = Exists;
    a.folderOf = FolderOf;
    a.leafOf = LeafOf;
    a.list = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // Errors are not thrown: an unreadable folder gives an empty list, and a failure on the
        // way gives the names found so far. The order is whatever the system returns.
        for (fs::directory_iterator it(PathOf(folder), ec), end; !ec && it != end; it.increment(ec))
            names.push_back(NameOf(it->path().filename()));
        return names;
    };
    return a;
}

} // namespace tavrel
