// Device contexts, brushes and pens, Rectangle and Ellipse.  Objects are
// 16-bit handles into tables; a zero, stale or made-up handle fails with the
// documented result and never reaches the painter.
#include <strings.h>
#include <unordered_map>

#include <QPainter>

#include "internal/display.h"
#include "gdi/gdi_internal.h"
#include "internal/window.h"
#include "w16/gdi.h"
#include "w16/user.h"

namespace w16::gdi {
namespace {

enum class ObjType { Brush, Pen };

struct Object {
    ObjType type;
    COLORREF color;
    bool hollow;  // NULL_BRUSH / NULL_PEN
    bool stock;
};

struct DeviceContext {
    HWND hwnd;     // 0 with screen: the whole display, which we never draw on
    bool screen;   // CreateDC("DISPLAY") or GetDC(0)
    bool created;  // CreateDC: ends with DeleteDC, not ReleaseDC
    HBRUSH brush;
    HPEN pen;
};

constexpr HGDIOBJ kStockBase = 0x0100;
constexpr int16_t kStockCount = 9;
constexpr HGDIOBJ kObjectFirst = 0x1000, kObjectLast = 0x7FFF;
constexpr HDC kDcFirst = 0x8000, kDcLast = 0x8FFF;

struct Tables {
    std::unordered_map<HGDIOBJ, Object> objects;
    std::unordered_map<HDC, DeviceContext> dcs;
    HGDIOBJ nextObject = kObjectFirst;
    HDC nextDc = kDcFirst;
    Tables() {
        const Object stock[kStockCount] = {
            {ObjType::Brush, RGB(255, 255, 255), false, true}, {ObjType::Brush, RGB(192, 192, 192), false, true},
            {ObjType::Brush, RGB(128, 128, 128), false, true}, {ObjType::Brush, RGB(64, 64, 64), false, true},
            {ObjType::Brush, RGB(0, 0, 0), false, true},       {ObjType::Brush, 0, true, true},
            {ObjType::Pen, RGB(255, 255, 255), false, true},   {ObjType::Pen, RGB(0, 0, 0), false, true},
            {ObjType::Pen, 0, true, true},
        };
        for (int16_t i = 0; i < kStockCount; ++i) objects.emplace(static_cast<HGDIOBJ>(kStockBase + i), stock[i]);
    }
};

Tables& T() {
    static Tables t;
    return t;
}

// Handles come in sequence and are not reused until the range wraps, so a
// stale handle finds nothing rather than a newer object.
template <class Map>
uint16_t NextFree(const Map& m, uint16_t& next, uint16_t first, uint16_t last) {
    for (uint32_t tries = 0; tries <= static_cast<uint32_t>(last - first); ++tries) {
        uint16_t h = next;
        next = next == last ? first : static_cast<uint16_t>(next + 1);
        if (!m.count(h)) return h;
    }
    return 0;
}

HDC NewDc(HWND hwnd, bool screen, bool created) {
    auto& t = T();
    HDC h = NextFree(t.dcs, t.nextDc, kDcFirst, kDcLast);
    if (!h) return 0;
    t.dcs.emplace(h, DeviceContext{hwnd, screen, created, static_cast<HBRUSH>(kStockBase + WHITE_BRUSH),
                                   static_cast<HPEN>(kStockBase + BLACK_PEN)});
    return h;
}

DeviceContext* Dc(HDC h) {
    auto it = T().dcs.find(h);
    return it == T().dcs.end() ? nullptr : &it->second;
}

Object* Obj(HGDIOBJ h) {
    auto it = T().objects.find(h);
    return it == T().objects.end() ? nullptr : &it->second;
}

QColor ToQt(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

bool IsStatic(HWND h) {
    Window* w = WindowFromHandle(h);
    return w && w->cls && strcasecmp(w->cls->name.c_str(), "static") == 0;
}

// Both shapes take the old geometry: the right and bottom coordinates lie
// outside; a one-pixel pen runs along the inside of the box.
enum class Shape { Rect, Ellipse };

BOOL Draw(HDC hDC, int16_t left, int16_t top, int16_t right, int16_t bottom, Shape shape) {
    DeviceContext* dc = Dc(hDC);
    if (!dc) return FALSE;
    if (dc->screen) return TRUE;  // the desktop is not ours to draw on
    QImage* img = Surface(dc->hwnd);
    if (!img) return FALSE;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return TRUE;
    const Object* brush = Obj(dc->brush);
    const Object* pen = Obj(dc->pen);
    {
        QPainter p(img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(pen && !pen->hollow ? QPen(ToQt(pen->color), 0) : QPen(Qt::NoPen));
        p.setBrush(brush && !brush->hollow ? QBrush(ToQt(brush->color)) : QBrush(Qt::NoBrush));
        bool outlined = pen && !pen->hollow;
        // A cosmetic pen adds one pixel to the right and bottom of the box
        // it strokes; without a pen the fill covers the box itself.
        QRect box = outlined ? QRect(left, top, w - 1, h - 1) : QRect(left, top, w, h);
        if (shape == Shape::Rect) {
            if (outlined && (w == 1 || h == 1))
                p.fillRect(QRect(left, top, w, h), ToQt(pen->color));
            else
                p.drawRect(box);
        } else {
            p.drawEllipse(box);
        }
    }
    display::SurfaceChanged(dc->hwnd);
    return TRUE;
}

}  // namespace

bool BrushColor(HBRUSH h, COLORREF* color) {
    const Object* o = Obj(h);
    if (!o || o->type != ObjType::Brush || o->hollow) return false;
    if (color) *color = o->color;
    return true;
}

}  // namespace w16::gdi

using namespace w16;
using namespace w16::gdi;

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint) {
    Window* w = WindowFromHandle(hWnd);
    if (!w) {
        if (lpPaint) *lpPaint = PAINTSTRUCT{};
        return 0;
    }
    bool erase = w->erasePending;
    ValidateWindow(hWnd);
    HDC hdc = NewDc(hWnd, false, false);
    if (erase && hdc) {
        // A static paints only its own picture over whatever is drawn on it,
        // as the old statics did; so a frame keeps what a program drew inside.
        if (!IsStatic(hWnd)) {
            if (QImage* img = Surface(hWnd)) img->fill(Qt::transparent);
            display::SurfaceChanged(hWnd);
        }
        SendMessage(hWnd, WM_ERASEBKGND, hdc, 0);
    }
    if (lpPaint) {
        lpPaint->hdc = hdc;
        lpPaint->fErase = erase ? TRUE : FALSE;
        GetClientRect(hWnd, &lpPaint->rcPaint);
    }
    return hdc;
}

void EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
    if (!lpPaint) return;
    if (DeviceContext* dc = Dc(lpPaint->hdc); dc && !dc->created) T().dcs.erase(lpPaint->hdc);
}

