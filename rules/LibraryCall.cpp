#include "LibraryCall.h"

#include "PixelLimit.h"
#include "tavrel_c.h"

#include <atomic>

namespace tavrel {

namespace {

std::atomic<LibraryListener> g_listener{nullptr};

} // namespace

std::string LibraryReason(int id)
{
    const std::string name = tavrel_error_name(id);
    std::string reason = tavrel_error_reason();
    // A reason that is the id's bare meaning starts with the id's name.
    if (reason.compare(0, name.size() + 2, name + ": ") == 0)
        reason.erase(0, name.size() + 2);
    return reason.empty() ? name : reason + " (" + name + ")";
}

int Heard(int id)
{
    if (id != 0)
        if (LibraryListener listener = g_listener.load())
            listener(id, LibraryReason(id));
    return id;
}

void ListenToLibrary(LibraryListener listener)
{
    g_listener = listener;
}

void ShareMaxPixelsWithLibrary()
{
    // The library's 0 stands for its default, not for "no image at all".
    const std::uint64_t limit = MaxPixels();
    tavrel_set_max_pixels(limit != 0 ? limit : 1);
}

} // namespace tavrel
