// The C entry points of the shared rules (tavrel_rules_c.h): the tool's own
// conversion, over buffers, with its failures turned into ids and reasons.
#include "tavrel_rules_c.h"

#include "Conversion.h"
#include "Error.h"
#include "FileAccess.h"
#include "PixelLimit.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tavrel {

namespace {

// Kept per thread, so calls running at once cannot overwrite each other's reason. Nothing clears
// them on success: they hold the text of the thread's last failure until Fail writes again.
thread_local std::string t_reason;
thread_local std::string t_file;

// Sets both strings in one step, so a reason never stands beside the file name of an earlier
// failure, and hands the id back so that a caller can return the call itself.
int Fail(int id, std::string file, std::string reason)
{
    t_file = std::move(file);
    t_reason = std::move(reason);
    return id;
}

// The reason of whatever the rules threw, and its id.
int Failed()
{
    // Rethrows the exception being handled to sort it by type, so this may be called only from
    // inside a catch block; with no exception active, throw ends the process. The order matters:
    // std::bad_alloc derives from std::exception and would be reported as a file failure if that
    // handler came first.
    try {
        throw;
    } catch (const PixelLimitExceeded& e) {
        return Fail(TAVREL_RULES_EPIXELLIMIT, e.file(), e.figure());
    } catch (const FileError& e) {
        return Fail(TAVREL_RULES_EFILE, e.file(), e.what());
    } catch (const UsageError& e) {
        return Fail(TAVREL_RULES_EOPTIONS, "", e.what());
    } catch (const std::bad_alloc&) {
        return Fail(TAVREL_RULES_EMEMORY, "", "out of memory");
    } catch (const std::exception& e) {
        return Fail(TAVREL_RULES_EFILE, "", e.what());
    }
}

// Null strings become "" because a std::string cannot be built from a null pointer, and null
// options give the flags their own defaults.
ConversionFlags FlagsOf(const tavrel_conversion* o)
{
    ConversionFlags flags;
    if (o == nullptr)
        return flags;
    flags.depth = o->depth;
    flags.rgb555 = o->rgb555 != 0;
    flags.dither = o->dither != nullptr ? o->dither : "";
    flags.colours = o->colors;
    flags.background = o->background != nullptr ? o->background : "";
    return flags;
}

// The rules hold one pixel limit for the process (the tool's --max-pixels).
// Calls at the default share it; a call with a limit of its own has the
// rules to itself while it lasts.
std::shared_mutex g_limitLock;

// A job must not call UnderLimit again: the mutex is not recursive. With max_pixels 0, or the
// default given outright, the job runs beside others; with 1000 it waits for them to end, sets
// 1000 and runs alone.
template <class Job> void UnderLimit(const tavrel_conversion* o, const Job& job)
{
    const unsigned long long limit =
        o != nullptr && o->max_pixels != 0 ? o->max_pixels : TAVREL_DEFAULT_MAX_PIXELS;
    if (limit == TAVREL_DEFAULT_MAX_PIXELS) {
        std::shared_lock lock(g_limitLock);
        job();
        return;
    }
    std::unique_lock lock(g_limitLock);
    SetMaxPixels(limit);
    try {
        job();
    } catch (...) {
        // The default is restored while the lock is still held, here and on the normal path, so a
        // shared holder never meets another call's limit.
        SetMaxPixels(TAVREL_DEFAULT_MAX_PIXELS);
        throw;
    }
    SetMaxPixels(TAVREL_DEFAULT_MAX_PIXELS);
}

// The inputs of a tavrel_rules_convert_frames call on this thread, by the
// names the rules read them by; other names are files, read as before.
thread_local const std::map<std::string, Bytes>* t_inputs = nullptr;

// Wraps the process's file reader once and for good. The wrapper consults t_inputs at each read,
// so it serves memory only on a thread that has a call under way and passes other reads through.
void ServeInputsFromMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FileAccess access;
        // The earlier reader is captured before UseFileAccess replaces it; fetching it inside the
        // lambda would make the wrapper call itself.
        access.read = [files = Files().read](const std::string& name) {
            if (t_inputs != nullptr) {
                auto found = t_inputs->find(name);
                if (found != t_inputs->end())
                    return found->second;
            }
            return files(name);
        };
        UseFileAccess(std::move(access));
    });
}

// Uses malloc because tavrel_rules_free releases with free. An empty buffer still gets one byte,
// since malloc(0) may return null and would pass for a lack of memory.
unsigned char* Copy(const unsigned char* data, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (out == nullptr)
        throw std::bad_alloc();
    if (size != 0)
        std::memcpy(out, data, size);
    return out;
}

} // namespace

} // namespace tavrel

using namespace tavrel;

