// Writing profile files: one key or section changes, everything else stays
// byte for byte, and a write that cannot be done says so.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "w16/profiletest.h"
#include "process.h"
#include "profile_fixture.h"

using tolvantest::ReadFile;
using tolvantest::WriteFile;

namespace {

using WriteTest = ProfileTest;

const std::string kHandWritten =
    "; Tolvan settings\r\n"
    "[options]\r\n"
    "Baud = 9600\r\n"
    "; old: Port=2\r\n"
    "Port=1\r\n"
    "\r\n"
    "[vendor]   ; not ours\r\n"
    "Colour=Blue\r\n"
    "junk line\r\n"
    "\r\n"
    "[generic]\r\n"
    "CR=TAB\r\n";

// What the first read of kHandWritten at path tells of its junk line.
std::string JunkLineBox(const std::string& path) {
    return "Settings|The settings file " + path +
           " has lines that hold no setting; every other line is used as it is.\nline 9: \"junk line\" is no "
           "[section], key=value or ;comment, and is passed over.";
}

TEST_F(WriteTest, RewriteTouchesOnlyTheOneKey) {
    std::string file = dir / "t.ini";
    WriteFile(file, kHandWritten);
    EXPECT_TRUE(Write("OPTIONS", "port", "3", file));
    EXPECT_TRUE(Write("options", "Parity", "NONE", file));
    EXPECT_TRUE(Write("vendor", "Size", "4", file));
    EXPECT_TRUE(Write("new", "A", "1", file));
    EXPECT_EQ(ReadFile(file),
              "; Tolvan settings\r\n"
              "[options]\r\n"
              "Baud = 9600\r\n"
              "; old: Port=2\r\n"
              "Port=3\r\n"
              "Parity=NONE\r\n"
              "\r\n"
              "[vendor]   ; not ours\r\n"
              "Colour=Blue\r\n"
              "junk line\r\n"
              "Size=4\r\n"
              "\r\n"
              "[generic]\r\n"
              "CR=TAB\r\n"
              "\r\n"
              "[new]\r\n"
              "A=1\r\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WriteTest, CreatesFileAndDirectoryAndReadsBack) {
    std::string file = dir / "new/dir/t.ini";
    EXPECT_TRUE(Write("options", "Port", " 2 ", file));
    EXPECT_EQ(ReadFile(file), "[options]\nPort=2\n");
    EXPECT_EQ(GetPrivateProfileInt("options", "Port", 1, file.c_str()), 2);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "new/dir"),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(WriteTest, DeleteSectionRemovesEveryCopyButKeepsComments) {
    std::string file = dir / "t.ini";
    WriteFile(file, "[a]\nx=1\n[b]\ny=2\n; about b\nz=3\n\n[c]\nw=4\n[B]\nv=5\n");
    EXPECT_TRUE(Write("b", nullptr, nullptr, file));
    EXPECT_EQ(ReadFile(file), "[a]\nx=1\n; about b\n[c]\nw=4\n");
    EXPECT_EQ(Read("b", "y", file), "<none>");
    EXPECT_EQ(Read("b", "v", file), "<none>");
    // A section that is not there: nothing to do, and still success.
    EXPECT_TRUE(Write("zz", nullptr, nullptr, file));
    EXPECT_EQ(ReadFile(file), "[a]\nx=1\n; about b\n[c]\nw=4\n");
}

TEST_F(WriteTest, NullValueRemovesTheKeyAndFlushSucceeds) {
    std::string file = dir / "t.ini";
    WriteFile(file, "[a]\nx=1\ny=2\n");
    EXPECT_TRUE(Write("a", "x", nullptr, file));
    EXPECT_EQ(ReadFile(file), "[a]\ny=2\n");
    EXPECT_TRUE(Write(nullptr, nullptr, nullptr, file));
    EXPECT_EQ(ReadFile(file), "[a]\ny=2\n");
    EXPECT_FALSE(Write(nullptr, "x", "1", file));
    EXPECT_FALSE(WritePrivateProfileString("a", "x", "1", nullptr));
}

TEST_F(WriteTest, StructureBreakingNamesAndValuesAreRefused) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"a]b", "k", "v"},        {"a\nb", "k", "v"}, {"a\r", "k", "v"},
        {"a", "k=x", "v"},        {"a", "[k", "v"},   {"a", "  [k", "v"},
        {"a", ";k", "v"},         {"a", "k\n", "v"},  {"a", "k", "v\r\nX=1"},
        {"a", "k", "v\n[other]"}, {"a]", nullptr, nullptr},
    };
    std::string file = dir / "t.ini";
    WriteFile(file, kHandWritten);
    for (const Case& c : cases) {
        boxes.clear();
        EXPECT_FALSE(Write(c.section, c.key, c.value, file)) << c.section << "|" << (c.key ? c.key : "(null)");
        EXPECT_EQ(ReadFile(file), kHandWritten);
        // The user hears why the setting was not kept.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("Settings not saved|", 0), 0u) << boxes[0];
        Write(nullptr, nullptr, nullptr, file);
    }
    // What looks odd but keeps the structure is accepted.
    EXPECT_TRUE(Write("a[b", "k]", "v=w;x[y]", file));
    EXPECT_EQ(Read("a[b", "k]", file), "v=w;x[y]");
}

