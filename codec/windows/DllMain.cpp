// Entry point of Tavrel.dll in MSVC-mode builds, which link none of the C
// runtime's start-up code: the library has no global object to construct
// (the build refuses one that would need constructing) and no state to set
// up, so attaching and detaching have nothing to do.
// Declared here, without windows.h, so that the DLL builds with the C
// runtime's headers alone.
extern "C" __declspec(dllimport) int __stdcall DisableThreadLibraryCalls(void* module);

namespace {
const unsigned long kProcessAttach = 1; // DLL_PROCESS_ATTACH
} // namespace

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void*)
{
    if (reason == kProcessAttach)
        DisableThreadLibraryCalls(instance); // no per-thread state either
    return 1;
}
