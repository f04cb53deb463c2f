// The failure report: the error ids' names, the diagnostic line, the report
// context of the C interface and the current error id (the ids: ImgDefs.h).
#ifndef TAVREL_IMGREPORT_H
#define TAVREL_IMGREPORT_H

#include <stdint.h>

// The id's name as text ("IMG_EID_MEMALLOC"), or "IMG_EID_UNKNOWN".
const char* IMG_ErrorName(int id);

// Stores `id` as the current error id, writes the diagnostic line to
// standard output (or, inside an IMG_ReportScope, hands the id to its
// context instead) and returns -1, so a check can end with
// `return IMG_FAIL(...)`.
int IMG_ReportFailure(int id, const char* file, int line);
#define IMG_FAIL(id) IMG_ReportFailure((id), __FILE__, __LINE__)

// Where the failure reports of one call go when its caller answers with an
// id instead of a diagnostic line (the C interface). The class's calls have
// no context: their reports print the line.
struct IMG_ReportContext {
    int firstId = 0;    // id of the call's first report, 0 while there is none
    uint32_t count = 0; // reports received
};

// While alive, routes the reports made on this thread to `context`, silently;
// the one it replaces comes back when it ends. Only the caller's thread and
// only this call are affected: no other call, class or C, changes its output.
class IMG_ReportScope {
public:
    explicit IMG_ReportScope(IMG_ReportContext* context);
    ~IMG_ReportScope();
    IMG_ReportScope(const IMG_ReportScope&) = delete;
    IMG_ReportScope& operator=(const IMG_ReportScope&) = delete;

private:
    IMG_ReportContext* m_previous;
};

// The current error id (0 until the first failure). Nothing in the library
// reads it; it is here for tests and diagnostics.
int IMG_CurrentErrorId();

#endif
