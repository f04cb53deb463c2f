#include "Console.h"

#include "Error.h"
#include "LibraryCall.h"
#include "Temporaries.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define TAVREL_FILENO _fileno
#else
#include <unistd.h>
#define TAVREL_FILENO fileno
#endif

namespace tavrel {

namespace {

// A reader that has gone ends the run as SIGPIPE would have ended it.
constexpr int kBrokenPipeStatus = 128 + 13;

std::mutex g_lock;
bool g_quiet = false;
#if defined(_WIN32)
UINT g_consoleCodePage = 0; // of the console before the run, restored at its end
#endif
bool g_stdoutHasData = false;
bool g_progressShown = false;
int g_writeError = 0; // the first failure to write to standard output

std::FILE* Out()
{
    return stdout;
}

// Under g_lock: notes a failure to write text to standard output.
void CheckOutLocked()
{
    if (std::fflush(Out()) != 0 || std::ferror(Out()) != 0) {
        if (errno == EPIPE)
            ExitAfterCleanup(kBrokenPipeStatus);
        if (g_writeError == 0)
            g_writeError = errno != 0 ? errno : EIO;
    }
}

// Under g_lock: wipes a progress counter before a line is printed over it.
void ClearProgressLocked()
{
    if (g_progressShown) {
        std::fputs("\r                                        \r", stderr);
        g_progressShown = false;
    }
}

void ShowLibraryReason(int, const std::string& reason)
{
    Complain("(library)", reason);
}

} // namespace

void StartConsole(bool quiet, bool verbose)
{
    g_quiet = quiet;
    std::fflush(stdout);
    if (verbose)
        ListenToLibrary(ShowLibraryReason);
#if !defined(_WIN32)
    // A closed pipe is an error of the write (EPIPE), so that temporaries
    // are removed before the run ends.
    std::signal(SIGPIPE, SIG_IGN);
    // A file beyond the size limit is an error of the write (EFBIG) too.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // Names are UTF-8 inside the tool: a console shows them as such.
    g_consoleCodePage = GetConsoleOutputCP();
    if (g_consoleCodePage != 0)
        SetConsoleOutputCP(CP_UTF8);
#endif
}

bool IsTerminal(int fd)
{
#if defined(_WIN32)
    // _isatty is true for every character device, NUL included; only a
    // console has a console mode.
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
    return isatty(fd) != 0;
#endif
}

int FinishConsole(int status)
{
#if defined(_WIN32)
    if (g_consoleCodePage != 0)
        SetConsoleOutputCP(g_consoleCodePage);
#endif
    int err = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        CheckOutLocked();
        err = g_writeError;
    }
    if (err == 0)
        return status;
    Complain("(standard output)", "cannot write: " + std::string(std::strerror(err)));
    return 1;
}

void ClaimStdoutForData(bool force)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!force && IsTerminal(TAVREL_FILENO(Out())))
        throw FileError("(standard output)", "is a terminal: binary data is not written to one; redirect it "
                                             "(> FILE or | PROGRAM), or use --force");
    g_stdoutHasData = true;
}

void WriteStdout(const unsigned char* data, std::size_t size)
{
    std::lock_guard<std::mutex> hold(g_lock);
    std::FILE* out = Out();
    errno = 0;
    if (std::fwrite(data, 1, size, out) != size || std::fflush(out) != 0) {
        if (errno == EPIPE)
            ExitAfterCleanup(kBrokenPipeStatus);
        const int err = errno != 0 ? errno : EIO;
        std::clearerr(out);
        throw FileError("(standard output)", "cannot write: " + std::string(std::strerror(err)));
    }
}

void Say(const std::string& line)
{
    if (g_quiet)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    ClearProgressLocked();
    std::FILE* f = g_stdoutHasData ? stderr : Out();
    errno = 0;
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    if (f == stderr)
        std::fflush(f);
    else
        CheckOutLocked();
}

void Print(const std::string& text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ClearProgressLocked();
    std::FILE* f = g_stdoutHasData ? stderr : Out();
    errno = 0;
    std::fputs(text.c_str(), f);
    if (f == stderr)
        std::fflush(f);
    else
        CheckOutLocked();
}

void Complain(const std::string& file, const std::string& reason)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ClearProgressLocked();
    std::fprintf(stderr, "tavrel: %s: %s\n", file.c_str(), reason.c_str());
    std::fflush(stderr);
}

bool StderrIsTerminal()
{
    return IsTerminal(2);
}

Progress::Progress(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), active_(StderrIsTerminal() && !g_quiet)
{
}

Progress::~Progress()
{
    Clear();
}

void Progress::Show(std::size_t done)
{
    if (!active_)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    std::string text = "\r[" + label_ + " " + std::to_string(done) + "/" + std::to_string(total_) + "]";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    g_progressShown = shown_ = true;
}

void Progress::Clear()
{
    if (!shown_)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    ClearProgressLocked();
    shown_ = false;
}

} // namespace tavrel
