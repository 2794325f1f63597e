// A full keystroke event block (6552 records) typed through Harlun and the
// message loop's journal playback into the in-memory key output.
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "harlun.h"
#include "utility.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

constexpr UINT kNotify = WM_USER + 1;
int g_notes = 0;

// The notification posts a quit message, which makes GetMessage return 0 and so ends the inner
// loop of the iteration being timed.
LRESULT BenchProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotify) {
        ++g_notes;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

// Builds a block of one header followed by MAX_EVENTS records; the caller owns the handle and
// frees it.
HGLOBAL FullBlock() {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, EventBlockSize(MAX_EVENTS));
    auto* lp = static_cast<BYTE*>(GlobalLock(h));
    auto* rec = reinterpret_cast<LPEVENTMSG>(lp + RECORDSTAT_SIZE);
    RECORDSTAT hdr{0, 0, GetTickCount()};
    // Each pass adds a down and an up record, so MAX_EVENTS must be even: 6552 records are 3276
    // keystrokes. Halving the index gives both the same key: records 0 and 1 are A, 2 and 3 are B,
    // and 52 starts again at A.
    while (hdr.wNumEvents < MAX_EVENTS) {
        WORD vk = static_cast<WORD>('A' + (hdr.wNumEvents / 2) % 26);
        KeyDown(rec, hdr.wNumEvents++, vk);
        KeyUp(rec, hdr.wNumEvents++, vk);
    }
    // Written last, because the header carries the final event count.
    PutRecordStat(lp, hdr);
    GlobalUnlock(h);
    return h;
}

void BM_PlayFullBlock(benchmark::State& state) {
    // The engine as it runs by default: no pace from somebody's own profile.
    setenv("TOLVAN_SYSTEM_INI", "/nonexistent/tolvan-bench-system.ini", 1);
    WNDCLASS wc{};
    wc.lpfnWndProc = BenchProc;
    wc.lpszClassName = "BenchPlayback";
    RegisterClass(&wc);
    HWND hwnd = CreateWindow("BenchPlayback", "bench", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    HGLOBAL h = FullBlock();
    std::vector<EVENTMSG> keys;
    // Room for a whole block up front keeps vector growth out of the timing.
    keys.reserve(MAX_EVENTS);
    w16test::RecordKeys(&keys);
    g_notes = 0;
    for (auto _ : state) {
        keys.clear();
        if (HARLUN(PLAY_START, h, kNotify, hwnd) != REC_OK) {
            state.SkipWithError("playback refused");
            break;
        }
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
        // A run counts only if each record of the block came out as one key event.
        if (keys.size() != MAX_EVENTS) {
            state.SkipWithError("events lost");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * MAX_EVENTS);
    state.counters["notifications"] = g_notes;
    // Recording stops before keys, a local, goes out of scope.
    w16test::RecordKeys(nullptr);
    DestroyWindow(hwnd);
    GlobalFree(h);
}
BENCHMARK(BM_PlayFullBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
