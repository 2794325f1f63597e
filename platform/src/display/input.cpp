// The user's input: keys for the dialog manager, the system menu on a right
// click or Alt+Space, input kept from disabled windows, the focus.
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWindow>

#include "display/qt_internal.h"
#include "display/text1252.h"
#include "user/controls_internal.h"
#include "w16/keyboard.h"
#include "w16/user.h"

namespace w16::display {

// Looks at key, mouse, wheel, context-menu and focus events before the widgets get them. The
// filter finds the window behind the receiving object, swallows input whose toplevel is disabled,
// and hands the remaining keys to the dialog manager as a virtual key and a character. A right
// click or Alt+Space fills one shared menu, whose choices go back to the window as WM_SYSCOMMAND.
// InstallInputFilter has to run after the application object exists, since the filter is installed
// on it.
QObject* g_keyTarget = nullptr;  // a synthesized key's receiver (tests)

namespace {

// Letters and digits map by offset: Qt::Key_C gives 'A' + 2 = 'C'. 0 means no virtual key, and
// OnKey then goes by the character alone.
UINT VirtualKey(const QKeyEvent* k) {
    int key = k->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    default: return 0;
    }
}

// Letters come out in lower case whatever Shift says. Other keys need a text of exactly one byte
// from 0x20 up; anything else gives 0.
char Character(const QKeyEvent* k) {
    // With Alt held the toolkit may give no text; the key names the letter.
    int key = k->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>('a' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<char>('0' + (key - Qt::Key_0));
    std::string t = ToAnsi(k->text());
    return t.size() == 1 && static_cast<unsigned char>(t[0]) >= 0x20 ? t[0] : 0;
}

// Asks the toplevel, not the control: a disabled toplevel's widget stays enabled in the toolkit,
// so its input has to be stopped here.
bool InputBlocked(HWND h) {
    Window* top = WindowFromHandle(TopLevelOf(h));
    return top && !top->enabled;
}

struct SysMenu {
    QMenu* menu = nullptr;
    HWND owner = 0;
};
SysMenu g_sys;

QMenu* Menu() {
    if (!g_sys.menu) g_sys.menu = new QMenu();
    return g_sys.menu;
}

class InputFilter : public QObject {
protected:
    // True ends the event here, false lets it go on to the widget.
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress: return OnKey(o, static_cast<QKeyEvent*>(e));
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: {
            HWND h = HwndOf(o);
            return h && InputBlocked(h);
        }
        case QEvent::ContextMenu: {
            HWND h = HwndOf(o);
            // A disabled window swallows the click; an object that is none of ours keeps its own
            // context menu.
            if (!h || InputBlocked(h)) return h != 0;
            Window* top = WindowFromHandle(TopLevelOf(h));
            if (!top || !(top->style & WS_SYSMENU)) return false;
            PopupSystemMenu(top->hwnd, static_cast<QContextMenuEvent*>(e)->globalPos());
            return true;
        }
        case QEvent::FocusIn: {
            HWND h = HwndOf(o);
            Window* w = WindowFromHandle(h);
            // Passes on focus that the toolkit moved by itself. Inner parts of a control are left
            // out, and the GetFocus test stops the round trip when the platform already has this
            // focus.
            if (w && (w->style & WS_CHILD) && o == WidgetOf(h) && GetFocus() != h) {
                Callback cb;
                SetFocus(h);
            }
            return false;
        }
        default: return false;
        }
    }

private:
    bool OnKey(QObject* o, QKeyEvent* k) {
        // A key travels up from the focus widget to its parents; the dialog
        // manager sees it once, at the first of them.
        QObject* first = g_keyTarget ? g_keyTarget : QApplication::focusWidget();
        if (!first) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || !w->isWindow()) return false;
        } else if (o != first) {
            return false;
        }
        HWND h = HwndOf(o);
        if (!h) return false;
        if (InputBlocked(h)) return true;
        bool alt = (k->modifiers() & Qt::AltModifier) != 0;
        // Shift+Tab arrives as a key of its own, so Backtab becomes VK_TAB with shift set.
        bool shift = (k->modifiers() & Qt::ShiftModifier) != 0 || k->key() == Qt::Key_Backtab;
        if (alt && k->key() == Qt::Key_Space) {
            HWND top = TopLevelOf(h);
            Window* t = WindowFromHandle(top);
            QWidget* tw = WidgetOf(top);
            if (t && tw && (t->style & WS_SYSMENU)) {
                PopupSystemMenu(top, tw->mapToGlobal(QPoint(0, 0)));
                return true;
            }
            return false;
        }
        UINT vk = VirtualKey(k);
        char ch = Character(k);
        if (!vk && !ch) return false;
        Callback cb;
        // The result decides whether the widget still sees the key, to type it into a field, say.
        return dialog::HandleKey(h, vk, shift, alt, ch);
    }
};

}  // namespace

void InstallInputFilter() {
    static InputFilter* filter = new InputFilter();
    qApp->installEventFilter(filter);
}

// The system's own entries first, as the old system menu had them, then
// what the program appended.
void PopupSystemMenu(HWND top, QPoint globalPos) {
    Window* w = WindowFromHandle(top);
    if (!w) return;
    QMenu* m = Menu();
    // Clearing deletes the menu's old actions together with their connections, so no entry of the
    // previous window can fire.
    m->clear();
    g_sys.owner = top;
    // A choice arrives as WM_SYSCOMMAND with the entry's number.
    auto entry = [m](const QString& text, UINT id) {
        QAction* a = m->addAction(text);
        a->setData(static_cast<uint>(id));
        QObject::connect(a, &QAction::triggered, [id] {
            Callback cb;
            // The menu outlives this call, so the owner may be gone when the choice is made.
            if (IsWindow(g_sys.owner)) SendFromInput(g_sys.owner, WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
        });
        return a;
    };
    auto add = [&entry](const char* text, UINT id, bool enabled) {
        entry(QString::fromLatin1(text), id)->setEnabled(enabled);
    };
    if (w->style & WS_MINIMIZEBOX) add("&Restore", SC_RESTORE, w->iconic);
    add("&Move", SC_MOVE, !w->iconic);
    if (w->style & WS_MINIMIZEBOX) add("Mi&nimize", SC_MINIMIZE, !w->iconic);
    m->addSeparator();
    add("&Close\tAlt+F4", SC_CLOSE, true);
    for (auto& [id, text] : w->sysMenu) {
        // Number 0 among the program's entries stands for a separator.
        if (id == 0) {
            m->addSeparator();
            continue;
        }
        entry(FromAnsi(text), id);
    }
    m->popup(globalPos);
}

QMenu* OpenSystemMenu() { return g_sys.menu && g_sys.menu->isVisible() ? g_sys.menu : nullptr; }

// Only a move is handed to the window manager; false leaves the command to the caller.
bool SystemCommand(Window& w, UINT sc) {
    if (sc != SC_MOVE) return false;
    QWidget* widget = WidgetOf(w.hwnd);
    if (!widget || !widget->windowHandle()) return false;
    return widget->windowHandle()->startSystemMove();
}

}  // namespace w16::display
