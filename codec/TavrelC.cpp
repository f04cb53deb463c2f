// The C interface (tavrel_c.h) over the module routines: lengths checked
// against bfSize, info headers against their 40 bytes and image sizes
// against the calling thread's pixel limit before a routine sees a buffer;
// the routines' ids are the answers, their diagnostic lines silenced.
#include "tavrel_c.h"

#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "BMP_IO.h"
#include "ImgDefs.h"
#include "MovieHeader.h"

#include <string.h>

// The ids of tavrel_c.h are the library's own, number for number.
static constexpr bool SameIds(const int (&c)[8], const int (&library)[8])
{
    for (int i = 0; i < 8; ++i)
        if (c[i] != library[i])
            return false;
    return true;
}
static_assert(SameIds({TAVREL_EID_IMGTYPE, TAVREL_EID_FILEREAD, TAVREL_EID_FILEWRITE, TAVREL_EID_MEMALLOC,
                       TAVREL_EID_HASCOMPRESS, TAVREL_EID_INVALIDFRAMENUM, TAVREL_EID_INVALIDPARA,
                       TAVREL_EID_PIXELFORMAT},
                      {IMG_EID_IMGTYPE, IMG_EID_FILEREAD, IMG_EID_FILEWRITE, IMG_EID_MEMALLOC,
                       IMG_EID_HASCOMPRESS, IMG_EID_INVALIDFRAMENUM, IMG_EID_INVALIDPARA,
                       IMG_EID_PIXELFORMAT}));

// The pixel limit's id is the C interface's own: no library id may take it.
static constexpr bool NoneIs(int id, const int (&library)[8])
{
    for (int i = 0; i < 8; ++i)
        if (library[i] == id)
            return false;
    return true;
}
static_assert(NoneIs(TAVREL_EID_PIXELLIMIT, {IMG_EID_IMGTYPE, IMG_EID_FILEREAD, IMG_EID_FILEWRITE,
                                             IMG_EID_MEMALLOC, IMG_EID_HASCOMPRESS, IMG_EID_INVALIDFRAMENUM,
                                             IMG_EID_INVALIDPARA, IMG_EID_PIXELFORMAT}));

