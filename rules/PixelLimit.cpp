/*
 * Keeps one process-wide pixel limit in an atomic and holds image sizes against it.
 */
#include "PixelLimit.h"

#include <atomic>

namespace tavrel {

namespace {

std::atomic<std::uint64_t> g_maxPixels{TAVREL_DEFAULT_MAX_PIXELS};

} // namespace

void SetMaxPixels(std::uint64_t limit)
{
    g_maxPixels = limit;
}

std::uint64_t MaxPixels()
{
    return g_maxPixels;
}

imageio::ReadLimits ToolReadLimits()
{
    imageio::ReadLimits limits;
    limits.maxPixels = MaxPixels();
    return limits;
}

std::string PixelLimitHint()
{
    return "; --max-pixels N raises it";
}

void CheckPixelLimit(const std::string& name, std::uint64_t width, std::uint64_t height)
{
    const std::uint64_t limit = MaxPixels();
    // Dividing avoids a product that could wrap. With limit 100 and width 30 the quotient is 3:
    // height 3 passes, 4 throws. Width 0 must skip the division.
    if (width != 0 && (width > limit || height > limit / width))
        throw PixelLimitExceeded(name, imageio::PixelLimitText(width, height, limit));
}

} // namespace tavrel
