// The C interface (tavrel_c.h) over the module routines: lengths checked
// against bfSize, info headers against their 40 bytes and image sizes
// against the calling thread's pixel limit before a routine sees a buffer;
// the routines' ids are the answers, their diagnostic lines silenced.
#include "tavrel_c.h"

#include "BMP_DECODER.h"
#include "BMP_ENCODER.h"
#include "BMP_IO.h"
#include "CReason.h"
#include "ImgDefs.h"
#include "KeyChoice.h"
#include "MovieBuilder.h"
#include "MovieHeader.h"

#include <stdarg.h>
#include <stdio.h>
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

// ---- reasons ---------------------------------------------------------------------

// The calling thread's reason of its last failed call, and whether the call
// running now has written one already; plain values with constant
// initialisers, as the Windows DLLs' thread-local data needs.
thread_local char t_reason[256] = "";
thread_local bool t_reasonGiven = false;

// Writes the call's reason and returns its id, so a check ends with
// `return Because(id, "...", ...)`.
int Because(int id, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(t_reason, sizeof t_reason, format, args);
    va_end(args);
    t_reasonGiven = true;
    return id;
}

// A length for the reason's text, which every runtime prints with %lu; the
// larger ones only reach here past a 32-bit bfSize, so they saturate.
unsigned long TextLength(size_t length)
{
    return length > 0xFFFFFFFFu ? 0xFFFFFFFFul : static_cast<unsigned long>(length);
}

// What an id means when the failing check gave no reason of its own.
const char* Meaning(int id)
{
    switch (id) {
    case IMG_EID_IMGTYPE:
        return "not a bitmap or movie of this library, or a header that does not describe one";
    case IMG_EID_FILEREAD: return "a frame file cannot be opened or read whole";
    case IMG_EID_FILEWRITE: return "a frame file cannot be written";
    case IMG_EID_MEMALLOC: return "out of memory";
    case IMG_EID_HASCOMPRESS: return "the image's compression does not suit the job";
    case IMG_EID_INVALIDFRAMENUM: return "no such frame, or too few frames";
    case IMG_EID_INVALIDPARA: return "a null argument, or a base name too long for the frame names";
    case IMG_EID_PIXELFORMAT: return "a depth other than 8, 16 or 24 bits";
    case TAVREL_EID_PIXELLIMIT: return "the image is larger than the pixel limit";
    default: return "unknown failure";
    }
}

// The end of every call: a failure leaves its reason (the check's own, or
// the id's meaning), a success leaves the last one.
int Answer(int id)
{
    if (id != 0 && !t_reasonGiven)
        Because(id, "%s: %s", tavrel_error_name(id), Meaning(id));
    t_reasonGiven = false;
    return id;
}

// ---- checks ----------------------------------------------------------------------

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
    if (pixels > MaxPixels())
        return Because(TAVREL_EID_PIXELLIMIT,
                       "too large: the header claims %ld x %ld pixels, the limit is %llu",
                       static_cast<long>(width), static_cast<long>(height), MaxPixels());
    return 0;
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
        return Because(IMG_EID_INVALIDPARA, "no data: the image pointer is null");
    if (length < IMG_HEADERS_SIZE)
        return Because(IMG_EID_IMGTYPE, "truncated: %lu bytes, fewer than the %u of the headers",
                       TextLength(length), IMG_HEADERS_SIZE);
    if (IMG_Read32(image + IMG_OFS_SIZE) > length)
        return Because(IMG_EID_IMGTYPE, "truncated: the header says %lu bytes, the data has %lu",
                       static_cast<unsigned long>(IMG_Read32(image + IMG_OFS_SIZE)), TextLength(length));
    return 0;
}

