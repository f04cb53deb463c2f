// Wording shared by the result lines of several commands.
#ifndef TAVREL_TOOL_SUMMARY_H
#define TAVREL_TOOL_SUMMARY_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tavrel {

using Clock = std::chrono::steady_clock;

std::string Percent(std::uint64_t part, std::uint64_t whole); // "18.8%"
std::string Seconds(double s);                                // "0.02 s"
std::string SecondsSince(Clock::time_point start);            // "0.02 s"
std::string Sizes(std::uint64_t in, std::uint64_t out);       // "153654 -> 28809 bytes"
// For inputs converted before coding, whose files are not the bitmaps the
// library coded: "as a bitmap 921654 -> 43734 bytes (4.7% of the bitmap)",
// "as bitmaps ... (9.1% of the bitmaps)" for several.
std::string SizesAsBitmap(std::uint64_t bitmap, std::uint64_t out, bool several);
std::string FrameCount(std::size_t n, std::uint32_t raw); // "8 frames (0 raw)"
// ", 5 bytes after the end of the data ignored", or "" for none.
std::string IgnoredAfterEnd(std::uint64_t bytes);
// The output's name in a result line: "(standard output)" for "-".
std::string ShownOutput(const std::string& name);

} // namespace tavrel

#endif
