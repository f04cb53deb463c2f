/*
 * Formats numbers, sizes and names as pieces of text for result lines; the functions keep no
 * state, and the longer phrases are put together from the shorter ones.
 */
#include "Summary.h"

#include <cstdio>

namespace tavrel {

std::string Percent(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
    // An empty whole counts as 100.0% rather than dividing by zero; 1 of 8 gives "12.5%".
    std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 100.0 : 100.0 * double(part) / double(whole));
    return text;
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

std::string SecondsSince(Clock::time_point start)
{
    return Seconds(std::chrono::duration<double>(Clock::now() - start).count());
}

std::string Sizes(std::uint64_t in, std::uint64_t out)
{
    return std::to_string(in) + " -> " + std::to_string(out) + " bytes";
}

std::string SizesAsBitmap(std::uint64_t bitmap, std::uint64_t out, bool several)
{
    // The output is the part and the bitmap the whole, so an output larger than its bitmap shows
    // more than 100%.
    return std::string(several ? "as bitmaps " : "as a bitmap ") + Sizes(bitmap, out) + " (" +
           Percent(out, bitmap) + (several ? " of the bitmaps)" : " of the bitmap)");
}

std::string FrameCount(std::size_t n, std::uint32_t raw)
{
    return std::to_string(n) + " frame" + (n == 1 ? "" : "s") + " (" + std::to_string(raw) + " raw)";
}

std::string IgnoredAfterEnd(std::uint64_t bytes)
{
    if (bytes == 0)
        return {};
    // Starts with a comma so that it can be appended directly to a finished phrase.
    return ", " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
           " after the end of the data ignored";
}

std::string ShownOutput(const std::string& name)
{
    return name == "-" ? std::string("(standard output)") : name;
}

} // namespace tavrel
