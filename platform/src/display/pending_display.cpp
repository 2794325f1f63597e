// Placeholders until the display, the dialog manager and the standard
// controls land; the display code replaces this file.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "internal/display.h"
#include "internal/window.h"
#include "w16/gdi.h"
#include "w16/resource.h"
#include "w16/user.h"

namespace w16 {
bool DisplayActive() { return false; }
void DisplayPump(int timeoutMs) {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
}
bool Headless() { return true; }
void EnsureSystemClasses() {}
}  // namespace w16

namespace w16::display {
void Notify(Window&, Change) {}
bool SystemCommand(Window&, UINT) { return false; }
int16_t ShowMessageBox(HWND, LPCSTR, LPCSTR, UINT) { return IDOK; }
void Initialize(int, char**) {}
}  // namespace w16::display

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
    w16::ValidateWindow(hWnd);
    if (ps) *ps = PAINTSTRUCT{};
    return 0;
}
void EndPaint(HWND, const PAINTSTRUCT*) {}
