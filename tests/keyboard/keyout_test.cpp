// The key outputs: the log's line format and file, and which output the
// system profile picks, with the fallback when it cannot be had.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "internal/keyout.h"
#include "process.h"
#include "tempdir.h"
#include "w16/kernel.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

using tolvantest::ReadFile;
using tolvantest::TempDir;
using tolvantest::WriteFile;

// The message picks the word and the low part of paramL the two hex digits, so {WM_KEYUP, 0x0D}
// must come out as "up 0d", lower case and zero-padded. WM_SYSKEYDOWN counts as an ordinary
// "down".
TEST(LogOutput, OneFlushedLinePerEventAppendedToTheFile) {
    TempDir dir;
    std::string path = dir / "keys.log";
    WriteFile(path, "down 10\n");  // an earlier run's keys stay
    // The mode is set outright because a log that others can read is refused; with a wider mode
    // MakeLogOutput would return null here.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    auto out = w16::MakeLogOutput(path);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->Name(), "log");
    struct Case {
        EVENTMSG ev;
        const char* line;
    } cases[] = {
        {{WM_KEYDOWN, 0x41, 1, 0}, "down 41\n"},
        {{WM_KEYUP, 0x0D, 1, 0}, "up 0d\n"},
        {{WM_KEYDOWN, 0xFF, 1, 0}, "down ff\n"},   // no key for it: logged all the same
        {{WM_KEYUP, 0x00, 1, 0}, "up 00\n"},
        {{WM_SYSKEYDOWN, 0x12, 1, 0}, "down 12\n"},
    };
    // Starting from the earlier run's line makes the comparison cover the whole file: after the
    // second case it must read "down 10", "down 41", "up 0d", so truncation, reordering and a
    // doubled line would all show.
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
    ASSERT_NE(w16::MakeLogOutput(path), nullptr);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A log path given by name does not get its parent directories made for it; the output is
    // refused instead.
    EXPECT_EQ(w16::MakeLogOutput(dir / "missing/dir/keys.log"), nullptr);
}

// What is typed may be a password or a card number.  A log that another
// user owns, can read or write, or has planted as a link would hand it to
// them; such a file is refused, and left as it was.
TEST(LogOutput, AFileOthersCouldReadOrRedirectIsRefusedAndLeftAlone) {
    TempDir dir;
    std::string precious = dir / "precious";
    WriteFile(precious, "mine\n");
    ASSERT_EQ(chmod(precious.c_str(), 0600), 0);
    bool made = true;  // false: this user cannot make the case
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* why;
    } cases[] = {
        {"link", [&](const std::string& p) { ASSERT_EQ(symlink(precious.c_str(), p.c_str()), 0); }, "symbolic link"},
        {"dangling", [&](const std::string& p) { ASSERT_EQ(symlink((dir / "made").c_str(), p.c_str()), 0); },
         "symbolic link"},
        {"nobody's",
         [&](const std::string& p) {
             WriteFile(p, "theirs\n");
             ASSERT_EQ(chmod(p.c_str(), 0600), 0);
             made = tolvantest::GiveToAnotherUser(p, "nobody's key log");
         },
         "belongs to another user"},
        {"world-writable",
         [](const std::string& p) {
             WriteFile(p, "");
             ASSERT_EQ(chmod(p.c_str(), 0666), 0);
         },
         "other users can read or write it (mode 0666)"},
        {"group-readable",
         [](const std::string& p) {
             WriteFile(p, "");
             ASSERT_EQ(chmod(p.c_str(), 0640), 0);
         },
         "other users can read or write it (mode 0640)"},
        {"hard link", [&](const std::string& p) { ASSERT_EQ(link(precious.c_str(), p.c_str()), 0); }, "hard link"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / (std::string(c.name) + ".log");
        made = true;
        c.make(path);
        if (!made) continue;
        // Reading a FIFO would wait for a writer.
        bool regular = std::filesystem::is_regular_file(path);
        std::string before = regular ? ReadFile(path) : "";
        std::string why;
        EXPECT_EQ(w16::MakeLogOutput(path, &why), nullptr);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        if (regular) {
            EXPECT_EQ(ReadFile(path), before);
        }
    }
    EXPECT_EQ(ReadFile(precious), "mine\n");
    EXPECT_FALSE(tolvantest::Exists(dir / "made"));

    // The user's own private file is taken as it is.
    std::string own = dir / "own.log";
    WriteFile(own, "down 10\n");
    ASSERT_EQ(chmod(own.c_str(), 0600), 0);
    std::string why;
    auto out = w16::MakeLogOutput(own, &why);
    ASSERT_NE(out, nullptr) << why;
    out->Deliver(EVENTMSG{WM_KEYUP, 0x10, 1, 0});
    EXPECT_EQ(ReadFile(own), "down 10\nup 10\n");
}

