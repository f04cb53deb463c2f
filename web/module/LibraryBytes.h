// A buffer that a function of the C interface handed back, given back to
// the library with tavrel_free when its holder goes.
#ifndef TAVREL_WEB_LIBRARYBYTES_H
#define TAVREL_WEB_LIBRARYBYTES_H

#include "tavrel_c.h"

#include <cstddef>
#include <utility>

namespace tavrel::web {

class LibraryBytes {
public:
    LibraryBytes() = default;
    ~LibraryBytes() { tavrel_free(data_); }
    LibraryBytes(LibraryBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    LibraryBytes& operator=(LibraryBytes&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    LibraryBytes(const LibraryBytes&) = delete;
    LibraryBytes& operator=(const LibraryBytes&) = delete;

    // The `out` and `out_len` arguments of a call; the holder must be empty.
    unsigned char** data() { return &data_; }
    std::size_t* size() { return &size_; }

    unsigned char* get() const { return data_; }
    std::size_t length() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace tavrel::web

#endif
