// The widgets that show the program's windows.  A widget mirrors its
// window's state and reports what the user does; it decides nothing.
#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>

#include "display/qt_internal.h"
#include "display/x11_places.h"
#include "internal/display.h"
#include "display/text1252.h"
#include "gdi/gdi_internal.h"
#include "internal/resources.h"
#include "user/controls_internal.h"
#include "w16/user.h"

namespace w16::display {
namespace {

using controls::Kind;

// Keeps toolkit widgets for the program's windows and carries changes both ways. Notify is the way
// in: on Created it builds the widget and stores it in Window::native, and later changes go
// through the Apply functions or SyncContent. What the user does comes back through signal
// handlers and event overrides, which call the controls layer or send messages while a Callback is
// held. State written back into a control goes under a QSignalBlocker, so it is not taken for the
// user's input. The handle kept as a property under this name leads from a toolkit object back to
// its window.
const char* const kHwndProperty = "w16hwnd";

// Lays the window's GDI drawing over what the widget has painted; without a surface that picture
// stands as it is. It opens its own painter, so the caller's must have ended.
void DrawSurface(QWidget* on, HWND h) {
    const QImage* img = gdi::PeekSurface(h);
    if (!img) return;
    QPainter p(on);
    p.drawImage(0, 0, *img);
}

// An unknown handle gives a null image, which the callers test for. The pixels lie row by row: in
// an icon of size 32, x = 3, y = 2 is entry 67.
QImage IconImage(HICON icon) {
    const ICONRESOURCE* res = IconFromHandle(icon);
    if (!res) return {};
    QImage img(res->size, res->size, QImage::Format_ARGB32);
    for (int y = 0; y < res->size; ++y)
        for (int x = 0; x < res->size; ++x) img.setPixel(x, y, res->argb[y * res->size + x]);
    return img;
}

// Programs draw on any window through GetDC; the drawing lies over the
// control's own picture until the control is painted anew.
template <class Base>
class Mirrored : public Base {
public:
    using Base::Base;
    // The inherited constructors know nothing of the handle, so Make sets it right after creating
    // the widget.
    HWND hwnd = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        Base::paintEvent(e);
        DrawSurface(this, hwnd);
    }
};

// Shows toplevels and, through the last case of Make, child windows of the program's own classes.
// Each handler looks the window up again from the handle, because a buried widget can outlive its
// window.
class TopWidget : public QWidget {
public:
    explicit TopWidget(HWND h) : hwnd(h) { setAttribute(Qt::WA_DeleteOnClose, false); }
    HWND hwnd;

protected:
    void paintEvent(QPaintEvent*) override {
        Window* w = WindowFromHandle(hwnd);
        QPainter p(this);
        COLORREF c;
        if (w && w->cls && gdi::BrushColor(w->cls->background, &c))
            p.fillRect(rect(), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        else
            p.fillRect(rect(), palette().window());
        // Only one painter may be active on a widget at a time, and DrawSurface opens another.
        p.end();
        DrawSurface(this, hwnd);
    }
    void closeEvent(QCloseEvent* e) override {
        // The close button is the system menu's Close; the program decides.
        e->ignore();
        Callback cb;
        // A close from the window manager does not pass the input filter as a mouse event, so the
        // disabled state is checked here as well.
        if (IsWindow(hwnd) && IsWindowEnabled(hwnd)) SendFromInput(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() != QEvent::WindowStateChange) return;
        Callback cb;
        Window* w = WindowFromHandle(hwnd);
        if (!w || !w->visible) return;
        bool minimized = isMinimized();
        // The program's own minimizing and restoring arrives here too, by way of ApplyVisibility;
        // the states agree by then and nothing is sent back.
        if (minimized != w->iconic) ShowWindow(hwnd, minimized ? SW_MINIMIZE : SW_RESTORE);
    }
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        // Moves made through widget->move() are not the user's. An echo from the window system
        // that matches the stored position ends at the comparison further down.
        if (!e->spontaneous()) return;
        Callback cb;
        // May change w->rect when the frame turns out different, so it has to come before the
        // position is compared.
        LearnFrames();
        // The user moved the window with the window manager.
        Window* w = WindowFromHandle(hwnd);
        if (!w || Offscreen()) return;
        // A frame at screen (10, 40) with the work area starting at (0, 30) is at (10, 10) for the
        // program.
        QPoint at = frameGeometry().topLeft() - WorkOrigin();
        if (at.x() == w->rect.left && at.y() == w->rect.top) return;
        int16_t cw = static_cast<int16_t>(w->rect.right - w->rect.left), ch = static_cast<int16_t>(w->rect.bottom - w->rect.top);
        // The size stays and only the place changes. The rectangle is written directly, without
        // Notify, so the widget is not moved a second time while the user drags it.
        w->rect = RECT{static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), static_cast<int16_t>(at.x() + cw),
                       static_cast<int16_t>(at.y() + ch)};
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y())));
    }
};

