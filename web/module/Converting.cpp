/*
 * Turns the module's inputs into bitmaps the library takes, on two paths. File images go through
 * the tool's own rules: PrepareBitmap for one image, PrepareFrames for a series made of files
 * alone, which it reads by name from a MemoryFiles holder. Decoded pixels are checked and wrapped
 * by ImageOf, then go to the conversion core, and so does a series that mixes both kinds. The
 * entry points may empty the sources they are given, and name the file in the errors they report.
 */
#include "Converting.h"

#include "Conversion.h"
#include "Convert.h"
#include "Error.h"
#include "MemoryFiles.h"
#include "PixelLimit.h"
#include "ReadImage.h"

#include <set>

namespace tavrel::web {

namespace {

ConversionFlags FlagsOf(const ConvertRequest& r)
{
    ConversionFlags flags;
    flags.depth = r.depth;
    flags.rgb555 = r.rgb555;
    flags.dither = r.dither;
    flags.colours = r.colours;
    flags.background = r.background;
    return flags;
}

// Moves the pixels out of `s`, so a source can be wrapped only once; its name stays for later
// messages. The size is checked first, before the dimensions are multiplied.
imageio::Image ImageOf(SourceImage& s)
{
    CheckDecodedSize(s.name, s.width, s.height);
    const bool indexed = !s.palette.empty();
    const std::size_t entries = s.palette.size() / 4;
    // One byte a pixel with a palette, four without: 3 x 2 pixels need 6 bytes or 24. A palette of
    // 10 bytes is refused, being two entries and a half.
    if (s.pixels.size() != std::size_t{s.width} * s.height * (indexed ? 1 : 4) || s.palette.size() % 4 != 0 ||
        entries > 256)
        throw FileError(s.name, "the decoded pixels do not match the image's size");
    imageio::Image img;
    img.width = s.width;
    img.height = s.height;
    img.form = indexed ? imageio::PixelForm::Indexed : imageio::PixelForm::Rgba;
    for (std::size_t i = 0; i < entries; ++i)
        img.palette.push_back(
            {s.palette[4 * i], s.palette[4 * i + 1], s.palette[4 * i + 2], s.palette[4 * i + 3]});
    // Must run before the move below empties `s.pixels`. With 3 entries the indices 0 to 2 pass
    // and 3 is refused.
    if (indexed)
        for (unsigned char v : s.pixels)
            if (v >= entries)
                throw FileError(s.name, "a decoded pixel lies outside the palette");
    img.pixels = std::move(s.pixels);
    img.paletteSource = s.paletteSource;
    img.sourceBits = static_cast<std::uint16_t>(s.sourceBits);
    img.channelBits = static_cast<std::uint8_t>(s.channelBits == 16 ? 16 : 8);
    return img;
}

std::string Source(const SourceImage& s)
{
    return s.format + " " + std::to_string(s.sourceBits) + "-bit";
}

std::string Size(std::uint32_t w, std::uint32_t h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

} // namespace

void CheckDecodedSize(const std::string& name, std::uint64_t width, std::uint64_t height)
{
    // Tested first, so an image over both kinds of limit is reported as PixelLimitExceeded.
    CheckPixelLimit(name, width, height);
    try {
        imageio::CheckImageSize(width, height, ToolReadLimits());
    } catch (const imageio::ImageError& e) {
        throw FileError(name, e.what());
    }
}

// Throws a plain FileError, so callers let PixelLimitExceeded pass before they come here. Being
// noreturn, it may end a function that has to return a value.
[[noreturn]] void Rethrow(const std::string& file, const std::string& reason)
{
    throw FileError(file, reason);
}

Bytes ConvertOne(SourceImage&& s, const ConvertRequest& request, std::string& note)
{
    const ConversionFlags flags = FlagsOf(request);
    if (!s.decoded) {
        Bytes data = std::move(s.file);
        try {
            note = PrepareBitmap(s.name, data, flags).note();
        } catch (const PixelLimitExceeded&) {
            throw;
        } catch (const FileError& e) {
            Rethrow(e.file(), e.what());
        }
        // An empty note means nothing was converted; bytes after the bitmap's stated end are cut
        // off.
        if (note.empty()) // as it is: the bitmap's own bfSize bytes
            data.resize(CheckForCompression(s.name, data).fileSize);
        return data;
    }
    const imageio::ConvertOptions options = flags.options();
    const std::string source = Source(s);
    imageio::ConvertReport report;
    try {
        Bytes out = imageio::ConvertImage(ImageOf(s), options, &report);
        note = ConversionNote(source, report);
        return out;
    } catch (const imageio::ImageError& e) {
        Rethrow(s.name, e.what());
    }
}

std::vector<Bytes> ConvertFrames(std::vector<SourceImage>&& sources, const ConvertRequest& request,
                                 std::string& note)
{
    const ConversionFlags flags = FlagsOf(request);
    const imageio::ConvertOptions options = flags.movieOptions();
    if (sources.empty())
        throw FileError("", "no frames to convert");
    bool allFiles = true;
    for (const SourceImage& s : sources)
        allFiles = allFiles && !s.decoded;
    // One decoded source is enough to send the whole series down the other path, since
    // PrepareFrames takes names of files only.
    if (allFiles) {
        // Files the module reads itself: the tool's own path, by name, over
        // files in memory.
        MemoryFiles files;
        std::vector<std::string> names;
        std::set<std::string> taken;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            std::string name = sources[k].name;
            // Names are the keys here, so a repeated one gets a substitute: a second "a.bmp" at k
            // = 1 becomes "frame2-2", while an empty name there becomes "frame2".
            if (name.empty() || name == "-" || !taken.insert(name).second)
                name = "frame" + std::to_string(k + 1) + (name.empty() ? "" : "-" + std::to_string(k + 1));
            files.Add(name, sources[k].file);
            names.push_back(name);
        }
        try {
            PreparedFrames prepared = PrepareFrames(names, flags);
            note = prepared.note;
            return std::move(prepared.frames);
        } catch (const PixelLimitExceeded&) {
            throw;
        } catch (const FileError& e) {
            Rethrow(e.file(), e.what());
        }
    }
    // A file may yield several frames, so `frames` can outgrow `sources`; the order of the sources
    // is kept.
    std::vector<imageio::Image> frames;
    std::string firstName;
    for (SourceImage& s : sources) {
        std::vector<imageio::Image> read;
        if (s.decoded) {
            read.push_back(ImageOf(s));
        } else {
            try {
                read = imageio::ReadFrames(s.file.data(), s.file.size());
            } catch (const imageio::PixelLimitError& e) {
                throw PixelLimitExceeded(s.name, e.what());
            } catch (const imageio::ImageError& e) {
                throw FileError(s.name, e.what());
            }
            // Swapping with an empty buffer frees the file's memory at once, before the next
            // source is decoded.
            Bytes().swap(s.file);
        }
        for (imageio::Image& img : read) {
            // The very first frame sets the size for all others, including later frames of the
            // same file.
            if (frames.empty())
                firstName = s.name;
            else if (img.width != frames[0].width || img.height != frames[0].height)
                throw FileError(s.name, "is " + Size(img.width, img.height) + ", but the first frame (" +
                                            firstName + ") is " + Size(frames[0].width, frames[0].height));
            frames.push_back(std::move(img));
        }
    }
    imageio::ConvertReport report;
    try {
        std::vector<Bytes> out = imageio::ConvertFrames(frames, options, &report);
        note = ConversionNote(std::to_string(sources.size()) + (sources.size() == 1 ? " file" : " files"),
                              report);
        return out;
    } catch (const imageio::ImageError& e) {
        // The error carries no file name of its own, so the first source stands for the series.
        Rethrow(sources.front().name, e.what());
    }
}

} // namespace tavrel::web
