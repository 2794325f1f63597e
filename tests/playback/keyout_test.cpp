// The key outputs: the log's line format and file, and which output the
// system profile picks, with the fallback when it cannot be had.
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "internal/keyout.h"
#include "tempdir.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

using tolvantest::ReadFile;
using tolvantest::TempDir;
using tolvantest::WriteFile;

TEST(LogOutput, OneFlushedLinePerEventAppendedToTheFile) {
    TempDir dir;
    std::string path = dir / "keys.log";
    WriteFile(path, "down 10\n");  // an earlier run's keys stay
    auto out = w16::MakeLogOutput(path);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->Name(), "log");
    struct Case {
        EVENTMSG ev;
        // The word comes from the message (WM_SYSKEYDOWN counts as down) and the key from paramL
        // as two lowercase hex digits, so 0x0D becomes 0d. paramH and the time are not logged.
        const char* line;
    } cases[] = {
        {{WM_KEYDOWN, 0x41, 1, 0}, "down 41\n"},
        {{WM_KEYUP, 0x0D, 1, 0}, "up 0d\n"},
        {{WM_KEYDOWN, 0xFF, 1, 0}, "down ff\n"},   // no key for it: logged all the same
        {{WM_KEYUP, 0x00, 1, 0}, "up 00\n"},
        {{WM_SYSKEYDOWN, 0x12, 1, 0}, "down 12\n"},
    };
    std::string expected = "down 10\n";
    for (const Case& c : cases) {
        ASSERT_TRUE(out->Deliver(c.ev));
        expected += c.line;
        // Readable at once, with the output still open.
        EXPECT_EQ(ReadFile(path), expected);
    }
}

TEST(LogOutput, NewLogIsPrivateAndAnUnwritablePathGivesNothing) {
    TempDir dir;
    std::string path = dir / "new.log";
    // The output is dropped at once without a key, so the file checked below was created by
    // opening alone.
    ASSERT_NE(w16::MakeLogOutput(path), nullptr);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Missing directories are not created here; the caller gets null and has to find another
    // output.
    EXPECT_EQ(w16::MakeLogOutput(dir / "missing/dir/keys.log"), nullptr);
}

class ConfiguredOutput : public ::testing::Test {
protected:
    // Both paths lie in this test's own directory, so the profile read and the fallback log are
    // not the user's. Message boxes are collected as text, which lets a complaint be checked.
    void SetUp() override {
        setenv("TOLVAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        w16test::RecordMessageBoxes(&boxes);
    }
    // The boxes vector dies with the fixture, so the recorder must let go of it.
    void TearDown() override {
        w16::SetKeyOutput(nullptr);
        w16test::RecordMessageBoxes(nullptr);
    }
    // An output is made once and then kept, so without the reset a second call in one test would
    // go on using the output of the first profile.
    void Profile(const std::string& keyboard) {
        WriteFile(dir / "system.ini", "[keyboard]\n" + keyboard);
        w16::SetKeyOutput(nullptr);  // read afresh
    }
    TempDir dir;
    std::vector<std::string> boxes;
};

TEST_F(ConfiguredOutput, LogOutputWritesWhereTheProfileSays) {
    std::string log = dir / "typed.log";
    // The value's case, the spaces around the equals sign and the trailing ; comment must not
    // matter.
    Profile("Output = LOG  ; for diagnosis\nLog=" + log + "\n");
    w16::KeyOutput& out = w16::CurrentKeyOutput();
    EXPECT_STREQ(out.Name(), "log");
    EXPECT_EQ(&w16::CurrentKeyOutput(), &out);  // made once, then kept
    out.Deliver(EVENTMSG{WM_KEYDOWN, 0x31, 1, 0});
    EXPECT_EQ(ReadFile(log), "down 31\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConfiguredOutput, AnOutputThatCannotBeHadIsReportedAndKeysGoToTheFallbackLog) {
    std::string fallback = dir / "cache/tolvan/keys.log";
    struct Case {
        std::string keyboard;
        std::string complaint;
    } cases[] = {
        {"Output=teleport\n", "\"teleport\" is not known"},
        {"Output=log\n", "needs a file name"},
        {"Output=log\nLog=" + (dir / "no/such/dir/k.log") + "\n", "cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyboard);
        // Cleared per case, so that one box means this profile was complained about once.
        boxes.clear();
        Profile(c.keyboard);
        w16::KeyOutput& out = w16::CurrentKeyOutput();
        EXPECT_STREQ(out.Name(), "log");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.complaint), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(fallback), std::string::npos) << boxes[0];
        out.Deliver(EVENTMSG{WM_KEYUP, 0x09, 1, 0});
    }
    // One line per case: the fallback is opened anew three times and appended to, not truncated.
    EXPECT_EQ(ReadFile(fallback), "up 09\nup 09\nup 09\n");
}

// A value is taken whole or not at all: 12ms gives 0, not 12. A missing or negative pace is 0 too,
// and 999999 is cut to 60000 ms.
TEST_F(ConfiguredOutput, PaceComesFromTheProfileAndBadValuesMeanNone) {
    struct Case {
        const char* value;
        int ms;
    } cases[] = {{"", 0}, {"Pace=15\n", 15}, {"Pace=-3\n", 0}, {"Pace=fast\n", 0}, {"Pace=12ms\n", 0}, {"Pace=999999\n", 60000}};
    for (const Case& c : cases) {
        Profile(std::string("Output=log\nLog=") + (dir / "p.log") + "\n" + c.value);
        EXPECT_EQ(w16::KeyPaceMs(), c.ms) << c.value;
    }
}

TEST_F(ConfiguredOutput, RecordKeysAndSetKeyLogTakeOverAndHandBack) {
    std::string log = dir / "typed.log";
    Profile("Output=log\nLog=" + log + "\n");
    std::vector<EVENTMSG> keys;
    w16test::RecordKeys(&keys);
    w16::CurrentKeyOutput().Deliver(EVENTMSG{WM_KEYDOWN, 0x41, 1, 0});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].paramL, 0x41);

    std::string other = dir / "other.log";
    w16test::SetKeyLog(other);
    w16::CurrentKeyOutput().Deliver(EVENTMSG{WM_KEYUP, 0x41, 1, 0});
    EXPECT_EQ(ReadFile(other), "up 41\n");

    // Hands back to the profile's output, although SetKeyLog took over after the recorder. That
    // log holds just "down 42", because the earlier keys went to the recorder and to other.log.
    w16test::RecordKeys(nullptr);
    w16::CurrentKeyOutput().Deliver(EVENTMSG{WM_KEYDOWN, 0x42, 1, 0});
    EXPECT_EQ(ReadFile(log), "down 42\n");
    EXPECT_EQ(keys.size(), 1u);
}

}  // namespace
