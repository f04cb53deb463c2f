// The calling thread's reason of tavrel_error_reason, for the code beside
// the C interface in the DLL that reports through it (the Windows loader,
// windows/TavrelWin.cpp). Not exported.
#ifndef TAVREL_CREASON_H
#define TAVREL_CREASON_H

// Replaces the reason with the printf-style text (256 bytes at most).
void TavrelSetReason(const char* format, ...);

#endif
