// Soak with instances side by side: several copies of the real program,
// headless, each on a pseudo-terminal of its own and typing into a key log,
// all fed at once on the real clock, so that each competes with the others
// for the processor and its timer ticks come late as they do on a loaded
// machine.  Each reader sends short scans, long bursts and now and then one
// too long for the receive buffer, with gaps around the quiet interval;
// afterwards every log is read back and every scan looked for.  Scans sent
// closer than the quiet interval may arrive as one (their carriage returns
// still part them); none may be lost or changed, except those that came
// before the line went quiet after one too long, which go with its tail.
// Some long bursts nearly fill the receive buffer, and the scan that follows
// 0.20 to 0.50 s later would not fit beside them: where the ticks come so
// late that the two arrive as one, that scan is discarded as an overflow.
// Those losses get a line of their own, each matched to the overflow box
// that must have told of it; one that no box told of is a fault.
//
//   bench_soak_side [INSTANCES [SCANS]]     (10 instances, 60 scans each)
//   SOAK_STALLS=1: now and then an instance is stopped for 100 to 400 ms,
//   as a loaded machine leaves a process unscheduled, so its ticks come late
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_soak_side: %s\n", what.c_str());
    std::exit(1);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) Die("cannot write " + path);
}

std::string ProgramDir() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) Die("cannot find this program");
    exe[n] = '\0';
    std::string s(exe);
    return s.substr(0, s.rfind('/'));
}

// How a scan is followed: the gaps that matter are those around the quiet
// interval of four 50 ms ticks.
struct Sent {
    std::string text;  // without its carriage return
    double gapAfter;   // seconds
    bool bLong;
    bool bOverLong;  // longer than the receive buffer: only a head of it may be typed
    bool bNearFull;  // 3800 to 4000 characters: the next scan does not fit beside it
};

// Scan i of reader r: "r" "i" "x", then letters and digits, each of which
// the key log shows as its own key code.
std::vector<Sent> Plan(int r, int scans, std::mt19937& rng) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<Sent> plan;
    for (int i = 0; i < scans; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "%02d%04dx", r, i);
        Sent s{id, 0, false, false, false};
        const bool bAfterFull = !plan.empty() && plan.back().bNearFull;
        // Never two long ones in a row: merged, they would overflow the
        // receive buffer, which is a loss the user is told of, not a fault;
        // and a long one starts after a pause, not merged onto what came before.
        s.bLong = (plan.empty() || !plan.back().bLong) && rng() % 3 == 0;
        s.bOverLong = s.bLong && rng() % 4 == 0;
        s.bNearFull = s.bLong && !s.bOverLong && rng() % 3 == 0;
        if (s.bLong && !plan.empty() && plan.back().gapAfter < 0.5) plan.back().gapAfter += 0.3;
        const int idLen = static_cast<int>(s.text.size());
        // After a burst near full, a scan just long enough that the two,
        // with their returns, overflow the 4094 characters by up to 150.
        int len = s.bOverLong   ? 5000 + static_cast<int>(rng() % 5000)
                  : s.bNearFull ? 3800 - idLen + static_cast<int>(rng() % 201)
                  : s.bLong     ? 1500 + static_cast<int>(rng() % 2500)
                  : bAfterFull  ? 4093 - static_cast<int>(plan.back().text.size()) - idLen + static_cast<int>(rng() % 150)
                                : 8 + static_cast<int>(rng() % 50);
        for (int k = 0; k < len; ++k) s.text += chars[rng() % 36];
        // After a long burst the gap is what the report was about.
        int band = static_cast<int>(rng() % 3);
        double lo = band == 0 ? 0.20 : band == 1 ? 0.25 : 0.5, hi = band == 0 ? 0.25 : band == 1 ? 0.5 : 0.8;
        if (s.bNearFull) lo = 0.20, hi = 0.50;
        s.gapAfter = lo + (hi - lo) * static_cast<double>(rng() % 1000) / 1000.0;
        plan.push_back(s);
    }
    return plan;
}

struct Instance {
    int master = -1;
    std::string dir, log;
    pid_t pid = 0;
    std::vector<Sent> plan;
};

