/*
 * Proves that stored images are whole by decoding them and comparing the outcome with what is
 * expected. VerifyImage has only the file itself: it checks that the stored sizes and offsets
 * agree, then decodes the coded rows or each movie frame. VerifyCompressed and VerifyMovie also
 * have the input, and compare palette, masks and pixel rows with it. Sizes and layout are compared
 * before bytes, because the later comparisons use one header's offsets for both images. The first
 * discrepancy ends a check with a FileError.
 */
#include "Verify.h"

#include "Error.h"
#include "FileAccess.h"
#include "FrameSeries.h"
#include "LibBuffer.h"
#include "LibraryCall.h"
#include "MovieFrames.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {

std::string Num(std::uint64_t v)
{
    return std::to_string(v);
}

// The first row (bottom-up, 0 for the bottom) in which two images' pixels
// differ, padding aside; -1 when none.
std::int64_t FirstDifferentRow(const Header& h, const unsigned char* a, const unsigned char* b)
{
    // Only pixel bytes count: at 24 bits, a row of 5 pixels has 15 of them in a stride of 16. Both
    // images must have the layout of `h`, since its stride steps through each.
    const std::size_t bytes = static_cast<std::size_t>(h.width) * h.bytesPerPixel();
    for (std::int32_t y = 0; y < h.height; ++y)
        if (std::memcmp(a + y * h.stride(), b + y * h.stride(), bytes) != 0)
            return y;
    return -1;
}

// Fails on a file that is too short as well as on one with bytes left over.
void CheckTrailing(const std::string& shown, const Header& h, const Bytes& data)
{
    if (data.size() != h.fileSize)
        throw FileError(shown, "damaged: the file has " + Num(data.size()) + " bytes but its header says " +
                                   Num(h.fileSize));
}

} // namespace

std::string FrameDamage(const Movie& m, std::uint32_t k)
{
    return "damaged movie: frame " + Num(k) + " does not decode (its codes do not end where its length of " +
           Num(m.frames[k].length) + " bytes says)";
}

// Running out of memory or over the pixel limit says nothing about the data, so these ids keep the
// library's own reason instead of being called damage.
std::string FailureOf(int id, const std::string& damaged)
{
    if (id == TAVREL_EID_MEMALLOC || id == TAVREL_EID_PIXELLIMIT)
        return LibraryReason(id);
    return damaged;
}

// The header decides the kind, and each kind has its own checks. The cheap checks of sizes come
// before decoding, so their more exact message wins.
Soundness VerifyImage(const std::string& shown, const Bytes& data)
{
    Soundness s;
    Header first = ReadHeader(shown, data);
    s.kind = KindOf(first);
    if (first.os2)
        CheckForDecompression(shown, data); // throws: an OS/2 bitmap is never a coded one
    if (s.kind == Kind::Bitmap) {
        s.header = CheckForCompression(shown, data);
        s.decodedSize = s.header.fileSize;
        return s;
    }
    if (s.kind == Kind::CompressedBitmap) {
        s.header = CheckForDecompression(shown, data);
        const Header& h = s.header;
        CheckTrailing(shown, h, data);
        // Added in 64 bits, because a huge biSizeImage could wrap a 32-bit sum round to a matching
        // value. With offBits 54 and biSizeImage 1000, bfSize must be 1054.
        if (std::uint64_t{h.offBits} + h.sizeImage != h.fileSize)
            throw FileError(shown, "damaged: its codes should fill " + Num(h.fileSize - h.offBits) +
                                       " bytes but biSizeImage says " + Num(h.sizeImage));
        LibBuffer decoded;
        if (int id = Heard(tavrel_extract_bmp(data.data(), data.size(), decoded.receive(), decoded.length())))
            throw FileError(shown, FailureOf(id, "damaged: its coded rows do not end where biSizeImage (" +
                                                     Num(h.sizeImage) + " bytes) says"));
        s.decodedSize = decoded.size();
        return s;
    }
    Movie m = CheckMovie(shown, data);
    s.header = m.header;
    s.frames = static_cast<std::uint32_t>(m.frames.size());
    CheckTrailing(shown, m.header, data);
    // Frame data follow the index without gaps, the last frame first.
    std::uint64_t at = m.header.offBits + IMG_IndexEntryOffset(s.frames) + kIndexReserved;
    // Counting down follows the order in the file. If the data start at 100 and frames 0, 1, 2 are
    // 30, 20 and 10 long, frame 2 must start at 100, frame 1 at 110 and frame 0 at 130, and the
    // movie must end at 160. A gap or an overlap shows at the first frame that is out of place.
    for (std::size_t k = m.frames.size(); k-- > 0;) {
        if (m.frames[k].offset != at)
            throw FileError(shown, "damaged movie: frame " + Num(k) + " starts at " +
                                       Num(m.frames[k].offset) + " instead of " + Num(at));
        at += m.frames[k].length;
    }
    if (at != m.header.fileSize)
        throw FileError(shown, "damaged movie: its frames end at " + Num(at) + " but the movie at " +
                                   Num(m.header.fileSize));
    // Decoding goes forward from frame 0, unlike the layout check above.
    MovieFrames walk(data, m);
    for (std::uint32_t k = 0; k < s.frames; ++k)
        if (!walk.Next())
            throw FileError(shown, walk.failure(FrameDamage(m, k)));
    s.decodedSize = m.frameImageSize() * s.frames;
    return s;
}

