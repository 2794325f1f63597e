// The program as an ordinary user runs it, against a reader whose far end
// stays open (the virtual reader, socat): started, stopped and started
// again on the same device, each time typing the next scan into its key
// log.  Root ignores exclusive terminals and file modes, so as root the
// program runs as the user nobody, with the reader and the files handed to
// that user as a user's own would be.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "pty.h"
#include "tempdir.h"

namespace {

using namespace std::chrono;

const std::string kTolvan = std::string(TOLVAN_BINARY_DIR) + "/bin/tolvan";

bool Eventually(const std::function<bool()>& done, milliseconds limit = seconds(10)) {
    for (auto until = steady_clock::now() + limit; steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return done();
}

TEST(OrdinaryUser, RestartOnTheSameReaderTypesTheNextScan) {
    tolvantest::TempDir dir;
    tolvantest::Pty reader;
    const std::string keys = dir / "keys.log";
    tolvantest::WriteFile(dir / "system.ini", "[ports]\nCOM1:=" + reader.SlavePath() +
                                                  "\n[keyboard]\nOutput=log\nLog=" + keys +
                                                  "\nLayout=us\n[display]\nMode=headless\n");
    tolvantest::GiveToOrdinaryUser(dir.path());
    tolvantest::GiveToOrdinaryUser(reader.SlavePath());
    const std::vector<std::string> env = {"HOME=" + dir / "home", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                          "TOLVAN_SYSTEM_INI=" + dir / "system.ini",
                                          "TOLVAN_SETTINGS_DIR=" + dir / "kept", "DISPLAY", "WAYLAND_DISPLAY"};
    // Each run types its own scan: 1, then 2, then 3, each with its Return.
    for (char digit : {'1', '2', '3'}) {
        SCOPED_TRACE(digit);
        const std::string out = dir / (std::string("run") + digit + ".out");
        pid_t pid = tolvantest::StartProgram(tolvantest::AsOrdinaryUser({kTolvan}), env, out);
        ASSERT_NE(pid, 0);
        EXPECT_TRUE(Eventually([&] { return reader.SlaveOpen(); })) << tolvantest::ReadFile(out);
        ASSERT_TRUE(reader.Send(std::string(1, digit) + "\r"));
        const std::string typed = "down 3" + std::string(1, digit) + "\nup 3" + std::string(1, digit) + "\ndown 0d\n";
        EXPECT_TRUE(Eventually([&] { return tolvantest::ReadFile(keys).find(typed) != std::string::npos; }))
            << tolvantest::ReadFile(out) << "\nkey log:\n" << tolvantest::ReadFile(keys);
        EXPECT_EQ(tolvantest::ReadFile(out).find("Communications Error"), std::string::npos) << tolvantest::ReadFile(out);
        tolvantest::StopProgram(pid);
        EXPECT_TRUE(Eventually([&] { return !reader.SlaveOpen(); }));
    }
    // The key log is the user's and no one else's.
    struct stat st {};
    ASSERT_EQ(stat(keys.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid() == 0 ? 65534u : geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
