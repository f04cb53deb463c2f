// The failure report: the error ids' names, the diagnostic line, the silent
// scope of the C interface and the current error id (the ids: ImgDefs.h).
#ifndef TAVREL_IMGREPORT_H
#define TAVREL_IMGREPORT_H

#include <stdint.h>

// The id's name as text ("IMG_EID_MEMALLOC"), or "IMG_EID_UNKNOWN".
const char* IMG_ErrorName(int id);

// A failing routine returns its id; a check that the class's callers see
// reports it first, where it is detected: IMG_ReportFailure stores the id
// as the current error id, writes the diagnostic line with the check's file
// and line to standard output (unless an IMG_SilentReports is alive on
// this thread) and returns the id, so a check ends with
// `return IMG_FAIL(...)`.
int IMG_ReportFailure(int id, const char* file, int line);
#define IMG_FAIL(id) IMG_ReportFailure((id), __FILE__, __LINE__)

// A failure the class has never reported (no diagnostic line, the current
// error id untouched): the id is only returned, for the C interface.
#define IMG_FAIL_QUIETLY(id) (id)

// While alive, the reports made on this thread print nothing (they still
// set the current error id): the C interface answers with the returned id
// instead. Only the caller's thread is affected: no other call, class or C,
// changes its output. Scopes nest.
class IMG_SilentReports {
public:
    IMG_SilentReports();
    ~IMG_SilentReports();
    IMG_SilentReports(const IMG_SilentReports&) = delete;
    IMG_SilentReports& operator=(const IMG_SilentReports&) = delete;

private:
    bool m_previous;
};

// The current error id (0 until the first failure). Nothing in the library
// reads it; it is here for tests and diagnostics.
int IMG_CurrentErrorId();

#endif
