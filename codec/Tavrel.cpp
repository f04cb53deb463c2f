// The exported class (a thin shell over the module routines), the heap
// wrappers and the failure report.
#include "Tavrel.h"

#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "ImgDefs.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>

// ---- failure report --------------------------------------------------------

namespace {
// Written by every failure report and read by nothing in the library. Atomic
// so that hosts calling from several threads at once stay well defined.
std::atomic<int> g_currentErrorId{0};
} // namespace

const char* IMG_ErrorName(int id)
{
    switch (id) {
    case IMG_EID_IMGTYPE: return "IMG_EID_IMGTYPE";
    case IMG_EID_FILEREAD: return "IMG_EID_FILEREAD";
    case IMG_EID_FILEWRITE: return "IMG_EID_FILEWRITE";
    case IMG_EID_MEMALLOC: return "IMG_EID_MEMALLOC";
    case IMG_EID_HASCOMPRESS: return "IMG_EID_HASCOMPRESS";
    case IMG_EID_INVALIDFRAMENUM: return "IMG_EID_INVALIDFRAMENUM";
    case IMG_EID_INVALIDPARA: return "IMG_EID_INVALIDPARA";
    case IMG_EID_PIXELFORMAT: return "IMG_EID_PIXELFORMAT";
    default: return "IMG_EID_UNKNOWN";
    }
}

int IMG_ReportFailure(int id, const char* file, int line)
{
    g_currentErrorId.store(id, std::memory_order_relaxed);
    // One formatted print, so lines from several threads never interleave.
    std::printf("\r\nIMG: current errid is %s, file:%s, line:%d\r\n", IMG_ErrorName(id), file, line);
    std::fflush(stdout);
    return -1;
}

int IMG_CurrentErrorId()
{
    return g_currentErrorId.load(std::memory_order_relaxed);
}

// ---- heap ------------------------------------------------------------------

void* IMG_Malloc(std::uint32_t size)
{
    return std::malloc(size != 0 ? size : 1);
}

void IMG_Free(void* p)
{
    std::free(p);
}

// ---- the exported class ----------------------------------------------------

namespace {
// Counts and keys arrive as unsigned long, 64 bits on some hosts; the
// library's counts are 32-bit, so larger values saturate instead of wrapping
// to a small, valid-looking number.
unsigned int ToCount(unsigned long v)
{
    return v > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(v);
}
} // namespace

CTavrelImp::CTavrelImp() : m_status(0) {}

CTavrelImp::CTavrelImp(const CTavrelImp& other) : ITavrelCodec(), m_status(other.m_status) {}

CTavrelImp& CTavrelImp::operator=(const CTavrelImp& other)
{
    m_status = other.m_status;
    return *this;
}

CTavrelImp::~CTavrelImp() {}

void CTavrelImp::X_IMG_xFreeMem(void* p)
{
    IMG_Free(p);
}

bool CTavrelImp::X_IMG_CompressBmp(const unsigned char* bitmap, unsigned char** out,
                                   unsigned long* outLength, unsigned long)
{
    m_status = IMG_CompressBmp(bitmap, out, outLength);
    return m_status == 0;
}

bool CTavrelImp::X_IMG_CompressMovie(const char* baseName, unsigned long frameCount,
                                     unsigned char** out, unsigned long* outLength,
                                     unsigned long keyColour, unsigned long)
{
    m_status = IMG_CompressMovie(baseName, ToCount(frameCount), out, outLength,
                                 static_cast<unsigned int>(keyColour & 0xFFFFFFFFul));
    return m_status == 0;
}

bool CTavrelImp::X_IMG_ExtractBmp(const unsigned char* compressed, unsigned char** out,
                                  unsigned long* outLength, unsigned long)
{
    m_status = IMG_ExtractBmp(compressed, out, outLength);
    return m_status == 0;
}

bool CTavrelImp::X_IMG_ExtractMovie(const unsigned char* movie, char* baseName,
                                    unsigned long* frameCount, unsigned long)
{
    m_status = IMG_ExtractMovie(movie, baseName, frameCount);
    return m_status == 0;
}

bool CTavrelImp::X_IMG_ExtractMovieByIdx(const unsigned char* movie, unsigned char** frame,
                                         unsigned short index, unsigned long)
{
    m_status = IMG_ExtractMovieByIdx(movie, frame, index);
    return m_status == 0;
}

unsigned long CTavrelImp::X_IMG_GetLastError()
{
    return static_cast<unsigned long>(static_cast<std::uint32_t>(m_status));
}

void CTavrelImp::Release()
{
    this->~CTavrelImp();
}
