/*
 * Turns a file into the reference pixels that the device decoder is measured against.
 * PixelsOfLibrary checks the header first, then takes one of three paths: the stored rows of a
 * plain bitmap, a compressed bitmap through CTavrelImp, or a movie through the IMG_ walk. TopFirst
 * brings each image into one layout, and the outcome becomes Decoded only once a path has run to
 * its end. A file whose size field exceeds its length is refused here unless CappedToLength has
 * lowered the field first.
 */
#include "LibraryPixels.h"

#include "BMP_DECODER.h"
#include "ImgFormat.h"
#include "Tavrel.h"

#include <cstring>

namespace {

// The rows of a BMP file image at `bits` (bottom first, padded) top first.
PixelBytes TopFirst(const unsigned char* bits, std::uint32_t width, std::uint32_t height, std::uint32_t bpp)
{
    IMG_Geometry g{};
    IMG_ComputeGeometry(bpp * 8, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), &g);
    const std::size_t row = static_cast<std::size_t>(width) * bpp;
    PixelBytes out(row * height);
    if (out.empty())
        return out;
    // The source advances by the padded stride, the copy by the bare row. At 5 x 3 and 24 bits,
    // file row 0 lands in output row 2, at byte 30.
    for (std::uint32_t r = 0; r < height; ++r)
        std::memcpy(out.data() + (height - 1 - r) * row, bits + static_cast<std::size_t>(r) * g.stride, row);
    return out;
}

} // namespace

PixelBytes CappedToLength(PixelBytes file)
{
    // The size field ends at byte 6, so a shorter file is returned unchanged.
    if (file.size() >= 6 && IMG_Read32(file.data() + IMG_OFS_SIZE) > file.size())
        IMG_Write32(file.data() + IMG_OFS_SIZE, static_cast<std::uint32_t>(file.size()));
    return file;
}

LibraryPixels PixelsOfLibrary(const PixelBytes& file)
{
    LibraryPixels result;
    if (file.size() < IMG_HEADERS_SIZE)
        return result;
    const unsigned char* p = file.data();
    const std::uint16_t type = IMG_Read16(p + IMG_OFS_TYPE);
    const std::uint32_t fileSize = IMG_Read32(p + IMG_OFS_SIZE);
    const std::uint32_t offBits = IMG_Read32(p + IMG_OFS_OFFBITS);
    const std::uint32_t compression = IMG_Read32(p + IMG_OFS_COMPRESSION);
    const auto width = static_cast<std::int32_t>(IMG_Read32(p + IMG_OFS_WIDTH));
    const auto height = static_cast<std::int32_t>(IMG_Read32(p + IMG_OFS_HEIGHT));
    result.bitCount = IMG_Read16(p + IMG_OFS_BITCOUNT);
    IMG_Geometry g;
    // The library calls below get only a pointer, so the size in the header must not exceed the
    // buffer.
    if (fileSize > file.size() || !IMG_ComputeGeometry(result.bitCount, width, height, &g))
        return result;
    result.width = static_cast<std::uint32_t>(width);
    result.height = static_cast<std::uint32_t>(height);
    if (g.rawSize > kLargestTestFrame) {
        result.outcome = LibraryPixels::TooLarge;
        return result;
    }
    const std::uint32_t bpp = IMG_BytesPerPixel(result.bitCount);

    if (type == IMG_BMP_TYPE && IMG_IsCodable(compression)) {
        // Nothing to decode: the stored rows are the pixels.
        if (bpp == 0 || offBits < IMG_HEADERS_SIZE || offBits > fileSize || g.rawSize > fileSize - offBits)
            return result;
        result.frames.push_back(TopFirst(p + offBits, result.width, result.height, bpp));
    } else if (type == IMG_BMP_TYPE) {
        CTavrelImp codec;
        unsigned char* out = nullptr;
        unsigned long length = 0;
        if (!codec.X_IMG_ExtractBmp(p, &out, &length, 0))
            return result;
        // The extracted result is itself a BMP file image, so its pixels start at its own offset
        // field; they are copied before it is freed.
        result.frames.push_back(
            TopFirst(out + IMG_Read32(out + IMG_OFS_OFFBITS), result.width, result.height, bpp));
        codec.X_IMG_xFreeMem(out);
    } else if (type == IMG_MOVIE_TYPE) {
        IMG_MovieWalk walk;
        if (IMG_StartMovieWalk(p, &walk) != 0)
            return result;
        const unsigned char* frame = nullptr;
        int step = 0;
        while ((step = IMG_StepMovieWalk(&walk, &frame)) == 0)
            result.frames.push_back(
                TopFirst(frame + IMG_Read32(frame + IMG_OFS_OFFBITS), result.width, result.height, bpp));
        IMG_EndMovieWalk(&walk);
        // A walk that stops on an error discards the frames gathered so far: the movie counts as
        // refused, not as a shorter one.
        if (step != IMG_WALK_END)
            return {};
    } else {
        return result;
    }
    result.outcome = LibraryPixels::Decoded;
    return result;
}
