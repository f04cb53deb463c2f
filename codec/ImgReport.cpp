// The failure report: the diagnostic line the class's calls print, and the
// silent scope in which the C interface's calls answer with the id alone.
#include "ImgReport.h"

#include "ImgDefs.h"

#include <stdio.h>

#if defined(_WIN32)
#include <io.h>
// kernel32's WriteFile, the one system call of the library, declared here:
// windows.h does not build against the C runtime's headers alone in clang's
// MSVC mode (its inline Interlocked functions clash with the compiler's
// builtins), and it would bring GDI's bitmap types beside the library's own.
extern "C" __declspec(dllimport) int __stdcall WriteFile(void* file, const void* buffer, unsigned long length,
                                                         unsigned long* written, void* overlapped);
#endif

namespace {
// Written by every failure report and read by nothing in the library. Relaxed
// atomic accesses keep hosts calling from several threads at once well defined.
int32_t g_currentErrorId = 0;

// Whether the reports of this thread print nothing (IMG_SilentReports); a
// plain value with a constant initialiser, so it needs no run-time support.
thread_local bool t_silent = false;
} // namespace

IMG_SilentReports::IMG_SilentReports() : m_previous(t_silent)
{
    t_silent = true;
}

IMG_SilentReports::~IMG_SilentReports()
{
    t_silent = m_previous;
}

const char* IMG_ErrorName(int id)
{
    switch (id) {
    case IMG_EID_IMGTYPE: return "IMG_EID_IMGTYPE";
    case IMG_EID_FILEREAD: return "IMG_EID_FILEREAD";
    case IMG_EID_FILEWRITE: return "IMG_EID_FILEWRITE";
    case IMG_EID_MEMALLOC: return "IMG_EID_MEMALLOC";
    case IMG_EID_HASCOMPRESS: return "IMG_EID_HASCOMPRESS";
    case IMG_EID_INVALIDFRAMENUM: return "IMG_EID_INVALIDFRAMENUM";
    case IMG_EID_INVALIDPARA: return "IMG_EID_INVALIDPARA";
    case IMG_EID_PIXELFORMAT: return "IMG_EID_PIXELFORMAT";
    default: return "IMG_EID_UNKNOWN";
    }
}

#define IMG_DIAGNOSTIC_FORMAT "\r\nIMG: current errid is %s, file:%s, line:%d\r\n"

#if defined(_WIN32)
namespace {
// The C runtime writes a stream in text mode, the default of a console
// program's standard output, with every "\n" turned into "\r\n": the line's
// "\r\n" would reach the host as "\r\r\n". The mode belongs to the host, so
// the line is formatted whole and handed in one write to the handle beneath
// standard output, past the runtime's translation, whatever the mode is.
void WriteDiagnostic(const char* name, const char* file, int line)
{
    char text[1024];
    int length = snprintf(text, sizeof text, IMG_DIAGNOSTIC_FORMAT, name, file, line);
    if (length < 0)
        return;
    if (static_cast<unsigned>(length) >= sizeof text) { // a very long path: keep the line's end
        length = static_cast<int>(sizeof text) - 1;
        text[length - 2] = '\r';
        text[length - 1] = '\n';
    }
    _lock_file(stdout);
    fflush(stdout); // what the host printed before comes first
    const intptr_t os = _get_osfhandle(_fileno(stdout));
    if (os != -1 && os != -2) { // -2: the program has no standard output
        void* const handle = reinterpret_cast<void*>(os);
        const char* rest = text;
        unsigned long left = static_cast<unsigned long>(length);
        unsigned long written = 0;
        while (left > 0 && WriteFile(handle, rest, left, &written, nullptr) && written > 0) {
            rest += written;
            left -= written;
        }
    }
    _unlock_file(stdout);
}
} // namespace
#endif

int IMG_ReportFailure(int id, const char* file, int line)
{
    IMG_AtomicStoreRelaxed(&g_currentErrorId, id);
    if (t_silent)
        return id;
#if defined(_WIN32)
    WriteDiagnostic(IMG_ErrorName(id), file, line);
#else
    // One formatted print, so lines from several threads never interleave.
    printf(IMG_DIAGNOSTIC_FORMAT, IMG_ErrorName(id), file, line);
    fflush(stdout);
#endif
    return id;
}

int IMG_CurrentErrorId()
{
    return IMG_AtomicLoadRelaxed(&g_currentErrorId);
}
