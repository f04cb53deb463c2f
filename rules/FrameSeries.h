// Frame series on disk: BASE + number + ".BMP". The number has one digit in
// series of up to 9 frames, two digits (leading zero) in series of 10 to 99,
// and as many digits as the frame count has from 100 frames on: the library
// names frames by the same rule when it reads and writes them.
#ifndef TAVREL_RULES_FRAMESERIES_H
#define TAVREL_RULES_FRAMESERIES_H

#include "Bmp.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

class KeyCensus;

unsigned DigitsFor(std::uint32_t count);
// The file of frame `index` (0 for the first, which is numbered 1).
std::string FrameName(const std::string& base, std::uint32_t count, std::uint32_t index);
// Frame names are built in a 512-byte area by the library.
constexpr std::size_t kMaxFrameName = IMG_NAME_BUFSIZE - 1;

// The series BASE + number + ".BMP" on disk, counted from its files.
struct FoundSeries {
    std::uint32_t count = 0;
    // A series numbered from 0 (f00.BMP, f01.BMP, ...), which the library's
    // naming cannot reach: its files in order, frame 0 first. Empty when the
    // series is numbered from 1 by the library's rule.
    std::vector<std::string> fromZero;
};

// FileError when there is none; when the files are not numbered as a series
// of their count must be; when a gap cuts the series short (naming the first
// missing file and the files after it); and when other files of the base
// name break the numbering rule.
FoundSeries FindSeries(const std::string& base);

struct Series {
    std::uint32_t count = 0;
    Header first;                 // frame 1's header
    std::uint64_t totalBytes = 0; // sum of the frames' bfSize
    // The frames' V5 headers name a colour profile past their headers, which
    // a movie cannot hold: the rebuilt frames say sRGB without one.
    bool profilesDropped = false;
};

// CheckSeries's checks of the frames themselves, one frame at a time, for
// frames that are not files of a series (each a FileError naming the frame;
// `firstName` names frame 0 in them).
class SeriesCheck {
public:
    explicit SeriesCheck(std::string firstName);
    void Add(const std::string& name, const Bytes& image);
    const Series& result() const { return series_; }

private:
    std::string firstName_;
    Series series_;
    Bytes firstExtra_; // palette or masks of frame 0, shared by every frame
};

// Reads every frame and checks that the frames can form one movie (each a
// valid bitmap the library may read, all of one geometry and one palette).
// Each frame is counted by `census` if given; `progress`, if given, hears the
// count of frames read so far as each is read.
Series CheckSeries(const std::string& base, std::uint32_t count, KeyCensus* census,
                   const std::function<void(std::uint32_t done)>& progress = {});

} // namespace tavrel

#endif