namespace {

// The calling thread's pixel limit; 0 stands for TAVREL_DEFAULT_MAX_PIXELS.
// A plain value needs no constructor, which the Windows DLLs' thread-local
// data must do without.
thread_local unsigned long long t_maxPixels = 0;

unsigned long long MaxPixels()
{
    return t_maxPixels != 0 ? t_maxPixels : TAVREL_DEFAULT_MAX_PIXELS;
}

// 0 when the width x height an image's header claims is within the calling
// thread's limit. Negative sizes are left to the routines, which refuse
// them with their own id.
int CheckPixelsOf(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return 0;
    const unsigned long long pixels =
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    return pixels > MaxPixels() ? TAVREL_EID_PIXELLIMIT : 0;
}

// The check on a bitmap or movie in memory, whose headers CheckLength found there.
int CheckPixels(const unsigned char* image)
{
    return CheckPixelsOf(static_cast<int32_t>(IMG_Read32(image + IMG_OFS_WIDTH)),
                         static_cast<int32_t>(IMG_Read32(image + IMG_OFS_HEIGHT)));
}

// The check on the first frame file of a series, whose size every frame must
// have. A series whose first header cannot be read passes here: the routine
// reports that with its own id.
int CheckFramePixels(const char* base, uint32_t frames)
{
    if (!IMG_FrameNameFits(base, frames))
        return 0;
    char name[IMG_NAME_BUFSIZE];
    memcpy(name, base, strlen(base) + 1);
    IMG_MakeFrameName(name, frames, 0);
    unsigned char info[IMG_INFO_HEADER_SIZE];
    IMG_SilentReports silent;
    if (IMG_ReadBmpInfo(name, info) != 0)
        return 0;
    return CheckPixelsOf(static_cast<int32_t>(IMG_Read32(info + IMG_OFS_WIDTH - IMG_FILE_HEADER_SIZE)),
                         static_cast<int32_t>(IMG_Read32(info + IMG_OFS_HEIGHT - IMG_FILE_HEADER_SIZE)));
}

// 0 when the buffer holds a whole image: at least both headers, and no
// fewer bytes than its bfSize claims. The routines read nothing past bfSize,
// so after this they read nothing past the buffer either.
int CheckLength(const unsigned char* image, size_t length)
{
    if (image == nullptr)
        return IMG_EID_INVALIDPARA;
    if (length < IMG_HEADERS_SIZE || IMG_Read32(image + IMG_OFS_SIZE) > length)
        return IMG_EID_IMGTYPE;
    return 0;
}

// 0 when a bitmap's info header is at least the 40 bytes whose fields the
// routines read. A shorter one (an OS/2 header of 12 bytes) would have its
// neighbours read as width, depth and compression.
int CheckInfoHeader(const unsigned char* image)
{
    return IMG_Read32(image + IMG_OFS_BISIZE) < IMG_INFO_HEADER_SIZE ? IMG_EID_IMGTYPE : 0;
}

// True for what tavrel_compress_bmp hands back when coding does not pay: an
// uncoded bitmap of a depth with a row code whose rows lie inside bfSize.
bool IsPlainCopy(const unsigned char* image)
{
    const uint32_t compression = IMG_Read32(image + IMG_OFS_COMPRESSION);
    const uint32_t bitCount = IMG_Read16(image + IMG_OFS_BITCOUNT);
    IMG_Geometry g{};
    uint32_t rowsEnd = 0;
    return IMG_Read16(image + IMG_OFS_TYPE) == IMG_BMP_TYPE && IMG_IsCodable(compression) &&
           IMG_BytesPerPixel(bitCount) != 0 &&
           IMG_ComputeGeometry(bitCount, static_cast<int32_t>(IMG_Read32(image + IMG_OFS_WIDTH)),
                               static_cast<int32_t>(IMG_Read32(image + IMG_OFS_HEIGHT)), &g) &&
           IMG_CheckedAdd(IMG_Read32(image + IMG_OFS_OFFBITS), g.rawSize, &rowsEnd) &&
           rowsEnd <= IMG_Read32(image + IMG_OFS_SIZE);
}

// Sets the outputs to "nothing" first, so that every failure leaves them so.
int ClearOutputs(unsigned char** out, size_t* outLength)
{
    if (out == nullptr || outLength == nullptr)
        return IMG_EID_INVALIDPARA;
    *out = nullptr;
    *outLength = 0;
    return 0;
}

// Hands a routine's buffer to the caller, or frees it when the call failed.
int Deliver(int result, unsigned char* buffer, unsigned long length, unsigned char** out, size_t* outLength)
{
    if (result != 0) {
        IMG_Free(buffer);
        return result;
    }
    *out = buffer;
    *outLength = length;
    return 0;
}

} // namespace

