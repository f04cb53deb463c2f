#include "Conversion.h"

#include "Error.h"
#include "FileAccess.h"
#include "PixelLimit.h"

#include "Quantise.h"
#include "ReadAsBmp.h"
#include "ReadImage.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tavrel {

using namespace imageio;

bool ParseColour(std::string text, Rgba& colour)
{
    if (!text.empty() && text[0] == '#')
        text.erase(0, 1);
    if (text.size() != 6)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const unsigned long v = std::stoul(text, nullptr, 16);
    colour = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v), 255};
    return true;
}

bool ParseColourCount(const std::string& text, unsigned& count)
{
    if (text.empty() || text.size() > 3)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    const unsigned long v = std::stoul(text);
    if (v < 2 || v > 256)
        return false;
    count = static_cast<unsigned>(v);
    return true;
}

std::string ColourCountProblem(const std::string& text)
{
    return "'" + text + "' is no colour count: give a whole number from 2 to 256";
}

namespace {

std::string Size(std::uint32_t w, std::uint32_t h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

bool HasMasks(const Bytes& data, const Header& h, std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    if (h.compression == IMG_BI_RGB)
        return red == 0x7C00 && green == 0x3E0 && blue == 0x1F;
    // The three masks follow the 54 bytes of headers after a 40-byte info
    // header and sit there inside the longer ones alike.
    const unsigned char* masks = data.data() + kHeadersSize;
    if (data.size() < kHeadersSize + 12)
        return false;
    return Le32(masks) == red && Le32(masks + 4) == green && Le32(masks + 8) == blue;
}

// Whether the library takes the file as it is and the options ask for
// nothing else. Tavrel's own files get the reason they cannot be compressed.
bool TakesAsIs(const std::string& shown, const Bytes& data, const ConvertOptions& o)
{
    const bool movie = data.size() >= 2 && Le16(data.data()) == kMovieType;
    const bool coded = data.size() >= kHeadersSize && Le16(data.data()) == kBmpType &&
                       !imageio::IsOs2HeaderSize(Le32(data.data() + IMG_OFS_BISIZE)) &&
                       IMG_IsCoded(Le32(data.data() + IMG_OFS_COMPRESSION));
    if (movie || coded)
        CheckForCompression(shown, data); // throws with the reason
    Header h;
    try {
        h = CheckForCompression(shown, data);
    } catch (const FileError&) {
        return false;
    }
    const unsigned want = o.rgb555 ? 16 : o.depth;
    if (want == 0)
        return true;
    if (want != h.bitCount)
        return false;
    if (want == 16)
        return o.rgb555 ? HasMasks(data, h, 0x7C00, 0x3E0, 0x1F) : HasMasks(data, h, 0xF800, 0x7E0, 0x1F);
    if (want == 8) {
        const std::uint32_t used =
            data.size() >= IMG_OFS_CLRUSED + 4 ? Le32(data.data() + IMG_OFS_CLRUSED) : 0;
        return (used == 0 ? 256 : used) <= o.colours;
    }
    return true;
}

// "PNG 48-bit"; for a BMP also what kept the library from taking it as it
// is where the depth does not say: "OS/2 BMP 24-bit", "BMP 8-bit BI_RLE8",
// "BMP 24-bit top-down".
std::string Source(const std::string& shown, const Bytes& data, std::uint16_t sourceBits)
{
    const Format format = SniffFormat(data.data(), data.size());
    // Appended, not " " + to_string(): GCC 12 at -O3 warns of a false overlap there.
    std::string bits = " ";
    bits += std::to_string(sourceBits);
    bits += "-bit";
    if (format != Format::Bmp)
        return FormatName(format) + bits;
    Header h;
    try {
        h = ReadHeader(shown, data);
    } catch (const FileError&) {
        return "BMP" + bits;
    }
    std::string text = (h.os2 ? "OS/2 BMP" : "BMP") + bits;
    if (h.compression == IMG_BI_RLE8 || h.compression == IMG_BI_RLE4)
        text += std::string(" ") + CompressionName(h.compression);
    if (h.height < 0)
        text += " top-down";
    return text;
}

} // namespace

ConvertOptions ConversionFlags::options() const
{
    ConvertOptions o;
    o.depth = depth;
    o.rgb555 = rgb555;
    if (!dither.empty()) {
        auto d = DitherFromName(dither);
        if (!d)
            throw UsageError("--dither " + dither + ": give auto, none, ordered or diffusion");
        o.dither = *d;
    }
    if (colours != 0) {
        if (colours < 2 || colours > 256)
            throw UsageError("--colors: " + ColourCountProblem(std::to_string(colours)));
        if (depth != 0 && depth != 8)
            throw UsageError("--colors applies to 8-bit results, not to --depth " + std::to_string(depth));
        if (rgb555)
            throw UsageError("--colors applies to 8-bit results, not to --rgb555");
        o.depth = 8;
        o.colours = colours;
    }
    if (rgb555 && depth != 0 && depth != 16)
        throw UsageError("--rgb555 makes 16-bit pixels, not --depth " + std::to_string(depth));
    if (!background.empty() && !ParseColour(background, o.background))
        throw UsageError("--background " + background + ": give RRGGBB (six hex digits)");
    return o;
}

ConvertOptions ConversionFlags::movieOptions() const
{
    ConvertOptions o = options();
    o.movie = true;
    return o;
}

// A BMP file's bfSize is checked as the library would check it: the file
// must hold it; bytes past it are not the image's.
std::size_t ImageLength(const std::string& shown, const Bytes& data)
{
    if (SniffFormat(data.data(), data.size()) != Format::Bmp || data.size() < kHeadersSize)
        return data.size();
    return ReadHeader(shown, data).fileSize;
}

std::vector<Image> ReadAll(const std::string& shown, const Bytes& data, bool allFrames)
{
    const std::size_t length = ImageLength(shown, data);
    try {
        if (allFrames)
            return ReadFrames(data.data(), length, ToolReadLimits());
        std::vector<Image> one;
        one.push_back(ReadImage(data.data(), length, ToolReadLimits()));
        return one;
    } catch (const PixelLimitError& e) {
        throw PixelLimitExceeded(shown, e.what());
    }
}

std::string ConversionNote(const std::string& source, const ConvertReport& report)
{
    return ", converted from " + source + " to " + report.describe();
}

std::string Prepared::note() const
{
    return converted ? ConversionNote(source, report) : std::string();
}

std::string FramesNote(const std::string& shown, std::uint32_t framesInInput)
{
    if (framesInInput <= 1)
        return "";
    return "; frame 1 of " + std::to_string(framesInInput) + " coded; build-movie -o OUT " + shown +
           " makes a movie of all";
}

Prepared PrepareBitmap(const std::string& shown, Bytes& data, const ConversionFlags& flags)
{
    const ConvertOptions o = flags.options();
    Prepared p;
    if (TakesAsIs(shown, data, o))
        return p;
    // What the input was, told while its bytes are still at hand.
    auto describeInput = [&](std::uint16_t sourceBits) {
        p.source = Source(shown, data, sourceBits);
        p.format = FormatName(SniffFormat(data.data(), data.size()));
        p.sourceBits = sourceBits;
        p.framesInInput = CountFrames(data.data(), data.size());
        p.converted = true;
    };
    try {
        // Straight from the decoder's rows where the file's kind allows:
        // the same bitmap, without the decoded image in between.
        if (std::optional<DirectBmp> direct = ReadAsBmp(data.data(), data.size(), o, ToolReadLimits())) {
            describeInput(direct->sourceBits);
            data = std::move(direct->bmp);
            p.report = direct->report;
            return p;
        }
        Image img = std::move(ReadAll(shown, data, false).front());
        describeInput(img.sourceBits);
        Bytes().swap(data); // the file's bytes are not needed any more
        data = ConvertImage(std::move(img), o, &p.report);
        return p;
    } catch (const ImageError& e) {
        throw FileError(shown, e.what());
    }
}

std::optional<Foreseen> ForeseeConversion(const std::string& shown, const Bytes& data,
                                          const ConversionFlags& flags)
{
    const ConvertOptions o = flags.options();
    if (o.rgb555 || (o.depth != 0 && o.depth != 24))
        return std::nullopt;
    try {
        const std::optional<ImageShape> shape = ShapeFromHeader(data.data(), data.size(), ToolReadLimits());
        if (!shape)
            return std::nullopt;
        Foreseen f;
        f.prepared.converted = true;
        f.prepared.format = FormatName(SniffFormat(data.data(), data.size()));
        f.prepared.sourceBits = shape->sourceBits;
        f.prepared.source = f.prepared.format + " " + std::to_string(shape->sourceBits) + "-bit";
        // A grey JPEG decodes to greys only: 8-bit grey, its levels untold.
        const bool grey = shape->sourceBits <= 8;
        f.prepared.report.depth = grey ? 8 : 24;
        f.prepared.report.form = grey ? "8-bit grey" : "24-bit";
        f.width = shape->width;
        f.height = shape->height;
        return f;
    } catch (const PixelLimitError& e) {
        throw PixelLimitExceeded(shown, e.what());
    } catch (const ImageError& e) {
        throw FileError(shown, e.what());
    }
}

namespace {

// The frame files, read as often as the passes need. Standard input can be
// read once only: its bytes are kept.
class FrameFiles {
public:
    explicit FrameFiles(const std::vector<std::string>& files) : files_(files) {}