// Points the system profile and the cache at a temporary directory, so a test neither reads the
// user's settings nor adds to their fallback log. Message boxes are collected in a vector, where a
// test can count them and read their text.
class ConfiguredOutput : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TOLVAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        w16test::RecordMessageBoxes(&boxes);
    }
    // Runs before the fixture's members are destroyed, so the box recorder is unhooked while the
    // vector it points to still exists.
    void TearDown() override {
        w16::SetKeyOutput(nullptr);
        w16test::RecordMessageBoxes(nullptr);
    }
    // Takes the lines that follow the section heading, each with its own newline. Call it before
    // CurrentKeyOutput, and fetch the output again after each call: the one made from the earlier
    // profile has been dropped.
    void Profile(const std::string& keyboard) {
        WriteFile(dir / "system.ini", "[keyboard]\n" + keyboard);
        w16::SetKeyOutput(nullptr);  // read afresh
    }
    TempDir dir;
    std::vector<std::string> boxes;
};

TEST_F(ConfiguredOutput, LogOutputWritesWhereTheProfileSays) {
    std::string log = dir / "typed.log";
    // The value carries spaces, capitals and a trailing comment, and must still select the same
    // output as a plain "log".
    Profile("Output = LOG  ; for diagnosis\nLog=" + log + "\n");
    w16::KeyOutput& out = w16::CurrentKeyOutput();
    EXPECT_STREQ(out.Name(), "log");
    EXPECT_EQ(&w16::CurrentKeyOutput(), &out);  // made once, then kept
    out.Deliver(EVENTMSG{WM_KEYDOWN, 0x31, 1, 0});
    EXPECT_EQ(ReadFile(log), "down 31\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConfiguredOutput, AnOutputThatCannotBeHadIsReportedAndKeysGoToTheFallbackLog) {
    // Nothing here creates the cache directory or the one below it, so the fallback has to make
    // both before it can write.
    std::string fallback = dir / "cache/tolvan/keys.log";
    struct Case {
        std::string keyboard;
        std::string complaint;
    } cases[] = {
        {"Output=teleport\n", "\"teleport\" is not known"},
        {"Output=log\n", "needs a file name"},
        {"Output=log\nLog=" + (dir / "no/such/dir/k.log") + "\n", "cannot be written"},
    };
    // The cases fail at different points: an unknown output name, a log with no file name, and a
    // path that cannot be opened. Each must give a single box naming both the complaint and the
    // file that gets the keys instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyboard);
        boxes.clear();
        Profile(c.keyboard);
        w16::KeyOutput& out = w16::CurrentKeyOutput();
        EXPECT_STREQ(out.Name(), "log");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.complaint), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(fallback), std::string::npos) << boxes[0];
        out.Deliver(EVENTMSG{WM_KEYUP, 0x09, 1, 0});
    }
    // The output is made anew for each of the three cases, so three equal lines show that
    // reopening the fallback appends to it.
    EXPECT_EQ(ReadFile(fallback), "up 09\nup 09\nup 09\n");
}

TEST_F(ConfiguredOutput, ARefusedLogIsReportedWithItsPathAndWhyAndGetsNoKeys) {
    std::string log = dir / "keys.log";
    WriteFile(log, "");
    ASSERT_EQ(chmod(log.c_str(), 0644), 0);
    Profile("Output=log\nLog=" + log + "\n");
    w16::KeyOutput& out = w16::CurrentKeyOutput();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("The key log " + log + " is refused: other users can read or write it (mode 0644)"),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find(dir / "cache/tolvan/keys.log"), std::string::npos) << boxes[0];
    out.Deliver(EVENTMSG{WM_KEYDOWN, 0x31, 1, 0});
    EXPECT_EQ(ReadFile(log), "");
    EXPECT_EQ(ReadFile(dir / "cache/tolvan/keys.log"), "down 31\n");
}

