// Static thread-local storage of Tavrel.dll in MSVC-mode builds, which link
// none of the C runtime's start-up code. The compiler reaches a thread_local
// variable through _tls_index and (on x86) the TEB's pointer array at
// fs:[0x2C], __tls_array, and the loader gives every thread its copy of the
// .tls section as the TLS directory _tls_used describes it: the runtime's
// tlssup and tlsarray objects supply these, so they are supplied here. The
// library's thread-local data needs no constructors and no callbacks.
#include <stdint.h>

extern "C" {

// Index of the DLL's block in every thread's array, written by the loader.
uint32_t _tls_index = 0;

// The compiler puts thread-local variables in .tls$; the linker sorts the
// .tls sections by what follows '$', so these two mark the section's ends.
#pragma section(".tls", read, write)
#pragma section(".tls$ZZZ", read, write)
__declspec(allocate(".tls")) char _tls_start = 0;
__declspec(allocate(".tls$ZZZ")) char _tls_end = 0;

// An empty list of TLS callbacks, its null end included.
using IMG_TlsCallback = void(__stdcall*)(void* module, unsigned long reason, void* reserved);
#pragma section(".CRT$XLA", read)
#pragma section(".CRT$XLZ", read)
__declspec(allocate(".CRT$XLA")) extern const IMG_TlsCallback __xl_a = nullptr;
__declspec(allocate(".CRT$XLZ")) extern const IMG_TlsCallback __xl_z = nullptr; // ends the list

// IMAGE_TLS_DIRECTORY; the linker points the image's TLS entry at it.
struct IMG_TlsDirectory {
    uintptr_t startOfRawData;
    uintptr_t endOfRawData;
    uintptr_t addressOfIndex;
    uintptr_t addressOfCallbacks;
    uint32_t sizeOfZeroFill;
    uint32_t characteristics;
};
extern const IMG_TlsDirectory _tls_used = {
    reinterpret_cast<uintptr_t>(&_tls_start),
    reinterpret_cast<uintptr_t>(&_tls_end),
    reinterpret_cast<uintptr_t>(&_tls_index),
    reinterpret_cast<uintptr_t>(&__xl_a + 1),
    0,
    0,
};

} // extern "C"

#if defined(_M_IX86)
// The offset of the thread's TLS pointer array in the x86 TEB.
__asm__(".globl __tls_array\n.set __tls_array, 0x2C\n");
#endif
