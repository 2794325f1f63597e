// tolvan-render: draws dialog templates of Tolvan to PNG files, laid out by
// the platform's dialog manager on Qt's offscreen display.
//
//   tolvan-render [-o DIR] [--settings FILE] [ID ...]
//
// Every template when no ID is given.  With --settings the program's own
// dialog procedures fill the dialogs from that settings file, as a user sees
// them; without, the templates are drawn empty.
//
// Writes DIR/dialog-<id>.png (client area: what the dialog manager draws;
// the caption belongs to the window manager).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "com.h"
#include "map.h"
#include "map_rules.h"
#include "menu.h"
#include "resources.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

constexpr HINSTANCE kInst = 1;

BOOL RenderProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// The program's own procedure of each dialog it opens from its commands.
DLGPROC ProgramProc(UINT id) {
    switch (id) {
    case 100: return ABOUTPROC;
    case 101: return COMMUNICATIONSPROC;
    case 104: return MAPPINGSPROC;
    case 106: return SAVEASPROC;
    // Shows the rules the mapping editor (104) read, so it renders after it.
    case 108: return CONTROLRULESPROC;
    default: return RenderProc;
    }
}

bool g_live = false;

// A template may name the program's own class; a stand-in with default
// processing shows the template without starting the program's logic.
LRESULT StandInProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

void Pump() {
    MSG m;
    for (int i = 0; i < 1000 && PeekMessage(&m, 0, 0, 0, PM_REMOVE); ++i) DispatchMessage(&m);
}

bool Render(UINT id, const std::string& dir) {
    const DLGTEMPLATE* t = FindDialogTemplate(kInst, id);
    if (!t) {
        std::fprintf(stderr, "tolvan-render: no dialog template %u\n", id);
        return false;
    }
    if (t->lpszClass && *t->lpszClass) {
        WNDCLASS wc{};
        wc.lpfnWndProc = StandInProc;
        wc.cbWndExtra = 30;
        wc.hInstance = kInst;
        wc.hIcon = LoadIcon(kInst, IDI_TOLVAN);
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = t->lpszClass;
        RegisterClass(&wc);  // fails harmlessly when already there
    }
    DLGPROC proc = g_live ? ProgramProc(id) : RenderProc;
    HWND h = CreateDialog(kInst, id, 0, t->lpszClass && *t->lpszClass ? nullptr : proc);
    if (!h) {
        std::fprintf(stderr, "tolvan-render: template %u could not be made\n", id);
        return false;
    }
    ShowWindow(h, SW_SHOWNORMAL);
    Pump();
    std::string path = dir + "/dialog-" + std::to_string(id) + ".png";
    bool ok = w16test::SaveWindowImage(h, path);
    if (ok)
        std::printf("%s\n", path.c_str());
    else
        std::fprintf(stderr, "tolvan-render: cannot write %s\n", path.c_str());
    DestroyWindow(h);
    Pump();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    std::string settings;
    std::vector<UINT> ids;
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "-o") == 0) && i + 1 < argc) {
            dir = argv[++i];
        } else if ((std::strcmp(argv[i], "--settings") == 0) && i + 1 < argc) {
            settings = argv[++i];
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: tolvan-render [-o DIR] [--settings FILE] [ID ...]\n");
            return 0;
        } else {
            char* end = nullptr;
            unsigned long v = std::strtoul(argv[i], &end, 10);
            if (!end || *end || v == 0 || v > 0xFFFF) {
                std::fprintf(stderr, "tolvan-render: not a template id: %s\n", argv[i]);
                return 2;
            }
            ids.push_back(static_cast<UINT>(v));
        }
    }
    // Rendering needs no screen: Qt's offscreen display lays the dialogs out.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    RegisterTolvanResources(kInst);
    if (!settings.empty()) {
        // The dialogs read the settings file by both of its names: the
        // accessor's full path and ".\tolvan.ini" in the current directory.
        char full[PATH_MAX];
        if (!realpath(settings.c_str(), full)) {
            std::fprintf(stderr, "tolvan-render: no settings file %s\n", settings.c_str());
            return 2;
        }
        char absDir[PATH_MAX];
        if (!realpath(dir.c_str(), absDir)) {
            std::fprintf(stderr, "tolvan-render: no directory %s\n", dir.c_str());
            return 2;
        }
        dir = absDir;
        std::string where(full);
        where.resize(where.rfind('/'));
        if (std::strcmp(std::strrchr(full, '/') + 1, "tolvan.ini") != 0 || chdir(where.c_str()) != 0) {
            std::fprintf(stderr, "tolvan-render: the settings file must be named tolvan.ini\n");
            return 2;
        }
        if (std::strlen(full) >= sizeof Ini.szFileName) {
            std::fprintf(stderr, "tolvan-render: the settings file's path is too long: %s\n", full);
            return 2;
        }
        std::strcpy(Ini.szFileName, full);
        LoadGlobalsFromIni();
        g_live = true;
    }
    if (ids.empty())
        for (UINT id = 1; id < 1000; ++id)
            if (FindDialogTemplate(kInst, id)) ids.push_back(id);
    int failures = 0;
    for (UINT id : ids) failures += Render(id, dir) ? 0 : 1;
    return failures ? 1 : 0;
}