// The fallback log's directory is held to the file's own rules: a link
// there is not followed, and a directory others may enter or own is not
// used, so nothing typed lands where they can reach it.
TEST_F(ConfiguredOutput, AFallbackDirectoryThatIsALinkOrNotTheUsersAloneIsRefused) {
    std::string cache = dir / "cache", tolvan = cache + "/tolvan", elsewhere = dir / "elsewhere";
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    bool made = true;  // false: this user cannot make the case
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* reason;
    } cases[] = {
        {"link", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), tolvan.c_str()), 0); }, "it is a symbolic link"},
        {"open to others",
         [&] {
             ASSERT_EQ(mkdir(tolvan.c_str(), 0700), 0);
             ASSERT_EQ(chmod(tolvan.c_str(), 0755), 0);
         },
         "other users can enter it (mode 0755)"},
        {"another user's",
         [&] {
             ASSERT_EQ(mkdir(tolvan.c_str(), 0700), 0);
             made = tolvantest::GiveToAnotherUser(tolvan, "a fallback directory of another user");
         },
         "it belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(tolvan);
        made = true;
        c.prepare();
        if (!made) continue;
        boxes.clear();
        Profile("Output=teleport\n");
        w16::KeyOutput& out = w16::CurrentKeyOutput();
        EXPECT_STREQ(out.Name(), "discard");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("neither typed nor written to a file (the directory " + tolvan + " is refused: " +
                                c.reason),
                  std::string::npos)
            << boxes[0];
        out.Deliver(EVENTMSG{WM_KEYDOWN, 0x31, 1, 0});
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/keys.log"));
        EXPECT_FALSE(std::filesystem::exists(tolvan + "/keys.log"));
    }
}

