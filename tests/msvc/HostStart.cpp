// Start-up of the host test program, which links none of the C runtime's
// start-up code (there is none for this target here): the program's entry
// point asks the C runtime DLL for the command line, runs HostMain and exits
// through the runtime, which flushes standard output. Also the global
// operator new and delete, over the runtime's heap, as Microsoft's are.
#include <corecrt_startup.h>
#include <stddef.h>
#include <stdlib.h>

extern "C" {
__declspec(dllimport) int* __cdecl __p___argc(void);
__declspec(dllimport) char*** __cdecl __p___argv(void);
}

int HostMain(int argc, char** argv);

extern "C" void __cdecl HostStart(void)
{
    _set_app_type(_crt_console_app);
    _configure_narrow_argv(_crt_argv_unexpanded_arguments);
    exit(HostMain(*__p___argc(), *__p___argv()));
}

void* operator new(size_t size)
{
    void* p = malloc(size != 0 ? size : 1);
    if (p == nullptr)
        abort(); // no exceptions in this build: failing is all new can do
    return p;
}

void operator delete(void* p) noexcept
{
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    free(p);
}