    // Every frame of every file, in order, to `sink`, one at a time; a frame
    // whose size is not the first's is refused, naming both files.
    void each(const FrameSink& sink)
    {
        std::string firstFile;
        std::uint32_t width = 0, height = 0;
        bool any = false;
        bytesRead_ = 0;
        for (const std::string& file : files_) {
            Bytes data = read(file);
            bytesRead_ += data.size();
            try {
                ForEachFrame(data.data(), ImageLength(Shown(file), data), ToolReadLimits(), [&](Image&& img) {
                    if (!any) {
                        any = true;
                        firstFile = Shown(file);
                        width = img.width;
                        height = img.height;
                    } else if (img.width != width || img.height != height) {
                        throw FileError(Shown(file), "is " + Size(img.width, img.height) +
                                                         ", but the first frame (" + firstFile + ") is " +
                                                         Size(width, height));
                    }
                    sink(std::move(img));
                });
            } catch (const PixelLimitError& e) {
                throw PixelLimitExceeded(Shown(file), e.what());
            } catch (const ImageError& e) {
                throw FileError(Shown(file), e.what());
            }
        }
    }

    Bytes read(const std::string& file)
    {
        if (file != "-")
            return Files().read(file);
        if (!stdin_)
            stdin_ = Files().read(file);
        return *stdin_;
    }

