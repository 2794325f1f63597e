// Lines that hold no setting are told, once, naming the file, the line and
// what is used instead; every good line still counts.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "profile_fixture.h"

using tolvantest::WriteFile;

namespace {

using BadLinesTest = ProfileTest;

const std::string kHead = " has lines that hold no setting; every other line is used as it is.";

std::string System(const char* section, const char* key, const char* def = "<none>") {
    char buf[256];
    GetProfileString(section, key, def, buf, sizeof buf);
    return buf;
}

TEST_F(BadLinesTest, SettingsLinesThatHoldNoSettingAreToldOnceAndTheRestIsRead) {
    const std::string file = dir / "tolvan.ini";
    WriteFile(file, "Port=3\n[options]\nBaud=2400\n[generic\nCR=TAB\nnot a setting\n[options2]\nx\tbad\x01\n");
    EXPECT_EQ(Read("options", "Baud", file), "2400");
    EXPECT_EQ(Read("generic", "CR", file), "TAB");
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "Settings|The settings file " + file + kHead +
                         "\nline 1: \"Port=3\" stands before any [section], so it belongs to none and is passed over."
                         "\nline 4: \"[generic\" lacks its closing \"]\"; it is read as the section [generic]."
                         "\nline 6: \"not a setting\" is no [section], key=value or ;comment, and is passed over."
                         "\nline 8: \"x\\x09bad\\x01\" is no [section], key=value or ;comment, and is passed over."});
    // Told once: later reads, and a save that keeps the lines, say nothing.
    boxes.clear();
    EXPECT_EQ(Read("options", "Baud", file), "2400");
    EXPECT_TRUE(Write("options", "Baud", "4800", file));
    EXPECT_EQ(Read("options", "Baud", file), "4800");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Random bytes: one box with the first lines and a count of the rest, and
// the defaults for what no line gives.
TEST_F(BadLinesTest, AFileOfRandomBytesIsToldInOneBox) {
    const std::string file = dir / "tolvan.ini";
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(random() & 0xFF);
    WriteFile(file, bytes);
    EXPECT_EQ(GetPrivateProfileInt("options", "Port", 1, file.c_str()), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Settings|The settings file " + file + kHead + "\nline 1: ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(" more such lines."), std::string::npos) << boxes[0];
    EXPECT_LT(boxes[0].size(), 1200u);
}

// A settings file that is a directory (or cannot be read) is said, with the
// defaults in its place; a save to it is refused and said as before.
TEST_F(BadLinesTest, ASettingsFileThatCannotBeReadIsToldWithTheDefaultsUsed) {
    const std::string file = dir / "tolvan.ini";
    ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
    EXPECT_EQ(GetPrivateProfileInt("options", "Port", 1, file.c_str()), 1u);
    EXPECT_EQ(Read("options", "Baud", file, "9600"), "9600");
    EXPECT_EQ(boxes, std::vector<std::string>{"Settings|The settings file " + file +
                                              " cannot be read (Is a directory). Tolvan uses the default settings, "
                                              "and saves to it are refused, until it can be read."});
}

// In the system profile: a section header without its "]" and a port
// Tolvan does not have; the good lines are all used.
TEST_F(BadLinesTest, TheSystemProfileTellsItsBadLinesToo) {
    const std::string file = dir / "system.ini";
    setenv("TOLVAN_SYSTEM_INI", file.c_str(), 1);
    WriteFile(file, "[ports]\nCOM9:=/dev/ttyUSB0\nCOM2:=/dev/null\n[keyboard\nPace=7\n");
    EXPECT_EQ(System("keyboard", "Pace"), "7");
    EXPECT_EQ(System("ports", "COM2:"), "/dev/null");
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "System Profile|The system profile " + file + kHead +
                         "\nline 2: \"COM9:=/dev/ttyUSB0\": Tolvan has the ports COM1: to COM4: only, so this line "
                         "is not used."
                         "\nline 4: \"[keyboard\" lacks its closing \"]\"; it is read as the section [keyboard]."});
    boxes.clear();
    EXPECT_EQ(System("keyboard", "Pace"), "7");
    EXPECT_TRUE(boxes.empty());
    // Mended, and broken again in another way: told again.
    WriteFile(file, "[keyboard]\nPace=7\noops\n");
    EXPECT_EQ(System("keyboard", "Pace"), "7");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\nline 3: \"oops\" is no"), std::string::npos) << boxes[0];
}

}  // namespace
