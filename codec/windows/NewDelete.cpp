// The global operator delete of Tavrel.dll in MSVC-mode builds, which have
// no C++ runtime library. Only the class's deleting destructor needs it (a
// host's `delete` of a CTavrelImp it made with `new` lands there); it gives
// the block to the C runtime's heap, where Microsoft's operator new took it.
// The library itself never uses new or delete.
#include <stddef.h>
#include <stdlib.h>

void operator delete(void* p) noexcept
{
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    free(p);
}
