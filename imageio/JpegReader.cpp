#include "JpegReader.h"

#include "BmpWriter.h"
#include "ReadAsBmp.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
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

// What the markers of a JPEG say about its scans.
struct ScanData {
    bool huffman = false; // a frame header of Huffman coding was found
    std::uint32_t width = 0, height = 0;
    unsigned maxH = 1, maxV = 1; // the largest sampling factors
    std::uint64_t bytes = 0;     // of entropy-coded data, all scans together
};

bool IsFrameHeader(unsigned marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the markers, adding up the bytes that follow each scan header up to
// the next marker other than a restart marker.
ScanData WalkMarkers(const unsigned char* data, std::size_t size)
{
    ScanData d;
    std::size_t pos = 2; // after the start-of-image marker
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            break; // not a marker: TurboJPEG tells what is wrong
        const unsigned marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const std::size_t length = std::size_t{data[pos + 2]} << 8 | data[pos + 3];
        const std::size_t body = pos + 4, end = pos + 2 + length;
        if (length < 2 || end > size)
            break;
        if (IsFrameHeader(marker) && length >= 8) {
            // Arithmetic coding (0xC9 to 0xCF) can code a block in less
            // than a bit: no bound is drawn from its scans.
            d.huffman = marker < 0xC9;
            d.height = std::uint32_t{data[body + 1]} << 8 | data[body + 2];
            d.width = std::uint32_t{data[body + 3]} << 8 | data[body + 4];
            const unsigned components = data[body + 5];
            for (unsigned c = 0; c < components && body + 8 + 3 * c <= end; ++c) {
                const unsigned sampling = data[body + 7 + 3 * c];
                d.maxH = std::max(d.maxH, sampling >> 4);
                d.maxV = std::max(d.maxV, sampling & 15u);
            }
        }
        pos = end;
        if (marker != 0xDA)
            continue;
        // From one 0xFF to the next (memchr: the scan data is most of the
        // file, and a byte loop over it cost a twentieth of the decode).
        const std::size_t start = pos;
        while (pos + 1 < size &&
               !(data[pos] == 0xFF && data[pos + 1] != 0 && (data[pos + 1] < 0xD0 || data[pos + 1] > 0xD7))) {
            if (data[pos] == 0xFF) {
                ++pos;
                continue;
            }
            const auto* next = static_cast<const unsigned char*>(std::memchr(data + pos, 0xFF, size - pos));
            pos = next == nullptr ? size : static_cast<std::size_t>(next - data);
        }
        if (pos + 1 >= size)
            pos = size;
        d.bytes += pos - start;
    }
    return d;
}

// Every block of the image is coded by some scan, and a Huffman code takes
// at least one bit: the scans of a Huffman-coded JPEG hold at least one bit
// for each MCU. A file with less is cut short, and is refused before its
// image is reserved (the decoder would make the missing rows up, and the
// image of a file of a few bytes can take gigabytes).
void CheckScanData(const unsigned char* data, std::size_t size)
{
    const ScanData d = WalkMarkers(data, size);
    if (!d.huffman || d.width == 0 || d.height == 0 || d.maxH == 0 || d.maxV == 0)
        return; // TurboJPEG decides
    const std::uint64_t across = (d.width + 8u * d.maxH - 1) / (8u * d.maxH);
    const std::uint64_t down = (d.height + 8u * d.maxV - 1) / (8u * d.maxV);
    const std::uint64_t blocks = across * down;
    if (d.bytes * 8 < blocks)
        throw ImageError("truncated JPEG: its scans hold " + std::to_string(d.bytes) +
                         " bytes, too few for the " + std::to_string(blocks) + " blocks of a " +
                         std::to_string(d.width) + "x" + std::to_string(d.height) +
                         " image (at least a bit each)");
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
    CheckScanData(data, size);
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

// A colour (YCbCr or RGB) JPEG decoded by TurboJPEG straight into the 24-bit
// BMP: B, G, R pixels, bottom row first, at the BMP's stride. The decoder
// makes the same values in any pixel order, so these are the bytes the
// conversion of ReadJpeg's RGBA image gives.
std::optional<DirectBmp> JpegAsBmp(const unsigned char* data, std::size_t size, const ConvertOptions& options,
                                   const ReadLimits& limits)
{
    try {
        CheckOptions(options);
        if (options.rgb555 || (options.depth != 0 && options.depth != 24))
            return std::nullopt;
        const Handle handle = NewHandle();
        const Header h = ReadHeader(handle, data, size, limits);
        if (h.colourspace != TJCS_YCbCr && h.colourspace != TJCS_RGB)
            return std::nullopt;
        CheckScanData(data, size);
        BmpLayout layout;
        layout.width = static_cast<std::uint32_t>(h.width);
        layout.height = static_cast<std::uint32_t>(h.height);
        layout.bits = 24;
        BmpImage bmp(layout);
        if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), bmp.row(layout.height - 1),
                          h.width, static_cast<int>(bmp.stride()), h.height, TJPF_BGR,
                          TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
            return std::nullopt;
        // With no depth asked, an image of greys alone becomes 8-bit: that
        // one is left to the general path.
        if (options.depth == 0) {
            bool grey = true;
            for (std::uint32_t y = 0; y < layout.height && grey; ++y)
                grey = GreyRow24(bmp.row(y), layout.width);
            if (grey)
                return std::nullopt;
        }
        return DirectBmp{bmp.take(), TwentyFourBitReport(options), 24};
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

std::string JpegReaderVersion()
{
    return "libjpeg-turbo (TurboJPEG)";
}

} // namespace tavrel::imageio
