// One drawing surface per window.  GDI draws into it whether or not a display
// is up, so drawing code behaves the same in every mode and tests can read
// the pixels back.
#include <unordered_map>

#include <QPainter>

#include "gdi/gdi_internal.h"
#include "internal/display.h"
#include "internal/window.h"

namespace w16::gdi {
namespace {

std::unordered_map<HWND, QImage>& Surfaces() {
    static std::unordered_map<HWND, QImage> surfaces;
    return surfaces;
}

int16_t g_screenCx = 0, g_screenCy = 0;  // set by SetScreenSize; 0: the real screen

// Without a display there is no screen to measure; windows are then placed
// as on a common desktop of this size.
constexpr int16_t kHeadlessCx = 1024, kHeadlessCy = 768;

}  // namespace

QImage* Surface(HWND h) {
    if (!IsWindow(h)) return nullptr;
    RECT rc;
    GetClientRect(h, &rc);
    QSize size(std::max<int>(rc.right, 1), std::max<int>(rc.bottom, 1));
    QImage& img = Surfaces()[h];
    if (img.size() != size) {
        QImage fresh(size, QImage::Format_ARGB32);
        fresh.fill(Qt::transparent);
        if (!img.isNull()) {
            QPainter p(&fresh);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, img);
        }
        img = std::move(fresh);
    }
    return &img;
}

const QImage* PeekSurface(HWND h) {
    auto it = Surfaces().find(h);
    return it == Surfaces().end() ? nullptr : &it->second;
}

void DropSurface(HWND h) { Surfaces().erase(h); }

void ScreenSize(int16_t* cx, int16_t* cy) {
    int16_t w = kHeadlessCx, hgt = kHeadlessCy;
    if (g_screenCx > 0 && g_screenCy > 0) {
        w = g_screenCx;
        hgt = g_screenCy;
    } else {
        display::WorkArea(&w, &hgt);
    }
    if (cx) *cx = w;
    if (cy) *cy = hgt;
}

}  // namespace w16::gdi

void w16::gdi::SetScreenSize(int16_t cx, int16_t cy) {
    g_screenCx = cx;
    g_screenCy = cy;
}
