// How many files batch mode works on at once by default: one per core, and
// no more than the memory now available gives each a share of kJobMemory.
#ifndef TAVREL_TOOL_WORKERS_H
#define TAVREL_TOOL_WORKERS_H

#include <cstdint>

namespace tavrel {

// A job's share: room for a large image decoded, converted and coded.
constexpr std::uint64_t kJobMemory = std::uint64_t{1} << 30;

// Physical memory available now, in bytes; 0 when the system does not say.
std::uint64_t AvailableMemory();

// One per core (`cores`, 0 when unknown, counts as 1), at most one per
// kJobMemory of `available` memory (0: unknown, no bound), at least one.
unsigned DefaultWorkers(unsigned cores, std::uint64_t available);

} // namespace tavrel

#endif
