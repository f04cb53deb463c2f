#include "Temporaries.h"

#include "Paths.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tavrel {

namespace {

const std::string kTag = ".tavrel-";
const std::string kFileEnd = ".tmp";
constexpr std::size_t kRandomLength = 8;
constexpr std::chrono::seconds kStaleAfter{60};

std::mutex g_lock;
std::set<std::string> g_registered; // under g_lock
std::set<std::string> g_swept;      // folders already swept, under g_lock

unsigned long ProcessId()
{
#if defined(_WIN32)
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

bool ProcessHasEnded(unsigned long pid)
{
#if defined(_WIN32)
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

// "PID-XXXXXXXX": the process and a random part, so that two runs of one
// process (or two threads) never pick one name.
std::string Tag()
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
    std::string s = std::to_string(ProcessId()) + "-";
    for (std::size_t i = 0; i < kRandomLength; ++i)
        s += digits[gen() % (sizeof digits - 1)];
    return s;
}

// The process of a name "PID-XXXXXXXX" (the part after the tag), or 0.
unsigned long OwnerOf(const std::string& tag)
{
    std::size_t dash = tag.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || tag.size() != dash + 1 + kRandomLength)
        return 0;
    unsigned long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (tag[i] < '0' || tag[i] > '9')
            return 0;
        pid = pid * 10 + static_cast<unsigned long>(tag[i] - '0');
    }
    for (std::size_t i = dash + 1; i < tag.size(); ++i)
        if (!((tag[i] >= 'a' && tag[i] <= 'z') || (tag[i] >= '0' && tag[i] <= '9')))
            return 0;
    return pid;
}

// The process that made the temporary called `leaf`, or 0 when the name is
// not one of ours.
unsigned long TemporaryOwner(const std::string& leaf, bool isFolder)
{
    if (isFolder)
        return leaf.rfind(kTag, 0) == 0 ? OwnerOf(leaf.substr(kTag.size())) : 0;
    if (leaf.size() < 1 + kTag.size() + kFileEnd.size() || leaf[0] != '.' ||
        leaf.compare(leaf.size() - kFileEnd.size(), kFileEnd.size(), kFileEnd) != 0)
        return 0;
    const std::string rest = leaf.substr(0, leaf.size() - kFileEnd.size());
    std::size_t tag = rest.rfind(kTag);
    return tag == std::string::npos || tag == 0 ? 0 : OwnerOf(rest.substr(tag + kTag.size()));
}

// Removes `path` and all it holds, again while a thread of ours (or the
// library) may still be creating files inside it.
void RemoveAll(const std::string& path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code ec;
        fs::remove_all(PathOf(path), ec);
        if (!fs::exists(fs::symlink_status(PathOf(path), ec)))
            return;
    }
}

#if !defined(_WIN32)
sigset_t g_interrupts;

void WaitForInterrupt()
{
    int sig = 0;
    while (sigwait(&g_interrupts, &sig) != 0) {
    }
    ExitAfterCleanup(128 + sig);
}
#else
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    ExitAfterCleanup(event == CTRL_C_EVENT ? 130 : 143);
}
#endif

} // namespace

void StartInterruptCleanup()
{
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    sigemptyset(&g_interrupts);
    struct sigaction was {};
    if (sigaction(SIGINT, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
        sigaddset(&g_interrupts, SIGINT);
    sigaddset(&g_interrupts, SIGTERM);
    // Blocked in every thread, the signals wait for the one thread that
    // cleans up; it may take the locks the others hold for a moment.
    if (pthread_sigmask(SIG_BLOCK, &g_interrupts, nullptr) != 0)
        return;
    std::thread(WaitForInterrupt).detach();
#endif
}

std::string TemporaryFileFor(const std::string& target)
{
    fs::path p = PathOf(target);
    // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) about "." + string.
    std::string name = ".";
    name += NameOf(p.filename());
    name += kTag;
    name += Tag();
    name += kFileEnd;
    return NameOf(p.parent_path() / PathOf(name));
}

std::string TemporaryFolderIn(const std::string& folder)
{
    return NameOf(PathOf(folder.empty() ? "." : folder) / PathOf(kTag + Tag()));
}

void RegisterTemporary(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_registered.insert(path);
}

std::FILE* OpenTemporaryFile(const std::string& path)
{
    // Under the lock: an interrupt cannot come between creating and registering.
    std::lock_guard<std::mutex> hold(g_lock);
    std::FILE* f = OpenFile(path, "wb");
    if (f != nullptr)
        g_registered.insert(path);
    return f;
}

void ForgetTemporary(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_registered.erase(path);
}

void RemoveStaleTemporaries(const std::string& folder)
{
    const std::string where = folder.empty() ? "." : folder;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_swept.insert(where).second)
            return;
    }
    std::error_code ec;
    for (fs::directory_iterator it(PathOf(where), ec), end; !ec && it != end; it.increment(ec)) {
        // The name first: in a folder of many images almost no entry is
        // ours, and those need no lstat each.
        const std::string leaf = NameOf(it->path().filename());
        if (TemporaryOwner(leaf, true) == 0 && TemporaryOwner(leaf, false) == 0)
            continue;
        std::error_code typeError;
        const fs::file_type type = it->symlink_status(typeError).type();
        const bool isFolder = type == fs::file_type::directory;
        const bool isFile = type == fs::file_type::regular;
        if (!isFolder && !isFile)
            continue;
        unsigned long pid = TemporaryOwner(leaf, isFolder);
        if (pid == 0 || pid == ProcessId() || !ProcessHasEnded(pid))
            continue;
        // A process of another PID namespace (a container sharing the folder)
        // may look ended: what changed a moment ago is left alone.
        std::error_code timeError;
        const auto changed = fs::last_write_time(it->path(), timeError);
        if (!timeError && changed > fs::file_time_type::clock::now() - kStaleAfter)
            continue;
        RemoveAll(NameOf(it->path()));
    }
}

void ExitAfterCleanup(int status)
{
    {
        // Held to the end: no thread registers or renames a temporary meanwhile.
        g_lock.lock();
        for (const std::string& path : g_registered)
            RemoveAll(path);
    }
    std::_Exit(status);
}

} // namespace tavrel
