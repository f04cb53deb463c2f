#include "Console.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define TAVREL_DUP _dup
#define TAVREL_DUP2 _dup2
#define TAVREL_FDOPEN _fdopen
#define TAVREL_ISATTY _isatty
#else
#include <unistd.h>
#define TAVREL_DUP dup
#define TAVREL_DUP2 dup2
#define TAVREL_FDOPEN fdopen
#define TAVREL_ISATTY isatty
#endif

namespace tavrel {

namespace {

std::mutex g_lock;
std::FILE* g_out = nullptr; // the real standard output
bool g_quiet = false;
bool g_stdoutHasData = false;
bool g_progressShown = false;

std::FILE* Out()
{
    return g_out != nullptr ? g_out : stdout;
}

// Under g_lock: wipes a progress counter before a line is printed over it.
void ClearProgressLocked()
{
    if (g_progressShown) {
        std::fputs("\r                                        \r", stderr);
        g_progressShown = false;
    }
}

} // namespace

void StartConsole(bool quiet)
{
    g_quiet = quiet;
    std::fflush(stdout);
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    int fd = TAVREL_DUP(1);
    if (fd >= 0) {
#if defined(_WIN32)
        _setmode(fd, _O_BINARY);
#endif
        g_out = TAVREL_FDOPEN(fd, "wb");
    }
    if (g_out != nullptr) {
        // From here on the library's diagnostic lines land on standard error.
        TAVREL_DUP2(2, 1);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

void ClaimStdoutForData()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_stdoutHasData = true;
}

void WriteStdout(const unsigned char* data, std::size_t size)
{
    std::lock_guard<std::mutex> hold(g_lock);
    std::FILE* out = Out();
    if (std::fwrite(data, 1, size, out) != size || std::fflush(out) != 0)
        throw std::runtime_error("cannot write to standard output");
}

void Say(const std::string& line)
{
    if (g_quiet)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    ClearProgressLocked();
    std::FILE* f = g_stdoutHasData ? stderr : Out();
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

void Print(const std::string& text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ClearProgressLocked();
    std::fputs(text.c_str(), Out());
    std::fflush(Out());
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
    return TAVREL_ISATTY(2) != 0;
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
