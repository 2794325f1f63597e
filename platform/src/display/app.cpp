// Bringing the display up, and pumping it from the program's message loop.
// The toolkit never runs its own main loop: GetMessage hands it the time it
// waits, so there is one loop and one thread.
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <strings.h>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "display/qt_internal.h"
#include "internal/display.h"
#include "internal/sysprofile.h"
#include "internal/program.h"
#include "internal/signals.h"
#include "internal/window.h"
#include "w16/kernel.h"

namespace w16::display {
namespace {

QApplication* g_app = nullptr;
bool g_tried = false;
int g_depth = 0;
std::deque<MSG> g_deferredInput;
std::vector<QPointer<QWidget>> g_graveyard;
QTimer* g_wake = nullptr;
QSocketNotifier* g_watch = nullptr;
bool g_watchSeen = false;  // the watched fd had something to read since the last look

int g_argc = 1;
std::vector<std::string> g_argStore;
std::vector<char*> g_argv;

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// An X display named but not reachable would end the program inside the
// toolkit; find out first and run headless instead.
bool XReachable() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

// Whether the toolkit has a display platform of that name (its plugins are
// named libq<name>*.so, "wayland" being libqwayland-generic.so).
bool HavePlatformPlugin(const std::string& name) {
    QStringList dirs;
    for (const QString& d : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << d + QStringLiteral("/platforms");
    dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    QString prefix = QStringLiteral("libq") + QString::fromStdString(name);
    for (const QString& d : dirs) {
        for (const QString& f : QDir(d).entryList({prefix + QStringLiteral("*.so")}, QDir::Files)) {
            QString rest = f.mid(prefix.size());
            if (rest == QLatin1String(".so") || rest.startsWith(QLatin1Char('-'))) return true;
        }
    }
    return false;
}

// A compositor listening on WAYLAND_DISPLAY (a name under XDG_RUNTIME_DIR,
// or a path).
bool WaylandReachable() {
    std::string name = std::getenv("WAYLAND_DISPLAY");
    if (name.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        name = std::string(runtime) + "/" + name;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The toolkit's own chatter about its environment (no runtime directory,
// what the offscreen platform cannot do) is no news to the user and would
// mix with the program's messages on standard error.
void ToolkitMessage(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (msg.startsWith(QLatin1String("QStandardPaths: ")) || msg.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtFatalMsg) std::abort();
}

bool Start() {
    if (g_app) return true;
    if (g_tried) return false;
    g_tried = true;
    // Without the program's own arguments the toolkit is given its name.
    if (g_argStore.empty()) g_argStore.push_back(ProgramName());
    // Named as it was invoked, as command-line programs say who speaks.
    const std::string& self = g_argStore[0];
    std::string name = self.substr(self.rfind('/') + 1);
    if (Headless()) {
        // Asked for in the system profile, it is no news; otherwise it is
        // why no window appears.
        if (strcasecmp(SystemSetting("display", "Mode", "auto").c_str(), "headless") != 0)
            std::fprintf(stderr, "%s: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running headless, without windows\n",
                         name.c_str());
        return false;
    }
    DisplayChoice choice = ChooseDisplay();
    if (choice.platform.empty()) {
        std::fprintf(stderr, "%s: %s; running headless, without windows\n", name.c_str(), choice.why.c_str());
        return false;
    }
    // The toolkit ends the process when the platform it is given cannot be
    // loaded; it is only given one that was found to be there.
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.platform));
    g_argv.clear();
    for (auto& s : g_argStore) g_argv.push_back(s.data());
    g_argv.push_back(nullptr);
    g_argc = static_cast<int>(g_argStore.size());
    qInstallMessageHandler(ToolkitMessage);
    g_app = new QApplication(g_argc, g_argv.data());
    QApplication::setQuitOnLastWindowClosed(false);
    g_wake = new QTimer();
    g_wake->setSingleShot(true);
    // A signal ends the toolkit's wait; the loop takes the request itself.
    if (int fd = StopSignalFd(); fd >= 0) new QSocketNotifier(fd, QSocketNotifier::Read, g_app);
    // A coarse timer may fire a few per cent early, and the loop, finding
    // its own timer not yet due, would wait again for the last millisecond
    // or two: a second wake-up for every tick.
    g_wake->setTimerType(Qt::PreciseTimer);
    InstallInputFilter();
    if (!Offscreen()) {
        // The window manager tells us when the program becomes (or stops
        // being) the active application.
        QObject::connect(g_app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState s) {
            Callback cb;
            SetAppActiveState(s == Qt::ApplicationActive);
        });
    }
    return true;
}

bool HeadlessSetting() {
    if (strcasecmp(SystemSetting("display", "Mode", "auto").c_str(), "headless") == 0) return true;
    return !EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY");
}

bool IsHelv(LPCSTR face) {
    if (!face || !*face) return true;
    for (const char* f : {"Helv", "MS Sans Serif", "Helvetica", "MS Shell Dlg"})
        if (strcasecmp(face, f) == 0) return true;
    return false;
}

QFont FontFor(LPCSTR face, int16_t pointSize) {
    if (pointSize <= 0) return QApplication::font();
    // The old dialog font is the desktop's sans-serif UI font today.
    QFont f = IsHelv(face) ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(QString::fromLatin1(face));
    f.setPointSize(pointSize);
    return f;
}

}  // namespace

DisplayChoice ChooseDisplay() {
    if (EnvSet("QT_QPA_PLATFORM")) {
        // The user's pick (a list such as "wayland;xcb" is tried in order by
        // the toolkit); taken when any of its platforms is there.
        std::string chosen = std::getenv("QT_QPA_PLATFORM");
        std::string first;
        for (size_t start = 0; start <= chosen.size();) {
            size_t end = chosen.find(';', start);
            if (end == std::string::npos) end = chosen.size();
            std::string name = chosen.substr(start, end - start);
            if (size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
            if (!name.empty() && HavePlatformPlugin(name)) return {chosen, {}};
            start = end + 1;
        }
        return {{}, "no display platform named by QT_QPA_PLATFORM=" + chosen + " is installed"};
    }
    std::string why;
    if (EnvSet("WAYLAND_DISPLAY")) {
        std::string name = std::getenv("WAYLAND_DISPLAY");
        if (!HavePlatformPlugin("wayland"))
            why = "the toolkit's Wayland platform is not installed (Debian package qt6-wayland)";
        else if (!WaylandReachable())
            why = "cannot reach the Wayland display " + name;
        else
            return {"wayland", {}};
    }
    if (EnvSet("DISPLAY")) {
        std::string name = std::getenv("DISPLAY");
        std::string also = why.empty() ? "" : why + ", and ";
        if (!HavePlatformPlugin("xcb"))
            why = also + "the toolkit's X11 platform is not installed";
        else if (!XReachable())
            why = also + "cannot reach the X display " + name;
        else
            return {"xcb", {}};
    }
    if (why.empty()) why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return {{}, why};
}

std::string DisplayPlatform() { return g_app ? QGuiApplication::platformName().toStdString() : std::string(); }

bool EnsureUp() { return Start(); }

bool Offscreen() {
    if (!g_app) return false;
    QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

Callback::Callback() { ++g_depth; }
Callback::~Callback() { --g_depth; }
bool InCallback() { return g_depth > 0; }

void Bury(QWidget* w) {
    if (!w) return;
    if (g_depth == 0) {
        delete w;
        return;
    }
    g_graveyard.emplace_back(w);
}

void FlushGraveyard() {
    if (g_depth != 0) return;
    auto dead = std::move(g_graveyard);
    g_graveyard.clear();
    for (auto& w : dead) delete w.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QPoint WorkOrigin() {
    if (!g_app) return {};
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().topLeft() : QPoint();
}

QFont DialogFont(const Window& top) {
    if (top.dlgTemplate) return FontFor(top.dlgTemplate->lpszFont, top.dlgTemplate->pointSize);
    return FontFor("Helv", 8);
}

void WorkArea(int16_t* cx, int16_t* cy) {
    if (!Start()) return;
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return;
    QRect r = s->availableGeometry();
    if (cx) *cx = static_cast<int16_t>(std::min(r.width(), 32767));
    if (cy) *cy = static_cast<int16_t>(std::min(r.height(), 32767));
}

bool FontBaseUnits(LPCSTR face, int16_t pointSize, int16_t* cx, int16_t* cy) {
    if (!Start()) return false;
    static std::map<std::pair<std::string, int16_t>, std::pair<int16_t, int16_t>> cache;
    auto key = std::make_pair(std::string(face ? face : ""), pointSize);
    auto it = cache.find(key);
    if (it == cache.end()) {
        QFontMetrics fm(FontFor(face, pointSize));
        int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        auto units = std::make_pair(static_cast<int16_t>(std::max(1, (width + 26) / 52)),
                                    static_cast<int16_t>(std::max(1, fm.height())));
        it = cache.emplace(key, units).first;
    }
    if (cx) *cx = it->second.first;
    if (cy) *cy = it->second.second;
    return true;
}

int16_t ComboFieldHeight(HWND hDlg) {
    Window* w = WindowFromHandle(hDlg);
    if (!w || !Start()) return 0;
    QComboBox probe;
    probe.setFont(DialogFont(*w));
    return static_cast<int16_t>(probe.sizeHint().height());
}

void Initialize(int argc, char** argv) {
    if (argc > 0 && argv) {
        g_argStore.clear();
        for (int i = 0; i < argc && argv[i]; ++i) g_argStore.emplace_back(argv[i]);
    }
    Start();
}

}  // namespace w16::display

namespace w16 {

bool Headless() {
    static const bool headless = display::HeadlessSetting();
    return headless;
}

bool DisplayActive() { return display::Start(); }

void SendFromInput(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!display::InCallback()) {
        SendMessage(hWnd, msg, wParam, lParam);
        return;
    }
    display::g_deferredInput.push_back(MSG{hWnd, msg, wParam, lParam, 0, POINT{0, 0}});
}

void RunDeferredInput() {
    // One at a time: a message may open a dialog whose loop sends the rest.
    while (!display::InCallback() && !display::g_deferredInput.empty()) {
        MSG m = display::g_deferredInput.front();
        display::g_deferredInput.pop_front();
        if (IsWindow(m.hwnd)) SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
    }
}

bool DisplayWatchInput(int fd) {
    using namespace display;
    delete g_watch;
    g_watch = nullptr;
    // Never the one to bring the display up.
    if (fd < 0 || !g_app) return false;
    // Its activation is the event that ends the wait; the reading is the
    // caller's.
    g_watch = new QSocketNotifier(fd, QSocketNotifier::Read);
    g_watchSeen = true;
    QObject::connect(g_watch, &QSocketNotifier::activated, [] { g_watchSeen = true; });
    return true;
}

bool DisplayWatchedInputSeen() {
    using namespace display;
    if (!g_watch) return true;
    bool seen = g_watchSeen;
    g_watchSeen = false;
    return seen;
}

void DisplayPump(int timeoutMs) {
    using namespace display;
    if (!Start()) {
        if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return;
    }
    FlushGraveyard();
    if (timeoutMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        // The wake-up timer bounds the wait; an event of the display ends it
        // sooner.
        if (timeoutMs > 0) g_wake->start(timeoutMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        g_wake->stop();
    }
    LearnFrames();
    FlushGraveyard();
    RunDeferredInput();
}

}  // namespace w16

BOOL HeadlessConsoleLine(LPCSTR lpText, BOOL bPrivate) {
    if (!w16::Headless()) return FALSE;
    if (bPrivate && !isatty(STDOUT_FILENO)) return FALSE;
    if (!lpText) return TRUE;
    std::fprintf(stdout, "%s\n", lpText);
    std::fflush(stdout);
    return TRUE;
}
