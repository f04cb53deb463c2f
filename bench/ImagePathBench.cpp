// The tool's path from a PNG, JPEG or GIF file to a compressed bitmap beside
// the format's decoder alone on the same file: decode, conversion to the BMP
// the library codes (PrepareBitmap, as `tavrel compress` calls it) and the
// library's compression. The image is a photo-like 1920x1440 picture tiled
// from samples/wizard_24.bmp, encoded once before timing: a 24-bit PNG, a
// JPEG (quality 90, 4:2:0) and a GIF of its 3-3-2 colour indexes. Bytes per
// second count the bitmap the path makes: width x height x 3, the GIF's x 1.
// Once, untimed, every path is checked against the general conversion
// (ConvertImage of ReadImage) and the round trip of its bitmap.
#include "BmpReader.h"
#include "Conversion.h"
#include "Convert.h"
#include "ReadImage.h"
#include "Tavrel.h"

#ifdef TAVREL_HAVE_GIF_WRITER
#include "GifWriter.h"
#endif

#include <benchmark/benchmark.h>

#ifdef TAVREL_HAVE_PNG
#include "PngWriter.h"

#include <spng.h>
#endif
#ifdef TAVREL_HAVE_JPEG
#include <turbojpeg.h>
#endif
#ifdef TAVREL_HAVE_GIF
#include <gif_lib.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using namespace tavrel::imageio;

// Registers Google Benchmark entries in pairs, one timing a format's decoder by itself and one
// timing the route to a compressed bitmap. Rgb() makes the pixels once; Png(), Jpeg() and Gif()
// each encode them on first use and keep the file, so the loops time no encoding. An empty Bytes
// passes up this chain as the failure signal and makes the entry skip itself with an error. The
// to_compressed entries share ToCompressedBench, which runs CheckPath before it times
// ToCompressed.
constexpr std::uint32_t kWidth = 1920, kHeight = 1440;
// 1920 x 1440 x 3 = 8,294,400 bytes. Both PNG and both JPEG entries are credited with it per
// iteration, so their rates divide directly whatever pixel size the decoder writes.
constexpr std::int64_t kImageBytes = std::int64_t{kWidth} * kHeight * 3;

// The picture as RGB triples, top row first; empty when the sample is missing.
const Bytes& Rgb()
{
    // The static is filled on the first call and returned by reference afterwards. A file that
    // cannot be opened reads as zero bytes, and that empty result is kept for the rest of the run.
    static const Bytes rgb = [] {
        std::ifstream in(std::string(TAVREL_SAMPLES_DIR) + "/wizard_24.bmp", std::ios::binary);
        const Bytes bmp((std::istreambuf_iterator<char>(in)), {});
        if (bmp.empty())
            return Bytes();
        const Image tile = ReadBmp(bmp.data(), bmp.size());
        Bytes out(std::size_t{kWidth} * kHeight * 3);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // The remainders repeat the tile in both directions: column tile.width shows
                // column 0 again, and the last copies are cut off where the picture ends.
                const Rgba c = tile.at(x % tile.width, y % tile.height);
                unsigned char* p = out.data() + (std::size_t{y} * kWidth + x) * 3;
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        return out;
    }();
    return rgb;
}

// The tool's path: the file's bytes to a compressed bitmap. False when it fails.
bool ToCompressed(CTavrelImp& codec, const Bytes& file, unsigned long* packedLength = nullptr)
{
    // PrepareBitmap replaces the file with its bitmap in the same vector, so each run needs a
    // fresh copy and the caller's file stays usable for the next one. The copy is part of the time
    // measured.
    Bytes data = file;
    tavrel::PrepareBitmap("bench", data, tavrel::ConversionFlags{});
    unsigned char* packed = nullptr;
    unsigned long length = 0;
    const bool ok = codec.X_IMG_CompressBmp(data.data(), &packed, &length, 0);
    // The compressed buffer comes from the codec and goes back through it; otherwise every timed
    // iteration would leave one behind.
    codec.X_IMG_xFreeMem(packed);
    if (packedLength != nullptr)
        *packedLength = length;
    return ok;
}

