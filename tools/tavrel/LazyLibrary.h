// The image libraries, opened when a command first needs one rather than at
// start-up. The tool defines the functions of libspng, libjpeg-turbo,
// giflib and libimagequant that imageio/ calls (LazyPng.cpp, LazyJpeg.cpp,
// LazyGif.cpp, LazyImagequant.cpp); each forwards to the library, which the
// first call of any opens by its run-time name (its SONAME, taken from the
// library at configure time).
// A run that reads no PNG never maps libspng or zlib, and one that reads
// only BMP files works without any of them installed.
#ifndef TAVREL_TOOL_LAZYLIBRARY_H
#define TAVREL_TOOL_LAZYLIBRARY_H

namespace tavrel {

struct ImageLibrary {
    const char* soname; // "libspng.so.0"
    const char* what;   // "PNG images", for the messages: "PNG images need libspng.so.0"
    void* handle;
};

// Opens `soname` with every name bound at once, so that a library that
// lacks one fails here and not in the middle of a decoder. Throws an
// ImageError that names the library when it cannot be opened.
ImageLibrary OpenImageLibrary(const char* soname, const char* what);

// The address of `name` in `library`; an ImageError when it lacks it.
void* SymbolOf(const ImageLibrary& library, const char* name);

template <typename Function> void Bind(Function& function, const ImageLibrary& library, const char* name)
{
    function = reinterpret_cast<Function>(SymbolOf(library, name));
}

} // namespace tavrel

#endif
