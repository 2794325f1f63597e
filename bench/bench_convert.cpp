// The wedge's own costs: converting a full receive buffer into blocks, and
// the time from the last byte at the port to the last key delivered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "com.h"
#include "testview.h"
#include "harlun.h"
#include "map.h"
#include "message.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

// A directory of its own under $TMPDIR (else /tmp) for one run, removed with
// what it holds when the run ends.
struct BenchDir {
    std::string path;
    BenchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tolvan-bench-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        path = buf.data();
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
};

// A window that keeps only the block bookkeeping of the main window.
LRESULT BenchProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PLAYBACKDONE || m == WM_USER + 2) return MAINWNDPROC(h, m, w, l);
    return DefWindowProc(h, m, w, l);
}

HWND BenchWindow() {
    static HWND h = 0;
    if (!h) {
        WNDCLASS wc{};
        wc.lpfnWndProc = BenchProc;
        wc.lpszClassName = "BenchWedge";
        RegisterClass(&wc);
        h = CreateWindow("BenchWedge", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 1, nullptr);
    }
    return h;
}

void Drain() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

void Convert(benchmark::State& state, const std::string& text) {
    HWND h = BenchWindow();
    std::vector<EVENTMSG> sink;
    w16test::RecordKeys(&sink);
    std::strcpy(szGlobalCRRemap, "TAB");
    iGlobalEndCnt = 1;
    iGlobalEnd[0] = VK_RETURN;
    ProgramState = WaitingForInput;
    for (auto _ : state) {
        std::memcpy(szGlobalRX, text.data(), text.size() + 1);
        ConvertAndHandOff(h);
        state.PauseTiming();
        while (PlayingBlock()) HARLUN(PLAY_STOP, 0, 0, 0);
        Drain();
        state.ResumeTiming();
    }
    w16test::RecordKeys(nullptr);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Convert4094Digits(benchmark::State& state) { Convert(state, std::string(4094, '7')); }

void BM_Convert4094Mixed(benchmark::State& state) {
    std::string s;
    const char* kScan = "Ab1-X/9\r";
    while (s.size() < 4094) s += kScan[s.size() % 8];
    Convert(state, s);  // a third shifted: two blocks
}

// Last byte written to the port until the last key is delivered, on the
// real clock: the quiet interval, the conversion and the playback.
void BM_LastByteToLastKey(benchmark::State& state) {
    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    close(slave);
    BenchDir dir;
    std::string sys = dir.path + "/system.ini";
    FILE* f = std::fopen(sys.c_str(), "w");
    std::fprintf(f, "[ports]\nCOM1:=%s\n[display]\nMode=headless\n", name);
    std::fclose(f);
    setenv("TOLVAN_SYSTEM_INI", sys.c_str(), 1);
    if (!GlobalPort.OpenComPort(1, 4096, 4096)) {
        state.SkipWithError("port did not open");
        return;
    }
    GlobalPort.SetComPortParameters(9600, 0, 8, 0, 0, 0);
    HWND h = BenchWindow();
    std::vector<EVENTMSG> sink;
    w16test::RecordKeys(&sink);
    std::strcpy(szGlobalCRRemap, "CR");
    iGlobalEndCnt = 0;
    ProgramState = WaitingForInput;
    std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    iGlobalInactivity = 0;
    const std::string scan = "4006381333931\r";
    for (auto _ : state) {
        sink.clear();
        if (write(master, scan.data(), scan.size()) != static_cast<ssize_t>(scan.size())) std::abort();
        auto t0 = std::chrono::steady_clock::now();
        // The tick as the main window's timer runs it.
        SetTimer(h, 1, 50, nullptr);
        MSG m;
        while (sink.size() < 2 * scan.size() && GetMessage(&m, 0, 0, 0)) {
            if (m.message == WM_TIMER)
                wmTimer(h, m.message, m.wParam, m.lParam);
            else
                DispatchMessage(&m);
        }
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        KillTimer(h, 1);
        Drain();
    }
    w16test::RecordKeys(nullptr);
    GlobalPort.CloseComPort();
    close(master);
}

}  // namespace

BENCHMARK(BM_Convert4094Digits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert4094Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastByteToLastKey)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(25)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
