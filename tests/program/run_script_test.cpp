// make run's script: the demo reader only without any [ports] entry, and a
// plain word about an entry whose device is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "pty.h"
#include "tempdir.h"

using tolvantest::RunProgram;

namespace {

class RunScript : public ::testing::Test {
protected:
    tolvantest::TempDir dir;
    std::string sysIni = dir / "system.ini";

    // qpa: Qt's platform, "" for none (headless); devDir: where devices are looked for.
    tolvantest::RunResult Run(int termAfterMs, const std::string& qpa = "", const std::string& devDir = "") {
        std::vector<std::string> env = {"HOME=" + dir / "home", "XDG_CONFIG_HOME", "TOLVAN_SETTINGS_DIR", "DISPLAY",
                                        "WAYLAND_DISPLAY", qpa.empty() ? "QT_QPA_PLATFORM" : "QT_QPA_PLATFORM=" + qpa,
                                        "TOLVAN_SYSTEM_OVERLAY", "TOLVAN_SYSTEM_INI=" + sysIni};
        if (!devDir.empty()) env.push_back("TOLVAN_DEV_DIR=" + devDir);
        return RunProgram({std::string(TOLVAN_SOURCE_DIR) + "/tools/run.sh", std::string(TOLVAN_BINARY_DIR)}, env,
                          30000, termAfterMs);
    }
};

TEST_F(RunScript, AnEntryWhoseDeviceIsMissingIsNamedAndNothingStarts) {
    tolvantest::WriteFile(sysIni, "[ports]\nCOM1:=" + dir / "ttyUSB0" + "\nCOM2:=/dev/null\n");
    auto r = Run(-1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "run.sh: COM1: names " + dir / "ttyUSB0" + ", which does not exist (in [ports] of " + sysIni +
                         ").\nrun.sh: the settings use COM1:; plug its device in or correct the entry, then run again.\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(RunScript, AMissingDeviceOfAnotherPortIsNamedButThePortInUseStarts) {
    tolvantest::WriteFile(sysIni, "[ports]\nCOM1:=/dev/null\nCOM3:=" + dir / "gone" + "\n");
    auto r = Run(2000);
    EXPECT_EQ(r.err.rfind("run.sh: COM3: names " + dir / "gone" + ", which does not exist (in [ports] of " + sysIni + ").\n", 0), 0u)
        << r.err;
    EXPECT_NE(r.out.find("Serial device: COM1: /dev/null (from " + sysIni + ")."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Starting "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bar-code reader itself"), std::string::npos) << r.out;
}

// The settings outlive the build tree: they are kept under ~/.config.
TEST_F(RunScript, WithoutEntriesTheDemoReaderTypesIntoTheShownKeyLog) {
    tolvantest::WriteFile(sysIni, "; nothing configured yet\n[ports]\n[keyboard]\nLayout=us\n");
    auto r = Run(6000);
    EXPECT_NE(r.out.find("No serial device is configured (no [ports] entry in " + sysIni + ")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tolvan runs headless"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Settings: " + dir / "home/.config/tolvan/tolvan.ini"), std::string::npos) << r.out;
    // A whole scan, ended by its carriage return.
    EXPECT_NE(r.out.find("\ndown 0d\nup 0d\n"), std::string::npos) << r.out << r.err;
    // The user's file is left as it was.
    EXPECT_EQ(tolvantest::ReadFile(sysIni), "; nothing configured yet\n[ports]\n[keyboard]\nLayout=us\n");
    // The settings file named is there, and starts as the shipped one.
    EXPECT_EQ(tolvantest::ReadFile(dir / "home/.config/tolvan/tolvan.ini"),
              tolvantest::ReadFile(std::string(TOLVAN_SOURCE_DIR) + "/dist/tolvan.ini"));
}

// With a window, which opens active and so types nothing, the user is told
// to click into another one.
TEST_F(RunScript, WithAWindowItSaysToClickIntoAnotherWindow) {
    tolvantest::WriteFile(sysIni, "[ports]\n");
    auto r = Run(3000, "offscreen");
    EXPECT_NE(r.out.find("Click into another window now"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("the demo reader holds its scans back"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Starting "), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A USB reader plugged in is used as it is, with no entry and no demo.
TEST_F(RunScript, APluggedInUsbReaderIsUsedWithoutAnEntry) {
    tolvantest::Pty reader;
    std::filesystem::create_directories(dir / "dev/serial/by-id");
    ASSERT_TRUE(reader.LinkAt(dir / "dev/serial/by-id/usb-Reader_A-if00"));
    tolvantest::WriteFile(sysIni, "[keyboard]\nLayout=us\n");
    auto r = Run(3000, "", dir / "dev");
    EXPECT_NE(r.out.find("Serial device: COM1: " + reader.SlavePath() + " (a USB serial device, found without a [ports] entry)."),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("bar-code reader itself"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tolvan runs headless: port COM1: " + reader.SlavePath() + ","), std::string::npos) << r.out;
}

}  // namespace