// The scans a key log holds: its key presses back to text.  Every typed
// burst ends with the macro's tab; inside it each whole scan ends with its
// return key, and what follows the last return is the head of a scan too
// long for the buffer, marked with a leading '+'.  A scan that is not the
// first of its burst is marked in *merged: the quiet before it was not seen.
std::vector<std::string> TypedScans(const std::string& log, long* events, std::vector<bool>* merged) {
    std::ifstream in(log);
    std::string line, current;
    std::vector<std::string> typed;
    bool bFirst = true;
    while (std::getline(in, line)) {
        ++*events;
        if (line.rfind("down ", 0) != 0) continue;
        int vk = static_cast<int>(std::strtol(line.c_str() + 5, nullptr, 16));
        if (vk == 0x0D) {
            typed.push_back(current);
            merged->push_back(!bFirst);
            bFirst = false;
            current.clear();
        } else if (vk == 0x09) {
            if (!current.empty()) {
                typed.push_back("+" + current);
                merged->push_back(!bFirst);
            }
            bFirst = true;
            current.clear();
        } else {
            current += static_cast<char>(vk >= 'A' && vk <= 'Z' ? vk - 'A' + 'a' : vk);
        }
    }
    if (!current.empty()) {
        typed.push_back("?" + current);
        merged->push_back(!bFirst);
    }
    return typed;
}

// What an overflow box said: how much was typed of the burst it ended, how
// much was discarded after it.
struct Overflow {
    long kept, discarded;
    bool used = false;
};

Overflow ParseOverflow(const std::string& line) {
    Overflow o{-1, -1};
    unsigned long a = 0, b = 0;
    size_t at = line.find("Its first ");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "Its first %lu characters are typed; the %lu", &a, &b) == 2)
        o = {static_cast<long>(a), static_cast<long>(b)};
    at = line.find("None of it is typed; its ");
    if (at != std::string::npos && std::sscanf(line.c_str() + at, "None of it is typed; its %lu", &b) == 1)
        o = {0, static_cast<long>(b)};
    return o;
}

long FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int instances = argc > 1 ? std::atoi(argv[1]) : 10;
    int scans = argc > 2 ? std::atoi(argv[2]) : 60;
    if (instances <= 0 || scans <= 0) Die("usage: bench_soak_side [INSTANCES [SCANS]]");
    std::string tolvan = ProgramDir() + "/tolvan";
    if (access(tolvan.c_str(), X_OK) != 0) Die(tolvan + " is not built");
    char tmpl[] = "/tmp/tolvan-soak-side-XXXXXX";
    const char* root = mkdtemp(tmpl);
    if (!root) Die("no working directory");

    std::mt19937 rng(19);
    std::vector<Instance> all(instances);
    for (int r = 0; r < instances; ++r) {
        Instance& in = all[r];
        in.dir = std::string(root) + "/" + std::to_string(r);
        if (mkdir(in.dir.c_str(), 0700) != 0) Die("cannot make " + in.dir);
        int slave = -1;
        char name[256];
        if (openpty(&in.master, &slave, name, nullptr, nullptr) != 0) Die("no pseudo-terminal");
        close(slave);
        in.log = in.dir + "/keys.log";
        WriteText(in.log, "");
        chmod(in.log.c_str(), 0600);
        WriteText(in.dir + "/system.ini", std::string("[ports]\nCOM1:=") + name + "\n[keyboard]\nOutput=log\nLog=" +
                                              in.log + "\nLayout=us\n[display]\nMode=headless\n");
        WriteText(in.dir + "/tolvan.ini", "[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=soak\n[soak]\nCR=CR\nEND0=TAB\n");
        in.plan = Plan(r, scans, rng);
        in.pid = fork();
        if (in.pid < 0) Die("cannot start an instance");
        if (in.pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            setenv("TOLVAN_SYSTEM_INI", (in.dir + "/system.ini").c_str(), 1);
            setenv("TOLVAN_SETTINGS_DIR", in.dir.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (in.dir + "/config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (in.dir + "/cache").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            freopen((in.dir + "/stderr.txt").c_str(), "w", stderr);
            execl(tolvan.c_str(), tolvan.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Each has opened its port once the line is held.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    std::atomic<int> failedWrites{0};
    for (Instance& in : all) {
        readers.emplace_back([&in, &failedWrites] {
            for (const Sent& s : in.plan) {
                std::string bytes = s.text + '\r';
                size_t done = 0;
                while (done < bytes.size()) {
                    ssize_t n = write(in.master, bytes.data() + done, bytes.size() - done);
                    if (n <= 0) {
                        ++failedWrites;
                        break;
                    }
                    done += static_cast<size_t>(n);
                }
                std::this_thread::sleep_for(std::chrono::duration<double>(s.gapAfter));
            }
        });
    }
    // SOAK_STALLS=1: a loaded machine, where a process can go unscheduled
    // for a while: now and then one instance is stopped for 100 to 400 ms.
    std::atomic<bool> sending{true};
    std::atomic<long> stalls{0};
    std::thread staller;
    if (const char* e = std::getenv("SOAK_STALLS"); e && *e == '1') {
        staller = std::thread([&] {
            std::mt19937 srng(7);
            while (sending) {
                Instance& in = all[srng() % all.size()];
                kill(in.pid, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(100 + srng() % 300));
                kill(in.pid, SIGCONT);
                ++stalls;
                std::this_thread::sleep_for(std::chrono::milliseconds(srng() % 100));
            }
        });
    }
    for (std::thread& t : readers) t.join();
    sending = false;
    if (staller.joinable()) staller.join();
    // Until every log has stood still for a while: the typing has ended.
    std::vector<long> sizes(all.size(), -2);
    for (int still = 0; still < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        bool moved = false;
        for (size_t i = 0; i < all.size(); ++i) {
            long n = FileSize(all[i].log);
            moved = moved || n != sizes[i];
            sizes[i] = n;
        }
        still = moved ? 0 : still + 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (Instance& in : all) kill(in.pid, SIGTERM);
    for (Instance& in : all) waitpid(in.pid, nullptr, 0);

    long overLong = 0, headsTyped = 0, inTail = 0, inTailAfterPause = 0;
    long sent = 0, exact = 0, lost = 0, changed = 0, twice = 0, events = 0, lostAfterLong = 0, boxes = 0;
    long nearFull = 0, nearFullExact = 0, afterFullTyped = 0, afterFullLost = 0, afterFullLostLate = 0,
         afterFullTold = 0, afterFullWith = 0, overflowBoxes = 0, mergedEarly = 0, mergedLate = 0;
    for (Instance& in : all) {
        std::vector<Overflow> told;
        {
            std::ifstream err(in.dir + "/stderr.txt");
            std::string line;
            while (std::getline(err, line))
                if (line.find("Buffer Overflow") != std::string::npos) told.push_back(ParseOverflow(line));
            overflowBoxes += static_cast<long>(told.size());
        }
        std::vector<bool> merged;
        std::vector<std::string> typed = TypedScans(in.log, &events, &merged);
        std::vector<int> seen(in.plan.size(), 0);
        for (size_t j = 0; j < typed.size(); ++j) {
            const std::string& t = typed[j];
            bool found = false;
            bool head = t[0] == '+';
            for (size_t i = 0; i < in.plan.size() && !found; ++i) {
                const Sent& p = in.plan[i];
                if (head ? p.bOverLong && p.text.compare(0, t.size() - 1, t, 1) == 0 && t.size() > 1
                         : !p.bOverLong && t == p.text) {
                    found = true;
                    if (seen[i]++) ++twice;
                    if (merged[j] && i > 0) ++(in.plan[i - 1].gapAfter >= 0.25 ? mergedLate : mergedEarly);
                }
            }
            if (!found) {
                ++changed;
                if (changed <= 3)
                    std::printf("  changed: \"%s\"\n", t.size() > 60 ? (t.substr(0, 60) + "...").c_str() : t.c_str());
            }
        }
        std::vector<bool> wentWith(in.plan.size(), false);
        for (size_t i = 0; i < in.plan.size(); ++i) {
            if (in.plan[i].bOverLong) {
                ++overLong;
                if (seen[i]) ++headsTyped;
                continue;
            }
            ++sent;
            if (in.plan[i].bNearFull) {
                ++nearFull;
                if (seen[i]) ++nearFullExact;
            }
            const bool bAfterFull = i > 0 && in.plan[i - 1].bNearFull;
            if (bAfterFull && seen[i]) ++afterFullTyped;
            if (seen[i]) {
                ++exact;
                continue;
            }
            if (wentWith[i]) {
                ++afterFullWith;
                continue;
            }
            if (bAfterFull) {
                // Arrived as one with the burst before it, it did not fit:
                // a loss the user must have been told of, in a box that
                // typed at least that burst and discarded at least this scan.
                const long before = static_cast<long>(in.plan[i - 1].text.size()) + 1;
                const long mine = static_cast<long>(in.plan[i].text.size()) + 1;
                Overflow* box = nullptr;
                for (Overflow& o : told)
                    if (!o.used && o.kept >= before && o.discarded >= mine) {
                        box = &o;
                        break;
                    }
                if (box) {
                    box->used = true;
                    // Scans sent before the line went quiet after it are
                    // discarded in the same run and counted in the same box.
                    long left = box->discarded - mine;
                    for (size_t j = i + 1; j < in.plan.size() && !seen[j] && !in.plan[j].bOverLong; ++j) {
                        const long len = static_cast<long>(in.plan[j].text.size()) + 1;
                        if (len > left) break;
                        left -= len;
                        wentWith[j] = true;
                    }
                    ++afterFullLost;
                    ++afterFullTold;
                    if (in.plan[i - 1].gapAfter >= 0.25) ++afterFullLostLate;
                    continue;
                }
            }
            // Sent before the line had been quiet for four ticks since a scan
            // too long for the buffer, it went with that scan's tail, which
            // is discarded and counted in the overflow's box.  On a loaded
            // machine the ticks come late and the quiet takes longer: each
            // gap of the chain may have been bridged by a stall of up to
            // 400 ms on top of the quiet interval.  No longer: gaps here are
            // at most 1.1 s, and a bound near that would pass every loss
            // after an earlier over-long scan for part of its tail.
            const double pause = stalls ? 0.70 : 0.25;
            bool bInTail = false;
            for (size_t k = i; k-- > 0 && in.plan[k].gapAfter < pause;)
                if (in.plan[k].bOverLong) {
                    bInTail = true;
                    break;
                }
            if (bInTail) {
                ++inTail;
                if (in.plan[i - 1].gapAfter >= 0.25) ++inTailAfterPause;
                continue;
            }
            if (bAfterFull) {
                ++afterFullLost;
                if (in.plan[i - 1].gapAfter >= 0.25) ++afterFullLostLate;
            }
            ++lost;
            if (i > 0 && in.plan[i - 1].bLong) ++lostAfterLong;
            if (lost <= 5)
                std::printf("  lost: %.7s (%zu characters), %.2f s after the one before (%s)\n",
                            in.plan[i].text.c_str(), in.plan[i].text.size(), i > 0 ? in.plan[i - 1].gapAfter : 0.0,
                            i == 0                 ? "none"
                            : in.plan[i - 1].bLong ? "a long burst"
                                                   : "a short scan");
        }
        std::ifstream err(in.dir + "/stderr.txt");
        std::string line;
        while (std::getline(err, line))
            if (line.find("Error:") == 0 || line.find("Settings") == 0) {
                if (++boxes <= 3) std::printf("  box: %s\n", line.c_str());
            }
    }
    std::printf("== soak side by side: %d instances, %d scans each (a third of them long: 1500 to 4000 characters, some of them near the buffer's 4094, or now and then 5000 to 10000), gaps of "
                "0.20 to 0.80 s, real clock\n",
                instances, scans);
    std::printf("  sent %ld, typed exactly %ld, lost %ld (%ld after a long burst), changed %ld, typed twice %ld\n", sent,
                exact, lost, lostAfterLong, changed, twice);
    std::printf("  %ld scans typed in one burst with the one before: %ld after a gap of 0.20 to 0.25 s, %ld after "
                "0.25 s or more\n",
                mergedEarly + mergedLate, mergedEarly, mergedLate);
    std::printf("  %ld bursts of 3800 to 4000 characters (%ld typed exactly), each followed 0.20 to 0.50 s later by a "
                "scan too long to fit beside it: %ld of those typed, %ld lost as the two arrived as one and overflowed "
                "(%ld after a gap of 0.25 s or more), %ld of the losses told in an overflow box, and %ld scans sent "
                "before the line went quiet went with them, told in the same box; %ld overflow boxes in all\n",
                nearFull, nearFullExact, afterFullTyped, afterFullLost, afterFullLostLate, afterFullTold, afterFullWith,
                overflowBoxes);
    std::printf("  %ld scans of 5000 to 10000 characters: the head of %ld typed, of the others nothing (each told); "
                "%ld scans sent soon after one went with its tail (%ld of them after a pause of 0.25 s or more)\n",
                overLong, headsTyped, inTail, inTailAfterPause);
    if (stalls) std::printf("  %ld stalls of an instance for 100 to 400 ms\n", stalls.load());
    std::printf("  %ld key events in %.1f s; %ld message boxes; %d writes the port refused\n", events, seconds, boxes,
                failedWrites.load());
    if (!lost && !changed && !twice && !failedWrites) {
        std::string cmd = std::string("rm -rf '") + root + "'";
        if (std::system(cmd.c_str()) != 0) std::printf("  (%s left behind)\n", root);
    } else {
        std::printf("  the instances' files are in %s\n", root);
    }
    return lost || changed || twice || failedWrites ? 1 : 0;
}
