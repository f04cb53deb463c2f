// Tavrel: compresses 8, 16 and 24-bit BMP images with a per-row run-length
// code, and builds and takes apart "movies" made of numbered BMP frames.
//
// This is the only header a host needs. The host creates a CTavrelImp itself
// (on its stack, with new, or in storage of its own) and calls its virtual
// operations, usually through an ITavrelCodec pointer.
//
// Ownership: every buffer an operation hands back was allocated by the
// library and must be given back with X_IMG_xFreeMem (on any object of the
// class), never with free or delete. Buffers passed in are only read.
//
// Status: each working operation returns true on success and remembers its
// result; X_IMG_GetLastError gives 0 after a success and 0xFFFFFFFF after a
// failure. On failure the library also writes one diagnostic line to
// standard output naming the error and the place it was detected.
//
// Threads: the library starts none and keeps no state between calls, so
// operations may run on several threads at once, on separate objects or on
// one shared object. An object's only state is its status word, written and
// read atomically: on a shared object X_IMG_GetLastError gives the result of
// whichever operation on it finished last, which may be another thread's. A
// thread that needs the result of its own call uses the returned bool, or an
// object of its own (objects are cheap: one word after the table pointer).
#ifndef TAVREL_H
#define TAVREL_H

#if defined(_WIN32)
#if defined(TAVREL_BUILDING)
#define TAVREL_API __declspec(dllexport)
#elif defined(TAVREL_STATIC)
#define TAVREL_API
#else
#define TAVREL_API __declspec(dllimport)
#endif
#else
#define TAVREL_API __attribute__((visibility("default")))
#endif

// The table of virtual operations below is a binary interface: hosts call
// through it by position, so the order of the declarations must never change.
class ITavrelCodec {
public:
    // Gives back a buffer that one of the operations returned; null is a no-op.
    virtual void X_IMG_xFreeMem(void* p) = 0;

    // Compresses a BMP file image (8, 16 or 24 bits). *out receives a new
    // buffer and *outLength its length: a compressed bitmap, or a plain copy
    // of the input when coding does not pay. The last argument is ignored.
    virtual bool X_IMG_CompressBmp(const unsigned char* bitmap, unsigned char** out, unsigned long* outLength,
                                   unsigned long reserved) = 0;

    // Builds a movie from the files baseName1.BMP ... baseNameN.BMP: one
    // digit below 10 frames, from 10 frames on as many digits as N has, with
    // leading zeros (clip01.BMP ... clip12.BMP). keyColour is 0x00RRGGBB;
    // the last argument is ignored.
    virtual bool X_IMG_CompressMovie(const char* baseName, unsigned long frameCount, unsigned char** out,
                                     unsigned long* outLength, unsigned long keyColour,
                                     unsigned long reserved) = 0;

    // Turns a compressed bitmap back into an ordinary BMP file image.
    virtual bool X_IMG_ExtractBmp(const unsigned char* compressed, unsigned char** out,
                                  unsigned long* outLength, unsigned long reserved) = 0;

    // Writes every frame of a movie to baseName1.BMP ... and reports the count.
    virtual bool X_IMG_ExtractMovie(const unsigned char* movie, char* baseName, unsigned long* frameCount,
                                    unsigned long reserved) = 0;

    // Rebuilds frame `index` (0 is the first) as a BMP file image; its length
    // is the image's own bfSize field (bytes 2 to 5, little-endian).
    virtual bool X_IMG_ExtractMovieByIdx(const unsigned char* movie, unsigned char** frame,
                                         unsigned short index, unsigned long reserved) = 0;

    // 0 when the last working operation on this object succeeded, else 0xFFFFFFFF.
    virtual unsigned long X_IMG_GetLastError() = 0;

    // Destroys the object in place; its storage stays with the host.
    virtual void Release() = 0;

    virtual ~ITavrelCodec() = 0;
};

inline ITavrelCodec::~ITavrelCodec() {}

class TAVREL_API CTavrelImp : public ITavrelCodec {
public:
    CTavrelImp();
    CTavrelImp(const CTavrelImp& other);
    CTavrelImp& operator=(const CTavrelImp& other);
    ~CTavrelImp() override;

    void X_IMG_xFreeMem(void* p) override;
    bool X_IMG_CompressBmp(const unsigned char* bitmap, unsigned char** out, unsigned long* outLength,
                           unsigned long reserved) override;
    bool X_IMG_CompressMovie(const char* baseName, unsigned long frameCount, unsigned char** out,
                             unsigned long* outLength, unsigned long keyColour,
                             unsigned long reserved) override;
    bool X_IMG_ExtractBmp(const unsigned char* compressed, unsigned char** out, unsigned long* outLength,
                          unsigned long reserved) override;
    bool X_IMG_ExtractMovie(const unsigned char* movie, char* baseName, unsigned long* frameCount,
                            unsigned long reserved) override;
    bool X_IMG_ExtractMovieByIdx(const unsigned char* movie, unsigned char** frame, unsigned short index,
                                 unsigned long reserved) override;
    unsigned long X_IMG_GetLastError() override;
    void Release() override;

private:
    // Result of the last working operation: 0 or -1. Accessed only with
    // relaxed atomic loads and stores, so sharing an object is well defined.
    int m_status;
};

#endif