// Once, untimed: the tool's path must make the bitmap the general
// conversion makes, and the library must give that bitmap back.
bool CheckPath(benchmark::State& st, CTavrelImp& codec, const Bytes& file)
{
    Bytes bmp = file;
    try {
        tavrel::PrepareBitmap("bench", bmp, tavrel::ConversionFlags{});
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
        return false;
    }
    // Starts again from the untouched file, because bmp already holds the converted result at this
    // point.
    const Bytes general = ConvertImage(ReadImage(file.data(), file.size()), {});
    if (bmp != general) {
        st.SkipWithError("the tool's path and the general conversion make different bitmaps");
        return false;
    }
    unsigned char *packed = nullptr, *back = nullptr;
    unsigned long packedLength = 0, backLength = 0;
    // The order of the operands matters: extraction needs a successful compression, and the length
    // is compared before the bytes so that std::equal does not read past the end of the extracted
    // buffer.
    const bool ok = codec.X_IMG_CompressBmp(bmp.data(), &packed, &packedLength, 0) &&
                    codec.X_IMG_ExtractBmp(packed, &back, &backLength, 0) && backLength == bmp.size() &&
                    std::equal(bmp.begin(), bmp.end(), back);
    codec.X_IMG_xFreeMem(packed);
    codec.X_IMG_xFreeMem(back);
    if (!ok) {
        st.SkipWithError("the path does not give the image back");
        return false;
    }
    st.counters["compression_ratio"] = static_cast<double>(bmp.size()) / static_cast<double>(packedLength);
    return true;
}

// Expects file to be empty when it could not be made. bytes is what one iteration counts for,
// which differs between true-colour and indexed images. One codec object serves the check and all
// iterations.
void ToCompressedBench(benchmark::State& st, const Bytes& file, std::int64_t bytes)
{
    if (file.empty()) {
        st.SkipWithError("no image (samples/wizard_24.bmp missing?)");
        return;
    }
    CTavrelImp codec;
    if (!CheckPath(st, codec, file))
        return;
    for (auto _ : st) {
        bool ok = ToCompressed(codec, file);
        benchmark::DoNotOptimize(ok);
    }
    st.SetBytesProcessed(st.iterations() * bytes);
    st.counters["file_bytes"] = static_cast<double>(file.size());
}

// ---------------------------------------------------------------- PNG
#ifdef TAVREL_HAVE_PNG

const Bytes& Png()
{
    // An exception from the encoder becomes an empty file here, so a failed encode skips the PNG
    // entries and leaves the other formats running.
    static const Bytes png = [] {
        const Bytes& rgb = Rgb();
        if (rgb.empty())
            return Bytes();
        tavrel::Picture picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.pixels = rgb;
        try {
            return tavrel::EncodePng(picture);
        } catch (const std::exception&) {
            return Bytes();
        }
    }();
    return png;
}