// 0 when a bitmap's info header is at least the 40 bytes whose fields the
// routines read. A shorter one (an OS/2 header of 12 bytes) would have its
// neighbours read as width, depth and compression.
int CheckInfoHeader(const unsigned char* image)
{
    const uint32_t size = IMG_Read32(image + IMG_OFS_BISIZE);
    if (size < IMG_INFO_HEADER_SIZE)
        return Because(IMG_EID_IMGTYPE, "unsupported header: the info header is %lu bytes, fewer than %u",
                       static_cast<unsigned long>(size), IMG_INFO_HEADER_SIZE);
    return 0;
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

int CompressBmpCall(const unsigned char* bmp, size_t bmp_len, unsigned char** out, size_t* out_len)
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

int ExtractBmpCall(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len)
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

int BuildMovieCall(const char* base, unsigned long frames, unsigned long key, unsigned char** out,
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

int ExtractMovieCall(const unsigned char* movie, size_t movie_len, const char* base, unsigned long* frames)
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

int ExtractFrameCall(const unsigned char* movie, size_t movie_len, unsigned index, unsigned char** out,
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

int MovieInfoCall(const unsigned char* movie, size_t movie_len, unsigned long* frames, unsigned long* key)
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

// ---- frames in memory ------------------------------------------------------------

// The checks every frame list passes: the arguments, then each frame whole
// (its length a hard bound) with a full info header, then frame 0's size
// against the pixel limit, then the series itself (the checks of a series
// of files). `least` is the fewest frames the call takes.
int CheckFrameList(const unsigned char* const* frames, const size_t* lengths, size_t count, size_t least)
{
    if (frames == nullptr || lengths == nullptr)
        return Because(IMG_EID_INVALIDPARA, "no frames: the frame or length list is null");
    if (count < least)
        return Because(IMG_EID_INVALIDFRAMENUM, "too few frames: %lu, at least %lu are needed",
                       TextLength(count), TextLength(least));
    if (count > 0xFFFFFFFFu)
        return Because(IMG_EID_INVALIDPARA, "too many frames: more than 4294967295");
    for (size_t k = 0; k < count; ++k) {
        int bad = CheckLength(frames[k], lengths[k]);
        if (bad == 0)
            bad = CheckInfoHeader(frames[k]);
        if (bad != 0) {
            char detail[sizeof t_reason];
            memcpy(detail, t_reason, sizeof detail);
            return Because(bad, "frame %lu: %s", TextLength(k), detail);
        }
    }
    if (int bad = CheckPixels(frames[0]))
        return bad;
    IMG_SilentReports silent;
    const IMG_FrameImages images{frames};
    return IMG_CheckFrameSeries(IMG_FrameImagesSource(&images), static_cast<uint32_t>(count));
}

// The checks of frame `index` added to a census or a builder: whole, with a
// full info header; frame 0 within the pixel limit and a frame a series may
// start with; a later frame one that may follow `first` (frame 0's headers).
int CheckAddedFrame(const unsigned char* bmp, size_t len, uint32_t index, const unsigned char* first)
{
    int bad = CheckLength(bmp, len);
    if (bad == 0)
        bad = CheckInfoHeader(bmp);
    if (bad == 0 && index == 0)
        bad = CheckPixels(bmp);
    if (bad != 0) {
        char detail[sizeof t_reason];
        memcpy(detail, t_reason, sizeof detail);
        return Because(bad, "frame %lu: %s", static_cast<unsigned long>(index), detail);
    }
    if (IMG_Read16(bmp + IMG_OFS_TYPE) != IMG_BMP_TYPE)
        return Because(IMG_EID_IMGTYPE, "frame %lu: not a bitmap: the type is not \"BM\"",
                       static_cast<unsigned long>(index));
    IMG_SilentReports silent;
    const int id = index == 0 ? IMG_CheckFirstSeriesFrame(bmp) : IMG_CheckLaterSeriesFrame(first, bmp);
    if (id == IMG_EID_HASCOMPRESS)
        return Because(id, "frame %lu: compressed: a movie's frames are plain bitmaps",
                       static_cast<unsigned long>(index));
    if (id != 0 && index == 0)
        return Because(id, "frame %lu: its header does not describe rows that lie inside it",
                       static_cast<unsigned long>(index));
    if (id != 0)
        return Because(id,
                       "frame %lu: its size, depth, planes, header length or pixel offset differ from "
                       "frame 0's, or its rows do not lie inside it",
                       static_cast<unsigned long>(index));
    return 0;
}

} // namespace

// The key census: frame 0's headers, against which every later frame is
// checked, and the counts, taken with frame 0 once its depth is known.
struct tavrel_key_census {
    unsigned char first[IMG_HEADERS_SIZE];
    BITMAPINFOHEADER info;
    IMG_KeyCensus census;
};

// The movie builder: frame 0's headers and the builder's state.
struct tavrel_movie_builder {
    unsigned char first[IMG_HEADERS_SIZE];
    IMG_MovieBuilder build;
};

namespace {

tavrel_key_census* CensusOpenCall(int* error)
{
    auto* c = static_cast<tavrel_key_census*>(IMG_Malloc(static_cast<uint32_t>(sizeof(tavrel_key_census))));
    if (c == nullptr) {
        *error = IMG_EID_MEMALLOC;
        return nullptr;
    }
    memset(c, 0, sizeof *c);
    *error = 0;
    return c;
}

int CensusAddCall(tavrel_key_census* c, const unsigned char* bmp, size_t len)
{
    if (c == nullptr)
        return Because(IMG_EID_INVALIDPARA, "no census: the census pointer is null");
    const uint32_t index = c->census.frames;
    if (index == 0xFFFFFFFFu)
        return Because(IMG_EID_INVALIDPARA, "too many frames: more than 4294967295");
    if (int bad = CheckAddedFrame(bmp, len, index, c->first))
        return bad;
    if (index == 0) {
        BITMAPINFOHEADER info;
        IMG_ReadInfoHeader(bmp + IMG_FILE_HEADER_SIZE, &info);
        if (const int id = IMG_OpenKeyCensus(&c->census, info.biBitCount))
            return id;
        memcpy(c->first, bmp, IMG_HEADERS_SIZE);
        c->info = info;
    }
    IMG_AddToKeyCensus(&c->census, c->info, bmp);
    return 0;
}

int CensusChooseCall(const tavrel_key_census* c, uint32_t* key)
{
    if (c == nullptr || key == nullptr)
        return Because(IMG_EID_INVALIDPARA, "a null argument: the census or the key");
    if (c->census.frames == 0)
        return Because(IMG_EID_INVALIDFRAMENUM, "too few frames: none has been added to the census");
    *key = IMG_ChooseFromCensus(&c->census).key;
    return 0;
}

int CensusJudgeCall(const tavrel_key_census* c, uint32_t key, uint32_t* laterFrames, int* inFirst)
{
    if (c == nullptr)
        return Because(IMG_EID_INVALIDPARA, "no census: the census pointer is null");
    if (c->census.frames == 0)
        return Because(IMG_EID_INVALIDFRAMENUM, "too few frames: none has been added to the census");
    const IMG_KeyVerdict v = IMG_JudgeKey(&c->census, key);
    if (laterFrames != nullptr)
        *laterFrames = v.laterFrames;
    if (inFirst != nullptr)
        *inFirst = v.inFirst ? 1 : 0;
    return 0;
}

tavrel_movie_builder* BuilderOpenCall(uint32_t key, int* error)
{
    auto* b =
        static_cast<tavrel_movie_builder*>(IMG_Malloc(static_cast<uint32_t>(sizeof(tavrel_movie_builder))));
    if (b == nullptr) {
        *error = IMG_EID_MEMALLOC;
        return nullptr;
    }
    memset(b->first, 0, sizeof b->first);
    IMG_StartMovieBuild(&b->build, key);
    *error = 0;
    return b;
}

int BuilderAddCall(tavrel_movie_builder* b, const unsigned char* bmp, size_t len)
{
    if (b == nullptr)
        return Because(IMG_EID_INVALIDPARA, "no builder: the builder pointer is null");
    if (b->build.finishing)
        return Because(IMG_EID_INVALIDPARA, "finished: the builder takes no frames after its finish");
    const uint32_t index = b->build.frames;
    if (int bad = CheckAddedFrame(bmp, len, index, b->first))
        return bad;
    if (index == 0 && IMG_BytesPerPixel(IMG_Read16(bmp + IMG_OFS_BITCOUNT)) == 0)
        return Because(IMG_EID_PIXELFORMAT, "frame 0: %u-bit: movies hold 8, 16 or 24-bit frames",
                       static_cast<unsigned>(IMG_Read16(bmp + IMG_OFS_BITCOUNT)));
    if (const int id = IMG_AddMovieFrame(&b->build, bmp))
        return id == IMG_EID_MEMALLOC
                   ? Because(id, "frame %lu: out of memory, or the frames raw would pass 4 GiB",
                             static_cast<unsigned long>(index))
                   : id;
    if (index == 0)
        memcpy(b->first, bmp, IMG_HEADERS_SIZE);
    return 0;
}

int BuilderFinishCall(tavrel_movie_builder* b, unsigned char** out, size_t* out_len)
{
    if (int bad = ClearOutputs(out, out_len))
        return bad;
    if (b == nullptr)
        return Because(IMG_EID_INVALIDPARA, "no builder: the builder pointer is null");
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const int rc = IMG_FinishMovieBuild(&b->build, &buffer, &length);
    if (rc == IMG_EID_INVALIDFRAMENUM)
        return Because(rc, "too few frames: %lu, at least 2 are needed",
                       static_cast<unsigned long>(b->build.frames));
    if (rc == IMG_EID_INVALIDPARA)
        return Because(rc, "finished: the movie has been handed over by a finish before");
    return Deliver(rc, buffer, length, out, out_len);
}

// tavrel_movie_from_frames and tavrel_choose_key check the whole list first,
// as they always have, then go through a builder or a census.
int MovieFromFramesCall(const unsigned char* const* frames, const size_t* lengths, size_t count, uint32_t key,
                        unsigned char** out, size_t* out_len)
{
    if (int bad = ClearOutputs(out, out_len))
        return bad;
    if (int bad = CheckFrameList(frames, lengths, count, 2))
        return bad;
    int id = 0;
    tavrel_movie_builder* b = BuilderOpenCall(key, &id);
    for (size_t k = 0; id == 0 && k < count; ++k)
        id = BuilderAddCall(b, frames[k], lengths[k]);
    if (id == 0)
        id = BuilderFinishCall(b, out, out_len);
    if (b != nullptr) {
        IMG_EndMovieBuild(&b->build);
        IMG_Free(b);
    }
    return id;
}

int ChooseKeyCall(const unsigned char* const* frames, const size_t* lengths, size_t count, uint32_t* key)
{
    if (key == nullptr)
        return Because(IMG_EID_INVALIDPARA, "no place for the key: the key pointer is null");
    if (int bad = CheckFrameList(frames, lengths, count, 1))
        return bad;
    // The census lives here, so the call takes the one block of its counts.
    tavrel_key_census c;
    memset(&c, 0, sizeof c);
    int id = 0;
    for (size_t k = 0; id == 0 && k < count; ++k)
        id = CensusAddCall(&c, frames[k], lengths[k]);
    if (id == 0)
        id = CensusChooseCall(&c, key);
    IMG_CloseKeyCensus(&c.census);
    return id;
}

} // namespace

// The frame reader: a copy of the movie and a walk through it.
struct tavrel_frames {
    unsigned char* movie;
    IMG_MovieWalk walk;
    int failed; // the id of the frame that failed, which every later call gives
};

namespace {

tavrel_frames* FramesOpenCall(const unsigned char* movie, size_t len, int* error)
{
    *error = CheckLength(movie, len);
    if (*error == 0)
        *error = CheckPixels(movie);
    if (*error != 0)
        return nullptr;
    // The routines read the headers before they judge bfSize: the copy holds
    // them even when bfSize claims fewer bytes.
    const uint32_t claimed = IMG_Read32(movie + IMG_OFS_SIZE);
    const uint32_t size = claimed < IMG_HEADERS_SIZE ? IMG_HEADERS_SIZE : claimed;
    IMG_Block copy(size);
    IMG_Block reader(static_cast<uint32_t>(sizeof(tavrel_frames)));
    if (copy.get() == nullptr || reader.get() == nullptr) {
        *error = IMG_EID_MEMALLOC;
        return nullptr;
    }
    memcpy(copy.get(), movie, size);
    auto* r = reinterpret_cast<tavrel_frames*>(reader.get());
    IMG_SilentReports silent;
    *error = IMG_StartMovieWalk(copy.get(), &r->walk);
    if (*error != 0)
        return nullptr;
    r->movie = copy.release();
    r->failed = 0;
    reader.release();
    return r;
}

int FramesNextCall(tavrel_frames* r, const unsigned char** bmp, size_t* bmp_len)
{
    if (r == nullptr || bmp == nullptr || bmp_len == nullptr)
        return Because(IMG_EID_INVALIDPARA, "a null argument: the reader, the frame or its length");
    *bmp = nullptr;
    *bmp_len = 0;
    if (r->failed != 0)
        return Because(r->failed, "frame %lu cannot be rebuilt: %s", static_cast<unsigned long>(r->walk.next),
                       Meaning(r->failed));
    const unsigned char* frame = nullptr;
    IMG_SilentReports silent;
    const int rc = IMG_StepMovieWalk(&r->walk, &frame);
    if (rc == IMG_WALK_END)
        return rc; // no failure: the reason stays
    if (rc != 0) {
        r->failed = rc;
        return Because(rc, "frame %lu cannot be rebuilt: %s", static_cast<unsigned long>(r->walk.next),
                       Meaning(rc));
    }
    *bmp = frame;
    *bmp_len = IMG_Read32(frame + IMG_OFS_SIZE);
    return 0;
}

} // namespace

void TavrelSetReason(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(t_reason, sizeof t_reason, format, args);
    va_end(args);
}

extern "C" {

int tavrel_compress_bmp(const unsigned char* bmp, size_t bmp_len, unsigned char** out, size_t* out_len)
{
    return Answer(CompressBmpCall(bmp, bmp_len, out, out_len));
}

int tavrel_extract_bmp(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len)
{
    return Answer(ExtractBmpCall(in, in_len, out, out_len));
}

int tavrel_build_movie(const char* base, unsigned long frames, unsigned long key, unsigned char** out,
                       size_t* out_len)
{
    return Answer(BuildMovieCall(base, frames, key, out, out_len));
}

int tavrel_extract_movie(const unsigned char* movie, size_t movie_len, const char* base,
                         unsigned long* frames)
{
    return Answer(ExtractMovieCall(movie, movie_len, base, frames));
}

int tavrel_extract_frame(const unsigned char* movie, size_t movie_len, unsigned index, unsigned char** out,
                         size_t* out_len)
{
    return Answer(ExtractFrameCall(movie, movie_len, index, out, out_len));
}

int tavrel_movie_info(const unsigned char* movie, size_t movie_len, unsigned long* frames, unsigned long* key)
{
    return Answer(MovieInfoCall(movie, movie_len, frames, key));
}

int tavrel_movie_from_frames(const unsigned char* const* frames, const size_t* lengths, size_t count,
                             uint32_t key, unsigned char** out, size_t* out_len)
{
    return Answer(MovieFromFramesCall(frames, lengths, count, key, out, out_len));
}

int tavrel_choose_key(const unsigned char* const* frames, const size_t* lengths, size_t count, uint32_t* key)
{
    return Answer(ChooseKeyCall(frames, lengths, count, key));
}

tavrel_key_census* tavrel_key_census_open(int* error)
{
    int id = 0;
    tavrel_key_census* c = CensusOpenCall(&id);
    Answer(id);
    if (error != nullptr)
        *error = id;
    return c;
}

int tavrel_key_census_add(tavrel_key_census* c, const unsigned char* bmp, size_t len)
{
    return Answer(CensusAddCall(c, bmp, len));
}

int tavrel_key_census_choose(const tavrel_key_census* c, uint32_t* key)
{
    return Answer(CensusChooseCall(c, key));
}

int tavrel_key_census_judge(const tavrel_key_census* c, uint32_t key, uint32_t* later_frames, int* in_first)
{
    return Answer(CensusJudgeCall(c, key, later_frames, in_first));
}

void tavrel_key_census_close(tavrel_key_census* c)
{
    if (c == nullptr)
        return;
    IMG_CloseKeyCensus(&c->census);
    IMG_Free(c);
}

tavrel_movie_builder* tavrel_movie_builder_open(uint32_t key, int* error)
{
    int id = 0;
    tavrel_movie_builder* b = BuilderOpenCall(key, &id);
    Answer(id);
    if (error != nullptr)
        *error = id;
    return b;
}

int tavrel_movie_builder_add(tavrel_movie_builder* b, const unsigned char* bmp, size_t len)
{
    return Answer(BuilderAddCall(b, bmp, len));
}

int tavrel_movie_builder_finish(tavrel_movie_builder* b, unsigned char** out, size_t* out_len)
{
    return Answer(BuilderFinishCall(b, out, out_len));
}

void tavrel_movie_builder_close(tavrel_movie_builder* b)
{
    if (b == nullptr)
        return;
    IMG_EndMovieBuild(&b->build);
    IMG_Free(b);
}

tavrel_frames* tavrel_frames_open(const unsigned char* movie, size_t len, int* error)
{
    int id = 0;
    tavrel_frames* r = FramesOpenCall(movie, len, &id);
    Answer(id);
    if (error != nullptr)
        *error = id;
    return r;
}

int tavrel_frames_next(tavrel_frames* r, const unsigned char** bmp, size_t* bmp_len)
{
    const int rc = FramesNextCall(r, bmp, bmp_len);
    return rc == IMG_WALK_END ? rc : Answer(rc);
}

void tavrel_frames_close(tavrel_frames* r)
{
    if (r == nullptr)
        return;
    IMG_EndMovieWalk(&r->walk);
    IMG_Free(r->movie);
    IMG_Free(r);
}

const char* tavrel_error_reason(void)
{
    return t_reason;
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