// A static control's text broken into lines as the old system broke it:
// at blanks only, never inside a word (a path would lose a letter to each
// line).  A word too long for a line of its own gives way in its middle, so
// its ends (the name of a file) stay readable.
QString WrappedAtBlanks(const QString& text, const QFontMetrics& fm, int width) {
    QStringList out;
    for (const QString& paragraph : text.split(QChar('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QChar(' '))) {
            QString fitted = fm.horizontalAdvance(word) > width ? fm.elidedText(word, Qt::ElideMiddle, width) : word;
            QString longer = line.isEmpty() ? fitted : line + ' ' + fitted;
            if (!line.isEmpty() && fm.horizontalAdvance(longer) > width) {
                out << line;
                line = fitted;
            } else {
                line = longer;
            }
        }
        out << line;
    }
    return out.join(QChar('\n'));
}

class StaticWidget : public QWidget {
public:
    StaticWidget(HWND h, QWidget* parent) : QWidget(parent), hwnd(h) {}
    HWND hwnd;

protected:
    void paintEvent(QPaintEvent*) override {
        Window* w = WindowFromHandle(hwnd);
        controls::State* s = w ? controls::StateOf(*w) : nullptr;
        if (!s) return;
        QPainter p(this);
        QRect r = rect();
        if (s->kind == Kind::GroupBox) {
            QFontMetrics fm(font());
            p.setPen(palette().color(QPalette::WindowText));
            p.drawRect(r.adjusted(0, fm.height() / 2, -1, -1));
            QString t = FromAnsi(w->text);
            QRect tr(8, 0, fm.horizontalAdvance(t) + 4, fm.height());
            p.fillRect(tr, palette().window());
            p.drawText(tr, Qt::AlignCenter | Qt::TextShowMnemonic, t);
        } else {
            switch (s->sub) {
            case SS_BLACKFRAME:
                p.setPen(Qt::black);
                p.drawRect(r.adjusted(0, 0, -1, -1));
                break;
            case SS_BLACKRECT:
                // A rule one dialog unit thick comes out two or three pixels
                // of solid black, heavier than anything else in the dialog:
                // it is drawn as the one-pixel line of the desktop's frames.
                if (r.height() <= 3 && r.width() > r.height())
                    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), palette().color(QPalette::Dark));
                else if (r.width() <= 3 && r.height() > r.width())
                    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), palette().color(QPalette::Dark));
                else
                    p.fillRect(r, Qt::black);
                break;
            case SS_ICON: {
                QImage img = IconImage(s->icon);
                if (img.isNull())
                    style()->standardIcon(QStyle::SP_MessageBoxInformation).paint(&p, QRect(0, 0, 32, 32));
                else
                    p.drawImage(QRect(0, 0, 32, 32), img);
                break;
            }
            default: {
                int align = s->sub == SS_CENTER ? Qt::AlignHCenter : s->sub == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
                p.setPen(palette().color(w->enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
                p.drawText(r, align | Qt::AlignTop | Qt::TextShowMnemonic,
                           WrappedAtBlanks(FromAnsi(w->text), QFontMetrics(font()), r.width()));
                break;
            }
            }
        }
        p.end();
        DrawSurface(this, hwnd);
    }
};

