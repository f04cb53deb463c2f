/*
 * Rebuilds movie frames in order by handing the library, for each frame after the first, a
 * two-frame movie made in memory. Next() swaps the last image into previous_, fills pair_ with the
 * header, a zeroed index, the new frame's data and the previous pixels, then patches the index and
 * size fields. The decoded image lands in frame_, and ChangedPixels holds it against previous_ to
 * set changed_. Frame 0 has no predecessor and is decoded straight from the caller's data. A
 * failed decode moves next_ to the end, so later calls return false as well.
 */
#include "MovieFrames.h"

#include "LibBuffer.h"

#include <cstring>

namespace tavrel {

std::uint64_t ChangedPixels(const Header& h, const unsigned char* a, const unsigned char* b)
{
    const std::uint64_t bpp = h.bytesPerPixel();
    const std::uint64_t stride = h.stride();
    std::uint64_t changed = 0;
    for (std::int32_t y = 0; y < h.height; ++y) {
        const unsigned char* ra = a + y * stride;
        const unsigned char* rb = b + y * stride;
        for (std::int32_t x = 0; x < h.width; ++x)
            changed += std::memcmp(ra + x * bpp, rb + x * bpp, bpp) != 0 ? 1 : 0;
    }
    return changed;
}

MovieFrames::MovieFrames(ITavrelCodec& codec, const Bytes& data, const Movie& movie)
    : codec_(codec), data_(data), movie_(movie)
{
}

bool MovieFrames::Next()
{
    const std::uint32_t k = next_;
    if (k >= movie_.frames.size())
        return false;
    ++next_;
    const Header& h = movie_.header;
    const std::uint32_t offBits = h.offBits;
    const std::uint32_t raw = static_cast<std::uint32_t>(h.rawSize());
    const unsigned char* source = data_.data();
    if (k > 0) {
        previous_.swap(frame_);
        // Frame k restores its unchanged pixels from frame k - 1: hand the
        // library a movie of frame k - 1 stored raw followed by frame k.
        const MovieFrame& f = movie_.frames[k];
        // If offBits is 1078 and the index takes 40 bytes, first is 1118; with 300 bytes of frame
        // data the previous pixels then start at 1418.
        std::uint32_t index = 0;
        IMG_MovieIndexSize(2, &index);
        const std::uint32_t first = offBits + index; // frame k's data, then frame k - 1's
        // Only the index is zeroed: every other byte is copied in once.
        pair_.clear();
        pair_.reserve(std::size_t{first} + f.length + raw);
        pair_.insert(pair_.end(), data_.data(), data_.data() + offBits);
        pair_.resize(first, 0);
        pair_.insert(pair_.end(), data_.data() + f.offset, data_.data() + f.offset + f.length);
        pair_.insert(pair_.end(), previous_.data() + offBits, previous_.data() + offBits + raw);
        // Taken after the last insert, so that growth of pair_ cannot move the bytes under this
        // pointer.
        unsigned char* entries = pair_.data() + offBits;
        PutLe32(entries, 2);
        // Entry 0 points past frame k's data to the raw pixels and entry 1 to the data before
        // them: the last frame's data come first, the order VerifyImage demands of a movie.
        PutLe32(entries + IMG_IndexEntryOffset(0), raw | kFrameRaw);
        PutLe32(entries + IMG_IndexEntryOffset(0) + 4, first + f.length);
        PutLe32(entries + IMG_IndexEntryOffset(1), f.length | (f.raw ? kFrameRaw : 0));
        PutLe32(entries + IMG_IndexEntryOffset(1) + 4, first);
        PutLe32(pair_.data() + IMG_OFS_SIZE, static_cast<std::uint32_t>(pair_.size()));
        source = pair_.data();
    }
    LibBuffer result(codec_);
    // The size in the result's header must match before that many bytes are copied out of the
    // library's buffer.
    if (!codec_.X_IMG_ExtractMovieByIdx(source, result.receive(), static_cast<unsigned short>(k == 0 ? 0 : 1),
                                        0) ||
        result.get() == nullptr || Le32(result.get() + IMG_OFS_SIZE) != offBits + raw) {
        next_ = static_cast<std::uint32_t>(movie_.frames.size());
        return false;
    }
    frame_.assign(result.get(), result.get() + offBits + raw);
    PutLe32(frame_.data() + IMG_OFS_RESERVED1, 0); // the key colour travels in memory only
    changed_ = k == 0 ? std::uint64_t(h.width) * std::uint64_t(h.height)
                      : ChangedPixels(h, frame_.data() + offBits, previous_.data() + offBits);
    return true;
}

} // namespace tavrel
