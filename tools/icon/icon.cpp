// Writes the program's icon, the three lamps, as the desktop wants it: PNG
// files in the usual sizes and one SVG, all drawn from the same pixels the
// program shows in its About box, so the two never drift apart.
//
//   tolvan-icon OUTPUT_DIR    (writes OUTPUT_DIR/hicolor/<n>x<n>/apps/tolvan.png
//                              and OUTPUT_DIR/hicolor/scalable/apps/tolvan.svg)
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <QImage>
#include <QString>

#include "resources.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

Rgba Pixel(const ICONRESOURCE& icon, int x, int y) {
    DWORD p = icon.argb[y * icon.size + x];
    double a = ((p >> 24) & 0xFF) / 255.0;
    return {((p >> 16) & 0xFF) / 255.0 * a, ((p >> 8) & 0xFF) / 255.0 * a, (p & 0xFF) / 255.0 * a, a};
}

// Each output pixel is the average of the source area it covers: whole
// multiples stay crisp, smaller sizes keep the lamps round.
std::vector<uint8_t> Scaled(const ICONRESOURCE& icon, int size) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    double scale = static_cast<double>(icon.size) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double x0 = x * scale, x1 = (x + 1) * scale, y0 = y * scale, y1 = (y + 1) * scale;
            Rgba sum;
            double area = 0;
            for (int sy = static_cast<int>(y0); sy < icon.size && sy < y1; ++sy) {
                double h = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (int sx = static_cast<int>(x0); sx < icon.size && sx < x1; ++sx) {
                    double w = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) * h;
                    Rgba p = Pixel(icon, sx, sy);
                    sum.r += p.r * w, sum.g += p.g * w, sum.b += p.b * w, sum.a += p.a * w;
                    area += w;
                }
            }
            uint8_t* out = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            double a = area > 0 ? sum.a / area : 0;
            auto channel = [&](double premultiplied) {
                return static_cast<uint8_t>(a > 0 ? std::min(255.0, premultiplied / area / a * 255.0 + 0.5) : 0);
            };
            out[0] = channel(sum.r), out[1] = channel(sum.g), out[2] = channel(sum.b);
            out[3] = static_cast<uint8_t>(a * 255.0 + 0.5);
        }
    }
    return rgba;
}

// One square per run of equal pixels in a row, so it scales as sharply as
// the pixels were drawn.
std::string Svg(const ICONRESOURCE& icon) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(icon.size) + "\" height=\"" + std::to_string(icon.size) + "\" viewBox=\"0 0 " +
                      std::to_string(icon.size) + " " + std::to_string(icon.size) + "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < icon.size; ++y) {
        for (int x = 0; x < icon.size;) {
            DWORD p = icon.argb[y * icon.size + x];
            int run = 1;
            while (x + run < icon.size && icon.argb[y * icon.size + x + run] == p) ++run;
            if ((p >> 24) != 0) {
                char rect[160];
                std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%06x\"%s/>\n", x, y,
                              run, static_cast<unsigned>(p & 0xFFFFFF), (p >> 24) == 0xFF ? "" : " fill-opacity=\"0.5\"");
                svg += rect;
            }
            x += run;
        }
    }
    return svg + "</svg>\n";
}

bool MakeDirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        if (mkdir(dir.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Qt's PNG writer filters the rows and deflates them at its best
// compression (quality 0), so the larger sizes stay a few kilobytes.
bool WritePng(const std::string& dir, const std::vector<uint8_t>& rgba, int size) {
    if (!MakeDirs(dir)) {
        std::fprintf(stderr, "tolvan-icon: %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    std::string path = dir + "/tolvan.png";
    QImage image(rgba.data(), size, size, size * 4, QImage::Format_RGBA8888);
    if (!image.save(QString::fromStdString(path), "PNG", 0)) {
        std::fprintf(stderr, "tolvan-icon: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool Write(const std::string& dir, const std::string& name, const void* data, size_t n) {
    if (!MakeDirs(dir)) {
        std::fprintf(stderr, "tolvan-icon: %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(data, 1, n, f) == n;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "tolvan-icon: %s: %s\n", path.c_str(), std::strerror(errno));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvan-icon OUTPUT_DIR\n");
        return 2;
    }
    std::string out = std::string(argv[1]) + "/hicolor";
    const ICONRESOURCE& icon = g_tolvanIcon;
    bool ok = true;
    for (int size : kSizes) {
        std::string n = std::to_string(size);
        ok = WritePng(out + "/" + n + "x" + n + "/apps", Scaled(icon, size), size) && ok;
    }
    std::string svg = Svg(icon);
    ok = Write(out + "/scalable/apps", "tolvan.svg", svg.data(), svg.size()) && ok;
    return ok ? 0 : 1;
}
