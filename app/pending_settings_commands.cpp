// Stand-ins for the settings dialogs' openers until the dialogs land; the
// dialogs' own files replace this one.
#include "menu.h"

namespace {
LRESULT Coming(HWND hWnd, LPCSTR szWhat) {
    MessageBox(hWnd, szWhat, "Tolvan", MB_OK | MB_ICONASTERISK);
    return 0;
}
}  // namespace

LRESULT idmMappings(HWND hWnd, UINT, WPARAM, LPARAM) {
    return Coming(hWnd, "The mapping editor is not built yet; edit the mapping's section of tolvan.ini.");
}
LRESULT idmSelectMapping(HWND hWnd, UINT, WPARAM, LPARAM) {
    return Coming(hWnd, "Select Mapping is not built yet; set CurrentConfig in tolvan.ini.");
}
LRESULT idmDeleteMapping(HWND hWnd, UINT, WPARAM, LPARAM) {
    return Coming(hWnd, "Delete Mapping is not built yet; remove the mapping's section from tolvan.ini.");
}
LRESULT idmCommunications(HWND hWnd, UINT, WPARAM, LPARAM) {
    return Coming(hWnd, "The Communications dialog is not built yet; set the [options] keys in tolvan.ini.");
}