// libspng's decode into a buffer of the caller's, kept between runs: what
// any path from the file must at least do.
void PngDecodeLibspng(benchmark::State& st)
{
    const Bytes& png = Png();
    if (png.empty()) {
        st.SkipWithError("no PNG (samples/wizard_24.bmp missing?)");
        return;
    }
    Bytes rgba(std::size_t{kWidth} * kHeight * 4);
    for (auto _ : st) {
        // A libspng context holds the state of one decode, so each iteration makes its own and the
        // unique_ptr frees it at the end of the pass. Setup and release therefore count as
        // decoding time.
        std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
        spng_set_png_buffer(ctx.get(), png.data(), png.size());
        int rc = spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    // Counts three bytes per pixel although the decoder writes four (RGBA), to stay comparable
    // with the bitmap path.
    st.SetBytesProcessed(st.iterations() * kImageBytes);
    st.counters["file_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(PngDecodeLibspng)->Name("png/decode_libspng")->Unit(benchmark::kMillisecond);

void PngToCompressed(benchmark::State& st)
{
    ToCompressedBench(st, Png(), kImageBytes);
}
// The goal table in tavrel_bench.cpp looks rates up by this exact name; after a rename here alone
// its row would drop out without a message.
BENCHMARK(PngToCompressed)->Name("png/to_compressed")->Unit(benchmark::kMillisecond);

#endif

// ---------------------------------------------------------------- JPEG
#ifdef TAVREL_HAVE_JPEG

const Bytes& Jpeg()
{
    static const Bytes jpeg = [] {
        const Bytes& rgb = Rgb();
        if (rgb.empty())
            return Bytes();
        tjhandle handle = tjInitCompress();
        unsigned char* buffer = nullptr;
        unsigned long length = 0;
        Bytes out;
        // With buffer null and no flags, TurboJPEG allocates the output itself, hence the tjFree
        // below. The pitch of 0 means rows of width x 3 bytes with no padding, which is how Rgb()
        // lays them out.
        if (handle != nullptr && tjCompress2(handle, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &buffer,
                                             &length, TJSAMP_420, 90, 0) == 0)
            out.assign(buffer, buffer + length);
        tjFree(buffer);
        if (handle != nullptr)
            tjDestroy(handle);
        return out;
    }();
    return jpeg;
}

// TurboJPEG's decode into a buffer of the caller's, kept between runs,
// as B, G, R triples.
void JpegDecodeTurbojpeg(benchmark::State& st)
{
    const Bytes& jpeg = Jpeg();
    if (jpeg.empty()) {
        st.SkipWithError("no JPEG (samples/wizard_24.bmp missing?)");
        return;
    }
    Bytes bgr(std::size_t{kWidth} * kHeight * 3);
    for (auto _ : st) {
        // The handle is made and destroyed in every iteration, as the context is in the PNG entry,
        // so one iteration covers a whole stand-alone decode.
        tjhandle handle = tjInitDecompress();
        int rc = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), bgr.data(),
                               kWidth, 0, kHeight, TJPF_BGR, 0);
        tjDestroy(handle);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * kImageBytes);
    st.counters["file_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(JpegDecodeTurbojpeg)->Name("jpeg/decode_turbojpeg")->Unit(benchmark::kMillisecond);

void JpegToCompressed(benchmark::State& st)
{
    ToCompressedBench(st, Jpeg(), kImageBytes);
}
BENCHMARK(JpegToCompressed)->Name("jpeg/to_compressed")->Unit(benchmark::kMillisecond);

#endif

// ---------------------------------------------------------------- GIF
#if defined(TAVREL_HAVE_GIF) && defined(TAVREL_HAVE_GIF_WRITER)

constexpr std::int64_t kIndexBytes = std::int64_t{kWidth} * kHeight;

// Maps each pixel to an index of 3 bits red, 3 green and 2 blue, with a palette built by the same
// split. R, G, B = 200, 100, 50 gives 6 << 5 | 3 << 2 | 0 = 204, whose palette entry is 218, 109,
// 0.
const Bytes& Gif()
{
    static const Bytes gif = [] {
        const Bytes& rgb = Rgb();
        if (rgb.empty())
            return Bytes();
        tavrel::Picture picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.indexed = true;
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned r = i >> 5, g = (i >> 2) & 7, b = i & 3;
            picture.palette.push_back(static_cast<unsigned char>(r * 255 / 7));
            picture.palette.push_back(static_cast<unsigned char>(g * 255 / 7));
            picture.palette.push_back(static_cast<unsigned char>(b * 255 / 3));
        }
        picture.pixels.resize(std::size_t{kWidth} * kHeight);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            const unsigned char* p = rgb.data() + 3 * i;
            picture.pixels[i] = static_cast<unsigned char>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
        }
        tavrel::GifWriter writer(kWidth, kHeight);
        writer.AddFrame(picture, 0);
        return writer.Finish();
    }();
    return gif;
}

// Read position in a GIF held in memory. It borrows the file, which has to outlive the decode.
struct GifSource {
    const Bytes* file;
    std::size_t at;
};

// Input callback for giflib. The count is cut to what is left, so at never passes the size and the
// subtraction cannot wrap; near the end it returns fewer bytes than wanted, which tells giflib
// that the data ran out.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* s = static_cast<GifSource*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), s->file->size() - s->at);
    std::memcpy(out, s->file->data() + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}

// giflib's decode of the first frame's indexes into a buffer of the
// caller's, kept between runs.
int DecodeGifIndexes(const Bytes& file, Bytes& raster)
{
    GifSource source{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadGifBytes, &error);
    if (gif == nullptr)
        return error;
    // Starts as an error so that a file that ends before any image descriptor is reported as a
    // failure; 0 is set only once an image has been found.
    int rc = D_GIF_ERR_NO_IMAG_DSCR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                break;
            // An extension is a chain of sub-blocks ending in a null block. All of them have to be
            // read before giflib can find the next record.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    block = nullptr;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK)
            break;
        // Rows are placed width bytes apart, so raster must hold at least width x height bytes.
        // The buffer from GifDecodeGiflib fits because Gif() writes its frame at that size.
        const int width = gif->Image.Width, height = gif->Image.Height;
        rc = 0;
        for (int y = 0; y < height && rc == 0; ++y)
            if (DGifGetLine(gif, raster.data() + static_cast<std::size_t>(y) * width, width) != GIF_OK)
                rc = gif->Error;
        break;
    }
    DGifCloseFile(gif, &error);
    return rc;
}

void GifDecodeGiflib(benchmark::State& st)
{
    const Bytes& gif = Gif();
    if (gif.empty()) {
        st.SkipWithError("no GIF (samples/wizard_24.bmp missing?)");
        return;
    }
    Bytes raster(static_cast<std::size_t>(kIndexBytes));
    // Decodes once before timing, since the loop below does not look at its result codes.
    if (DecodeGifIndexes(gif, raster) != 0) {
        st.SkipWithError("giflib cannot decode the GIF");
        return;
    }
    for (auto _ : st) {
        int rc = DecodeGifIndexes(gif, raster);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * kIndexBytes);
    st.counters["file_bytes"] = static_cast<double>(gif.size());
}
BENCHMARK(GifDecodeGiflib)->Name("gif/decode_giflib")->Unit(benchmark::kMillisecond);

void GifToCompressed(benchmark::State& st)
{
    ToCompressedBench(st, Gif(), kIndexBytes);
}
BENCHMARK(GifToCompressed)->Name("gif/to_compressed")->Unit(benchmark::kMillisecond);

#endif

} // namespace