class FailingWriteTest : public WriteTest, public ::testing::WithParamInterface<w16test::ProfileFault> {};

TEST_P(FailingWriteTest, OldFileSurvivesAndTheUserIsToldOncePerSave) {
    std::string file = dir / "t.ini";
    WriteFile(file, kHandWritten);
    w16test::SetProfileFault(GetParam());
    // One save: several keys, then the flush that ends it.
    EXPECT_FALSE(Write("options", "Port", "2", file));
    EXPECT_FALSE(Write("options", "Baud", "1200", file));
    EXPECT_FALSE(Write("generic", nullptr, nullptr, file));
    EXPECT_TRUE(Write(nullptr, nullptr, nullptr, file));
    EXPECT_EQ(ReadFile(file), kHandWritten);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Settings not saved|"), std::string::npos);
    EXPECT_NE(boxes[0].find(file), std::string::npos) << boxes[0];
    // A later save that fails is a new failure.
    EXPECT_FALSE(Write("options", "Port", "2", file));
    EXPECT_EQ(boxes.size(), 2u);
    // And once the disk is back, writes go through.
    w16test::SetProfileFault(w16test::ProfileFault::None);
    EXPECT_TRUE(Write("options", "Port", "2", file));
    EXPECT_EQ(Read("options", "Port", file), "2");
    EXPECT_EQ(Read("vendor", "Colour", file), "Blue");
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingWriteTest,
                         ::testing::Values(w16test::ProfileFault::NoSpace, w16test::ProfileFault::BeforeRename,
                                           // A file that cannot be read is not replaced by what little we know.
                                           w16test::ProfileFault::ReadError));

TEST_F(WriteTest, ReadOnlyFileIsLeftAloneAndReported) {
    std::string file = dir / "t.ini";
    WriteFile(file, kHandWritten);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_FALSE(Write("options", "Port", "2", file));
    EXPECT_FALSE(Write("options", "Baud", "2400", file));
    EXPECT_EQ(ReadFile(file), kHandWritten);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("read-only"), std::string::npos) << boxes[0];
    // Reads still work.
    EXPECT_EQ(Read("options", "Port", file), "1");
}

TEST_F(WriteTest, DirectoryThatCannotBeCreatedIsReported) {
    // Nobody, root included, can make directories inside /proc.
    std::string file = "/proc/tolvan-no-such-dir/t.ini";
    EXPECT_FALSE(Write("options", "Port", "2", file));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(file), std::string::npos) << boxes[0];
}

TEST_F(WriteTest, ModeOfTheFileAndLinksToItArePreserved) {
    std::string real = dir / "real.ini", link = dir / "link.ini";
    WriteFile(real, "[a]\nx=1\n");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    EXPECT_TRUE(Write("a", "x", "2", link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "[a]\nx=2\n");
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Lines the edit is not about keep every byte, also those whose value ends
// in a carriage return that no line feed follows.
TEST_F(WriteTest, AnEditKeepsEveryByteOfTheOtherLines) {
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        // The last line's bare CR is part of K's value; giving that line a
        // line end must not turn the CR into one.
        {"[a]\nK=v\r", "a", "J", "1", "[a]\nK=v\r\r\nJ=1\n"},
        {"[a]\r\nK=v\r", "a", "J", "1", "[a]\r\nK=v\r\r\nJ=1\r\n"},
        {"[a]\nK=v\r", "b", "J", "1", "[a]\nK=v\r\r\n\n[b]\nJ=1\n"},
        {"[a]\nK=v\r\r\n[b]\nJ=0\n", "b", "J", "1", "[a]\nK=v\r\r\n[b]\nJ=1\n"},
        {"[a]\nK=v\r\r\n", "a", "K", "w", "[a]\nK=w\r\n"},
        {"[a]\nJ=0\nK=v\r", "a", "J", "1", "[a]\nJ=1\nK=v\r"},
        {"[a]\nJ=0\nK=v\r", "a", "J", nullptr, "[a]\nK=v\r"},
        // A lone CR inside a line is not a line end either.
        {"[a]\nK=x\ry\n", "a", "J", "1", "[a]\nK=x\ry\nJ=1\n"},
        {"x\r", "a", "J", "1", "x\r\r\n\n[a]\nJ=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        std::string file = dir / "t.ini";
        WriteFile(file, c.before);
        std::string k = Read("a", "K", file);
        EXPECT_TRUE(Write(c.section, c.key, c.value, file));
        EXPECT_EQ(ReadFile(file), c.after);
        if (std::strcmp(c.key, "K") != 0) {
            EXPECT_EQ(Read("a", "K", file), k);
        }
    }
}

// A writer killed between its temporary file and the rename leaves the
// temporary file behind; the next save clears such leftovers away, however
// fresh, unless a save is running in that directory right now.
TEST_F(WriteTest, TheNextSaveRemovesLeftoversOfKilledSavesButNotASaveInProgress) {
    std::string file = dir / "t.ini";
    WriteFile(file, kHandWritten);
    w16test::SetProfileFault(w16test::ProfileFault::BeforeRename);
    EXPECT_FALSE(Write("options", "Port", "2", file));
    w16test::SetProfileFault(w16test::ProfileFault::None);
    boxes.clear();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename() != "t.ini") left.push_back(e.path().filename());
    ASSERT_EQ(left.size(), 1u) << "the killed save leaves its temporary file";

    struct Leftover {
        std::string name;
        bool foreign;  // owned by nobody
        bool kept;
    };
    std::vector<Leftover> cases = {
        {left[0], false, false},
        {".t.ini.Ab3xZ9", false, false},
        {".t.ini.Nobody", true, true},    // another user's file
        {".u.ini.Ab3xZ9", false, true},   // another file's save
        {".t.ini.toolong", false, true},  // not our naming
        {".t.ini.ab", false, true},
        {"t.ini.Ab3xZ9", false, true},
        {".t.ini.a-b_c.", false, true},
    };
    for (auto c = cases.begin(); c != cases.end();) {
        std::string path = dir / c->name;
        if (c->name != left[0]) WriteFile(path, "[half");
        if (c->foreign && !tolvantest::GiveToAnotherUser(path, "a leftover of another user")) {
            std::filesystem::remove(path);
            c = cases.erase(c);
            continue;
        }
        ++c;
    }
    // A link of that naming is not followed or removed: its target is
    // somebody's real file.
    std::string target = dir / "precious";
    WriteFile(target, "keep");
    std::string link = dir / ".t.ini.Link00";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    // Another program saving in the directory right now holds it shared:
    // its temporary file may be any of these, so none goes.
    int busy = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_SH), 0);
    EXPECT_TRUE(Write("options", "Port", "3", file));
    for (const Leftover& c : cases) EXPECT_TRUE(tolvantest::Exists(dir / c.name)) << c.name;
    close(busy);

    EXPECT_TRUE(Write("options", "Port", "4", file));
    for (const Leftover& c : cases) EXPECT_EQ(tolvantest::Exists(dir / c.name), c.kept) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "keep");
    EXPECT_EQ(Read("options", "Port", file), "4");
    EXPECT_EQ(boxes, std::vector<std::string>{JunkLineBox(file)});
}

