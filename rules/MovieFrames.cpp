/*
 * Walks a movie's frames in order through the library's reader and counts the pixels that change
 * from one to the next. The constructor opens the reader, and Next() copies out one frame while
 * keeping the one before it for ChangedPixels. A failure ends the walk and leaves its id and
 * reason behind.
 */
#include "MovieFrames.h"

#include "LibraryCall.h"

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

// `movie` is kept by reference and must outlive the walk.
MovieFrames::MovieFrames(const Bytes& data, const Movie& movie) : movie_(movie)
{
    int id = 0;
    reader_ = tavrel_frames_open(data.data(), data.size(), &id);
    if (reader_ == nullptr) {
        // A null reader without an id is reported as want of memory.
        error_ = Heard(id != 0 ? id : TAVREL_EID_MEMALLOC);
        reason_ = LibraryReason(error_);
    }
}

MovieFrames::~MovieFrames()
{
    tavrel_frames_close(reader_);
}

bool MovieFrames::Next()
{
    const std::uint32_t k = next_;
    if (reader_ == nullptr || k >= movie_.frames.size())
        return false;
    ++next_;
    const Header& h = movie_.header;
    const std::uint64_t size = movie_.frameImageSize();
    const unsigned char* bmp = nullptr;
    std::size_t length = 0;
    const int rc = tavrel_frames_next(reader_, &bmp, &length);
    // The length is tested before the size field is read from the frame's bytes.
    if (rc != 0 || bmp == nullptr || length != size || Le32(bmp + IMG_OFS_SIZE) != size) {
        failed_ = k;
        error_ = rc > 1 ? Heard(rc) : TAVREL_EID_IMGTYPE;
        reason_ = rc > 1 ? LibraryReason(rc) : "the library gave a frame of an unexpected size";
        // Puts the position at the end, so later calls return false without asking the reader
        // again.
        next_ = static_cast<std::uint32_t>(movie_.frames.size());
        return false;
    }
    // The swap must precede the copy: it saves the last frame for the comparison and lets its
    // buffer be reused.
    previous_.swap(frame_);
    frame_.assign(bmp, bmp + length);
    PutLe32(frame_.data() + IMG_OFS_RESERVED1, 0); // the key colour travels in memory only
    changed_ = k == 0 ? std::uint64_t(h.width) * std::uint64_t(h.height)
                      : ChangedPixels(h, frame_.data() + h.offBits, previous_.data() + h.offBits);
    return true;
}

std::string MovieFrames::failure(const std::string& damaged) const
{
    // Want of memory (or of a larger limit) is the library's to tell; any
    // other refusal of a movie that passed CheckMovie is of its frame data.
    if (error_ == TAVREL_EID_MEMALLOC || error_ == TAVREL_EID_PIXELLIMIT)
        return "frame " + std::to_string(failed_) + " could not be rebuilt: " + reason_;
    return damaged;
}

} // namespace tavrel