HDC GetDC(HWND hWnd) {
    if (hWnd == 0) return NewDc(0, true, false);
    if (!IsWindow(hWnd)) return 0;
    return NewDc(hWnd, false, false);
}

int16_t ReleaseDC(HWND, HDC hDC) {
    DeviceContext* dc = Dc(hDC);
    if (!dc || dc->created) return 0;
    T().dcs.erase(hDC);
    return 1;
}

HDC CreateDC(LPCSTR lpszDriver, LPCSTR, LPCSTR, const void*) {
    if (!lpszDriver || strcasecmp(lpszDriver, "DISPLAY") != 0) return 0;
    return NewDc(0, true, true);
}

BOOL DeleteDC(HDC hDC) {
    DeviceContext* dc = Dc(hDC);
    if (!dc || !dc->created) return FALSE;
    T().dcs.erase(hDC);
    return TRUE;
}

int16_t GetDeviceCaps(HDC hDC, int16_t nIndex) {
    if (!Dc(hDC)) return 0;
    int16_t cx, cy;
    ScreenSize(&cx, &cy);
    switch (nIndex) {
    case HORZRES: return cx;
    case VERTRES: return cy;
    default: return 0;
    }
}

int16_t GetSystemMetrics(int16_t nIndex) {
    int16_t cx, cy;
    ScreenSize(&cx, &cy);
    switch (nIndex) {
    case SM_CXSCREEN: return cx;
    case SM_CYSCREEN: return cy;
    default: return 0;
    }
}

HGDIOBJ GetStockObject(int16_t nIndex) {
    if (nIndex < 0 || nIndex >= kStockCount) return 0;
    return static_cast<HGDIOBJ>(kStockBase + nIndex);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto& t = T();
    HGDIOBJ h = NextFree(t.objects, t.nextObject, kObjectFirst, kObjectLast);
    if (!h) return 0;
    t.objects.emplace(h, Object{ObjType::Brush, color & 0xFFFFFF, false, false});
    return h;
}

HGDIOBJ SelectObject(HDC hDC, HGDIOBJ hObj) {
    DeviceContext* dc = Dc(hDC);
    Object* o = Obj(hObj);
    if (!dc || !o) return 0;
    HGDIOBJ& slot = o->type == ObjType::Brush ? dc->brush : dc->pen;
    HGDIOBJ old = slot;
    slot = hObj;
    return old;
}

BOOL DeleteObject(HGDIOBJ hObj) {
    Object* o = Obj(hObj);
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    // An object still selected into a device context stays; deleting it
    // would leave the context drawing with nothing.
    for (auto& [h, dc] : T().dcs)
        if (dc.brush == hObj || dc.pen == hObj) return FALSE;
    T().objects.erase(hObj);
    return TRUE;
}

BOOL Rectangle(HDC hDC, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return Draw(hDC, left, top, right, bottom, Shape::Rect);
}

BOOL Ellipse(HDC hDC, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return Draw(hDC, left, top, right, bottom, Shape::Ellipse);
}