// An installed program's directory is not the user's to write.  Root may
// write anywhere, so the directory is marked read-only for everybody: the
// profile code honours the permission bits as well as access().
class InstalledTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        std::filesystem::create_directory(bin);
        WriteFile(bin + "/tolvan.ini", kHandWritten);
        ASSERT_EQ(chmod(bin.c_str(), 0555), 0);
    }
    std::string bin = dir / "bin";
    std::string own = dir / "config/tolvan/tolvan.ini";
};

TEST_F(InstalledTest, WritesGoToThePerUserCopyStartingFromTheDefaults) {
    std::string file = bin + "/tolvan.ini";
    EXPECT_EQ(Read("options", "Port", file), "1");
    EXPECT_FALSE(tolvantest::Exists(own)) << "a read makes no file";
    // The junk line of the defaults is told on the first read, once.
    EXPECT_EQ(boxes, std::vector<std::string>{JunkLineBox(file)});
    boxes.clear();
    EXPECT_TRUE(Write("options", "Port", "4", file));
    // Said once, naming both files; the next save goes unsaid.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Settings saved elsewhere|The settings were saved to " + own + ", because " + file +
                                 " cannot be written",
                             0),
              0u)
        << boxes[0];

    EXPECT_EQ(ReadFile(file), kHandWritten);  // the administrator's defaults stay
    std::string expected = kHandWritten;
    expected.replace(expected.find("Port=1"), 6, "Port=4");
    EXPECT_EQ(ReadFile(own), expected);
    EXPECT_EQ(Read("options", "Port", file), "4");
    EXPECT_EQ(Read("vendor", "Colour", file), "Blue");
    EXPECT_TRUE(Write("options", "Port", "5", file));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(InstalledTest, BothNamesOfTheFileMeetInOneCopy) {
    ASSERT_EQ(chdir(bin.c_str()), 0);
    EXPECT_TRUE(Write("options", "Port", "3", ".\\tolvan.ini"));
    EXPECT_TRUE(Write("generic", "CR", "HOME", bin + "/tolvan.ini"));
    EXPECT_EQ(GetPrivateProfileInt("options", "Port", 1, (bin + "/tolvan.ini").c_str()), 3);
    EXPECT_EQ(Read("generic", "CR", ".\\tolvan.ini"), "HOME");
    EXPECT_EQ(Read("generic", "CR", own), "HOME");
}

TEST_F(InstalledTest, ServesTheDefaultsAgainAfterTheCopyIsRemoved) {
    std::string file = bin + "/tolvan.ini";
    EXPECT_TRUE(Write("options", "Port", "4", file));
    std::filesystem::remove(own);
    EXPECT_EQ(Read("options", "Port", file), "1");
}

}  // namespace
