// The system profile: where it is, the platform's own settings in it, and
// the serial ports it names.  (The platform's own reader, SystemSetting,
// is the one GetProfileString uses.)
#include <sys/stat.h>

#include "profile_fixture.h"

using tolvantest::WriteFile;

namespace {

using SystemProfileTest = ProfileTest;

std::string Setting(const char* section, const char* key, const char* def) {
    char buf[80];
    GetProfileString(section, key, def, buf, sizeof buf);
    return buf;
}

TEST_F(SystemProfileTest, PathFollowsTheEnvironment) {
    std::string xdg = dir / "xdg", home = dir / "home";
    std::filesystem::create_directories(xdg + "/tolvan");
    std::filesystem::create_directories(home + "/.config/tolvan");
    WriteFile(xdg + "/tolvan/system.ini", "[display]\nMode=xdg\n");
    WriteFile(home + "/.config/tolvan/system.ini", "[display]\nMode=home\n");
    WriteFile(dir / "explicit.ini", "[display]\nMode=explicit\n");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    setenv("TOLVAN_SYSTEM_INI", (dir / "explicit.ini").c_str(), 1);
    EXPECT_EQ(Setting("display", "Mode", "auto"), "explicit");
    unsetenv("TOLVAN_SYSTEM_INI");
    EXPECT_EQ(Setting("display", "Mode", "auto"), "xdg");
    // A relative XDG_CONFIG_HOME is not valid and is ignored.
    setenv("XDG_CONFIG_HOME", "xdg", 1);
    EXPECT_EQ(Setting("display", "Mode", "auto"), "home");
}

TEST_F(SystemProfileTest, SettingsWithNotesAndDefaults) {
    std::string file = dir / "system.ini";
    setenv("TOLVAN_SYSTEM_INI", file.c_str(), 1);
    EXPECT_EQ(Setting("keyboard", "Output", "xtest"), "xtest");  // no file yet
    WriteFile(file,
              "[Keyboard]\r\n"
              "output=log        ; xtest | uinput | log\r\n"
              "Log=/tmp/a;b.log\r\n"
              "Pace= 5 ;ms\r\n"
              "Layout=\r\n"
              "[display]\n"
              "Mode=;nothing\n");
    EXPECT_EQ(Setting("keyboard", "Output", "xtest"), "log");
    EXPECT_EQ(Setting("keyboard", "Log", ""), "/tmp/a;b.log");
    EXPECT_EQ(Setting("keyboard", "Layout", "us"), "");
    EXPECT_EQ(Setting("keyboard", "Missing", "us"), "us");
    EXPECT_EQ(Setting("display", "Mode", "auto"), "");
    EXPECT_EQ(GetProfileInt("keyboard", "Pace", 0), 5);
    EXPECT_EQ(GetProfileInt("keyboard", "Nothing", 7), 7);
    char buf[80];
    EXPECT_EQ(GetProfileString("keyboard", "Output", "", buf, sizeof buf), 3);
}

TEST_F(SystemProfileTest, PortsGiveTheDeviceOfAnExistingNodeOnly) {
    std::string file = dir / "system.ini", device = dir / "ttyFAKE";
    setenv("TOLVAN_SYSTEM_INI", file.c_str(), 1);
    WriteFile(device, "");
    WriteFile(file, "[ports]\nCOM1:=" + device + "  ; the adapter\ncom2:=" + dir / "unplugged" +
                        "\nCOM6:=/dev/null\n");
    char buf[80];
    struct Case {
        const char* key;
        std::string expected;
    } cases[] = {
        {"COM1:", device},
        {"Com1:", device},
        {"COM2:", ""},  // configured, but no such node
        {"COM6:", "/dev/null"},
        {"COM7:", "dflt"},  // neither configured nor one of the four standard ports
    };
    for (const Case& c : cases) {
        int16_t n = GetProfileString("ports", c.key, "dflt", buf, sizeof buf);
        EXPECT_EQ(buf, c.expected) << c.key;
        EXPECT_EQ(n, static_cast<int16_t>(c.expected.size())) << c.key;
    }
    // Not configured: the standard device, when the machine has it.
    struct stat st;
    std::string standard = stat("/dev/ttyS3", &st) == 0 ? "/dev/ttyS3" : "";
    GetProfileString("ports", "COM4:", "", buf, sizeof buf);
    EXPECT_EQ(buf, standard);
    // With no system profile at all, the same standard devices.
    setenv("TOLVAN_SYSTEM_INI", (dir / "none.ini").c_str(), 1);
    GetProfileString("ports", "COM4:", "", buf, sizeof buf);
    EXPECT_EQ(buf, standard);
}

}  // namespace
