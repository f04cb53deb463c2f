#include "JpegReader.h"

#include <turbojpeg.h>

#include <memory>

namespace tavrel::imageio {

namespace {

struct HandleDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};

} // namespace

Image ReadJpeg(const unsigned char* data, std::size_t size, const ReadLimits& limits)
{
    std::unique_ptr<void, HandleDeleter> handle(tjInitDecompress());
    if (!handle)
        throw ImageError("out of memory");
    if (size > 0xFFFFFFFFu)
        throw ImageError("JPEG file too large");
    const auto length = static_cast<unsigned long>(size);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), data, length, &width, &height, &subsampling, &colourspace) != 0)
        throw ImageError(std::string("damaged JPEG: ") + tjGetErrorStr2(handle.get()));
    if (width <= 0 || height <= 0)
        throw ImageError("damaged JPEG: no image size");
    CheckImageSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limits);
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    Image img =
        MakeImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), PixelForm::Rgba);
    // Warnings that still leave the whole image (stray bytes, a missing end
    // marker) let it pass; errors, and data that end before the image does
    // (the rest would be made up), refuse the file.
    if (tjDecompress2(handle.get(), data, length, img.pixels.data(), width, 0, height,
                      cmyk ? TJPF_CMYK : TJPF_RGBA, 0) != 0) {
        const std::string reason = tjGetErrorStr2(handle.get());
        if (tjGetErrorCode(handle.get()) == TJERR_FATAL)
            throw ImageError("damaged JPEG: " + reason);
        if (reason.find("Premature end") != std::string::npos)
            throw ImageError("truncated JPEG: " + reason);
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
