// Resources as data: the program hands its dialog templates, string table and
// icons over once; dialogs, LoadString and LoadIcon read them from here.
#include <cstring>
#include <algorithm>
#include <map>
#include <vector>

#include "internal/resources.h"
#include "w16/resource.h"
#include "w16/user.h"

namespace w16 {
namespace {

std::map<HINSTANCE, RESOURCETABLE>& Tables() {
    static std::map<HINSTANCE, RESOURCETABLE> tables;
    return tables;
}

struct IconEntry {
    HINSTANCE inst;
    UINT id;
    const ICONRESOURCE* res;  // nullptr: a stock icon
};

std::vector<IconEntry>& Icons() {
    static std::vector<IconEntry> icons;
    return icons;
}

// Icon and cursor handles live in their own ranges so that they never look
// like a window or a GDI object.
constexpr HICON kIconBase = 0x4000;
constexpr HCURSOR kArrowCursor = 0x7F00;

}  // namespace

const ICONRESOURCE* IconFromHandle(HICON h) {
    if (h < kIconBase + 1) return nullptr;
    size_t i = static_cast<size_t>(h - kIconBase - 1);
    return i < Icons().size() ? Icons()[i].res : nullptr;
}

bool IsIconHandle(HICON h) { return h > kIconBase && static_cast<size_t>(h - kIconBase) <= Icons().size(); }

}  // namespace w16

using namespace w16;

void RegisterResources(HINSTANCE hInst, const RESOURCETABLE* lpTable) {
    if (!lpTable) {
        Tables().erase(hInst);
        return;
    }
    Tables()[hInst] = *lpTable;
}

const DLGTEMPLATE* FindDialogTemplate(HINSTANCE hInst, UINT id) {
    auto it = Tables().find(hInst);
    if (it == Tables().end() || !it->second.dialogs) return nullptr;
    for (int16_t i = 0; i < it->second.cDialogs; ++i)
        if (it->second.dialogs[i].id == id) return &it->second.dialogs[i];
    return nullptr;
}

int16_t LoadString(HINSTANCE hInst, UINT uID, char* lpBuffer, int16_t nBufferMax) {
    if (!lpBuffer || nBufferMax <= 0) return 0;
    lpBuffer[0] = '\0';
    auto it = Tables().find(hInst);
    if (it == Tables().end() || !it->second.strings) return 0;
    for (int16_t i = 0; i < it->second.cStrings; ++i) {
        const STRINGRESOURCE& s = it->second.strings[i];
        if (s.id != uID) continue;
        const char* text = s.text ? s.text : "";
        size_t n = std::min(std::strlen(text), static_cast<size_t>(nBufferMax - 1));
        std::memcpy(lpBuffer, text, n);
        lpBuffer[n] = '\0';
        return static_cast<int16_t>(n);
    }
    return 0;
}

HICON LoadIcon(HINSTANCE hInst, UINT idIcon) {
    auto& icons = Icons();
    for (size_t i = 0; i < icons.size(); ++i)
        if (icons[i].inst == hInst && icons[i].id == idIcon) return static_cast<HICON>(kIconBase + 1 + i);
    const ICONRESOURCE* res = nullptr;
    if (hInst == 0) {
        if (idIcon != IDI_APPLICATION) return 0;
    } else {
        auto it = Tables().find(hInst);
        if (it == Tables().end() || !it->second.icons) return 0;
        for (int16_t i = 0; i < it->second.cIcons; ++i)
            if (it->second.icons[i].id == idIcon) res = &it->second.icons[i];
        if (!res || res->size <= 0 || !res->argb) return 0;
    }
    if (icons.size() >= 0x3000) return 0;
    icons.push_back(IconEntry{hInst, idIcon, res});
    return static_cast<HICON>(kIconBase + icons.size());
}

HCURSOR LoadCursor(HINSTANCE hInst, UINT idCursor) {
    // Only the system's arrow exists; the toolkit draws it.
    return hInst == 0 && idCursor == IDC_ARROW ? kArrowCursor : 0;
}
