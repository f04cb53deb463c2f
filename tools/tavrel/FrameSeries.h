// Frame series on disk: BASE + number + ".BMP". The number has one digit in
// series of up to 9 frames, two digits (leading zero) in series of 10 to 99,
// and as many digits as the frame count has from 100 frames on: the library
// names frames by the same rule when it reads and writes them.
#ifndef TAVREL_TOOL_FRAMESERIES_H
#define TAVREL_TOOL_FRAMESERIES_H

#include "Bmp.h"

#include <cstdint>
#include <string>

namespace tavrel {

class KeyCensus;

unsigned DigitsFor(std::uint32_t count);
// The file of frame `index` (0 for the first, which is numbered 1).
std::string FrameName(const std::string& base, std::uint32_t count, std::uint32_t index);
// Frame names are built in a 512-byte area by the library.
constexpr std::size_t kMaxFrameName = IMG_NAME_BUFSIZE - 1;

// How many frames of the series exist on disk; FileError when none, or when
// the files found are not numbered as a series of their count must be.
std::uint32_t CountSeries(const std::string& base);

struct Series {
    std::uint32_t count = 0;
    Header first;                 // frame 1's header
    std::uint64_t totalBytes = 0; // sum of the frames' bfSize
};

// Reads every frame and checks that the frames can form one movie (each a
// valid bitmap the library may read, all of one geometry and one palette).
// Each frame is handed to `census` if given.
Series CheckSeries(const std::string& base, std::uint32_t count, KeyCensus* census);

} // namespace tavrel

#endif