// Without a home the fallback log goes to the user's runtime directory, or
// to a directory of its own in the temporary directory, never to a place
// another user prepared.
TEST_F(ConfiguredOutput, WithoutAHomeTheFallbackLogGoesToAPrivateDirectory) {
    // The environment as it was, for the tests after this one.
    struct Restore {
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        Restore() {
            for (const char* name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR"}) {
                const char* v = std::getenv(name);
                saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            }
        }
        ~Restore() {
            for (const auto& [name, value] : saved)
                value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    } restore;
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    std::string run = dir / "run", tmp = dir / "tmp";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string own = tmp + "/tolvan-" + std::to_string(geteuid());
    // Another user's runtime directory: as anyone but root, the root
    // directory is one that is there already.
    std::string theirs = geteuid() == 0 ? dir / "theirs" : "/";
    bool made = true;  // false: this user cannot make the case
    struct Case {
        const char* name;
        const char* runtime;  // XDG_RUNTIME_DIR, or null for none
        std::function<void()> prepare;
        std::string log;   // where the keys go, empty: nowhere
        const char* told;  // in the box
    } cases[] = {
        {"runtime dir", run.c_str(), [] {}, run + "/tolvan/keys.log", "written to"},
        {"no runtime dir", nullptr, [] {}, own + "/keys.log", "written to"},
        {"runtime dir of another user", theirs.c_str(),
         [&] {
             if (geteuid() != 0) return;
             ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
             made = tolvantest::GiveToAnotherUser(theirs, "a runtime directory of another user");
         },
         own + "/keys.log", "written to"},
        {"temporary dir taken by another user", nullptr,
         [&] {
             std::filesystem::remove_all(own);
             ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
             ASSERT_EQ(chmod(own.c_str(), 0777), 0);
             made = tolvantest::GiveToAnotherUser(own, "a temporary directory taken by another user");
         },
         "", "belongs to another user"},
        {"temporary dir open to others", nullptr,
         [&] {
             std::filesystem::remove_all(own);
             ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
             ASSERT_EQ(chmod(own.c_str(), 0777), 0);
         },
         "", "other users can enter it (mode 0777)"},
        {"temporary dir is a link", nullptr,
         [&] {
             std::filesystem::remove_all(own);
             ASSERT_EQ(symlink(run.c_str(), own.c_str()), 0);
         },
         "", "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        made = true;
        c.prepare();
        if (!made) continue;
        if (!c.log.empty()) std::filesystem::remove(c.log);
        boxes.clear();
        Profile("Output=teleport\n");
        w16::KeyOutput& out = w16::CurrentKeyOutput();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.told), std::string::npos) << boxes[0];
        if (c.log.empty()) {
            EXPECT_STREQ(out.Name(), "discard");
            continue;
        }
        EXPECT_NE(boxes[0].find(c.log), std::string::npos) << boxes[0];
        out.Deliver(EVENTMSG{WM_KEYDOWN, 0x31, 1, 0});
        EXPECT_EQ(ReadFile(c.log), "down 31\n");
        struct stat st {};
        ASSERT_EQ(lstat(c.log.substr(0, c.log.rfind('/')).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// "12ms" counts as bad as a whole and is not read as 12, while a number that is too large is cut
// to 60000 instead of dropped. The pace is asked for without fetching the output first, so it must
// not depend on that call.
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

// A setting that is not taken is said once, naming the file, the setting
// and what is used instead.
TEST_F(ConfiguredOutput, AnUnknownOutputNamesTheFileItIsIn) {
    Profile("Output=banana\n");
    w16::KeyOutput& out = w16::CurrentKeyOutput();
    EXPECT_STREQ(out.Name(), "log");
    ASSERT_EQ(boxes.size(), 1u);
    for (std::string part : {std::string("\"banana\" is not known"), dir / "system.ini", std::string("Output="),
                             std::string("auto, kde, wayland, gnome, portal, xtest, uinput, log"), dir / "cache/tolvan/keys.log"})
        EXPECT_NE(boxes[0].find(part), std::string::npos) << "no \"" << part << "\" in " << boxes[0];
}

TEST_F(ConfiguredOutput, ABadPaceIsSaidOnceWithThePaceUsedInstead) {
    struct Case {
        const char* value;
        int ms;
        const char* instead;
    } cases[] = {{"-5", 0, "Pace=0"}, {"fast", 0, "Pace=0"}, {"999999", 60000, "60000"},
                 {"99999999999999999999999", 60000, "60000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        boxes.clear();
        Profile(std::string("Output=log\nLog=") + (dir / "p.log") + "\nPace=" + c.value + "\n");
        EXPECT_EQ(w16::KeyPaceMs(), c.ms);
        EXPECT_EQ(w16::KeyPaceMs(), c.ms);
        ASSERT_EQ(boxes.size(), 1u);
        for (std::string part : {std::string("Pace=") + c.value, dir / "system.ini", std::string(c.instead)})
            EXPECT_NE(boxes[0].find(part), std::string::npos) << "no \"" << part << "\" in " << boxes[0];
    }
    for (const char* good : {"Pace=15\n", "Pace=0\n", ""}) {
        SCOPED_TRACE(good);
        boxes.clear();
        Profile(std::string("Output=log\nLog=") + (dir / "p.log") + "\n" + good);
        // Without a Pace= the settings' source is looked for in an
        // overlay that is not there.
        setenv("TOLVAN_SYSTEM_OVERLAY", (dir / "no-overlay.ini").c_str(), 1);
        EXPECT_EQ(w16::KeyPaceMs(), *good ? std::atoi(good + 5) : 0);
        unsetenv("TOLVAN_SYSTEM_OVERLAY");
        EXPECT_TRUE(boxes.empty()) << boxes[0];
    }
    // Said at the start, when the output is made, not at the first scan.
    Profile(std::string("Output=log\nLog=") + (dir / "p.log") + "\nPace=-5\n");
    w16::CurrentKeyOutput();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Pace=-5"), std::string::npos) << boxes[0];
}

// Every row of the table is named by Output= in any case, and the start
// line says why the chosen output is the one.
TEST_F(ConfiguredOutput, TheStartLineGivesTheOutputItsReasonAndWhereKeysGo) {
    size_t n = 0;
    const w16::KeyOutputKind* kinds = w16::KeyOutputKinds(&n);
    for (size_t i = 0; i < n; ++i) {
        std::string upper = kinds[i].name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(w16::FindKeyOutputKind(upper), &kinds[i]);
    }
    EXPECT_EQ(w16::FindKeyOutputKind("banana"), nullptr);

    // A stand-in for the output asked for gets no reason of the choice.
    char text[512];
    Profile("Output=banana\n");
    GetKeyOutputText(text, sizeof text);
    std::string fallback = dir / "cache/tolvan/keys.log";
    EXPECT_EQ(std::string(text), "log " + fallback + ": keys are not typed but written to " + fallback);
    // The profile mended, the log it names is the one named, not the
    // fallback of before.
    std::string log = dir / "typed.log";
    Profile("Output=log\nLog=" + log + "\n");
    GetKeyOutputText(text, sizeof text);
    EXPECT_EQ(std::string(text), "log " + log + ": keys are not typed but written to " + log);
    GetKeyOutputName(text, sizeof text);
    EXPECT_EQ(std::string(text), "log " + log);
}

// The latest takeover wins: the recorder gets the first event, the named log the second.
// RecordKeys(nullptr) then leads back to the profile's output and not to the log set in between.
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

    w16test::RecordKeys(nullptr);
    w16::CurrentKeyOutput().Deliver(EVENTMSG{WM_KEYDOWN, 0x42, 1, 0});
    // The file holds just the last event, which shows that neither event sent during the takeovers
    // leaked into the configured log.
    EXPECT_EQ(ReadFile(log), "down 42\n");
    EXPECT_EQ(keys.size(), 1u);
}

}  // namespace
