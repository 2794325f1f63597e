// Which window the X server gives the keyboard to, asked directly: the
// toolkit hears of a change of focus only some time after the server made
// it, and a key sent in between would land in our own window.
#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>

#include "internal/window.h"

namespace w16 {

bool DisplayFocusIsOurs() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!r) return false;
    xcb_window_t focus = r->focus;
    std::free(r);
    // None and PointerRoot are nobody's window.
    if (focus <= 1) return false;
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && static_cast<xcb_window_t>(w->winId()) == focus) return true;
    return false;
}

}  // namespace w16
