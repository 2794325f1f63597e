// Synthesized user input and views of the display for tests.  Every input
// goes through the same widget events as the user's.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "display/qt_internal.h"
#include "display/text1252.h"
#include "gdi/gdi_internal.h"
#include "user/controls_internal.h"
#include "w16/keyboard.h"
#include "w16/testing.h"

namespace w16::display {
// PressKey sets this only while its key press is being sent; it is null again before the release
// goes out.
extern QObject* g_keyTarget;
// Entries are QPointers, so a destroyed box leaves a null entry that must be skipped.
// DismissMessageBox treats the last entry as the newest.
extern std::vector<QPointer<QMessageBox>> g_openBoxes;
extern bool g_interactiveOffscreen;
}  // namespace w16::display

using namespace w16;
using namespace w16::display;

namespace {

// The point is in target's own coordinates. With dbl, the double-click event follows a complete
// single click, so handlers see both.
void SendClick(QWidget* target, QPoint at, bool dbl = false) {
    QPointF local(at), global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // In Qt the held-buttons argument describes the state after the event, so the press lists the
    // left button and the release lists none.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    if (dbl) {
        QMouseEvent dc(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dc);
    }
    // The test stands where the message loop would: what the click does
    // happens now.
    RunDeferredInput();
}

// Letters and digits map by offset: 'C' (0x43) is two past 'A' and gives Qt::Key_A + 2, which is
// Qt::Key_C. Shift matters only for Tab, because Qt reports Shift+Tab as a key of its own. The
// result 0 means no mapping, and PressKey then refuses the key.
int QtKey(UINT vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + static_cast<int>(vk - '0');
    switch (vk) {
    case VK_TAB: return shift ? Qt::Key_Backtab : Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_SPACE: return Qt::Key_Space;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    default: return 0;
    }
}

QWidget* KeyReceiver() {
    if (QWidget* w = WidgetOf(GetFocus())) return w;
    // No focus of ours: the newest visible dialog takes the key.
    auto tops = TopLevelWindows();
    // Walks from the back of the list, where the newest windows are, passing over hidden windows
    // and those without a widget.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (Window* w = WindowFromHandle(*it); w && w->visible)
            if (QWidget* widget = WidgetOf(*it)) return widget;
    return nullptr;
}

}  // namespace

namespace w16test {

bool Click(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return false;
    // For an 80 x 20 control the centre comes out as (39, 9), because QRect's right and bottom are
    // the last pixels inside.
    SendClick(w, w->rect().center());
    return true;
}

bool ClickItem(HWND hWnd, int16_t index, bool bDouble) {
    QWidget* w = WidgetOf(hWnd);
    // qobject_cast of a null widget is null, so a window without a widget falls through both cases
    // to the final false.
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        QListWidgetItem* item = l->item(index);
        if (!item) return false;
        // The item's rectangle depends on the scroll position, so scrolling must come first;
        // otherwise the click could land outside the viewport.
        l->scrollToItem(item);
        SendClick(l->viewport(), l->visualItemRect(item).center(), bDouble);
        return true;
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (index < 0 || index >= c->count()) return false;
        // The list has to be open before its rows can be measured and clicked. bDouble has no
        // effect on a drop-down list.
        c->showPopup();
        QAbstractItemView* view = c->view();
        QModelIndex mi = view->model()->index(index, 0, view->rootIndex());
        view->scrollTo(mi);
        SendClick(view->viewport(), view->visualRect(mi).center());
        // Closes the list if the click left it open, so it does not stay over the window for the
        // next input.
        if (view->isVisible()) c->hidePopup();
        return true;
    }
    return false;
}

bool PressKey(UINT vk, bool bShift, bool bAlt, char ch) {
    QWidget* target = KeyReceiver();
    int key = QtKey(vk, bShift);
    // Both checks come before any event is sent, so false means that nothing was pressed.
    if (!target || !key) return false;
    Qt::KeyboardModifiers mods;
    if (bShift) mods |= Qt::ShiftModifier;
    if (bAlt) mods |= Qt::AltModifier;
    // An explicit ch wins. Otherwise a letter follows Shift: 'A' (65) without it becomes 65 + 32 =
    // 97, 'a'. Digits ignore Shift, so a shifted symbol needs ch. With Alt no text is derived.
    QString text;
    if (ch)
        text = FromAnsi(std::string(1, ch));
    else if (!bAlt && vk >= 'A' && vk <= 'Z')
        text = QChar(bShift ? vk : vk + 32);
    else if (!bAlt && ((vk >= '0' && vk <= '9') || vk == VK_SPACE))
        text = QChar(vk);
    // The press may destroy its target, as when Escape closes a dialog. The guard then turns null
    // and the release is skipped.
    QPointer<QWidget> guard(target);
    g_keyTarget = target;
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    g_keyTarget = nullptr;
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(guard, &release);
    }
    // Work the key handlers deferred runs before returning, so the caller can check its effects at
    // once.
    RunDeferredInput();
    return true;
}

bool RightClick(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return false;
    QPoint at = w->rect().center();
    // Sent directly as a context-menu request, without mouse button events before it.
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
    return true;
}