// A click on an entry of a list box tells the owner even when that entry
// was selected already: the owner takes the clicked entry (into a name
// field, say), whatever the selection was before.
class ListWidget : public QListWidget {
public:
    ListWidget(HWND h, QWidget* parent) : QListWidget(parent), hwnd(h) {
        connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { FitWholeRows(); });
    }
    HWND hwnd;

protected:
    // A list box shows whole rows only, as the old system's did by
    // shrinking the box: the part of a row that would be cut off at the
    // bottom is left blank instead.
    void FitWholeRows() {
        int row = count() > 0 ? sizeHintForRow(0) : 0;
        if (row <= 0) return;
        QRect inside = contentsRect();
        int spare = inside.height() % row;
        if (inside.height() / row == 0) spare = 0;
        if (viewportMargins().bottom() != spare) setViewportMargins(0, 0, 0, spare);
    }
    void resizeEvent(QResizeEvent* e) override {
        QListWidget::resizeEvent(e);
        FitWholeRows();
    }
    void mousePressEvent(QMouseEvent* e) override {
        int before = currentRow();
        QListWidgetItem* hit = itemAt(e->position().toPoint());
        QListWidget::mousePressEvent(e);
        if (hit && e->button() == Qt::LeftButton && row(hit) == before && currentRow() == before) {
            Callback cb;
            controls::UserClickedSelected(hwnd);
        }
    }
};

// With a contents width of 100 the room is 94: a text 94 pixels wide still fits, one of 95 does
// not.
bool WidthExceeded(QLineEdit* e, const QString& text) {
    QFontMetrics fm(e->font());
    // The frame and the text margins of the field take a few pixels.
    int room = e->contentsRect().width() - 6;
    return fm.horizontalAdvance(text) > room;
}

// setText derives a shortcut from the '&' in the text, so the clearing must follow it, and a
// button's text should be set through here.
void SetButtonText(QAbstractButton* b, const std::string& text) {
    b->setText(FromAnsi(text));
    // Mnemonics belong to the dialog manager, not to the toolkit's shortcuts.
    b->setShortcut(QKeySequence());
}

