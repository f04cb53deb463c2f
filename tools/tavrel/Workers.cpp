/*
 * Turns the core count and the memory the system reports into a worker count that is never 0.
 */
#include "Workers.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <fstream>
#include <string>
#endif

namespace tavrel {

std::uint64_t AvailableMemory()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
#else
    // MemAvailable counts the caches the system would give up; free pages
    // alone understate it.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    // Expects a name, a number and a unit in turn; a failed read, as when the file cannot be
    // opened, ends the loop and leaves the answer to sysconf.
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:")
            return kib * 1024;
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
#endif
}

unsigned DefaultWorkers(unsigned cores, std::uint64_t available)
{
    unsigned workers = std::max(1u, cores);
    // With 8 cores and 3.5 GiB the quotient is 3, so 3 workers; under 1 GiB it is 0, which the
    // last line raises to 1.
    if (available != 0)
        workers = static_cast<unsigned>(std::min<std::uint64_t>(workers, available / kJobMemory));
    return std::max(1u, workers);
}

} // namespace tavrel