// The result may be coded or a plain copy, and its own compression field tells which.
void VerifyCompressed(const std::string& shown, const Bytes& input, const unsigned char* result,
                      std::size_t length)
{
    const Header in = CheckForCompression(shown, input);
    const std::string failed = "verification failed: ";
    // The length is tested first so that the compression field is not read past the end of a short
    // result. Such a result goes to the plain comparison, where its length has to match.
    if (length < kHeadersSize || (Le32(result + IMG_OFS_COMPRESSION) & kCodedFlag) == 0) {
        // Compares up to the input's bfSize; input bytes after that are not part of the bitmap.
        if (length != in.fileSize || std::memcmp(result, input.data(), length) != 0)
            throw FileError(shown, failed + "the plain copy differs from the input");
        return;
    }
    LibBuffer decoded;
    if (int id = Heard(tavrel_extract_bmp(result, length, decoded.receive(), decoded.length())))
        throw FileError(shown, failed + FailureOf(id, "the compressed result does not decode"));
    const unsigned char* d = decoded.get();
    const std::size_t decodedLength = decoded.size();
    // Must come before the loops below, which index the decoded buffer by the input's layout.
    if (decodedLength != in.offBits + in.rawSize())
        throw FileError(shown, failed + "it decodes to " + Num(decodedLength) + " bytes instead of " +
                                   Num(in.offBits + in.rawSize()));
    // Headers, palette and masks come back, but for the sizes the library
    // recomputes (bfSize and biSizeImage).
    for (std::uint32_t i = 0; i < in.offBits; ++i) {
        // Each field is four bytes wide, so exactly eight header bytes are exempt.
        const bool recomputed = (i >= IMG_OFS_SIZE && i < IMG_OFS_SIZE + 4) ||
                                (i >= IMG_OFS_SIZEIMAGE && i < IMG_OFS_SIZEIMAGE + 4);
        if (!recomputed && d[i] != input[i])
            throw FileError(shown, failed + "header byte " + Num(i) + " differs after decoding");
    }
    std::int64_t row = FirstDifferentRow(in, d + in.offBits, input.data() + in.offBits);
    // Row 0 is a real difference in the bottom row; only -1 means equal.
    if (row >= 0)
        throw FileError(shown, failed + "pixel row " + Num(static_cast<std::uint64_t>(row)) +
                                   " (from the bottom) differs after decoding");
}

// Reads each frame file when its turn comes, so the sources need not all be in memory at once.
void VerifyMovie(const std::string& shown, const Bytes& movie, const std::string& base, std::uint32_t count)
{
    VerifyMovie(
        shown, movie, count, [&](std::uint32_t k) { return FrameName(base, count, k); },
        [&](std::uint32_t k) { return Files().read(FrameName(base, count, k)); });
}

// Walks movie and sources in step: one Next for each k, in ascending order, so the walk's current
// frame is the one compared with source k.
void VerifyMovie(const std::string& shown, const Bytes& movie, std::uint32_t count,
                 const std::function<std::string(std::uint32_t)>& nameOf,
                 const std::function<Bytes(std::uint32_t)>& frameOf)
{
    const std::string failed = "verification failed: ";
    Movie m = CheckMovie(shown, movie);
    if (m.frames.size() != count)
        throw FileError(shown,
                        failed + "it holds " + Num(m.frames.size()) + " frames instead of " + Num(count));
    const Header& h = m.header;
    MovieFrames walk(movie, m);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::string name = nameOf(k);
        if (!walk.Next())
            throw FileError(shown, failed + walk.failure("frame " + Num(k) + " does not decode"));
        Bytes source = frameOf(k);
        Header sh = CheckForCompression(name, source);
        // The comparisons below apply the movie's header to the source as well, so a source of
        // another size or depth has to be refused here. The error names the source, not the movie.
        if (sh.offBits != h.offBits || sh.width != h.width || sh.height != h.height ||
            sh.bitCount != h.bitCount)
            throw FileError(name, failed + "this frame no longer matches the movie's first frame");
        // Starts after the fixed headers and ends where the pixels begin; when nothing lies
        // between, the range is empty and counts as equal.
        if (!std::equal(source.begin() + kHeadersSize, source.begin() + h.offBits,
                        walk.frame().begin() + kHeadersSize))
            throw FileError(shown, failed + "the palette or colour masks of frame " + Num(k) +
                                       " differ from " + name);
        std::int64_t row = FirstDifferentRow(h, walk.rows(), source.data() + h.offBits);
        if (row >= 0)
            throw FileError(shown, failed + "frame " + Num(k) + " differs from " + name + " in pixel row " +
                                       Num(static_cast<std::uint64_t>(row)) + " (from the bottom)");
    }
}

} // namespace tavrel
