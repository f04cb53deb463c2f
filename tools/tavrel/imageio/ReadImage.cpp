/*
 * Picks a decoder by what the data look like, not by a file name, and gives the images back in one
 * form. ReadImage and ReadFrames both go through Read and differ only in `allFrames`, which
 * matters to GIF alone. Failures leave as ImageError, without a file name, so callers that know
 * the name have to add it.
 */
#include "ReadImage.h"

#include "BmpReader.h"
#ifdef TAVREL_HAVE_PNG
#include "PngReader.h"
#endif
#ifdef TAVREL_HAVE_JPEG
#include "JpegReader.h"
#endif
#ifdef TAVREL_HAVE_GIF
#include "GifReader.h"
#endif

namespace tavrel::imageio {

namespace {

// Being noreturn, it ends its case in the switch below: without a library there is no break after
// the call. A build with all three libraries never calls it.
[[noreturn, maybe_unused]] void Missing(const char* format, const char* library)
{
    throw ImageError(std::string(format) + " input needs " + library + ", which this build lacks");
}

std::vector<Image> Read(const unsigned char* data, std::size_t size, [[maybe_unused]] bool allFrames,
                        const ReadLimits& limits)
{
    std::vector<Image> frames;
    switch (SniffFormat(data, size)) {
    case Format::Bmp: frames.push_back(ReadBmp(data, size, limits)); break;
    case Format::Png:
#ifdef TAVREL_HAVE_PNG
        frames.push_back(ReadPng(data, size, limits));
        break;
#else
        Missing("PNG", "libspng");
#endif
    case Format::Jpeg:
#ifdef TAVREL_HAVE_JPEG
        frames.push_back(ReadJpeg(data, size, limits));
        break;
#else
        Missing("JPEG", "libjpeg-turbo");
#endif
    case Format::Gif:
#ifdef TAVREL_HAVE_GIF
        return ReadGif(data, size, allFrames, limits);
#else
        Missing("GIF", "giflib");
#endif
    default:
        // Empty data get their own message, since naming the supported formats would not help
        // there.
        if (size == 0)
            throw ImageError("empty file");
        throw ImageError("not an image this tool reads (BMP, PNG, JPEG or GIF)");
    }
    return frames;
}

} // namespace

Image ReadImage(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    // front() needs at least one image: the paths through Read add one or throw, and ReadGif
    // refuses a file that holds none.
    return std::move(Read(data, size, false, limits).front());
}

std::vector<Image> ReadFrames(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    return Read(data, size, true, limits);
}

std::string ReaderLibraries()
{
    std::string text;
    // Unused when the build has none of the three libraries; the text is then empty.
    [[maybe_unused]] auto add = [&](const std::string& s) { text += (text.empty() ? "" : ", ") + s; };
#ifdef TAVREL_HAVE_PNG
    add(PngReaderVersion());
#endif
#ifdef TAVREL_HAVE_JPEG
    add(JpegReaderVersion());
#endif
#ifdef TAVREL_HAVE_GIF
    add(GifReaderVersion());
#endif
    return text;
}

} // namespace tavrel::imageio
