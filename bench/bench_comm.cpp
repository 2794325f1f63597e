// The port poll runs on every 50 ms tick of the program, whether or not
// anything arrives: what one poll costs on a real (pseudo-)terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "com.h"
#include "w16/testing.h"

namespace {

// Ties COM1 to the slave side of a new pseudo-terminal by way of a private ini file. A failed
// setup step returns early with the port never opened, so each benchmark tests IsOpen() before it
// measures.
struct PtyPort {
    int master = -1;
    std::string ini;
    CommPort port;

    PtyPort() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        ini = "/tmp/tolvan-bench-comm-" + std::to_string(getpid()) + ".ini";
        std::ofstream(ini) << "[ports]\nCOM1:=" << ptsname(master) << "\n";
        // The COM1 mapping lives in this file, so the variable is set before the port is opened.
        setenv("TOLVAN_SYSTEM_INI", ini.c_str(), 1);
        port.OpenComPort(1, 4096, 4096);
        port.SetComPortParameters(9600, 0, 8, 0, 0, 0);
    }
    // Also runs after an early return, when ini is still empty and there is no file to unlink.
    ~PtyPort() {
        port.CloseComPort();
        if (master >= 0) close(master);
        if (!ini.empty()) unlink(ini.c_str());
    }
};

void BM_PollIdle(benchmark::State& state) {
    PtyPort p;
    if (!p.port.IsOpen()) {
        state.SkipWithError("no port on a pseudo-terminal");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(p.port.CharsWaitingToBeRead());
}
BENCHMARK(BM_PollIdle);

void BM_PollWithBurstWaiting(benchmark::State& state) {
    PtyPort p;
    if (!p.port.IsOpen()) {
        state.SkipWithError("no port on a pseudo-terminal");
        return;
    }
    (void)!write(p.master, "4006381333931\r", 14);
    while (p.port.CharsWaitingToBeRead() < 14) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Nothing is read inside the loop, so the 14 bytes (13 digits and the return) stay waiting and
    // each poll meets the same backlog.
    for (auto _ : state) benchmark::DoNotOptimize(p.port.CharsWaitingToBeRead());
}
BENCHMARK(BM_PollWithBurstWaiting);

// A burst from the reader to the program's buffer: poll, then read.
void BM_PollAndReadBurst(benchmark::State& state) {
    PtyPort p;
    if (!p.port.IsOpen()) {
        state.SkipWithError("no port on a pseudo-terminal");
        return;
    }
    char buf[64];
    for (auto _ : state) {
        state.PauseTiming();
        (void)!write(p.master, "4006381333931\r", 14);
        // Spins untimed until the whole burst is there, so the timed part is one poll and one read
        // of at least 14 bytes.
        while (p.port.CharsWaitingToBeRead() < 14) {
        }
        state.ResumeTiming();
        int16_t n = p.port.CharsWaitingToBeRead();
        p.port.ReceiveBytes(n, buf);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_PollAndReadBurst);

}  // namespace

BENCHMARK_MAIN();
