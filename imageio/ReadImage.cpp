/*
 * Picks a reader by the file's first bytes and passes the images it decodes to a sink. The public
 * functions differ mainly in the sink they give to Read: one keeps a single image, one collects
 * frames under a pixel bound, and one forwards the caller's own. Formats compiled out end in an
 * error that names the library.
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

// Being noreturn, it lets a case end without a break; a build with all the libraries never calls
// it, hence maybe_unused.
[[noreturn, maybe_unused]] void Missing(const char* format, const char* library)
{
    throw ImageError(std::string(format) + " input needs " + library + ", which this build lacks");
}

// The sink is called once for BMP, PNG and JPEG. GIF is the one format that looks at allFrames,
// and its reader calls the sink itself.
void Read(const unsigned char* data, std::size_t size, [[maybe_unused]] bool allFrames,
          const ReadLimits& limits, const FrameSink& sink)
{
    switch (SniffFormat(data, size)) {
    case Format::Bmp: sink(ReadBmp(data, size, limits)); return;
    case Format::Png:
#ifdef TAVREL_HAVE_PNG
        sink(ReadPng(data, size, limits));
        return;
#else
        Missing("PNG", "libspng");
#endif
    case Format::Jpeg:
#ifdef TAVREL_HAVE_JPEG
        sink(ReadJpeg(data, size, limits));
        return;
#else
        Missing("JPEG", "libjpeg-turbo");
#endif
    case Format::Gif:
#ifdef TAVREL_HAVE_GIF
        ReadGif(data, size, allFrames, limits, sink);
        return;
#else
        Missing("GIF", "giflib");
#endif
    default:
        if (size == 0)
            throw ImageError("empty file");
        throw ImageError("not an image this tool reads (BMP, PNG, JPEG or GIF)");
    }
}

} // namespace

Image ReadImage(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    Image first;
    Read(data, size, false, limits, [&](Image&& img) { first = std::move(img); });
    return first;
}

std::vector<Image> ReadFrames(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    // Frames held at once are bounded together: four times the pixels of
    // the largest image.
    std::vector<Image> frames;
    std::uint64_t pixels = 0;
    Read(data, size, true, limits, [&](Image&& img) {
        // Counted before the frame is kept. With maxPixels at 1,000,000 and frames of that size,
        // four are accepted and the fifth throws. The first frame is exempt from this bound.
        pixels += std::uint64_t{img.width} * img.height;
        if (frames.size() > 0 && pixels > limits.maxPixels * 4)
            throw ImageError("too many frames: more than " + std::to_string(frames.size()));
        frames.push_back(std::move(img));
    });
    return frames;
}

void ForEachFrame(const unsigned char* data, std::size_t size, const ReadLimits& limits,
                  const FrameSink& sink)
{
    Read(data, size, true, limits, sink);
}

// Does not validate: data of an unknown format also count as 1, as does a GIF when its reader is
// not built in.
std::uint32_t CountFrames(const unsigned char* data, std::size_t size)
{
#ifdef TAVREL_HAVE_GIF
    if (SniffFormat(data, size) == Format::Gif)
        return CountGifFrames(data, size);
#endif
    (void)data;
    (void)size;
    return 1;
}

// An empty result means that the caller has to decode the image to learn its shape; without the
// JPEG reader that is the answer for every file.
std::optional<ImageShape> ShapeFromHeader([[maybe_unused]] const unsigned char* data,
                                          [[maybe_unused]] std::size_t size,
                                          [[maybe_unused]] const ReadLimits& limits)
{
#ifdef TAVREL_HAVE_JPEG
    if (SniffFormat(data, size) == Format::Jpeg)
        return ReadJpegShape(data, size, limits);
#endif
    return std::nullopt;
}

std::string ReaderLibraries()
{
    std::string text;
    // Puts the separator before every entry but the first, whichever libraries are built in.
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