    // The bytes of all files as the last pass read them.
    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    const std::vector<std::string>& files_;
    std::optional<Bytes> stdin_;
    std::uint64_t bytesRead_ = 0;
};

} // namespace

FramesConversion PrepareFramesInto(const std::vector<std::string>& files, const ConversionFlags& flags,
                                   const std::function<void(Bytes&&)>& put)
{
    const ConvertOptions o = flags.movieOptions();
    // BMP files the library takes as they are, sharing their headers'
    // geometry and palette, go to it untouched.
    FrameFiles source(files);
    std::vector<Bytes> asIs;
    bool allAsIs = true;
    for (const std::string& file : files) {
        Bytes data = source.read(file);
        if (TakesAsIs(Shown(file), data, o)) {
            if (!asIs.empty()) {
                const Bytes& first = asIs.front();
                Header a = ReadHeader(file, first), b = ReadHeader(file, data);
                allAsIs = a.width == b.width && a.height == b.height && a.bitCount == b.bitCount &&
                          a.compression == b.compression && a.offBits == b.offBits &&
                          a.infoSize == b.infoSize && a.planes == b.planes &&
                          std::equal(first.begin() + kHeadersSize, first.begin() + a.offBits,
                                     data.begin() + kHeadersSize);
            }
            if (allAsIs) {
                asIs.push_back(std::move(data));
                continue;
            }
        }
        allAsIs = false;
        break;
    }
    FramesConversion result;
    if (allAsIs) {
        for (Bytes& frame : asIs)
            put(std::move(frame));
        return result;
    }
    std::vector<Bytes>().swap(asIs);

    // Every frame is decoded twice, once to choose the form and once to
    // convert it, so that one frame is held at a time.
    ConvertReport report;
    try {
        FrameConverter converter(o);
        source.each([&](Image&& img) { converter.study(std::move(img)); });
        converter.plan();
        if (converter.quantises()) { // one palette chosen over all frames at once
            std::vector<Image> frames;
            source.each([&](Image&& img) { frames.push_back(std::move(img)); });
            for (Bytes& frame : ConvertFrames(frames, o, &report))
                put(std::move(frame));
        } else {
            source.each([&](Image&& img) { put(converter.convert(std::move(img))); });
            report = converter.report();
        }
    } catch (const ImageError& e) {
        throw FileError(files.front(), e.what());
    }
    result.converted = true;
    result.fileBytes = source.bytesRead();
    result.note =
        ConversionNote(std::to_string(files.size()) + (files.size() == 1 ? " file" : " files"), report);
    return result;
}

PreparedFrames PrepareFrames(const std::vector<std::string>& files, const ConversionFlags& flags)
{
    PreparedFrames out;
    static_cast<FramesConversion&>(out) =
        PrepareFramesInto(files, flags, [&](Bytes&& frame) { out.frames.push_back(std::move(frame)); });
    return out;
}

std::string ImageLibrariesText()
{
    std::string readers = ReaderLibraries();
    std::string text = "image input: BMP (built in)" + (readers.empty() ? "" : ", " + readers);
    text += "\nquantising: ";
    const std::string quantiser = QuantiserVersion();
    text += quantiser.starts_with("libimagequant") ? quantiser + " (GPL-3)" : quantiser;
    return text;
}

} // namespace tavrel
