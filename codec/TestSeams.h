// Fault injection for the test builds: the heap wrappers and the five stream
// wrappers count their calls here and can be made to fail the k-th call of a
// chosen kind (or the k-th and every later one). Compiled only with
// TAVREL_TEST_SEAMS, into the library the fault tests link; the shipped
// library contains none of it.
#ifndef TAVREL_TESTSEAMS_H
#define TAVREL_TESTSEAMS_H

#include <stdint.h>

enum IMG_SeamCall : unsigned {
    IMG_SEAM_MALLOC = 0,
    IMG_SEAM_OPEN = 1,
    IMG_SEAM_READ = 2,
    IMG_SEAM_WRITE = 3,
    IMG_SEAM_SEEK = 4,
    IMG_SEAM_KINDS = 5,
};

constexpr unsigned IMG_SeamBit(IMG_SeamCall call)
{
    return 1u << call;
}

// How a failed read or write comes short: by one byte, or with nothing at all.
enum class IMG_SeamShort { ByOne, All };

// From now on count the calls of the kinds in `kinds` (a mask of
// IMG_SeamBit values) together, and fail the k-th (k from 1); with `andLater`
// every call after it fails as well. Counters start again at 0.
void IMG_SeamArm(unsigned kinds, uint64_t k, bool andLater, IMG_SeamShort shortBy = IMG_SeamShort::All);
// Counts on, fails nothing.
void IMG_SeamDisarm();
// Calls of one kind since the last IMG_SeamArm / IMG_SeamDisarm.
uint64_t IMG_SeamCalls(IMG_SeamCall call);
// Whether a call was failed since the last arm.
bool IMG_SeamFailureMet();
// Blocks taken from IMG_Malloc and not yet given back, and streams opened and
// not yet closed, since the process started.
long IMG_SeamBlocksOutstanding();
long IMG_SeamStreamsOpen();

// IMG_Malloc refuses blocks above `maxSize` bytes (0: no limit), as it does in
// fuzz builds; the seed replays of the test builds use it.
void IMG_SeamLimitBlocks(uint32_t maxSize);

// ---- hooks, called by the wrappers ----------------------------------------

// Counts a call of `call`; true when this call must fail.
bool IMG_SeamFailNext(IMG_SeamCall call);
// True when a block of `size` bytes is above the limit.
bool IMG_SeamRefuseSize(uint32_t size);
// Counts a read or write of `count` bytes; returns the bytes to really
// transfer (count, count - 1 or 0).
uint32_t IMG_SeamTransfer(IMG_SeamCall call, uint32_t count);
void IMG_SeamBlockTaken(const void* p);
void IMG_SeamBlockGiven(const void* p);
void IMG_SeamStreamOpened(const void* stream);
void IMG_SeamStreamClosed(const void* stream);

#endif
