// giflib's functions that imageio/ calls (GifReader.cpp, GifWriter.cpp),
// forwarded to the library opened on the first call (LazyLibrary.h).
#include "LazyLibrary.h"

#include <gif_lib.h>

namespace {

using tavrel::Bind;

// decltype takes each pointer's type from gif_lib.h without calling or linking the function, so
// the signatures follow the header. The :: picks the global function, since the members bear the
// same names. A function added here also needs a Bind in Library() and a forwarder below.
struct Giflib {
    decltype(&::DGifOpen) DGifOpen;
    decltype(&::DGifCloseFile) DGifCloseFile;
    decltype(&::DGifGetRecordType) DGifGetRecordType;
    decltype(&::DGifGetImageDesc) DGifGetImageDesc;
    decltype(&::DGifGetLine) DGifGetLine;
    decltype(&::DGifGetExtension) DGifGetExtension;
    decltype(&::DGifGetExtensionNext) DGifGetExtensionNext;
    decltype(&::DGifGetCode) DGifGetCode;
    decltype(&::DGifGetCodeNext) DGifGetCodeNext;
    decltype(&::DGifExtensionToGCB) DGifExtensionToGCB;
    decltype(&::EGifOpen) EGifOpen;
    decltype(&::EGifCloseFile) EGifCloseFile;
    decltype(&::EGifSetGifVersion) EGifSetGifVersion;
    decltype(&::EGifPutScreenDesc) EGifPutScreenDesc;
    decltype(&::EGifPutImageDesc) EGifPutImageDesc;
    decltype(&::EGifPutLine) EGifPutLine;
    decltype(&::EGifPutExtension) EGifPutExtension;
    decltype(&::EGifPutExtensionLeader) EGifPutExtensionLeader;
    decltype(&::EGifPutExtensionBlock) EGifPutExtensionBlock;
    decltype(&::EGifPutExtensionTrailer) EGifPutExtensionTrailer;
    decltype(&::EGifGCBToExtension) EGifGCBToExtension;
    decltype(&::GifMakeMapObject) GifMakeMapObject;
    decltype(&::GifFreeMapObject) GifFreeMapObject;
    decltype(&::GifErrorString) GifErrorString;
};

// The static counts as set only once its initialiser returns, so after an exception the next call
// tries again from the start. Once set, the table is never written, and threads read it without a
// lock.
const Giflib& Library()
{
    // Opened once, by the first thread to ask; a failure is thrown to each caller.
    static const Giflib gif = [] {
        // A plain struct without a destructor, and nothing here closes its handle: the library
        // stays mapped after lib goes out of scope, which keeps the addresses in the table valid.
        const tavrel::ImageLibrary lib = tavrel::OpenImageLibrary(TAVREL_GIF_SONAME, "GIF images");
        // The pointers start out indeterminate, so each member must be bound before the return;
        // the compiler does not report one left out.
        Giflib g;
        // Bind casts to the type of the member it is given, so a string that names another
        // function still compiles. The lookup goes through lib's handle and so finds giflib's
        // DGifOpen, not the forwarder of that name below.
        Bind(g.DGifOpen, lib, "DGifOpen");
        Bind(g.DGifCloseFile, lib, "DGifCloseFile");
        Bind(g.DGifGetRecordType, lib, "DGifGetRecordType");
        Bind(g.DGifGetImageDesc, lib, "DGifGetImageDesc");
        Bind(g.DGifGetLine, lib, "DGifGetLine");
        Bind(g.DGifGetExtension, lib, "DGifGetExtension");
        Bind(g.DGifGetExtensionNext, lib, "DGifGetExtensionNext");
        Bind(g.DGifGetCode, lib, "DGifGetCode");
        Bind(g.DGifGetCodeNext, lib, "DGifGetCodeNext");
        Bind(g.DGifExtensionToGCB, lib, "DGifExtensionToGCB");
        Bind(g.EGifOpen, lib, "EGifOpen");
        Bind(g.EGifCloseFile, lib, "EGifCloseFile");
        Bind(g.EGifSetGifVersion, lib, "EGifSetGifVersion");
        Bind(g.EGifPutScreenDesc, lib, "EGifPutScreenDesc");
        Bind(g.EGifPutImageDesc, lib, "EGifPutImageDesc");
        Bind(g.EGifPutLine, lib, "EGifPutLine");
        Bind(g.EGifPutExtension, lib, "EGifPutExtension");
        Bind(g.EGifPutExtensionLeader, lib, "EGifPutExtensionLeader");
        Bind(g.EGifPutExtensionBlock, lib, "EGifPutExtensionBlock");
        Bind(g.EGifPutExtensionTrailer, lib, "EGifPutExtensionTrailer");
        Bind(g.EGifGCBToExtension, lib, "EGifGCBToExtension");
        Bind(g.GifMakeMapObject, lib, "GifMakeMapObject");
        Bind(g.GifFreeMapObject, lib, "GifFreeMapObject");
        Bind(g.GifErrorString, lib, "GifErrorString");
        return g;
    }();
    return gif;
}

} // namespace

