// Message boxes on the display: modal over their owner, with the program's
// own loop running inside, so timers keep ticking while the box waits.
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include "display/qt_internal.h"
#include "display/text1252.h"
#include "internal/signals.h"
#include "internal/window.h"
#include "w16/user.h"

namespace w16::display {

namespace {

// A box that came up without the keyboard takes it once the user clicks
// it: the click says the user is there, so Return and Escape are the
// user's own and may answer it.
class FocusOnClick : public QObject {
public:
    explicit FocusOnClick(QMessageBox* box) : box_(box) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonPress || !o->isWidgetType()) return false;
        if (static_cast<QWidget*>(o)->window() != box_) return false;
        QWindow* w = box_->windowHandle();
        if (!w || !(w->flags() & Qt::WindowDoesNotAcceptFocus)) return false;
        box_->overrideWindowFlags(box_->windowFlags() & ~Qt::WindowDoesNotAcceptFocus);
        w->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        box_->activateWindow();
        return false;
    }

private:
    QMessageBox* box_;
};

}  // namespace

std::vector<QPointer<QMessageBox>> g_openBoxes;
bool g_interactiveOffscreen = false;

int16_t ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!EnsureUp() || (Offscreen() && !g_interactiveOffscreen)) {
        // Nobody can click a box on the offscreen display.
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
        return IDOK;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
    case MB_ICONHAND: icon = QMessageBox::Critical; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONASTERISK: icon = QMessageBox::Information; break;
    default: break;
    }
    auto* box = new QMessageBox(icon, FromAnsi(caption), FromAnsi(text), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    HWND top = owner ? TopLevelOf(owner) : 0;
    bool disabled = top && IsWindowEnabled(top);
    if (disabled) EnableWindow(top, FALSE);
    if (QWidget* o = WidgetOf(top)) {
        box->winId();
        o->winId();
        if (box->windowHandle() && o->windowHandle()) box->windowHandle()->setTransientParent(o->windowHandle());
    }
    if (type & MB_SYSTEMMODAL) box->setWindowFlag(Qt::WindowStaysOnTopHint);
    bool done = false;
    QObject::connect(box, &QMessageBox::finished, [&done] {
        done = true;
        PostMessage(0, WM_NULL, 0, 0);  // wakes the loop below
    });
    g_openBoxes.emplace_back(box);
    // While another application is active the keys go there, some typed by
    // a wedge (another Tolvan's scans, say); a box taking the keyboard would
    // swallow them and a typed Return would dismiss it unread.  It comes up
    // on top and waits for a click instead.
    bool bTakeKeyboard = QGuiApplication::focusWindow() != nullptr;
    FocusOnClick focusOnClick(box);
    if (!bTakeKeyboard) {
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        qApp->installEventFilter(&focusOnClick);
    }
    box->show();
    box->raise();
    if (bTakeKeyboard) box->activateWindow();
    MSG m;
    // Asked to end from outside, the box closes as its Cancel would: its
    // text is on standard error, and the end must not wait for a click.
    while (!done && !Stopping()) {
        if (!GetMessage(&m, 0, 0, 0)) {
            PostQuitMessage(static_cast<int16_t>(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    qApp->removeEventFilter(&focusOnClick);
    std::erase_if(g_openBoxes, [box](const QPointer<QMessageBox>& b) { return b.isNull() || b.data() == box; });
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
    }
    if (disabled && IsWindow(top)) EnableWindow(top, TRUE);
    box->hide();
    Bury(box);
    return IDOK;
}

}  // namespace w16::display
