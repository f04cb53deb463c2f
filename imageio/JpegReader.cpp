#include "JpegReader.h"

#include <turbojpeg.h>

#include <memory>

namespace tavrel::imageio {

namespace {

struct HandleDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};

using Handle = std::unique_ptr<void, HandleDeleter>;

struct Header {
    int width = 0, height = 0, colourspace = 0;
};

Header ReadHeader(const Handle& handle, const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    if (size > 0xFFFFFFFFu)
        throw ImageError("JPEG file too large");
    Header h;
    int subsampling = 0;
    if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &h.width, &h.height,
                            &subsampling, &h.colourspace) != 0)
        throw ImageError(std::string("damaged JPEG: ") + tjGetErrorStr2(handle.get()));
    if (h.width <= 0 || h.height <= 0)
        throw ImageError("damaged JPEG: no image size");
    CheckImageSize(static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(h.height), limits);
    return h;
}

Handle NewHandle()
{
    Handle handle(tjInitDecompress());
    if (!handle)
        throw ImageError("out of memory");
    return handle;
}

} // namespace

ImageShape ReadJpegShape(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    const Header h = ReadHeader(NewHandle(), data, size, limits);
    return {static_cast<std::uint32_t>(h.width), static_cast<std::uint32_t>(h.height),
            static_cast<std::uint16_t>(h.colourspace == TJCS_GRAY ? 8 : 24)};
}

Image ReadJpeg(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    const Handle handle = NewHandle();
    const Header h = ReadHeader(handle, data, size, limits);
    const auto length = static_cast<unsigned long>(size);
    const int width = h.width, height = h.height, colourspace = h.colourspace;
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    Image img =
        MakeImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), PixelForm::Rgba);
    // Any warning stops the decoder and refuses the file: TurboJPEG does not
    // say which warning it met, and the ones about missing or bad data
    // (a scan cut short, a bad code) leave rows the decoder made up. The
    // scans are limited, so that a small progressive file cannot keep it
    // busy for minutes.
    if (tjDecompress2(handle.get(), data, length, img.pixels.data(), width, 0, height,
                      cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
        const std::string reason = tjGetErrorStr2(handle.get());
        if (tjGetErrorCode(handle.get()) == TJERR_WARNING)
            throw ImageError("truncated JPEG or damaged data in it: " + reason);
        throw ImageError("damaged JPEG: " + reason);
    }
    if (cmyk) {
        // Adobe's CMYK JPEGs store inverted ink values: each is the share of
        // light that passes.
        unsigned char* p = img.pixels.data();
        for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
            unsigned k = p[i + 3];
            p[i] = static_cast<unsigned char>((p[i] * k + 127) / 255);
            p[i + 1] = static_cast<unsigned char>((p[i + 1] * k + 127) / 255);
            p[i + 2] = static_cast<unsigned char>((p[i + 2] * k + 127) / 255);
            p[i + 3] = 255;
        }
    }
    img.sourceBits = colourspace == TJCS_GRAY ? 8 : 24;
    return img;
}

std::string JpegReaderVersion()
{
    return "libjpeg-turbo (TurboJPEG)";
}

} // namespace tavrel::imageio
