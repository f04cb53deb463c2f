// Windows test programs only: files opened without "b" or "t" (and handles
// made by _open or creat) are binary, as they are on POSIX systems.
//
// GoogleTest captures standard output into a temporary file and reads it back
// with fopen(name, "r"). In the C runtime's default text mode that read turns
// every "\r\n" into "\n", so the diagnostic line could never be compared byte
// for byte. Standard output itself stays as the runtime opened it (text mode),
// as in any host; DiagnosticBytes.cmake checks what a host's output receives.
#include <fcntl.h>
#include <stdlib.h>

namespace {
const int binaryByDefault = (_fmode = _O_BINARY);
} // namespace