extern "C" {

int tavrel_compress_bmp(const unsigned char* bmp, size_t bmp_len, unsigned char** out, size_t* out_len)
{
    if (int bad = ClearOutputs(out, out_len))
        return bad;
    if (int bad = CheckLength(bmp, bmp_len))
        return bad;
    if (int bad = CheckInfoHeader(bmp))
        return bad;
    if (int bad = CheckPixels(bmp))
        return bad;
    IMG_SilentReports silent;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // A depth without a row code comes with a plain copy, which is no answer
    // here: nothing could read it as a bitmap of this library.
    const int rc = IMG_CompressBmp(bmp, &buffer, &length);
    return Deliver(rc, buffer, length, out, out_len);
}

int tavrel_extract_bmp(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len)
{
    if (int bad = ClearOutputs(out, out_len))
        return bad;
    if (int bad = CheckLength(in, in_len))
        return bad;
    if (int bad = CheckInfoHeader(in))
        return bad;
    if (int bad = CheckPixels(in))
        return bad;
    if (!IMG_IsCoded(IMG_Read32(in + IMG_OFS_COMPRESSION)) && IsPlainCopy(in)) {
        // A plain copy is its own decompressed form: handed back as it is.
        const uint32_t size = IMG_Read32(in + IMG_OFS_SIZE);
        auto* copy = static_cast<unsigned char*>(IMG_Malloc(size));
        if (copy == nullptr)
            return IMG_EID_MEMALLOC;
        memcpy(copy, in, size);
        return Deliver(0, copy, size, out, out_len);
    }
    IMG_SilentReports silent;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const int rc = IMG_ExtractBmp(in, &buffer, &length);
    return Deliver(rc, buffer, length, out, out_len);
}

int tavrel_build_movie(const char* base, unsigned long frames, unsigned long key, unsigned char** out,
                       size_t* out_len)
{
    if (int bad = ClearOutputs(out, out_len))
        return bad;
    if (base == nullptr)
        return IMG_EID_INVALIDPARA;
    // Fewer than two frames are refused before any file is read. Counts
    // beyond 32 bits are refused rather than cut to a small, valid-looking
    // number.
    if (frames < 2)
        return IMG_EID_INVALIDFRAMENUM;
    if (frames > UINT_MAX || key > 0xFFFFFFFFul)
        return IMG_EID_INVALIDPARA;
    if (int bad = CheckFramePixels(base, static_cast<uint32_t>(frames)))
        return bad;
    IMG_SilentReports silent;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // Frames of a depth without a row code come with a movie no reader
    // accepts: a failure here.
    const int rc = IMG_CompressMovie(base, static_cast<unsigned int>(frames), &buffer, &length,
                                     static_cast<unsigned int>(key));
    return Deliver(rc, buffer, length, out, out_len);
}

int tavrel_extract_movie(const unsigned char* movie, size_t movie_len, const char* base,
                         unsigned long* frames)
{
    unsigned long count = 0;
    if (frames != nullptr)
        *frames = 0;
    if (int bad = CheckLength(movie, movie_len))
        return bad;
    if (base == nullptr)
        return IMG_EID_INVALIDPARA;
    if (int bad = CheckPixels(movie))
        return bad;
    IMG_SilentReports silent;
    // A frame file that cannot be written fails the call, after the walk.
    const int rc = IMG_ExtractMovie(movie, base, &count);
    if (frames != nullptr)
        *frames = count;
    return rc;
}

int tavrel_extract_frame(const unsigned char* movie, size_t movie_len, unsigned index, unsigned char** out,
                         size_t* out_len)
{
    if (int bad = ClearOutputs(out, out_len))
        return bad;
    if (int bad = CheckLength(movie, movie_len))
        return bad;
    // The routine's index is 16 bits wide: a larger one is past the end of
    // any movie, never frame index % 65536.
    if (index > 0xFFFFu)
        return IMG_EID_INVALIDFRAMENUM;
    if (int bad = CheckPixels(movie))
        return bad;
    IMG_SilentReports silent;
    unsigned char* buffer = nullptr;
    const int rc = IMG_ExtractMovieByIdx(movie, &buffer, static_cast<unsigned short>(index));
    // A rebuilt frame's length is its own bfSize.
    const unsigned long length = buffer != nullptr ? IMG_Read32(buffer + IMG_OFS_SIZE) : 0;
    return Deliver(rc, buffer, length, out, out_len);
}

int tavrel_movie_info(const unsigned char* movie, size_t movie_len, unsigned long* frames, unsigned long* key)
{
    if (int bad = CheckLength(movie, movie_len))
        return bad;
    IMG_MovieView v;
    if (const int id = IMG_ReadMovieHeader(movie, IMG_MOVIE_INDEX, &v, nullptr))
        return id;
    if (frames != nullptr)
        *frames = v.frameCount;
    if (key != nullptr)
        *key = v.key;
    return 0;
}

void tavrel_free(void* p)
{
    IMG_Free(p);
}

const char* tavrel_error_name(int code)
{
    if (code == TAVREL_EID_PIXELLIMIT)
        return "TAVREL_EID_PIXELLIMIT";
    return code == 0 ? "OK" : IMG_ErrorName(code);
}

unsigned long long tavrel_set_max_pixels(unsigned long long max_pixels)
{
    const unsigned long long previous = MaxPixels();
    t_maxPixels = max_pixels;
    return previous;
}

} // extern "C"
