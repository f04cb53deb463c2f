// The exported class: a thin shell over the module routines.
#include "Tavrel.h"

#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "ImgDefs.h"

#include <limits.h>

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

// The status word is read and written with relaxed atomic accesses: a host
// may share one object between threads (see Tavrel.h), and every access is
// then still well defined. The word itself stays a plain int, so the
// object's layout is that of the header.
namespace {
void SetStatus(int* status, int value)
{
    IMG_AtomicStoreRelaxed(status, value);
}

int GetStatus(const int* status)
{
    return IMG_AtomicLoadRelaxed(status);
}

// The status word is 0 or -1, whatever the id the routine returned.
bool Finish(int* status, int rc)
{
    SetStatus(status, rc == 0 ? 0 : -1);
    return rc == 0;
}

// Some routines go on past a fault and still deliver their result (a plain
// copy, a movie of raw frames, the frame files that could be written),
// returning the fault's id: the class has always counted those calls a
// success, after the fault's diagnostic line.
int WentOnPast(int rc, int fault)
{
    return rc == fault ? 0 : rc;
}
} // namespace

CTavrelImp::CTavrelImp() : m_status(0) {}

CTavrelImp::CTavrelImp(const CTavrelImp& other) : ITavrelCodec(), m_status(GetStatus(&other.m_status)) {}

CTavrelImp& CTavrelImp::operator=(const CTavrelImp& other)
{
    SetStatus(&m_status, GetStatus(&other.m_status));
    return *this;
}

CTavrelImp::~CTavrelImp() {}

void CTavrelImp::X_IMG_xFreeMem(void* p)
{
    IMG_Free(p);
}

bool CTavrelImp::X_IMG_CompressBmp(const unsigned char* bitmap, unsigned char** out, unsigned long* outLength,
                                   unsigned long)
{
    return Finish(&m_status, WentOnPast(IMG_CompressBmp(bitmap, out, outLength), IMG_EID_PIXELFORMAT));
}

bool CTavrelImp::X_IMG_CompressMovie(const char* baseName, unsigned long frameCount, unsigned char** out,
                                     unsigned long* outLength, unsigned long keyColour, unsigned long)
{
    const int rc = IMG_CompressMovie(baseName, ToCount(frameCount), out, outLength,
                                     static_cast<unsigned int>(keyColour & 0xFFFFFFFFul));
    return Finish(&m_status, WentOnPast(rc, IMG_EID_PIXELFORMAT));
}

bool CTavrelImp::X_IMG_ExtractBmp(const unsigned char* compressed, unsigned char** out,
                                  unsigned long* outLength, unsigned long)
{
    return Finish(&m_status, IMG_ExtractBmp(compressed, out, outLength));
}

bool CTavrelImp::X_IMG_ExtractMovie(const unsigned char* movie, char* baseName, unsigned long* frameCount,
                                    unsigned long)
{
    return Finish(&m_status, WentOnPast(IMG_ExtractMovie(movie, baseName, frameCount), IMG_EID_FILEWRITE));
}

bool CTavrelImp::X_IMG_ExtractMovieByIdx(const unsigned char* movie, unsigned char** frame,
                                         unsigned short index, unsigned long)
{
    return Finish(&m_status, IMG_ExtractMovieByIdx(movie, frame, index));
}

unsigned long CTavrelImp::X_IMG_GetLastError()
{
    return static_cast<unsigned long>(static_cast<uint32_t>(GetStatus(&m_status)));
}

void CTavrelImp::Release()
{
    this->~CTavrelImp();
}
