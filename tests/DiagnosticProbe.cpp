// A host program for DiagnosticBytes.cmake: it prints a line of its own, has
// one operation fail, and prints another line, so that its standard output
// shows the library's diagnostic line as a host receives it and whether the
// host's own lines are still written in the mode the host chose.
//
//   tavrel_diagnostic_probe [binary]
//
// With "binary" (Windows) the host first puts its standard output into
// binary mode. Includes only the public header and links only the library.
#include "Tavrel.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "binary") == 0) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
    }
    std::printf("host before\n");
    CTavrelImp codec;
    ITavrelCodec* host = &codec;
    unsigned long length = 0;
    const bool ok = host->X_IMG_CompressBmp(nullptr, nullptr, &length, 0);
    std::printf("host after\n");
    return ok || host->X_IMG_GetLastError() != 0xFFFFFFFFul ? 1 : 0;
}
