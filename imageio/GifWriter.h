// Animated GIF files: one full-size frame per picture, each with its own
// colour table, looping forever. A frame of at most 256 colours keeps every
// colour exactly; only a frame with more is quantised to 256, by the
// quantiser of 8-bit conversion (its frequent colours stay exact).
#ifndef TAVREL_TOOL_GIFWRITER_H
#define TAVREL_TOOL_GIFWRITER_H

#include "Picture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel {

// GIF delays are whole hundredths of a second: the delay of each of `frames`
// frames at `fps` frames a second, rounded so that the total stays right
// (3 fps gives 33, 34, 33, ...).
std::vector<unsigned> GifDelays(std::size_t frames, unsigned fps);

class GifWriter {
public:
    // std::runtime_error when the size does not fit a GIF (1 to 65535).
    GifWriter(std::uint32_t width, std::uint32_t height);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Appends a frame of the writer's size, shown for `delay` hundredths of a
    // second. Returns true when it had to be quantised.
    bool AddFrame(const Picture& frame, unsigned delay);

    // The whole file; the writer takes no more frames afterwards.
    std::vector<unsigned char> Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tavrel

#endif
