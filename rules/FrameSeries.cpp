/*
 * Finds the numbered files of a frame series on disk and checks that their contents can form one
 * movie. FindSeries has ScanSeries group the matching files by digit width, looks for runs of
 * consecutive numbers, and returns only when one run is left with no gap behind it and no stray
 * files beside it; otherwise it throws a FileError. CheckSeries starts from a known count instead:
 * it builds the names, reads the files in order and hands them to a SeriesCheck, which holds later
 * frames against the first.
 */
#include "FrameSeries.h"

#include "Error.h"
#include "FileAccess.h"
#include "KeyColour.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

namespace tavrel {

namespace {

constexpr std::uint32_t kMaxCount = 65536;

// Pads but never cuts: 7 at two digits gives "07", while 123 at two digits stays "123".
std::string Padded(std::uint32_t n, unsigned digits)
{
    std::string s = std::to_string(n);
    if (s.size() < digits)
        s.insert(0, digits - s.size(), '0');
    return s;
}

// `n` is the number as it stands in the file name, not a frame index, so a series from 0 can use
// it as well.
std::string Nth(const std::string& base, std::uint32_t n, unsigned digits)
{
    return base + Padded(n, digits) + IMG_FRAME_SUFFIX;
}

} // namespace

unsigned DigitsFor(std::uint32_t count)
{
    return IMG_FrameDigits(count);
}

// With base "f" and 12 frames, index 0 becomes number 1 at two digits: "f01.BMP".
std::string FrameName(const std::string& base, std::uint32_t count, std::uint32_t index)
{
    return Nth(base, index + 1, DigitsFor(count));
}

namespace {

// The files of one numbering width found on disk: number -> name.
using Numbered = std::map<std::uint32_t, std::string>;

bool SameName(const std::string& a, const std::string& b)
{
#if defined(_WIN32)
    // Windows file names ignore case, as the library's fopen does.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
#else
    return a == b;
#endif
}

// Every file BASE + digits + ".BMP" in the base's folder, by width.
std::map<unsigned, Numbered> ScanSeries(const std::string& base)
{
    const std::string folder = Files().folderOf(base);
    // An empty base, or one that ends in a slash, has no leaf; the files that match are then named
    // by digits alone.
    const std::string leaf = base.empty() || base.back() == '/' ? std::string() : Files().leafOf(base);
    const std::string suffix = IMG_FRAME_SUFFIX;
    std::map<unsigned, Numbered> found;
    for (const std::string& name : Files().list(folder.empty() ? "." : folder)) {
        // The length test must come first: it leaves room for at least one digit and keeps the
        // suffix position below from wrapping under zero.
        if (name.size() <= leaf.size() + suffix.size() || !SameName(name.substr(0, leaf.size()), leaf) ||
            !SameName(name.substr(name.size() - suffix.size()), suffix))
            continue;
        const std::string digits = name.substr(leaf.size(), name.size() - leaf.size() - suffix.size());
        // Six digits at most, so std::stoul cannot overflow and the value fits 32 bits.
        if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto number = static_cast<std::uint32_t>(std::stoul(digits));
        // The stored name is rebuilt from `base`, so it carries the caller's folder and spelling,
        // not those of the directory listing.
        found[static_cast<unsigned>(digits.size())][number] =
            Nth(base, number, static_cast<unsigned>(digits.size()));
    }
    return found;
}

// "f18.BMP", or "13 files, f18.BMP .. f30.BMP"
std::string Listing(const std::vector<std::string>& names)
{
    if (names.size() == 1)
        return names.front();
    return std::to_string(names.size()) + " files, " + names.front() + " .. " + names.back();
}

std::string DigitWords(unsigned digits)
{
    return std::to_string(digits) + " digit" + (digits == 1 ? "" : "s");
}

// The numbers first .. first + count - 1, all present at one width: f01 .. f12 is {2, 1, 12}. A
// recorded run has a count of at least 1.
struct Run {
    unsigned digits = 0;
    std::uint32_t first = 0; // 0 or 1
    std::uint32_t count = 0;
};

// Files of the run's width past its end: a gap, and the series is not cut
// short in silence. --frames is offered where it takes the run as it is
// named.
void RefuseGap(const std::string& base, const std::map<unsigned, Numbered>& found, const Run& run,
               bool offerFrames)
{
    const std::uint32_t last = run.first + run.count - 1;
    std::vector<std::string> after;
    // The map yields ascending numbers, so Listing shows the lowest and the highest of the files
    // past the gap.
    for (const auto& [number, name] : found.at(run.digits))
        if (number > last)
            after.push_back(name);
    if (after.empty())
        return;
    // With f01 .. f12, f14 and f15 on disk, the error names f13.BMP, lists f14 .. f15 and may
    // offer --frames 12.
    throw FileError(Nth(base, last + 1, run.digits),
                    "missing from the series: " + Nth(base, run.first, run.digits) + " .. " +
                        Nth(base, last, run.digits) + " end before it, but " + Listing(after) +
                        " follow; fill the gap" +
                        (offerFrames ? ", or give --frames " + std::to_string(run.count) +
                                           " to take the first " + std::to_string(run.count)
                                     : std::string()));
}

// "; did you mean the base name 'f'?" when `base` itself names a frame
// file (f1.BMP, f01.bmp, in any case), for which the series would be
// f1.BMP1.BMP, ...; else "".
std::string BaseNameHint(const std::string& base)
{
    // "f01.bmp" loses its suffix, then its trailing digits, and the hint offers "f".
    const std::string suffix = IMG_FRAME_SUFFIX;
    std::string::size_type end = base.size();
    if (end <= suffix.size())
        return {};
    for (std::string::size_type i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(base[end - suffix.size() + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return {};
    end -= suffix.size();
    const std::string::size_type digits = end;
    while (end > 0 && std::isdigit(static_cast<unsigned char>(base[end - 1])))
        --end;
    // No hint without a number (f.BMP), nor when nothing stands before the number (01.BMP), as no
    // base name would be left to offer.
    if (end == digits || end == 0)
        return {};
    return "; did you mean the base name '" + base.substr(0, end) + "'?";
}

// "; ... give them after -o ..." when `base` is itself a file but no frame
// file of a series: files named one by one make a movie with -o.
std::string FilesFormHint(const std::string& base)
{
    if (!BaseNameHint(base).empty() || !Files().exists(base))
        return {};
    return "; " + base +
           " is a file: to make a movie of files named one by one, give them after -o "
           "(build-movie -o OUT FILE...)";
}

} // namespace

FoundSeries FindSeries(const std::string& base)
{
    const std::map<unsigned, Numbered> found = ScanSeries(base);
    // The runs of consecutive numbers from 1 (or from 0) of each width.
    std::vector<Run> runs, misnumbered;
    for (const auto& [digits, numbers] : found) {
        // A file numbered 0 moves the start of its width to 0, so f0 .. f9 is a run of ten with
        // one digit.
        const std::uint32_t first = numbers.count(0) != 0 ? 0 : 1;
        std::uint32_t n = 0;
        while (n < kMaxCount && numbers.count(first + n) != 0)
            ++n;
        // A width that holds neither 0 nor 1 has no run, but its files stay in `found` and are
        // reported below as strays.
        if (n == 0)
            continue;
        // From 1 the library's rule fixes the width; from 0 the files are
        // handed over in order, so any one width will do.
        if (first == 0 || DigitsFor(n) == digits)
            runs.push_back({digits, first, n});
        else
            misnumbered.push_back({digits, first, n});
    }
    if (runs.size() > 1)
        throw FileError(Nth(base, runs[0].first, runs[0].digits),
                        "two frame series share this base name (" + Nth(base, runs[0].first, runs[0].digits) +
                            " and " + Nth(base, runs[1].first, runs[1].digits) +
                            "); say which with --frames");
    // Only runs from 1 land in `misnumbered`, so the count is also the last number. f01 .. f05
    // gives a count of 5, for which the rule wants one digit, and the message asks for f1 .. f5.
    if (runs.empty() && !misnumbered.empty()) {
        const Run& f = misnumbered[0];
        // A gap, not the width, is what cut this run short. (--frames would
        // look for other names.)
        RefuseGap(base, found, f, false);
        unsigned want = DigitsFor(f.count);
        throw FileError(Nth(base, 1, f.digits),
                        "found " + std::to_string(f.count) + " frames (" + Nth(base, 1, f.digits) + " .. " +
                            Nth(base, f.count, f.digits) + "), but a series of " + std::to_string(f.count) +
                            " frames is numbered with " + DigitWords(want) + " (" + Nth(base, 1, want) +
                            " .. " + Nth(base, f.count, want) + ")");
    }
    if (runs.empty()) {
        // Where case matters, ScanSeries passes over f1.bmp, so the lower-case suffix is looked
        // for here by name.
        std::string lower = base + "1.bmp";
        if (Files().exists(lower) && !Files().exists(base + "1.BMP"))
            throw FileError(lower,
                            "frame files must end in upper-case .BMP (rename it to " + base + "1.BMP)");
        std::vector<std::string> others;
        for (const auto& [digits, numbers] : found)
            for (const auto& [number, name] : numbers)
                others.push_back(name);
        throw FileError(Nth(base, 1, 1), "no such file (the first frame of the series " + base + ")" +
                                             (others.empty() ? "" : "; found " + Listing(others)) +
                                             BaseNameHint(base) + FilesFormHint(base));
    }

    // Exactly one run is left from here on; the cases of several and of none have thrown above.
    const Run& run = runs[0];
    const std::uint32_t last = run.first + run.count - 1;
    const std::string span = Nth(base, run.first, run.digits) + " .. " + Nth(base, last, run.digits);
    // --frames is offered only for a run from 1, because FrameName cannot name a file numbered 0.
    RefuseGap(base, found, run, run.first == 1);
    // Files of other widths break the numbering rule.
    for (const auto& [digits, numbers] : found) {
        if (digits == run.digits)
            continue;
        const std::string& extra = numbers.begin()->second;
        // Files f1 .. f12 without padding end up here: width 1 holds the run 1 .. 9, width 2 holds
        // 10 .. 12 and no run. The total is 9 + 3 = 12, which needs two digits, so the message
        // advises f01 .. f12.
        const std::uint32_t total = run.count + static_cast<std::uint32_t>(numbers.size());
        throw FileError(
            extra, "does not fit the series " + span + " (" + std::to_string(run.count) +
                       " frames numbered with " + DigitWords(run.digits) + ")" +
                       (run.first == 1 && DigitsFor(total) != run.digits
                            ? "; a series of " + std::to_string(total) + " frames is numbered with " +
                                  DigitWords(DigitsFor(total)) + " (" + Nth(base, 1, DigitsFor(total)) +
                                  " .. " + Nth(base, total, DigitsFor(total)) + "): rename the files"
                            : std::string("; rename or move it")) +
                       (run.first == 1 ? ", or give --frames " + std::to_string(run.count) : std::string()));
    }
    FoundSeries series;
    series.count = run.count;
    if (run.first == 0)
        for (std::uint32_t k = 0; k < run.count; ++k)
            series.fromZero.push_back(Nth(base, k, run.digits));
    return series;
}

SeriesCheck::SeriesCheck(std::string firstName) : firstName_(std::move(firstName)) {}

// The first frame accepted becomes the reference for the later ones. The count and byte total move
// only after the checks, so a frame that throws is not counted.
void SeriesCheck::Add(const std::string& name, const Bytes& image)
{
    Header h = CheckForCompression(name, image);
    // The bytes between headers and pixels: the palette at 8 bits, colour masks where a 16-bit
    // image has them. The range needs offBits to lie between kHeadersSize and the image's size.
    Bytes extra(image.begin() + kHeadersSize, image.begin() + h.offBits);
    if (series_.count == 0) {
        series_.first = h;
        series_.profilesDropped = LookAfterRows(image, h).profile;
        firstExtra_ = std::move(extra);
    } else {
        const Header& f = series_.first;
        if (h.width != f.width || h.height != f.height || h.bitCount != f.bitCount)
            throw FileError(name, "is " + h.geometry() + " but " + firstName_ + " is " + f.geometry() +
                                      "; all frames of a movie have one size and depth");
        // Equal pixel offsets also make both `extra` blocks the same length, so a difference found
        // below is one of content.
        if (h.offBits != f.offBits || h.infoSize != f.infoSize || h.planes != f.planes ||
            h.compression != f.compression)
            throw FileError(name, "its headers differ from those of " + firstName_ +
                                      " (header size, planes, compression or pixel offset)");
        // The depth already equals the first frame's, so testing this frame's alone is enough to
        // choose between the palette message and the one on masks.
        if (extra != firstExtra_ && h.bitCount == 8)
            throw FileError(name, "its palette differs from that of " + firstName_ +
                                      "; all frames of a movie share one palette (build-movie -o OUT "
                                      "--depth 8 FILE... gives the frames one)");
        if (extra != firstExtra_)
            throw FileError(name, "its colour masks (or the bytes between header and pixels) differ from "
                                  "those of " +
                                      firstName_ + "; all frames of a movie share the first frame's");
    }
    ++series_.count;
    series_.totalBytes += h.fileSize;
}

// `count` must be at least 1: at 0 the index of the last frame would wrap around.
Series CheckSeries(const std::string& base, std::uint32_t count, KeyCensus* census,
                   const std::function<void(std::uint32_t)>& progress)
{
    std::string firstName = FrameName(base, count, 0);
    // The names are padded to one width and so are equally long; measuring the last one covers the
    // series.
    if (FrameName(base, count, count - 1).size() > kMaxFrameName)
        throw FileError(firstName, "name too long: frame names may have at most " +
                                       std::to_string(kMaxFrameName) + " characters");
    SeriesCheck check(firstName);
    for (std::uint32_t k = 0; k < count; ++k) {
        // Called before the file is opened, so a frame that then fails has already been announced.
        if (progress)
            progress(k + 1);
        std::string name = FrameName(base, count, k);
        // Looks for the same number at another width, to explain the miss: with a count of 12 and
        // only f1.BMP on disk, f01.BMP is reported missing and f1.BMP as found.
        if (!Files().exists(name))
            for (unsigned digits = 1; digits <= 5; ++digits)
                if (digits != DigitsFor(count) && Files().exists(Nth(base, k + 1, digits)))
                    throw FileError(name, "no such file (a series of " + std::to_string(count) +
                                              " frames is numbered with " + std::to_string(DigitsFor(count)) +
                                              " digit" + (DigitsFor(count) == 1 ? "" : "s") + "; found " +
                                              Nth(base, k + 1, digits) + ")");
        if (k == 0 && !Files().exists(name) && !BaseNameHint(base).empty())
            throw FileError(name, "no such file" + BaseNameHint(base));
        Bytes image = Files().read(name);
        check.Add(name, image);
        // Comes after the check, so the census sees only frames of the first one's geometry, in
        // series order.
        if (census != nullptr)
            census->AddFrame(name, image);
    }
    return check.result();
}

} // namespace tavrel
