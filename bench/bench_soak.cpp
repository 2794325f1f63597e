// Soak: thousands of random scans through the whole path at full speed —
// the serial port, the receive buffer, the conversion, the queue of blocks,
// Harlun's playback and the log output — then the log read back and every
// scan looked for.  Prints how many were typed exactly, lost, changed,
// typed twice or out of order, and the resident memory before and after.
//
//   bench_soak [BURSTS]        (SOAK_BURSTS as well; 5000 unless told)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <pty.h>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "com.h"
#include "map.h"
#include "message.h"
#include "resources.h"
#include "testview.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

constexpr HINSTANCE kInst = 1;

long ResidentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void Pump(long limit) {
    MSG m;
    for (long i = 0; i < limit && PeekMessage(&m, 0, 0, 0, PM_REMOVE); ++i) DispatchMessage(&m);
}

void PlayAll() {
    MSG m;
    while (PlayingBlock() || PendingBlocks() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) Pump(1000);
}

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "bench_soak: %s\n", what);
    std::exit(1);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Scan number b: its number, then 1 to 120 printable characters.  Made
// again from the seed for the check, so this program holds no copy of what
// it sent while the memory is measured.
std::string Scan(std::mt19937& rng, long b) {
    char id[24];
    std::snprintf(id, sizeof id, "%06ld:", b);
    std::string scan = id;
    for (int n = 1 + static_cast<int>(rng() % 120); n > 0; --n) scan += static_cast<char>(0x20 + rng() % 95);
    return scan;
}

}  // namespace

