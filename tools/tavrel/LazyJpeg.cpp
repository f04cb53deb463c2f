// libjpeg-turbo's functions that imageio/ calls (JpegReader.cpp), forwarded
// to the library opened on the first call (LazyLibrary.h).
#include "LazyLibrary.h"

#include <turbojpeg.h>

namespace {

using tavrel::Bind;

struct TurboJpeg {
    decltype(&::tjInitDecompress) initDecompress;
    decltype(&::tjDecompressHeader3) decompressHeader3;
    decltype(&::tjDecompress2) decompress2;
    decltype(&::tjDestroy) destroy;
    decltype(&::tjGetErrorStr2) getErrorStr2;
    decltype(&::tjGetErrorCode) getErrorCode;
};

const TurboJpeg& Library()
{
    // Opened once, by the first thread to ask; a failure is thrown to each caller.
    static const TurboJpeg tj = [] {
        const tavrel::ImageLibrary lib = tavrel::OpenImageLibrary(TAVREL_JPEG_SONAME, "JPEG images");
        TurboJpeg t;
        Bind(t.initDecompress, lib, "tjInitDecompress");
        Bind(t.decompressHeader3, lib, "tjDecompressHeader3");
        Bind(t.decompress2, lib, "tjDecompress2");
        Bind(t.destroy, lib, "tjDestroy");
        Bind(t.getErrorStr2, lib, "tjGetErrorStr2");
        Bind(t.getErrorCode, lib, "tjGetErrorCode");
        return t;
    }();
    return tj;
}

} // namespace

extern "C" {

// A handle comes from tjInitDecompress, so the calls on one find the
// library open and cannot throw (tjDestroy runs in destructors).
tjhandle tjInitDecompress(void)
{
    return Library().initDecompress();
}
int tjDecompressHeader3(tjhandle handle, const unsigned char* jpegBuf, unsigned long jpegSize, int* width,
                        int* height, int* jpegSubsamp, int* jpegColorspace)
{
    return Library().decompressHeader3(handle, jpegBuf, jpegSize, width, height, jpegSubsamp, jpegColorspace);
}
int tjDecompress2(tjhandle handle, const unsigned char* jpegBuf, unsigned long jpegSize,
                  unsigned char* dstBuf, int width, int pitch, int height, int pixelFormat, int flags)
{
    return Library().decompress2(handle, jpegBuf, jpegSize, dstBuf, width, pitch, height, pixelFormat, flags);
}
int tjDestroy(tjhandle handle)
{
    return Library().destroy(handle);
}
char* tjGetErrorStr2(tjhandle handle)
{
    return Library().getErrorStr2(handle);
}
int tjGetErrorCode(tjhandle handle)
{
    return Library().getErrorCode(handle);
}

} // extern "C"
