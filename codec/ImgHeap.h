// The heap wrappers through which every block of the library is taken and
// given back, and the scoped owner of one block.
#ifndef TAVREL_IMGHEAP_H
#define TAVREL_IMGHEAP_H

#include <stdint.h>

// Heap wrappers: every block of the library comes from IMG_Malloc and goes
// back through IMG_Free (null is allowed). IMG_Malloc reports nothing; its
// caller fails with IMG_EID_MEMALLOC.
void* IMG_Malloc(uint32_t size);
void IMG_Free(void* p);

// Owns one IMG_Malloc block and gives it back with IMG_Free when it goes out
// of scope, so that every way out of a routine releases its working blocks.
class IMG_Block {
public:
    IMG_Block() = default;
    explicit IMG_Block(uint32_t size) : m_p(static_cast<unsigned char*>(IMG_Malloc(size))) {}
    ~IMG_Block() { IMG_Free(m_p); }
    IMG_Block(const IMG_Block&) = delete;
    IMG_Block& operator=(const IMG_Block&) = delete;

    unsigned char* get() const { return m_p; }
    unsigned char** place() { return &m_p; } // for loaders that fill an empty block

    // Hands the block over, keeps nothing.
    unsigned char* release()
    {
        unsigned char* p = m_p;
        m_p = nullptr;
        return p;
    }

    // Frees the block now.
    void reset()
    {
        IMG_Free(m_p);
        m_p = nullptr;
    }

    // Frees the block, takes a new one (or null).
    unsigned char* allocate(uint32_t size)
    {
        reset();
        m_p = static_cast<unsigned char*>(IMG_Malloc(size));
        return m_p;
    }

    void swap(IMG_Block& other)
    {
        unsigned char* p = m_p;
        m_p = other.m_p;
        other.m_p = p;
    }

private:
    unsigned char* m_p = nullptr;
};

#endif