// Builds the widget for a child window; one without control state falls to the last case. The
// handlers capture the handle and not the Window, which may be destroyed while the widget still
// waits to be deleted.
QWidget* Make(Window& w, QWidget* parent) {
    HWND h = w.hwnd;
    controls::State* s = controls::StateOf(w);
    Kind kind = s ? s->kind : Kind::Other;
    switch (kind) {
    case Kind::PushButton: {
        auto* b = new Mirrored<QPushButton>(parent);
        b->hwnd = h;
        // Which button is the default follows from the style bits; the toolkit must not pick one
        // by focus.
        b->setAutoDefault(false);
        b->setDefault((w.style & 0x0F) == BS_DEFPUSHBUTTON);
        QObject::connect(b, &QPushButton::clicked, [h] {
            Callback cb;
            controls::UserClicked(h);
        });
        return b;
    }
    case Kind::CheckBox: {
        auto* b = new Mirrored<QCheckBox>(parent);
        b->hwnd = h;
        QObject::connect(b, &QCheckBox::clicked, [h, b] {
            Callback cb;
            controls::UserClicked(h);
            // The control decides whether it is checked; show its state.
            if (controls::State* st = controls::StateOf(h)) {
                // The toolkit has flipped the box before it emits clicked, so this puts it back if
                // the control decided otherwise. The state is fetched after UserClicked because
                // the window may be gone by then; the Callback keeps b alive meanwhile.
                QSignalBlocker block(b);
                b->setChecked(st->checked);
            }
        });
        return b;
    }
    case Kind::Static:
    case Kind::GroupBox: {
        auto* st = new StaticWidget(h, parent);
        st->setFocusPolicy(Qt::NoFocus);
        // Texts, frames and icons let clicks through to what lies beneath,
        // as they always did: a frame drawn around buttons must not take
        // their clicks.
        st->setAttribute(Qt::WA_TransparentForMouseEvents);
        return st;
    }
    case Kind::Edit: {
        auto* e = new Mirrored<QLineEdit>(parent);
        e->hwnd = h;
        e->setFrame((w.style & WS_BORDER) != 0);
        QObject::connect(e, &QLineEdit::textEdited, [h, e](const QString& text) {
            Callback cb;
            Window* win = WindowFromHandle(h);
            if (!win) return;
            // UserEdited has not run yet, so the window still holds the text from before the edit,
            // which serves as the copy to go back to.
            QString before = FromAnsi(win->text);
            // Without horizontal scrolling the field takes no more than fits.
            if (!(win->style & ES_AUTOHSCROLL) && text.size() > before.size() && WidthExceeded(e, text)) {
                // The cursor returns to where the typing began: in "abcd" a letter typed at
                // position 2 leaves the cursor at 3, and 3 - 1 = 2. A paste that is too long is
                // refused as a whole.
                int cursor = e->cursorPosition();
                QSignalBlocker block(e);
                e->setText(before);
                e->setCursorPosition(std::max(0, cursor - static_cast<int>(text.size() - before.size())));
                QApplication::beep();
                return;
            }
            controls::UserEdited(h, ToAnsi(text));
        });
        return e;
    }
    case Kind::ListBox: {
        auto* l = new ListWidget(h, parent);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setFrameShape((w.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
        l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        l->setVerticalScrollBarPolicy(!(w.style & WS_VSCROLL)          ? Qt::ScrollBarAlwaysOff
                                      : (w.style & LBS_DISABLENOSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAsNeeded);
        l->setUniformItemSizes(true);
        QObject::connect(l, &QListWidget::currentRowChanged, [h, l](int row) {
            Callback cb;
            controls::UserSelected(h, static_cast<int16_t>(row));
            // The control has the last word on the selection. When it settled on another row the
            // list follows, with signals blocked so that the correction is not reported as a new
            // choice.
            if (controls::State* st = controls::StateOf(h); st && st->sel != row) {
                QSignalBlocker block(l);
                l->setCurrentRow(st->sel);
            }
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, [h] {
            Callback cb;
            controls::UserDoubleClicked(h);
        });
        return l;
    }
    case Kind::ComboBox: {
        auto* c = new QComboBox(parent);
        c->setEditable(false);
        // activated comes only from the user's choice, even of the entry already shown, and not
        // from setCurrentIndex.
        QObject::connect(c, QOverload<int>::of(&QComboBox::activated), [h, c](int index) {
            Callback cb;
            controls::UserSelected(h, static_cast<int16_t>(index));
            if (controls::State* st = controls::StateOf(h); st && st->sel != index) {
                QSignalBlocker block(c);
                c->setCurrentIndex(st->sel);
            }
        });
        return c;
    }
    default: {
        // A window of the program's own class inside a dialog: it paints
        // through GDI only.
        auto* t = new TopWidget(h);
        // The constructor makes a window without a parent; this turns it into a child inside the
        // dialog.
        t->setParent(parent);
        return t;
    }
    }
}

// Brings the check mark, entries and selection of the control into its widget. It runs on every
// Invalidated, so the entries are compared first and the list is rebuilt only when they differ;
// otherwise each repaint would empty and refill it.
void SyncContent(Window& w, QWidget* widget) {
    controls::State* s = controls::StateOf(w);
    if (!s) return;
    if (auto* b = qobject_cast<QCheckBox*>(widget)) {
        QSignalBlocker block(b);
        b->setChecked(s->checked);
    } else if (auto* l = qobject_cast<QListWidget*>(widget)) {
        QSignalBlocker block(l);
        bool same = l->count() == static_cast<int>(s->items.size());
        for (int i = 0; same && i < l->count(); ++i) same = l->item(i)->text() == FromAnsi(s->items[i]);
        if (!same) {
            l->clear();
            for (auto& item : s->items) l->addItem(FromAnsi(item));
        }
        if (s->sel >= 0 && s->sel < l->count()) {
            l->setCurrentRow(s->sel);
            l->scrollToItem(l->item(s->sel));
        } else {
            // A selection of -1, or one past the last entry, shows as none.
            l->setCurrentRow(-1);
            l->clearSelection();
        }
    } else if (auto* c = qobject_cast<QComboBox*>(widget)) {
        QSignalBlocker block(c);
        bool same = c->count() == static_cast<int>(s->items.size());
        for (int i = 0; same && i < c->count(); ++i) same = c->itemText(i) == FromAnsi(s->items[i]);
        if (!same) {
            c->clear();
            for (auto& item : s->items) c->addItem(FromAnsi(item));
        }
        // Comes after the refill, because clearing and adding entries move the index.
        c->setCurrentIndex(s->sel);
    }
}

void ApplyText(Window& w, QWidget* widget) {
    if (!(w.style & WS_CHILD)) {
        widget->setWindowTitle(FromAnsi(w.text));
        return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
        SetButtonText(b, w.text);
    } else if (auto* e = qobject_cast<QLineEdit*>(widget)) {
        QString t = FromAnsi(w.text);
        // Text that came from the user's typing is already in the field; setting it again would
        // throw the cursor back to the start.
        if (e->text() != t) {
            QSignalBlocker block(e);
            e->setText(t);
            e->setCursorPosition(0);
        }
    } else {
        // The remaining widgets read their text while painting, so a repaint shows the new one.
        widget->update();
    }
}

// A dialog that asks for neither minimizing nor maximizing gets neither
// button, also from a window manager that reads no hint for them.
void OfferOnlyTheAskedButtons(const Window& w, QWidget* widget) {
    if (!w.owner || (w.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) || (w.style & WS_CAPTION) != WS_CAPTION) return;
    if (QGuiApplication::platformName() != "xcb") return;
    if (!TypeAsToolbarUnderOpenbox(static_cast<unsigned long>(widget->winId()))) return;
    // Openbox gives the focus back to a toolbar (once a box over it is
    // gone, or its owner is clicked) only when it is its owner's modal
    // window, as a dialog that DialogBox runs is: its owner is disabled.
    const Window* owner = WindowFromHandle(w.owner);
    if (owner && !owner->enabled) widget->setWindowModality(Qt::WindowModal);
}

void ApplyStyle(Window& w, QWidget* widget) {
    if (w.style & WS_CHILD) return;
    Qt::WindowFlags f = (w.owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    bool caption = (w.style & WS_CAPTION) == WS_CAPTION;
    if (caption) {
        f |= Qt::WindowTitleHint;
        if (w.style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (w.style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
        if (w.style & WS_MAXIMIZEBOX) f |= Qt::WindowMaximizeButtonHint;
    } else {
        f |= Qt::FramelessWindowHint;
    }
    if (widget->windowFlags() != f) {
        bool shown = widget->isVisible();
        widget->setWindowFlags(f);
        if (shown) {
            OfferOnlyTheAskedButtons(w, widget);
            widget->show();
        }
    }
    widget->setFont(DialogFont(w));
    if (w.cls && w.cls->icon) {
        QImage img = IconImage(w.cls->icon);
        if (!img.isNull()) widget->setWindowIcon(QIcon(QPixmap::fromImage(img)));
    }
}

// A toplevel's rectangle includes the window manager's frame, while the toolkit sizes the client
// area: 200 wide with 4 pixels of frame on each side gives 192. A rectangle smaller than its frame
// gives 0. A child takes its rectangle unchanged, relative to its parent.
void ApplyGeometry(Window& w, QWidget* widget) {
    int cw = std::max(0, w.rect.right - w.rect.left - w.frame.left - w.frame.right);
    int ch = std::max(0, w.rect.bottom - w.rect.top - w.frame.top - w.frame.bottom);
    if (w.style & WS_CHILD) {
        widget->setGeometry(w.rect.left, w.rect.top, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top);
        return;
    }
    // setFixedSize pins the smallest and largest size, so only windows with a thick frame can be
    // resized by the user.
    if (w.style & WS_THICKFRAME)
        widget->resize(cw, ch);
    else
        widget->setFixedSize(cw, ch);
    // A toplevel's position is that of its frame, as ours is.
    widget->move(WorkOrigin() + QPoint(w.rect.left, w.rect.top));
}

// A second Tolvan puts its main window where the first one's is (the
// corner); on top of it, it would hide the first one and its lamps.  It
// goes a caption's height up and to the left of the one it would cover
// (and further, past any other there).  The frame is not known before the
// window is up, so the other window's frame stands in for it.
void MoveOffOthers(Window& w, QWidget* widget) {
    if (w.owner || QGuiApplication::platformName() != "xcb") return;
    std::vector<Place> others = OtherWindowsOfClass(static_cast<unsigned long>(widget->winId()));
    const QPoint origin = WorkOrigin();
    const int cw = w.rect.right - w.rect.left - w.frame.left - w.frame.right;
    const int ch = w.rect.bottom - w.rect.top - w.frame.top - w.frame.bottom;
    const QRect ours(origin.x() + w.rect.left + w.frame.left, origin.y() + w.rect.top + w.frame.top, cw, ch);
    const Place* below = nullptr;
    for (const Place& o : others) {
        QRect both = ours.intersected(QRect(o.x, o.y, o.width, o.height));
        if (2 * both.width() * both.height() > o.width * o.height) below = &o;
    }
    if (!below) return;
    const int step = std::max(below->frameTop, 24);
    QPoint at(below->x, below->y);
    for (bool taken = true; taken && at.x() >= step && at.y() >= step;) {
        at -= QPoint(step, step);
        taken = false;
        for (const Place& o : others) taken = taken || (std::abs(o.x - at.x()) < step / 2 && std::abs(o.y - at.y()) < step / 2);
    }
    const int16_t width = static_cast<int16_t>(w.rect.right - w.rect.left);
    const int16_t height = static_cast<int16_t>(w.rect.bottom - w.rect.top);
    const int left = w.frame.left || w.frame.top ? w.frame.left : below->frameLeft;
    const int top = w.frame.left || w.frame.top ? w.frame.top : below->frameTop;
    w.rect.left = static_cast<int16_t>(at.x() - left - origin.x());
    w.rect.top = static_cast<int16_t>(at.y() - top - origin.y());
    w.rect.right = static_cast<int16_t>(w.rect.left + width);
    w.rect.bottom = static_cast<int16_t>(w.rect.top + height);
    ApplyGeometry(w, widget);
}

void ApplyVisibility(Window& w, Native& n) {
    QWidget* widget = n.widget;
    if (w.style & WS_CHILD) {
        widget->setVisible(w.visible);
        return;
    }
    if (!w.visible) {
        widget->hide();
        return;
    }
    if (!n.transientSet) {
        // An owned window stays over its owner without being its child, so
        // disabling the owner leaves it alone.
        n.transientSet = true;
        if (QWidget* o = WidgetOf(w.owner)) {
            widget->winId();
            o->winId();
            if (widget->windowHandle() && o->windowHandle()) widget->windowHandle()->setTransientParent(o->windowHandle());
        }
        OfferOnlyTheAskedButtons(w, widget);
    }
    if (!n.placed) {
        n.placed = true;
        MoveOffOthers(w, widget);
    }
    if (w.iconic) {
        widget->showMinimized();
    } else if (widget->isMinimized()) {
        widget->showNormal();
    } else {
        widget->show();
        if (w.isDialog && w.owner) {
            widget->raise();
            widget->activateWindow();
        }
    }
}

// A frame as last measured on a live window; until known is set, FrameGuess answers with zeros.
struct Frames {
    bool known = false;
    RECT frame{};
};
Frames g_frames[2];  // [captioned]

}  // namespace

// The cast relies on w.native holding either nothing or the Native that Notify stores there.
Native* NativeOf(Window& w) { return static_cast<Native*>(w.native.get()); }

Native* NativeOf(HWND h) {
    Window* w = WindowFromHandle(h);
    return w ? NativeOf(*w) : nullptr;
}

// nullptr for an unknown handle, for a window without a widget, and once the toolkit has deleted
// the widget, since the QPointer clears itself.
QWidget* WidgetOf(HWND h) {
    Native* n = NativeOf(h);
    return n ? n->widget.data() : nullptr;
}

HWND HwndOf(QObject* o) {
    for (QObject* p = o; p; p = p->parent()) {
        // Inner parts, such as a list's viewport, carry no property and resolve to the control
        // around them. The property is read before the window test, so that a toplevel still finds
        // its own handle.
        QVariant v = p->property(kHwndProperty);
        if (v.isValid()) return static_cast<HWND>(v.toUInt());
        // Pop-up lists and menus are windows of their own, not ours.
        if (auto* pw = qobject_cast<QWidget*>(p); pw && pw->isWindow()) return 0;
    }
    return 0;
}

RECT FrameGuess(DWORD style) {
    const Frames& f = g_frames[(style & WS_CAPTION) == WS_CAPTION ? 1 : 0];
    return f.known ? f.frame : RECT{0, 0, 0, 0};
}

// The window manager's frame is known only once a window is up.  When it
// turns out other than assumed, the client keeps its size and the window
// keeps the screen edges it was placed against.
void LearnFrames() {
    if (Offscreen()) return;
    int16_t sw, sh;
    gdi::ScreenSize(&sw, &sh);
    for (HWND h : TopLevelWindows()) {
        Window* w = WindowFromHandle(h);
        Native* n = w ? NativeOf(*w) : nullptr;
        QWidget* widget = n ? n->widget.data() : nullptr;
        // A hidden or minimized window has no frame worth measuring.
        if (!widget || !w->visible || w->iconic || !widget->isVisible()) continue;
        QRect fg = widget->frameGeometry(), g = widget->geometry();
        // The frame is the gap between outer and client rectangle: a client starting at x = 104 in
        // a frame starting at 100 gives a left margin of 4.
        RECT m{static_cast<int16_t>(g.left() - fg.left()), static_cast<int16_t>(g.top() - fg.top()),
               static_cast<int16_t>(fg.right() - g.right()), static_cast<int16_t>(fg.bottom() - g.bottom())};
        if (m.top == 0 && m.left == 0 && m.right == 0 && m.bottom == 0 && (w->style & WS_CAPTION) == WS_CAPTION)
            continue;  // not decorated yet
        Frames& known = g_frames[(w->style & WS_CAPTION) == WS_CAPTION ? 1 : 0];
        known.known = true;
        known.frame = m;
        // Once the frame is stored, a further pass stops here, so calling this on every move does
        // not shift the window again.
        if (m.left == w->frame.left && m.top == w->frame.top && m.right == w->frame.right && m.bottom == w->frame.bottom)
            continue;
        // Worked out with the old frame, before it is replaced. A window 200 wide with an assumed
        // frame of 0 keeps a client of 200; margins of 4 and 4 make it 208.
        int cw = w->rect.right - w->rect.left - w->frame.left - w->frame.right;
        int ch = w->rect.bottom - w->rect.top - w->frame.top - w->frame.bottom;
        int ow = cw + m.left + m.right, oh = ch + m.top + m.bottom;
        RECT r = w->rect;
        // On a screen 800 wide, a window from 600 to 800 that grows to 208 becomes 592 to 800; one
        // not touching the right edge grows to the right instead. Top and bottom work the same
        // way.
        if (r.right == sw) r.left = static_cast<int16_t>(r.right - ow); else r.right = static_cast<int16_t>(r.left + ow);
        if (r.bottom == sh) r.top = static_cast<int16_t>(r.bottom - oh); else r.bottom = static_cast<int16_t>(r.top + oh);
        w->frame = m;
        w->rect = r;
        ApplyGeometry(*w, widget);
    }
}

void SurfaceChanged(HWND h) {
    // update() only schedules the painting; the surface is read when the paint event comes.
    if (QWidget* w = WidgetOf(h)) w->update();
}

void Notify(Window& w, Change c) {
    // Comes before the display check, so the surface is released without a display too.
    if (c == Change::Destroyed) gdi::DropSurface(w.hwnd);
    if (!EnsureUp()) return;
    Native* n = NativeOf(w);
    if (c == Change::Created) {
        if (n) return;
        QWidget* parent = nullptr;
        if (w.style & WS_CHILD) {
            parent = WidgetOf(w.parent);
            // The child then stays without a Native, and its later changes end at the check after
            // this branch.
            if (!parent) return;  // its parent came before the display
        }
        auto native = std::make_shared<Native>();
        QWidget* widget = (w.style & WS_CHILD) ? Make(w, parent) : new TopWidget(w.hwnd);
        widget->setProperty(kHwndProperty, static_cast<uint>(w.hwnd));
        native->widget = widget;
        w.native = native;
        if (!(w.style & WS_CHILD)) ApplyStyle(w, widget);
        else if (Window* top = WindowFromHandle(TopLevelOf(w.hwnd))) widget->setFont(DialogFont(*top));
        ApplyText(w, widget);
        ApplyGeometry(w, widget);
        widget->setEnabled(w.enabled || !(w.style & WS_CHILD));
        SyncContent(w, widget);
        // Hidden explicitly, or the toolkit would show a child along with its parent; the
        // Visibility change decides when it appears.
        widget->setVisible(false);
        return;
    }
    // The widget can be gone before its window, as the toolkit deletes children together with
    // their parent.
    if (!n || !n->widget) return;
    QWidget* widget = n->widget;
    switch (c) {
    case Change::Destroyed:
        widget->hide();
        // Late events must no longer lead to the dead handle. The reset then frees the Native, so
        // n is not to be used after it; the widget itself lives on until Bury may delete it.
        widget->setProperty(kHwndProperty, QVariant());
        w.native.reset();
        Bury(widget);
        return;
    case Change::Text: ApplyText(w, widget); break;
    case Change::Geometry: ApplyGeometry(w, widget); break;
    case Change::Visibility: ApplyVisibility(w, *n); break;
    case Change::Enabled:
        // A disabled toplevel only stops taking input (the input filter sees
        // to that); it does not turn grey like a disabled control.
        if (w.style & WS_CHILD) widget->setEnabled(w.enabled);
        widget->update();
        break;
    case Change::Focus:
        // When the user clicked into a field the focus is already there and the text stays
        // unselected; focus moved by the program or the dialog manager selects it all.
        if (QApplication::focusWidget() != widget) {
            widget->setFocus(Qt::TabFocusReason);
            if (auto* e = qobject_cast<QLineEdit*>(widget)) e->selectAll();
        }
        break;
    case Change::Invalidated:
        SyncContent(w, widget);
        ++n->refreshes;
        widget->update();
        break;
    case Change::Style: ApplyStyle(w, widget); break;
    default: break;
    }
}

}  // namespace w16::display
