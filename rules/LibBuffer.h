// A buffer the library handed back through the C interface, given back to it
// with tavrel_free when the owner goes.
#ifndef TAVREL_RULES_LIBBUFFER_H
#define TAVREL_RULES_LIBBUFFER_H

#include "tavrel_c.h"

#include <cstddef>
#include <utility>

namespace tavrel {

class LibBuffer {
public:
    LibBuffer() = default;
    ~LibBuffer() { tavrel_free(data_); }
    LibBuffer(LibBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0))
    {
    }
    LibBuffer& operator=(LibBuffer&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(length_, other.length_);
        return *this;
    }
    LibBuffer(const LibBuffer&) = delete;
    LibBuffer& operator=(const LibBuffer&) = delete;

    // The `out` and `out_len` arguments of a call; the holder must be empty.
    unsigned char** receive() { return &data_; }
    std::size_t* length() { return &length_; }

    unsigned char* get() const { return data_; }
    std::size_t size() const { return length_; }

private:
    unsigned char* data_ = nullptr;
    std::size_t length_ = 0;
};

} // namespace tavrel

#endif