bool ChooseMenuEntry(const char* lpText) {
    QMenu* m = OpenSystemMenu();
    if (!m || !lpText) return false;
    for (QAction* a : m->actions()) {
        QString t = a->text();
        // Drops the shortcut after the tab and the mnemonic marks: "&Close\tAlt+F4" is compared as
        // "Close". Without a tab the whole text is kept.
        t = t.left(t.indexOf(QLatin1Char('\t')) < 0 ? t.size() : t.indexOf(QLatin1Char('\t'))).remove(QLatin1Char('&'));
        if (!a->isSeparator() && a->isEnabled() && t == FromAnsi(lpText)) {
            // Hidden first, so the action runs with the menu already closed.
            m->hide();
            a->trigger();
            RunDeferredInput();
            return true;
        }
    }
    return false;
}

bool DismissMessageBox(std::string* lpCaptionAndText) {
    for (auto it = g_openBoxes.rbegin(); it != g_openBoxes.rend(); ++it) {
        QMessageBox* box = it->data();
        if (!box || !box->isVisible()) continue;
        // Read before the click, which may close the box.
        if (lpCaptionAndText) *lpCaptionAndText = ToAnsi(box->windowTitle()) + "|" + ToAnsi(box->text());
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        return true;
    }
    return false;
}

void InteractiveMessageBoxes(bool bOn) { g_interactiveOffscreen = bOn; }

COLORREF WindowPixel(HWND hWnd, int16_t x, int16_t y) {
    QImage img;
    if (QWidget* w = WidgetOf(hWnd))
        img = w->grab().toImage();
    else if (const QImage* s = w16::gdi::PeekSurface(hWnd))
        img = *s;
    // Valid coordinates run from 0 to width - 1 and height - 1. The failure value cannot be
    // mistaken for a colour, since RGB leaves the top byte zero.
    if (img.isNull() || x < 0 || y < 0 || x >= img.width() || y >= img.height()) return 0xFFFFFFFF;
    QRgb p = img.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

bool SaveWindowImage(HWND hWnd, const std::string& path) {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return false;
    // grab() renders the widget itself, so windows covering it do not appear, unlike in
    // SaveScreenImage.
    return w->grab().save(QString::fromStdString(path), "PNG");
}

namespace {
QImage GrabScreen(int16_t x, int16_t y, int16_t cx, int16_t cy) {
    if (!EnsureUp()) return {};
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return {};
    // Callers count from the work area's corner: with an origin of (0, 30), y = 10 is grabbed at
    // 40. Failures give a null image, which callers must check for.
    QPoint o = WorkOrigin();
    return s->grabWindow(0, o.x() + x, o.y() + y, cx, cy).toImage();
}
}  // namespace

COLORREF ScreenPixel(int16_t x, int16_t y) {
    QImage img = GrabScreen(x, y, 1, 1);
    if (img.isNull() || img.width() < 1 || img.height() < 1) return 0xFFFFFFFF;
    QRgb p = img.pixel(0, 0);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

bool SaveScreenImage(HWND hWnd, const std::string& path) {
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    if (hWnd) {
        RECT r;
        GetWindowRect(hWnd, &r);
        x = r.left;
        y = r.top;
        // right and bottom are exclusive: 10 to 110 is 100 pixels wide.
        cx = static_cast<int16_t>(r.right - r.left);
        cy = static_cast<int16_t>(r.bottom - r.top);
    } else {
        w16::gdi::ScreenSize(&cx, &cy);
    }
    QImage img = GrabScreen(x, y, cx, cy);
    return !img.isNull() && img.save(QString::fromStdString(path), "PNG");
}

bool ScreenRectOf(HWND hWnd, int16_t index, RECT* lpRect) {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !lpRect || !w->isVisible()) return false;
    QWidget* area = w;
    QRect r = w->rect();
    // Any negative index means the whole control. An item needs a list box or a drop-down list
    // that is open.
    if (index >= 0) {
        QAbstractItemView* view = nullptr;
        if (auto* l = qobject_cast<QListWidget*>(w))
            view = l;
        else if (auto* c = qobject_cast<QComboBox*>(w); c && c->view()->isVisible())
            view = c->view();
        if (!view) return false;
        QModelIndex mi = view->model()->index(index, 0, view->rootIndex());
        if (!mi.isValid()) return false;
        view->scrollTo(mi);
        area = view->viewport();
        // Clipped to the viewport, so a partly visible row reports only the part that shows.
        r = view->visualRect(mi).intersected(area->rect());
        if (r.isEmpty()) return false;
    }
    // Global coordinates, without WorkOrigin taken off. Adding the width gives an exclusive edge:
    // left 10 and width 50 make right 60.
    QPoint tl = area->mapToGlobal(r.topLeft());
    *lpRect = RECT{static_cast<int16_t>(tl.x()), static_cast<int16_t>(tl.y()), static_cast<int16_t>(tl.x() + r.width()),
                   static_cast<int16_t>(tl.y() + r.height())};
    return true;
}

int DisplayRefreshes(HWND hWnd) {
    Native* n = NativeOf(hWnd);
    // -1 marks a window without a native part, as distinct from a count of 0.
    return n ? n->refreshes : -1;
}

bool ShownSelection(HWND hWnd, std::string* lpText) {
    QWidget* w = WidgetOf(hWnd);
    QString shown;
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        QListWidgetItem* item = l->currentItem();
        // A list can have a current item that is not selected; the text then stays empty and the
        // call still succeeds.
        if (item && item->isSelected()) shown = item->text();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        shown = c->currentText();
    } else {
        return false;
    }
    if (lpText) *lpText = ToAnsi(shown);
    return true;
}

}  // namespace w16test

bool w16test::InInputHandling() { return w16::display::InCallback(); }
