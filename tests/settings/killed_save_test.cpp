// A save killed at any moment: the file holds the whole old mapping or the
// whole new one, and the next start leaves no temporary file behind.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "settings_fixture.h"

using tolvantest::ReadFile;

namespace {

using KilledSave = SettingsTest;

// A mapping as the editor's Save writes it: the section anew, then every key.
void SaveMapping(const char* szCR, const char* szKey) {
    Ini.BeginSave();
    Ini.DeleteSection("scanner");
    Ini.SetSection("scanner");
    Ini.Set("NumericOnly", "OFF");
    Ini.Set("CR", szCR);
    for (int i = 0; i < 100; ++i) {
        char szEntry[8];
        std::snprintf(szEntry, sizeof szEntry, "END%d", i);
        Ini.Set(szEntry, szKey);
    }
    Ini.FlushFromMemory();
}

std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != "tolvan.ini") names.push_back(e.path().filename());
    return names;
}

// Runs f in a child process of its own and returns its pid.
template <typename F>
pid_t Child(F f) {
    pid_t pid = fork();
    if (pid == 0) {
        f();
        _exit(0);
    }
    return pid;
}

TEST_F(KilledSave, TheFileHoldsTheOldOrTheNewMappingAndTheNextStartClearsTheRest) {
    Settings("[options]\nCurrentConfig=scanner\n");
    SaveMapping("TAB", "DOWN");
    const std::string oldText = ReadFile(file);
    SaveMapping("HOME", "LEFT");
    const std::string newText = ReadFile(file);
    ASSERT_NE(oldText, newText);

    std::mt19937 rng(19);
    int kills = 0, oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 300; ++round) {
        // The child saves one mapping after the other until it is killed.
        pid_t saver = Child([] {
            for (;;) {
                SaveMapping("TAB", "DOWN");
                SaveMapping("HOME", "LEFT");
            }
        });
        ASSERT_GT(saver, 0);
        usleep(200 + rng() % 30000);
        ASSERT_EQ(kill(saver, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(saver, &status, 0), saver);
        ++kills;

        const std::string now = ReadFile(file);
        ASSERT_TRUE(now == oldText || now == newText) << "after kill " << kills << ":\n" << now;
        (now == oldText ? oldSeen : newSeen)++;

        // The next start flushes first, as every load of the settings does.
        pid_t start = Child([] { Ini.FlushFromMemory(); });
        ASSERT_EQ(waitpid(start, &status, 0), start);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(Leftovers(dir.path()), std::vector<std::string>{}) << "after kill " << kills;
        EXPECT_EQ(ReadFile(file), now);
    }
    // Kills fell on both sides of the replace, not always on one.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
}

// Reads inside a save see its writes; nothing reaches the file before the
// flush, and a save with a refused write changes nothing at all.
TEST_F(KilledSave, ASaveIsSeenByItsReadsAndReachesTheFileWholeOrNotAtAll) {
    Settings("[options]\nCurrentConfig=scanner\n[scanner]\nCR=TAB\n");
    const std::string before = ReadFile(file);
    std::vector<std::string> boxes;
    w16test::RecordMessageBoxes(&boxes);

    EXPECT_TRUE(Ini.BeginSave());
    Ini.SetSection("scanner");
    EXPECT_TRUE(Ini.Set("CR", "HOME"));
    char sz[128];
    EXPECT_STREQ(Ini.Get("CR", sz, ""), "HOME");
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_TRUE(Ini.FlushFromMemory());
    EXPECT_EQ(ReadFile(file), "[options]\nCurrentConfig=scanner\n[scanner]\nCR=HOME\n");

    const std::string saved = ReadFile(file);
    Ini.BeginSave();
    EXPECT_TRUE(Ini.Set("CR", "END"));
    EXPECT_FALSE(Ini.Set("END0", "a\nb"));  // would become two lines
    EXPECT_FALSE(Ini.Set("END1", "DOWN"));
    EXPECT_FALSE(Ini.FlushFromMemory());
    EXPECT_EQ(ReadFile(file), saved);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_STREQ(Ini.Get("CR", sz, ""), "HOME");
    w16test::RecordMessageBoxes(nullptr);
}

}  // namespace
