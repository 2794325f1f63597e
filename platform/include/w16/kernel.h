// KERNEL: movable global memory, the tick count, the module path and the
// program's start-up.
#pragma once

#include "w16/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// Blocks live behind 16-bit handles.  A zero, stale or made-up handle makes
// every call fail with its failure result (0 / nullptr); none crashes.
// Blocks above 65,535 bytes are refused.
W16API HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes);
W16API HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags);
W16API void* GlobalLock(HGLOBAL hMem);
W16API BOOL GlobalUnlock(HGLOBAL hMem);  // nonzero while the block stays locked
W16API HGLOBAL GlobalFree(HGLOBAL hMem); // 0 on success, the handle on failure
W16API DWORD GlobalSize(HGLOBAL hMem);   // 0 for an invalid handle

// Milliseconds since the platform started, 32 bits, wrapping.
W16API DWORD GetTickCount();

// Full path of the running executable; at most nSize - 1 characters and a
// terminator.  Returns the number of characters copied.
W16API int16_t GetModuleFileName(HINSTANCE hInst, char* lpFilename, int16_t nSize);

// The name the platform calls the program by where it speaks of it to the
// user and names what it makes for it (the uinput keyboard, the toolkit's
// application).  Set before PlatformRun; until then the executable's file
// name serves.
W16API void SetProgramName(LPCSTR lpName);

// The program's entry as the platform calls it.
using WINMAINPROC = int16_t (*)(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                                int16_t nCmdShow);

// Sets the process up the way the old platform started a program (working
// directory = the executable's directory, display or headless mode, key
// output), runs lpfnWinMain and returns its result as the exit code.
W16API int PlatformRun(int argc, char** argv, WINMAINPROC lpfnWinMain);

// What the platform would use if the program started now, as "name=value"
// lines: settings= (where lpProfileFile, a file the program keeps beside
// itself, is read and written) and settings-defaults= (what it starts from),
// system-profile=, one port= line per [ports] entry ("COM1: present
// /dev/ttyUSB0", or "missing"), display= (the toolkit platform, or
// headless with display-why=), key-output= with key-output-from= (profile,
// or default when none is set or auto) and key-output-why= (the reason, as
// a phrase), key-log= (with Output=log) and
// fallback-key-log= (where keys go when the output cannot be had).
// Starts nothing and creates nothing.  At most nSize - 1 characters and a
// terminator; returns the number copied.
W16API int16_t GetPlatformSetup(LPCSTR lpProfileFile, char* lpBuf, int16_t nSize);

// The key output in use, as a line for the user names it: "xtest",
// "wayland", "uinput", "waiting for wayland" or "waiting for uinput" (it
// could not be had yet; the keys wait for it), "log /path/keys.log"
// (configured, or where keys went because the output asked for was not
// known or its log could not be written) or "discard" (keys are lost; the
// user was told).  Made now if it was not yet.  At most nSize - 1
// characters and a terminator; returns the number copied.
W16API int16_t GetKeyOutputName(char* lpBuf, int16_t nSize);
// The same for the start line: the name, why it was chosen when it is the
// output the profile or the default chose (not one that stands in for it),
// and where the keys go: "uinput (no display): keys are typed through ...".
W16API int16_t GetKeyOutputText(char* lpBuf, int16_t nSize);

// Without a display there is no window to tell the user anything: headless,
// the line goes to standard output, the terminal or log the program was
// started from.  bPrivate (what was scanned): only when standard output is
// a terminal, so that none of it goes into a service's log.  Returns
// whether the line was written; never with a display.  lpText null writes
// nothing and says whether a line would go out.
W16API BOOL HeadlessConsoleLine(LPCSTR lpText, BOOL bPrivate);
