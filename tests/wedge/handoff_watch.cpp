// Every block the program hands to Harlun, seen on its way there: this
// HARLUN comes before the library's in the link, shows a start to the
// watcher and passes every call on to the library.
#include <dlfcn.h>

#include "harlun.h"
#include "wedge_fixture.h"

void (*wedgetest::HandOffWatch)(HGLOBAL hMemEvents) = nullptr;

extern "C" RECRESULT HARLUN(WORD wCommand, HGLOBAL hMemEvents, WORD wMsg, HWND hWnd) {
    using Entry = RECRESULT (*)(WORD, HGLOBAL, WORD, HWND);
    static const Entry next = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "HARLUN"));
    if (wCommand == PLAY_START && wedgetest::HandOffWatch) wedgetest::HandOffWatch(hMemEvents);
    return next(wCommand, hMemEvents, wMsg, hWnd);
}
