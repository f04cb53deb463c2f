// The heap wrappers: the only places that take and give back memory.
#include "ImgHeap.h"

#if defined(TAVREL_TEST_SEAMS)
#include "TestSeams.h"
#endif

#include <stdlib.h>

void* IMG_Malloc(uint32_t size)
{
#if defined(TAVREL_MALLOC_CAP)
    // Fuzz builds: a huge but well-formed header fails fast instead of
    // taking the machine's memory.
    if (size > static_cast<uint32_t>(TAVREL_MALLOC_CAP))
        return nullptr;
#endif
#if defined(TAVREL_TEST_SEAMS)
    if (IMG_SeamFailNext(IMG_SEAM_MALLOC) || IMG_SeamRefuseSize(size))
        return nullptr;
    void* p = malloc(size != 0 ? size : 1);
    IMG_SeamBlockTaken(p);
    return p;
#else
    return malloc(size != 0 ? size : 1);
#endif
}

void IMG_Free(void* p)
{
#if defined(TAVREL_TEST_SEAMS)
    IMG_SeamBlockGiven(p);
#endif
    free(p);
}
