// What the parts of the Qt display share.
#pragma once

#include <QPointer>
#include <QWidget>

class QMenu;

#include "internal/display.h"
#include "internal/window.h"

namespace w16::display {

// The display's state of one window, kept in Window::native.
struct Native {
    QPointer<QWidget> widget;
    int refreshes = 0;         // content shown anew (tests count repaints)
    bool transientSet = false;
    bool placed = false;       // moved off another Tolvan's window once
};

Native* NativeOf(Window& w);
Native* NativeOf(HWND h);
QWidget* WidgetOf(HWND h);
// The window a toolkit object belongs to (the object or one of its parents
// within the same toplevel), 0 for anything else (menus, pop-up lists).
HWND HwndOf(QObject* o);

// Brings the display up when there is one to bring up.
bool EnsureUp();
bool Offscreen();

// Calls from the toolkit into the platform run inside one of these, so that
// nothing deletes a widget whose event is still being handled.
struct Callback {
    Callback();
    ~Callback();
};
bool InCallback();
// A destroyed window's widget goes here and is deleted once no toolkit
// event is being handled.
void Bury(QWidget* w);
void FlushGraveyard();

// The work area's origin on the toolkit's screen: our (0, 0).
QPoint WorkOrigin();
QFont DialogFont(const Window& top);

void InstallInputFilter();
void LearnFrames();
void PopupSystemMenu(HWND top, QPoint globalPos);
// The system menu while it is open, else nullptr.
QMenu* OpenSystemMenu();

}  // namespace w16::display
