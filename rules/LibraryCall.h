// What the library says of a failed call: its id and its reason in words,
// taken from the C interface, which prints nothing itself.
#ifndef TAVREL_RULES_LIBRARYCALL_H
#define TAVREL_RULES_LIBRARYCALL_H

#include <string>

namespace tavrel {

// The calling thread's reason of its last failed call `id`, with the id's
// name after it: "out of memory (IMG_EID_MEMALLOC)".
std::string LibraryReason(int id);

// Hands every failed call's id to the listener (the tool's --verbose), then
// returns the id: `if (int id = Heard(tavrel_...(...)))`.
int Heard(int id);
using LibraryListener = void (*)(int id, const std::string& reason);
// Set once, before any thread starts; null hears nothing.
void ListenToLibrary(LibraryListener listener);

// Makes the calling thread's pixel limit in the library the front end's
// (MaxPixels()): each thread that calls the library does so once.
void ShareMaxPixelsWithLibrary();

} // namespace tavrel

#endif
