// Fault injection for the test builds (see TestSeams.h). Plain globals: the
// fault tests run one operation at a time on one thread.
#include "TestSeams.h"

namespace {
// Counts the calls its hooks report and decides which of them must fail. Arming sets the kinds and
// the call number and restarts the counters; each hook call then adds to its kind's tally and, if
// its kind is armed, to one shared count that is compared with that number. The balances of blocks
// and streams run apart from this.
struct SeamState {
    unsigned kinds = 0;
    uint64_t failAt = 0; // 0: fail nothing
    bool andLater = false;
    IMG_SeamShort shortBy = IMG_SeamShort::All;
    uint64_t counted = 0; // calls of the armed kinds
    uint64_t perKind[IMG_SEAM_KINDS] = {};
    bool met = false;
    long blocks = 0;
    uint32_t blockLimit = 0;
    long streams = 0;
};

SeamState g_seam;

// Leaves the block and stream balances alone: a block taken before an arm may come back after it,
// and a zeroed balance would then go negative.
void ResetCounts()
{
    g_seam.counted = 0;
    for (auto& n : g_seam.perKind)
        n = 0;
    g_seam.met = false;
}
} // namespace

void IMG_SeamArm(unsigned kinds, uint64_t k, bool andLater, IMG_SeamShort shortBy)
{
    g_seam.kinds = kinds;
    g_seam.failAt = k;
    g_seam.andLater = andLater;
    g_seam.shortBy = shortBy;
    ResetCounts();
}

void IMG_SeamDisarm()
{
    g_seam.kinds = 0;
    g_seam.failAt = 0;
    ResetCounts();
}

uint64_t IMG_SeamCalls(IMG_SeamCall call)
{
    return call < IMG_SEAM_KINDS ? g_seam.perKind[call] : 0;
}

bool IMG_SeamFailureMet()
{
    return g_seam.met;
}

long IMG_SeamBlocksOutstanding()
{
    return g_seam.blocks;
}

long IMG_SeamStreamsOpen()
{
    return g_seam.streams;
}

void IMG_SeamLimitBlocks(uint32_t maxSize)
{
    g_seam.blockLimit = maxSize;
}

bool IMG_SeamRefuseSize(uint32_t size)
{
    return g_seam.blockLimit != 0 && size > g_seam.blockLimit;
}

bool IMG_SeamFailNext(IMG_SeamCall call)
{
    if (call >= IMG_SEAM_KINDS)
        return false;
    ++g_seam.perKind[call];
    // Tested after the per-kind tally, so unarmed calls still show in IMG_SeamCalls.
    if ((g_seam.kinds & IMG_SeamBit(call)) == 0 || g_seam.failAt == 0)
        return false;
    const uint64_t n = ++g_seam.counted;
    // With malloc and read armed and failAt 3, the sequence malloc, seek, read, read fails at the
    // second read.
    const bool fail = n == g_seam.failAt || (g_seam.andLater && n > g_seam.failAt);
    if (fail)
        g_seam.met = true;
    return fail;
}

uint32_t IMG_SeamTransfer(IMG_SeamCall call, uint32_t count)
{
    if (!IMG_SeamFailNext(call))
        return count;
    // A count of 0 must not get here, as count - 1 would wrap.
    if (g_seam.shortBy == IMG_SeamShort::ByOne && count > 0)
        return count - 1;
    return 0;
}

void IMG_SeamBlockTaken(const void* p)
{
    if (p != nullptr)
        ++g_seam.blocks;
}

void IMG_SeamBlockGiven(const void* p)
{
    // Null is skipped as in IMG_SeamBlockTaken, keeping the two in balance.
    if (p != nullptr)
        --g_seam.blocks;
}

void IMG_SeamStreamOpened(const void* stream)
{
    if (stream != nullptr)
        ++g_seam.streams;
}

void IMG_SeamStreamClosed(const void* stream)
{
    if (stream != nullptr)
        --g_seam.streams;
}