extern "C" {

// A file comes from DGifOpen or EGifOpen and a colour map from
// GifMakeMapObject, so the calls on them find the library open and cannot
// throw (the closers run in destructors).
GifFileType* DGifOpen(void* userPtr, InputFunc readFunc, int* Error)
{
    // As the first call this can throw an ImageError, before there is a file to close. giflib
    // reads the start of the GIF before it returns, so readFunc must be ready to serve data by
    // now.
    return Library().DGifOpen(userPtr, readFunc, Error);
}
int DGifCloseFile(GifFileType* GifFile, int* ErrorCode)
{
    return Library().DGifCloseFile(GifFile, ErrorCode);
}
int DGifGetRecordType(GifFileType* GifFile, GifRecordType* GifType)
{
    return Library().DGifGetRecordType(GifFile, GifType);
}
int DGifGetImageDesc(GifFileType* GifFile)
{
    return Library().DGifGetImageDesc(GifFile);
}
// Rows arrive in the order the file stores them: for an interlaced image the caller must work out
// where each one belongs.
int DGifGetLine(GifFileType* GifFile, GifPixelType* GifLine, int GifLineLen)
{
    return Library().DGifGetLine(GifFile, GifLine, GifLineLen);
}
int DGifGetExtension(GifFileType* GifFile, int* GifExtCode, GifByteType** GifExtension)
{
    return Library().DGifGetExtension(GifFile, GifExtCode, GifExtension);
}
// After the last block *GifExtension is set to null, which is what ends a caller's loop; the
// return value only tells success from failure.
int DGifGetExtensionNext(GifFileType* GifFile, GifByteType** GifExtension)
{
    return Library().DGifGetExtensionNext(GifFile, GifExtension);
}
int DGifGetCode(GifFileType* GifFile, int* GifCodeSize, GifByteType** GifCodeBlock)
{
    return Library().DGifGetCode(GifFile, GifCodeSize, GifCodeBlock);
}
int DGifGetCodeNext(GifFileType* GifFile, GifByteType** GifCodeBlock)
{
    return Library().DGifGetCodeNext(GifFile, GifCodeBlock);
}
// giflib accepts only a length of 4, the fixed size of a graphic control block's data.
int DGifExtensionToGCB(const size_t GifExtensionLength, const GifByteType* GifExtension,
                       GraphicsControlBlock* GCB)
{
    return Library().DGifExtensionToGCB(GifExtensionLength, GifExtension, GCB);
}
GifFileType* EGifOpen(void* userPtr, OutputFunc writeFunc, int* Error)
{
    return Library().EGifOpen(userPtr, writeFunc, Error);
}
int EGifCloseFile(GifFileType* GifFile, int* ErrorCode)
{
    return Library().EGifCloseFile(GifFile, ErrorCode);
}
// Has to come before EGifPutScreenDesc, which writes the signature with the version in it.
void EGifSetGifVersion(GifFileType* GifFile, const bool gif89)
{
    Library().EGifSetGifVersion(GifFile, gif89);
}
int EGifPutScreenDesc(GifFileType* GifFile, const int GifWidth, const int GifHeight, const int GifColorRes,
                      const int GifBackGround, const ColorMapObject* GifColorMap)
{
    return Library().EGifPutScreenDesc(GifFile, GifWidth, GifHeight, GifColorRes, GifBackGround, GifColorMap);
}
int EGifPutImageDesc(GifFileType* GifFile, const int GifLeft, const int GifTop, const int GifWidth,
                     const int GifHeight, const bool GifInterlace, const ColorMapObject* GifColorMap)
{
    return Library().EGifPutImageDesc(GifFile, GifLeft, GifTop, GifWidth, GifHeight, GifInterlace,
                                      GifColorMap);
}
// GifLine is not const because giflib masks the pixels in place to the colour depth.
int EGifPutLine(GifFileType* GifFile, GifPixelType* GifLine, int GifLineLen)
{
    return Library().EGifPutLine(GifFile, GifLine, GifLineLen);
}
int EGifPutExtension(GifFileType* GifFile, const int GifExtCode, const int GifExtLen,
                     const void* GifExtension)
{
    return Library().EGifPutExtension(GifFile, GifExtCode, GifExtLen, GifExtension);
}
// Leader, blocks and trailer, in this order, make one extension of several blocks;
// EGifPutExtension writes a whole extension of a single block.
int EGifPutExtensionLeader(GifFileType* GifFile, const int GifExtCode)
{
    return Library().EGifPutExtensionLeader(GifFile, GifExtCode);
}
// The length is stored in one byte, so 255 is the most for a call; 300 bytes take two, such as 255
// and 45.
int EGifPutExtensionBlock(GifFileType* GifFile, const int GifExtLen, const void* GifExtension)
{
    return Library().EGifPutExtensionBlock(GifFile, GifExtLen, GifExtension);
}
int EGifPutExtensionTrailer(GifFileType* GifFile)
{
    return Library().EGifPutExtensionTrailer(GifFile);
}
size_t EGifGCBToExtension(const GraphicsControlBlock* GCB, GifByteType* GifExtension)
{
    return Library().EGifGCBToExtension(GCB, GifExtension);
}
// giflib returns null unless ColorCount is a power of two: 5 colours need a map of 8.
ColorMapObject* GifMakeMapObject(int ColorCount, const GifColorType* ColorMap)
{
    return Library().GifMakeMapObject(ColorCount, ColorMap);
}
void GifFreeMapObject(ColorMapObject* Object)
{
    Library().GifFreeMapObject(Object);
}
// Takes no file, so it may itself be the call that opens the library, and then it can throw.
// giflib returns null for a code it does not know.
const char* GifErrorString(int ErrorCode)
{
    return Library().GifErrorString(ErrorCode);
}

} // extern "C"
