/*
 * Opens a shared library and looks up its functions, turning either failure into an ImageError
 * that carries the loader's own reason.
 */
#include "LazyLibrary.h"

#include "Image.h"

#include <dlfcn.h>

#include <string>

namespace tavrel {

namespace {

[[noreturn]] void Fail(const ImageLibrary& library)
{
    // Read before anything else can call the loader, since dlerror gives only the latest error and
    // clears it.
    const char* reason = dlerror();
    throw imageio::ImageError(std::string(library.what) + " need " + library.soname +
                              ", which could not be loaded (" + (reason ? reason : "unknown reason") + ")");
}

} // namespace

ImageLibrary OpenImageLibrary(const char* soname, const char* what)
{
    ImageLibrary library{soname, what, dlopen(soname, RTLD_NOW | RTLD_LOCAL)};
    if (library.handle == nullptr)
        Fail(library);
    return library;
}

void* SymbolOf(const ImageLibrary& library, const char* name)
{
    // Drops any older error, so that the reason Fail reads belongs to this lookup.
    dlerror();
    void* address = dlsym(library.handle, name);
    if (address == nullptr)
        Fail(library);
    return address;
}

} // namespace tavrel