int main(int argc, char** argv) {
    long bursts = 5000;
    if (const char* env = std::getenv("SOAK_BURSTS")) bursts = std::atol(env);
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') bursts = std::atol(argv[i]);  // --benchmark_* from bench.sh is not ours
    if (bursts <= 0) Die("the number of bursts must be positive");

    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) Die("no pseudo-terminal");
    close(slave);
    char dirTemplate[] = "/tmp/tolvan-soak-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir || chdir(dir) != 0) Die("no working directory");
    std::string log = std::string(dir) + "/keys.log";
    WriteText("system.ini", std::string("[ports]\nCOM1:=") + name + "\n[keyboard]\nOutput=log\nLog=" + log +
                                "\nLayout=us\n[display]\nMode=headless\n");
    setenv("TOLVAN_SYSTEM_INI", (std::string(dir) + "/system.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(dir) + "/config").c_str(), 1);
    WriteText("tolvan.ini", "[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=soak\n[soak]\nCR=CR\n");
    std::strcpy(Ini.szFileName, (std::string(dir) + "/tolvan.ini").c_str());

    // The clock stands still, so only this loop's ticks run, as fast as it
    // makes them.
    w16test::FreezeTickCount(100000);
    std::vector<std::string> boxes;
    w16test::RecordMessageBoxes(&boxes);
    RegisterTolvanResources(kInst);
    if (!RegisterMainClassForTests(kInst)) Die("no window class");
    HWND hWnd = CreateDialog(kInst, IDD_MAIN, 0, nullptr);
    if (!hWnd || !GlobalPort.IsOpen()) Die(boxes.empty() ? "no main window" : boxes.front().c_str());
    SendMessage(hWnd, WM_ACTIVATEAPP, 0, 0);

    std::mt19937 scans(12), rng(34);
    long rssStart = 0;
    int maxPending = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (long b = 0; b < bursts; ++b) {
        std::string scan = Scan(scans, b) + '\r';
        if (write(master, scan.data(), scan.size()) != static_cast<ssize_t>(scan.size())) Die("the port took less");
        // The burst is at the port before the tick that reads it.
        for (int spin = 0; GlobalPort.CharsWaitingToBeRead() < static_cast<int16_t>(scan.size()); ++spin) {
            if (spin > 100000) Die("the burst did not arrive");
            usleep(10);
        }
        wmTimer(hWnd, WM_TIMER, 1, 0);  // reads it
        for (int q = 0; q < 4; ++q) wmTimer(hWnd, WM_TIMER, 1, 0);  // the quiet interval ends it
        maxPending = std::max<int>(maxPending, PendingBlocks());
        // Typing goes on between bursts for a random while, so scans pile up
        // behind each other and drain again; never so many that the queue
        // is full, which would be this loop's doing, not the program's.
        Pump(static_cast<long>(rng() % 400));
        if (PendingBlocks() > 200) {
            while (PendingBlocks() > 50) Pump(1000);
        }
        if (b == 99 || (bursts < 100 && b == 0)) rssStart = ResidentKb();
    }
    PlayAll();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long rssEnd = ResidentKb();
    DestroyWindow(hWnd);

    // The log back to text: the us layout's keys to their characters.
    std::map<std::pair<bool, int>, char> chars;
    for (int c = 0x20; c < 0x7F; ++c) {
        UINT w = VkKeyScan(static_cast<UINT>(c));
        chars[{(w >> 8) == 1, w & 0xFF}] = static_cast<char>(c);
    }
    std::ifstream in(log);
    std::string line, current;
    std::vector<std::string> typed;
    bool shift = false;
    long events = 0, unknown = 0;
    while (std::getline(in, line)) {
        ++events;
        bool down = line.rfind("down ", 0) == 0;
        int vk = static_cast<int>(std::strtol(line.c_str() + (down ? 5 : 3), nullptr, 16));
        if (vk == VK_SHIFT) {
            shift = down;
        } else if (down && vk == VK_RETURN) {
            typed.push_back(current);
            current.clear();
        } else if (down) {
            auto it = chars.find({shift, vk});
            if (it == chars.end()) ++unknown;
            current += it == chars.end() ? '?' : it->second;
        }
    }
    if (!current.empty()) typed.push_back(current);

    std::mt19937 again(12);
    std::vector<std::string> sent;
    for (long b = 0; b < bursts; ++b) sent.push_back(Scan(again, b));
    long exact = 0, changed = 0, twice = 0, reordered = 0, last = -1;
    std::vector<int> seen(sent.size(), 0);
    for (const std::string& t : typed) {
        long n = t.size() > 7 && t[6] == ':' ? std::strtol(t.substr(0, 6).c_str(), nullptr, 10) : -1;
        if (n < 0 || n >= static_cast<long>(sent.size()) || t != sent[n]) {
            ++changed;
            continue;
        }
        if (seen[n]++) {
            ++twice;
            continue;
        }
        ++exact;
        if (n < last) ++reordered;
        last = std::max(last, n);
    }
    long lost = static_cast<long>(std::count(seen.begin(), seen.end(), 0));

    std::printf("== soak: %ld random scans of 8 to 127 characters through port, conversion, queue, playback and the log output\n",
                bursts);
    std::printf("  typed exactly %ld, lost %ld, reordered %ld, changed %ld, typed twice %ld\n", exact, lost, reordered,
                changed, twice);
    std::printf("  %ld key events in %.1f s (%.0f per second); up to %d blocks waiting at once; %ld message boxes\n",
                events, seconds, events / seconds, maxPending, static_cast<long>(boxes.size()));
    std::printf("  resident memory %ld kB after the first %ld scans, %ld kB at the end\n", rssStart,
                bursts < 100 ? 1L : 100L, rssEnd);
    for (size_t i = 0; i < boxes.size() && i < 3; ++i) std::printf("  box: %s\n", boxes[i].c_str());
    if (unknown) std::printf("  %ld key events the layout does not map back to a character\n", unknown);
    std::remove(log.c_str());
    std::remove((std::string(dir) + "/system.ini").c_str());
    std::remove((std::string(dir) + "/tolvan.ini").c_str());
    rmdir(dir);
    return lost || reordered || changed || twice ? 1 : 0;
}
