// A buffer the library handed back, given back to it when the owner goes.
#ifndef TAVREL_RULES_LIBBUFFER_H
#define TAVREL_RULES_LIBBUFFER_H

#include "Tavrel.h"

namespace tavrel {

class LibBuffer {
public:
    explicit LibBuffer(ITavrelCodec& codec) : codec_(codec) {}
    ~LibBuffer() { codec_.X_IMG_xFreeMem(data_); }
    LibBuffer(const LibBuffer&) = delete;
    LibBuffer& operator=(const LibBuffer&) = delete;

    unsigned char** receive() { return &data_; }
    unsigned char* get() const { return data_; }

private:
    ITavrelCodec& codec_;
    unsigned char* data_ = nullptr;
};

} // namespace tavrel

#endif
