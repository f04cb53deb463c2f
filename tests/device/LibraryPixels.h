// What the library makes of a file, as the device decoder lays it out: every
// frame's rows top first, width x bytes-per-pixel bytes each. The reference
// of the device decoder's differential test and of its run on ARM.
#ifndef TAVREL_TESTS_DEVICE_LIBRARYPIXELS_H
#define TAVREL_TESTS_DEVICE_LIBRARYPIXELS_H

#include <cstdint>
#include <string>
#include <vector>

using PixelBytes = std::vector<unsigned char>;

struct LibraryPixels {
    enum Outcome {
        Refused,  // the library does not decode it
        Decoded,  // frames holds every frame (one for a bitmap)
        TooLarge, // more pixels than a test should hold; not decoded
    } outcome = Refused;
    std::uint32_t width = 0, height = 0, bitCount = 0;
    std::vector<PixelBytes> frames;
};

// Pixels above this many bytes per frame are not decoded by the tests.
constexpr std::uint64_t kLargestTestFrame = 64u << 20;

// `file` holds the whole file (its bfSize at most its length). A plain
// bitmap's pixels are its stored rows; a compressed bitmap and a movie are
// decoded by the library, a movie frame by frame.
LibraryPixels PixelsOfLibrary(const PixelBytes& file);

// `file` with bfSize lowered to its length, as the fuzz targets feed it.
PixelBytes CappedToLength(PixelBytes file);

#endif
