/*
 * Works out which numbered bitmap files make up a movie and whether they fit together. CountSeries
 * finds the number of frames by probing for names on disk; CheckSeries takes a count, reads the
 * frames in order and holds each one to the headers and palette of the first. The width of the
 * number in a name depends on the total count, so the count has to be settled before a frame's
 * name can be formed. Whatever does not fit ends in a FileError naming the file.
 */
#include "FrameSeries.h"

#include "Console.h"
#include "Error.h"
#include "Files.h"
#include "KeyColour.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavrel {

namespace {

constexpr std::uint32_t kMaxCount = 65536;

std::string Padded(std::uint32_t n, unsigned digits)
{
    std::string s = std::to_string(n);
    // Pads but never cuts: 7 with three digits gives "007", and 1234 with three digits stays
    // "1234".
    if (s.size() < digits)
        s.insert(0, digits - s.size(), '0');
    return s;
}

std::string Nth(const std::string& base, std::uint32_t n, unsigned digits)
{
    return base + Padded(n, digits) + IMG_FRAME_SUFFIX;
}

} // namespace

unsigned DigitsFor(std::uint32_t count)
{
    return IMG_FrameDigits(count);
}

std::string FrameName(const std::string& base, std::uint32_t count, std::uint32_t index)
{
    // Indexes count from 0 and file numbers from 1.
    return Nth(base, index + 1, DigitsFor(count));
}

std::uint32_t CountSeries(const std::string& base)
{
    struct Found {
        unsigned digits;
        std::uint32_t count;
    };
    std::vector<Found> found;
    // Each width is counted by itself, from 1 to the first gap. Unpadded files 1 to 12 are all
    // found at width 1, as Padded does not cut "12"; at width 2 the search for "01" fails at once.
    for (unsigned digits = 1; digits <= 5; ++digits) {
        std::uint32_t n = 0;
        while (n < kMaxCount && Exists(Nth(base, n + 1, digits)))
            ++n;
        if (n > 0)
            found.push_back({digits, n});
    }
    // A width fits only if a series of the length found there is numbered with that same width.
    // This sorts out counts that merely ran on past their width or stopped at a gap.
    std::vector<Found> fitting;
    for (const Found& f : found)
        if (DigitsFor(f.count) == f.digits)
            fitting.push_back(f);
    if (fitting.size() == 1)
        return fitting[0].count;
    if (fitting.size() > 1)
        throw FileError(Nth(base, 1, fitting[0].digits),
                        "two frame series share this base name (" + Nth(base, 1, fitting[0].digits) +
                            " and " + Nth(base, 1, fitting[1].digits) + "); say which with --frames");
    if (!found.empty()) {
        // No width fits, so the narrowest one found serves to show the names that exist beside
        // those expected.
        const Found& f = found[0];
        unsigned want = DigitsFor(f.count);
        throw FileError(Nth(base, 1, f.digits),
                        "found " + std::to_string(f.count) + " frames (" + Nth(base, 1, f.digits) + " .. " +
                            Nth(base, f.count, f.digits) + "), but a series of " + std::to_string(f.count) +
                            " frames is numbered with " + std::to_string(want) + " digit" +
                            (want == 1 ? "" : "s") + " (" + Nth(base, 1, want) + " .. " +
                            Nth(base, f.count, want) + ")");
    }
    std::string lower = base + "1.bmp";
    // Where the file system ignores case both names exist, so the hint is given only where the
    // case matters.
    if (Exists(lower) && !Exists(base + "1.BMP"))
        throw FileError(lower, "frame files must end in upper-case .BMP (rename it to " + base + "1.BMP)");
    throw FileError(Nth(base, 1, 1), "no such file (the first frame of the series " + base + ")");
}

Series CheckSeries(const std::string& base, std::uint32_t count, KeyCensus* census)
{
    Series s;
    s.count = count;
    std::string firstName = FrameName(base, count, 0);
    // The last frame has the largest number, so its name is as long as any. `count` must be at
    // least 1, or count - 1 would wrap round.
    if (FrameName(base, count, count - 1).size() > kMaxFrameName)
        throw FileError(firstName, "name too long: frame names may have at most " +
                                       std::to_string(kMaxFrameName) + " characters");
    Bytes firstExtra; // palette or masks of frame 1, shared by every frame
    Progress progress("reading frame", count);
    for (std::uint32_t k = 0; k < count; ++k) {
        progress.Show(k + 1);
        std::string name = FrameName(base, count, k);
        // Other widths are tried only to explain a missing frame. If none of them has it either,
        // ReadInput below reports the missing file.
        if (!Exists(name))
            for (unsigned digits = 1; digits <= 5; ++digits)
                if (digits != DigitsFor(count) && Exists(Nth(base, k + 1, digits)))
                    throw FileError(name, "no such file (a series of " + std::to_string(count) +
                                              " frames is numbered with " + std::to_string(DigitsFor(count)) +
                                              " digit" + (DigitsFor(count) == 1 ? "" : "s") + "; found " +
                                              Nth(base, k + 1, digits) + ")");
        Bytes image = ReadInput(name);
        Header h = CheckForCompression(name, image);
        // Valid only while offBits lies between kHeadersSize and the size of the image, so it is
        // taken after CheckForCompression has accepted the file.
        Bytes extra(image.begin() + kHeadersSize, image.begin() + h.offBits);
        if (k == 0) {
            s.first = h;
            firstExtra = std::move(extra);
        } else {
            // The tests go from coarse to fine, so the message names the most basic difference.
            // Once the pixel offsets agree, both `extra` blocks have the same length and can
            // differ only in content.
            const Header& f = s.first;
            if (h.width != f.width || h.height != f.height || h.bitCount != f.bitCount)
                throw FileError(name, "is " + h.geometry() + " but " + firstName + " is " + f.geometry() +
                                          "; all frames of a movie have one size and depth");
            if (h.offBits != f.offBits || h.infoSize != f.infoSize || h.planes != f.planes ||
                h.compression != f.compression)
                throw FileError(name, "its headers differ from those of " + firstName +
                                          " (header size, planes, compression or pixel offset)");
            if (extra != firstExtra && h.bitCount == 8)
                throw FileError(name, "its palette differs from that of " + firstName +
                                          "; all frames of a movie share one palette (give them the first "
                                          "frame's, e.g. with ImageMagick: convert " +
                                          LeafOf(name) + " -remap " + LeafOf(firstName) + " " + LeafOf(name) +
                                          ")");
            if (extra != firstExtra)
                throw FileError(name, "its colour masks (or the bytes between header and pixels) differ from "
                                      "those of " +
                                          firstName + "; all frames of a movie share the first frame's");
        }
        s.totalBytes += h.fileSize;
        // Done while the frame is in memory: each image is dropped at the end of its round, so a
        // long series does not pile up.
        if (census != nullptr)
            census->AddFrame(h, image, k);
    }
    return s;
}

} // namespace tavrel