extern "C" int tavrel_rules_convert(const unsigned char* image, size_t image_len, const char* name,
                                    const tavrel_conversion* options, unsigned char** out, size_t* out_len)
{
    // Outputs are cleared before the checks, so that each failure below leaves them null and zero.
    if (out != nullptr)
        *out = nullptr;
    if (out_len != nullptr)
        *out_len = 0;
    if (out == nullptr || out_len == nullptr || (image == nullptr && image_len != 0))
        return Fail(TAVREL_RULES_EARGUMENT, "", "a null pointer where a buffer is needed");
    const std::string shown = name != nullptr && *name != '\0' ? name : "image";
    try {
        Bytes data;
        UnderLimit(options, [&] {
            data.assign(image, image + image_len);
            // PrepareBitmap works on the private copy, never on the caller's buffer. When it
            // converts nothing, bytes beyond the bitmap's stated size are cut off.
            if (!PrepareBitmap(shown, data, FlagsOf(options)).converted)
                data.resize(CheckForCompression(shown, data).fileSize); // as it is: its own bfSize bytes
        });
        *out = Copy(data.data(), data.size());
        *out_len = data.size();
        return TAVREL_RULES_OK;
    } catch (...) {
        return Failed();
    }
}

extern "C" int tavrel_rules_convert_frames(const unsigned char* const* images, const size_t* lengths,
                                           const char* const* names, size_t count,
                                           const tavrel_conversion* options, unsigned char** out,
                                           size_t** frame_lengths, size_t* frame_count)
{
    if (out != nullptr)
        *out = nullptr;
    if (frame_lengths != nullptr)
        *frame_lengths = nullptr;
    if (frame_count != nullptr)
        *frame_count = 0;
    if (out == nullptr || frame_lengths == nullptr || frame_count == nullptr || images == nullptr ||
        lengths == nullptr)
        return Fail(TAVREL_RULES_EARGUMENT, "", "a null pointer where a buffer is needed");
    if (count == 0)
        return Fail(TAVREL_RULES_EARGUMENT, "", "no images to convert");
    // Declared outside the try so that the handler can free it.
    unsigned char* block = nullptr;
    try {
        std::map<std::string, Bytes> inputs;
        std::vector<std::string> files;
        for (std::size_t i = 0; i < count; ++i) {
            if (images[i] == nullptr && lengths[i] != 0)
                return Fail(TAVREL_RULES_EARGUMENT, "", "a null pointer where a buffer is needed");
            // An unnamed input is called by its place counted from 1: the first is "frame 1".
            std::string name = names != nullptr && names[i] != nullptr && *names[i] != '\0'
                                   ? names[i]
                                   : "frame " + std::to_string(i + 1);
            Bytes data(images[i], images[i] + lengths[i]);
            auto [at, added] = inputs.emplace(name, std::move(data));
            // The comparison builds the bytes afresh, because emplace may have emptied `data` even
            // when it added nothing. Names a, b, a with equal bytes for both a's give two map
            // entries but three files, so the repeated image keeps its place in the series.
            if (!added && at->second != Bytes(images[i], images[i] + lengths[i]))
                return Fail(TAVREL_RULES_EARGUMENT, name, "two inputs of this name hold different bytes");
            files.push_back(std::move(name));
        }
        ServeInputsFromMemory();
        PreparedFrames prepared;
        UnderLimit(options, [&] {
            // Points at a local map, so it is reset on both ways out; a pointer left behind would
            // dangle once this call returns.
            t_inputs = &inputs;
            try {
                prepared = PrepareFrames(files, FlagsOf(options));
            } catch (...) {
                t_inputs = nullptr;
                throw;
            }
            t_inputs = nullptr;
        });
        std::size_t total = 0;
        for (const Bytes& frame : prepared.frames)
            total += frame.size();
        // Frames lie end to end: lengths 100 and 60 make a block of 160, with the second frame at
        // 100.
        block = static_cast<unsigned char*>(std::malloc(total == 0 ? 1 : total));
        // The extra entry keeps the request above zero bytes, so null can only mean failure.
        auto* table = static_cast<size_t*>(std::malloc(sizeof(size_t) * (prepared.frames.size() + 1)));
        if (block == nullptr || table == nullptr) {
            // Only the table is freed here; the handler below frees the block.
            std::free(table);
            throw std::bad_alloc();
        }
        std::size_t at = 0;
        for (std::size_t i = 0; i < prepared.frames.size(); ++i) {
            std::memcpy(block + at, prepared.frames[i].data(), prepared.frames[i].size());
            at += prepared.frames[i].size();
            table[i] = prepared.frames[i].size();
        }
        *out = block;
        *frame_lengths = table;
        *frame_count = prepared.frames.size();
        return TAVREL_RULES_OK;
    } catch (...) {
        std::free(block);
        return Failed();
    }
}

extern "C" const char* tavrel_rules_error_reason(void)
{
    return t_reason.c_str();
}

extern "C" const char* tavrel_rules_error_file(void)
{
    return t_file.c_str();
}

extern "C" void tavrel_rules_free(void* p)
{
    // Releasing must happen in this library, since on Windows a host may use another C runtime
    // with its own heap.
    std::free(p);
}
