// The program's command line and what it says about its files, run as a
// user runs it: the built executable, a build-tree copy and an installed
// layout of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using tolvantest::RunProgram;

namespace {

const std::string kBin = std::string(TOLVAN_BINARY_DIR) + "/bin";
const std::string kTolvan = kBin + "/tolvan";

// The value of name in --print-setup's output; "<none>" when missing.
std::string SetupValue(const std::string& out, const std::string& name) {
    std::string key = "\n" + name + "=";
    std::string all = "\n" + out;
    size_t at = all.find(key);
    if (at == std::string::npos) return "<none>";
    at += key.size();
    return all.substr(at, all.find('\n', at) - at);
}

class CommandLine : public ::testing::Test {
protected:
    tolvantest::TempDir dir;
    std::vector<std::string> Env() {
        return {"HOME=" + dir / "home", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TOLVAN_SETTINGS_DIR",
                "TOLVAN_SYSTEM_INI=" + dir / "system.ini"};
    }
};

TEST_F(CommandLine, HelpNamesTheFilesAndEndsWell) {
    tolvantest::WriteFile(dir / "system.ini", "[keyboard]\nOutput=log\nLog=" + dir / "keys.log" + "\n");
    auto r = RunProgram({kTolvan, "--help"}, Env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: tolvan", 0), 0u) << r.out;
    for (std::string part : {"settings        " + kBin + "/tolvan.ini", "system profile  " + dir / "system.ini",
                             "key log         " + dir / "keys.log"})
        EXPECT_NE(r.out.find(part), std::string::npos) << "no \"" << part << "\" in\n" << r.out;
    // Telling is all it does: no window, no port, no file made.
    EXPECT_FALSE(fs::exists(dir / "home"));
}

TEST_F(CommandLine, HelpNamesTheFallbackLogWithoutALogOutput) {
    auto r = RunProgram({kTolvan, "--help"}, Env());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(dir / "home/.cache/tolvan/keys.log"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "home"));
}

TEST_F(CommandLine, VersionIsTheProjectsVersion) {
    auto r = RunProgram({kTolvan, "--version"}, Env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tolvan " TOLVAN_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CommandLine, AnythingElseIsRefusedWithUsageOnStandardError) {
    // The arguments, and the word the message names.
    struct Case {
        std::vector<std::string> args;
        std::string unknown;
    };
    for (const Case& c : std::vector<Case>{{{"--bogus"}, "--bogus"},
                                           {{"-x"}, "-x"},
                                           {{"file.txt"}, "file.txt"},
                                           {{"--help", "extra"}, "extra"},
                                           {{"--version", "extra"}, "extra"},
                                           {{"--print-setup", "a", "b"}, "a"},
                                           {{"--version", "--help"}, "--help"},
                                           {{"extra", "--version"}, "extra"},
                                           {{"--HELP"}, "--HELP"},
                                           {{""}, ""}}) {
        std::vector<std::string> argv{kTolvan};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = RunProgram(argv, Env());
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err.rfind("tolvan: unknown option " + c.unknown + "\nUsage: tolvan", 0), 0u) << r.err;
    }
}

// Where the settings are kept, by how the program was put on the machine.
TEST_F(CommandLine, SettingsLiveBesideABuildTreeCopyOrWhereTheScriptPointsThem) {
    auto r = RunProgram({kTolvan, "--print-setup"}, Env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SetupValue(r.out, "settings"), kBin + "/tolvan.ini");
    EXPECT_EQ(SetupValue(r.out, "settings-defaults"), "<none>");

    std::vector<std::string> env = Env();
    env.push_back("TOLVAN_SETTINGS_DIR=" + dir / "kept");
    r = RunProgram({kTolvan, "--print-setup"}, env);
    EXPECT_EQ(SetupValue(r.out, "settings"), dir / "kept/tolvan.ini");
    EXPECT_EQ(SetupValue(r.out, "settings-defaults"), kBin + "/tolvan.ini");
    EXPECT_EQ(SetupValue(r.out, "system-profile"), dir / "system.ini");
    // Telling changes nothing on disk: the file named is made by the program's start.
    EXPECT_FALSE(fs::exists(dir / "kept"));
}

// Installed: the executable in <prefix>/bin with <prefix>/share/tolvan.
// Root, who could write beside it, keeps a file of their own as well.
TEST_F(CommandLine, AnInstalledProgramKeepsEachUsersSettingsStartingFromTheInstalledDefaults) {
    fs::create_directories(dir / "usr/bin");
    fs::create_directories(dir / "usr/share/tolvan");
    for (const char* f : {"tolvan", "libw16.so", "libharlun.so"}) fs::copy_file(kBin + "/" + f, dir / ("usr/bin/" + std::string(f)));
    const std::string defaults = "[options]\nPort=3\nCurrentConfig=scale\n";
    tolvantest::WriteFile(dir / "usr/share/tolvan/tolvan.ini", defaults);

    auto r = RunProgram({dir / "usr/bin/tolvan", "--print-setup"}, Env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SetupValue(r.out, "settings"), dir / "home/.config/tolvan/tolvan.ini");
    EXPECT_EQ(SetupValue(r.out, "settings-defaults"), dir / "usr/share/tolvan/tolvan.ini");
    // The port is read from the defaults; telling makes no file.
    EXPECT_EQ(SetupValue(r.out, "settings-port"), "COM3:");
    EXPECT_FALSE(fs::exists(dir / "home"));
    EXPECT_FALSE(fs::exists(dir / "usr/bin/tolvan.ini"));

    // From then on the user's own file counts; the defaults stay as shipped.
    fs::create_directories(dir / "home/.config/tolvan");
    tolvantest::WriteFile(dir / "home/.config/tolvan/tolvan.ini", "[options]\nPort=2\n");
    r = RunProgram({dir / "usr/bin/tolvan", "--print-setup"}, Env());
    EXPECT_EQ(SetupValue(r.out, "settings-port"), "COM2:");
    EXPECT_EQ(tolvantest::ReadFile(dir / "usr/share/tolvan/tolvan.ini"), defaults);
}

TEST_F(CommandLine, PrintSetupListsEachPortEntryAndWhetherItsDeviceIsThere) {
    tolvantest::WriteFile(dir / "system.ini", "[ports]\nCOM1:=/dev/null\ncom2: = " + dir / "unplugged" +
                                                  "  ; the USB adapter\n[keyboard]\nOutput=uinput\n");
    auto r = RunProgram({kTolvan, "--print-setup"}, Env());
    EXPECT_NE(r.out.find("\nport=COM1: present /dev/null\nport=com2: missing " + dir / "unplugged" + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(SetupValue(r.out, "key-output"), "uinput");
}

// Which display the program would come up on, and why none when none.
TEST_F(CommandLine, PrintSetupSaysWhichDisplayAndWhyNone) {
    struct Row {
        std::vector<std::string> env;
        std::string display, why, output;
    } rows[] = {
        {{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}, "headless", "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)", "uinput"},
        {{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY=no-such-wayland"}, "headless", "cannot reach the Wayland display no-such-wayland", "uinput"},
        {{"QT_QPA_PLATFORM", "DISPLAY=:4711", "WAYLAND_DISPLAY"}, "headless", "cannot reach the X display :4711", "xtest"},
        // Under Wayland XTEST would reach X programs only: not the default.
        {{"QT_QPA_PLATFORM", "DISPLAY=:4711", "WAYLAND_DISPLAY=no-such-wayland"}, "headless",
         "cannot reach the Wayland display no-such-wayland, and cannot reach the X display :4711", "uinput"},
        {{"QT_QPA_PLATFORM=no-such-platform"}, "headless", "no display platform named by QT_QPA_PLATFORM=no-such-platform is installed", "<any>"},
        {{"QT_QPA_PLATFORM=offscreen"}, "offscreen", "<none>", "<any>"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> env = Env();
        env.insert(env.end(), row.env.begin(), row.env.end());
        auto r = RunProgram({kTolvan, "--print-setup"}, env);
        EXPECT_EQ(SetupValue(r.out, "display"), row.display) << row.env.back();
        EXPECT_EQ(SetupValue(r.out, "display-why"), row.why) << row.env.back();
        if (row.output != "<any>") {
            EXPECT_EQ(SetupValue(r.out, "key-output"), row.output) << row.env.back();
        }
    }
}

// A display platform that cannot be loaded used to end the program in the
// toolkit (abort, exit 134); it runs headless instead, and says so.
TEST_F(CommandLine, NoLoadableDisplayRunsHeadlessAndEndsCleanlyOnSigterm) {
    tolvantest::WriteFile(dir / "system.ini", "[ports]\nCOM1:=/dev/null\n[keyboard]\nOutput=log\nLog=" + dir / "keys.log" + "\n");
    std::vector<std::string> env = Env();
    env.push_back("QT_QPA_PLATFORM=no-such-platform");
    env.push_back("TOLVAN_SETTINGS_DIR=" + dir / "kept");
    auto r = RunProgram({kTolvan}, env, 20000, 1500);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no display platform named by QT_QPA_PLATFORM=no-such-platform is installed; running headless"),
              std::string::npos)
        << r.err;
}

// Without any display the program still starts, and says why no window
// comes; asked for in the system profile, it is no news and goes unsaid.
TEST_F(CommandLine, HeadlessForWantOfADisplayIsSaidButNotWhenAskedFor) {
    for (bool asked : {false, true}) {
        tolvantest::WriteFile(dir / "system.ini", std::string("[ports]\nCOM1:=/dev/null\n[keyboard]\nOutput=log\nLog=") +
                                                      dir / "keys.log" + "\n" + (asked ? "[display]\nMode=headless\n" : ""));
        std::vector<std::string> env = Env();
        for (const char* unset : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.push_back(unset);
        env.push_back("TOLVAN_SETTINGS_DIR=" + dir / "kept");
        auto r = RunProgram({kTolvan}, env, 20000, 1000);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string said = "tolvan: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running headless";
        EXPECT_EQ(r.err.find(said) != std::string::npos, !asked) << r.err;
    }
}

}  // namespace
