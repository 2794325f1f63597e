// IniFile: the file's name from the executable's, one current section, and
// the preconditions that end the program.
#include <functional>
#include <unistd.h>

#include "settings_fixture.h"

using tolvantest::ReadFile;

namespace {

// The 128 is there before ConfigureFromInstance has run, while both names are still empty strings.
TEST(IniFileName, FreshAccessorIsEmpty) {
    IniFile ini;
    EXPECT_EQ(ini.uMaxBuffSize, 128);
    EXPECT_STREQ(ini.szSection, "");
    EXPECT_STREQ(ini.szFileName, "");
}

// Both slash and backslash end the directory part. The extension starts at the name's first dot,
// so tolvan.bin.old gives tolvan.ini, but a leading dot belongs to the name: .tolvan becomes
// .tolvan.ini.
TEST(IniFileName, ExtensionOfTheFileNameBecomesIni) {
    // This directory is 152 characters, so adding tolvan.ini gives 162, more than the 127 that fit
    // beside the terminator. The 200-character name is cut as well: 2 for "./", 121 of the name
    // and 4 for ".ini" make exactly 127.
    const std::string longDir = "/" + std::string(150, 'd') + "/";
    const std::string longName(200, 'n');
    struct Case {
        std::string path, expected;
    } cases[] = {
        {"C:\\APPS\\WEDGE.EXE", "C:\\APPS\\WEDGE.ini"},
        {"C:\\MY.DIR\\WEDGE.EXE", "C:\\MY.DIR\\WEDGE.ini"},  // the directory's dot is not the name's
        {"/home/u/.local/bin/tolvan", "/home/u/.local/bin/tolvan.ini"},
        {"/opt/x/tolvan.bin.old", "/opt/x/tolvan.ini"},
        {"/home/u/.tolvan", "/home/u/.tolvan.ini"},
        {"tolvan", "tolvan.ini"},
        // Too long for the field: the name alone, in the current directory.
        {longDir + "tolvan", "./tolvan.ini"},
        {longDir + "tolvan.exe", "./tolvan.ini"},
        {"/x/" + longName, "./" + std::string(127 - 6, 'n') + ".ini"},
    };
    for (const Case& c : cases) {
        // The 16 bytes past the 128-byte field keep their '#' filling unless the function writes
        // beyond its limit.
        char out[128 + 16];
        std::memset(out, '#', sizeof out);
        IniNameFromModulePath(c.path.c_str(), out, 128);
        EXPECT_EQ(out, c.expected) << c.path;
        EXPECT_EQ(std::string(out + 128, 16), std::string(16, '#')) << "wrote past the field: " << c.path;
    }
}

TEST(IniFileName, ConfigureFromInstanceNamesTheFileBesideTheExecutable) {
    char exe[4096];
    // readlink adds no terminator, so one byte is held back for the one stored below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    std::string expected = std::string(exe) + ".ini";  // the test executable's name has no dot
    if (expected.size() > 127) GTEST_SKIP() << "build directory too deep for the 128-byte field";
    IniFile ini;
    // A wrong size set beforehand shows that ConfigureFromInstance puts 128 back itself.
    ini.uMaxBuffSize = 16;
    ini.ConfigureFromInstance(1);
    EXPECT_EQ(ini.uMaxBuffSize, 128);
    EXPECT_EQ(std::string(ini.szFileName), expected);
}

using IniFileTest = SettingsTest;

TEST_F(IniFileTest, ReadsWritesAndDeletesInTheCurrentSection) {
    Settings("[options]\nPort=2\n[x]\nA=1\n");
    // The file has no such section, so the integer Get falls back to the caller's default.
    Ini.SetSection("nothing");
    EXPECT_EQ(Ini.Get("Baud", 9600), 9600);
    Ini.SetSection("options");
    char buf[128];
    // The text Get returns the caller's own buffer, here filled with the default.
    EXPECT_EQ(Ini.Get("Parity", buf, "EVEN"), buf);
    EXPECT_STREQ(buf, "EVEN");
    EXPECT_EQ(Ini.Get("Port", 1), 2);
    Ini.Set("Baud", "1200");
    EXPECT_EQ(Ini.Get("Baud", 9600), 1200);
    Ini.DeleteSection("x");
    EXPECT_STREQ(Ini.szSection, "options");
    // Get already saw 1200 before this flush; the file is read directly after it. Baud lands
    // behind Port, and the defaults asked for earlier were not stored.
    Ini.FlushFromMemory();
    EXPECT_EQ(ReadFile(file), "[options]\nPort=2\nBaud=1200\n");
}

TEST_F(IniFileTest, TextGetDeliversAtMost127Characters) {
    Settings("[s]\nk=" + std::string(200, 'v') + "\n");
    Ini.SetSection("s");
    char buf[128 + 8];
    std::memset(buf, '#', sizeof buf);
    Ini.Get("k", buf, "");
    EXPECT_EQ(std::string(buf), std::string(127, 'v'));
    // 127 characters and the terminator fill buf[0] to buf[127], so buf[128] is the first byte
    // that must stay untouched.
    EXPECT_EQ(buf[128], '#');
}

TEST_F(IniFileTest, LongSectionNameIsCutToTheField) {
    std::string name(300, 's');
    Ini.SetSection(name.c_str());
    EXPECT_EQ(std::string(Ini.szSection), std::string(127, 's'));
    EXPECT_STREQ(Ini.szFileName, file.c_str());  // the next field is untouched
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The expression is matched as part of a regular expression.
struct AssertCase {
    const char* name;
    std::function<void()> call;
    const char* expression;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by name instead of dumping
// the struct's bytes.
void PrintTo(const AssertCase& c, std::ostream* os) { *os << c.name; }

class IniAssertTest : public SettingsTest, public ::testing::WithParamInterface<AssertCase> {};

TEST_P(IniAssertTest, ShowsTheExpressionAndExitsWithCode3) {
    Settings("[s]\nk=1\n");
    Ini.SetSection("s");
    // The box goes to standard error when no display is up; its caption is
    // the program's file name.
    std::string message = std::string("test_settings: Assertion failed: ") + GetParam().expression +
                          ", file ini\\.h, line [0-9]+\n";
    // The call runs in a child process, so its exit does not end the test run; the pattern is
    // matched against the child's standard error.
    EXPECT_EXIT(GetParam().call(), ::testing::ExitedWithCode(3), message);
}

// At namespace scope, the captureless lambdas below can use it.
char g_buf[128];
// Each case breaks one precondition and keeps the other arguments valid, so the message can be
// tied to that check.
INSTANTIATE_TEST_SUITE_P(
    Preconditions, IniAssertTest,
    ::testing::Values(AssertCase{"Configure", [] { Ini.ConfigureFromInstance(0); }, "hinst != NULL"},
                      AssertCase{"SetSection", [] { Ini.SetSection(nullptr); }, "sz != NULL"},
                      AssertCase{"GetEntry", [] { Ini.Get(nullptr, g_buf, ""); }, "szEntry != NULL"},
                      AssertCase{"GetBuffer", [] { Ini.Get("k", nullptr, ""); }, "szRetBuff != NULL"},
                      AssertCase{"GetDefault", [] { Ini.Get("k", g_buf, nullptr); }, "szDefault != NULL"},
                      AssertCase{"GetIntEntry", [] { Ini.Get(nullptr, 1); }, "szEntry != NULL"},
                      AssertCase{"SetEntry", [] { Ini.Set(nullptr, "v"); }, "szEntry != NULL"},
                      AssertCase{"SetString", [] { Ini.Set("k", nullptr); }, "szString != NULL"},
                      AssertCase{"DeleteSection", [] { Ini.DeleteSection(nullptr); }, "sz != NULL"}),
    [](const ::testing::TestParamInfo<AssertCase>& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, FailedAssertionChangesNothing) {
    Settings("[s]\nk=1\n");
    Ini.SetSection("s");
    // The child shares the file on disk, so a write made before the check failed would show in the
    // comparison below.
    EXPECT_EXIT(Ini.Set("k", nullptr), ::testing::ExitedWithCode(3), "szString != NULL");
    EXPECT_EQ(ReadFile(file), "[s]\nk=1\n");
}

}  // namespace
