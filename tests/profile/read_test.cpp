// Reading profile files by the old platform's rules.
#include "profile_fixture.h"

using tolvantest::WriteFile;

namespace {

using ReadTest = ProfileTest;

// Writes small profile files with exact bytes and checks what the readers return for them: name
// matching, trimming, defaults, integers, cutting to the buffer, and lists of names. Most checks
// go through the fixture's Read, whose default tells a missing key from an empty value. The
// functions are called directly where the returned length or the bytes in the buffer matter. The
// last test covers GetModuleFileName, which follows the same rule for short buffers.
TEST_F(ReadTest, CrLfFileWithCommentsBlanksAndOddCase) {
    std::string file = dir / "a.ini";
    WriteFile(file,
              "; written by hand\r\n"
              "[Options]\r\n"
              "  bAUD =  4800  \r\n"
              "\r\n"
              "; Parity=ODD\r\n"
              "Parity=\tNONE\r\n"
              "[ Generic ]\r\n"
              "CR=TAB\r\n"
              "END0=DOWN");  // no line end on the last line
    EXPECT_EQ(Read("options", "Baud", file), "4800");
    EXPECT_EQ(Read("OPTIONS", "parity", file), "NONE");
    EXPECT_EQ(Read("generic", "cr", file), "TAB");
    EXPECT_EQ(Read("generic", "END0", file), "DOWN");
    EXPECT_EQ(GetPrivateProfileInt("options", "BAUD", 1, file.c_str()), 4800);
    // A commented-out key is no key; a key belongs to its own section only.
    EXPECT_EQ(Read("options", "; Parity", file), "<none>");
    EXPECT_EQ(Read("options", "CR", file), "<none>");
}

TEST_F(ReadTest, MissingFileSectionOrKeyGivesTheDefault) {
    std::string file = dir / "a.ini";
    EXPECT_EQ(Read("options", "Parity", file, "EVEN"), "EVEN");
    EXPECT_EQ(GetPrivateProfileInt("options", "Baud", 9600, file.c_str()), 9600);
    WriteFile(file, "[options]\nPort=2\n");
    EXPECT_EQ(Read("other", "Port", file, "d"), "d");
    EXPECT_EQ(Read("options", "Baud", file, "d"), "d");
    EXPECT_EQ(Read("options", "Baud", file, nullptr), "");
    // The result is unsigned, so a negative default comes back wrapped, and the expected value
    // needs the same cast.
    EXPECT_EQ(GetPrivateProfileInt("options", "Baud", -5, file.c_str()), static_cast<UINT>(-5));
    // Not a file at all.
    EXPECT_EQ(Read("options", "Port", dir.path(), "d"), "d");
    EXPECT_EQ(Read("options", "Port", "", "d"), "d");
}

// The default of 99 differs from every number in the table, so "0" giving 0 is told apart from a
// failed parse. A sign counts only directly before a digit: "-7" is -7, but "- 7" gives 99.
TEST_F(ReadTest, IntegerIsTheLeadingDigitsOrTheDefault) {
    struct Case {
        const char* value;
        int16_t expected;
    } cases[] = {
        {"42", 42}, {"  42  ", 42}, {"42abc", 42}, {"-7", -7}, {"+7", 7}, {"007", 7},
        {"", 99},   {"abc", 99},    {"-", 99},     {"- 7", 99}, {"1.5", 1}, {"0", 0},
    };
    std::string file = dir / "a.ini";
    for (const Case& c : cases) {
        WriteFile(file, std::string("[s]\nk=") + c.value + "\n");
        EXPECT_EQ(static_cast<int16_t>(GetPrivateProfileInt("s", "k", 99, file.c_str())), c.expected)
            << "value \"" << c.value << "\"";
    }
}

TEST_F(ReadTest, LongValueIsCutToTheBuffer) {
    std::string file = dir / "a.ini";
    WriteFile(file, "[s]\nk=" + std::string(300, 'x') + "\n");
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    // Size 8 holds seven characters and the closing zero, and the result leaves out the zero. The
    // buffer is larger than the size passed, so an overrun would show in buf[8].
    EXPECT_EQ(GetPrivateProfileString("s", "k", "", buf, 8, file.c_str()), 7);
    EXPECT_STREQ(buf, "xxxxxxx");
    EXPECT_EQ(buf[8], '#');  // nothing past the size given
    EXPECT_EQ(GetPrivateProfileString("s", "k", "", buf, 1, file.c_str()), 0);
    EXPECT_STREQ(buf, "");
    // The default obeys the same limit, and a size of 0 writes nothing.
    buf[0] = '#';
    EXPECT_EQ(GetPrivateProfileString("s", "none", "defaultvalue", buf, 0, file.c_str()), 0);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(GetPrivateProfileString("s", "none", "defaultvalue", buf, 5, file.c_str()), 4);
    EXPECT_STREQ(buf, "defa");
}

TEST_F(ReadTest, FirstOfDuplicateSectionsAndKeysWins) {
    std::string file = dir / "a.ini";
    WriteFile(file, "[s]\nk=1\nk=2\n[S]\nk=3\nj=4\n");
    EXPECT_EQ(Read("s", "k", file), "1");
    // [S] is the same section as [s], and the search ends with the first one, so j in the second
    // copy is not found.
    EXPECT_EQ(Read("s", "j", file), "<none>");
}

TEST_F(ReadTest, NullKeyListsTheKeysNullSectionTheSections) {
    std::string file = dir / "a.ini";
    WriteFile(file, "[one]\na=1\n;c=3\nb=2\n[two]\n");
    char buf[32];
    int16_t n = GetPrivateProfileString("one", nullptr, "", buf, sizeof buf, file.c_str());
    // The result counts the zero after each name but not the final one: "a\0b\0" gives 4, so n + 1
    // takes in all five bytes. The explicit length keeps std::string from stopping at the first
    // zero.
    EXPECT_EQ(std::string(buf, n + 1), std::string("a\0b\0\0", 5));
    n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("one\0two\0\0", 9));
    // Cut to fit, still ending in two zeros.
    n = GetPrivateProfileString(nullptr, nullptr, "", buf, 5, file.c_str());
    EXPECT_EQ(std::string(buf, 5), std::string("one\0\0", 5));
}

TEST_F(ReadTest, WindowsStyleNamesAreTranslated) {
    std::string sub = dir / "sub";
    std::filesystem::create_directory(sub);
    WriteFile(sub + "/tolvan.ini", "[options]\nPort=3\n");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(GetPrivateProfileInt("options", "Port", 1, ".\\sub\\tolvan.ini"), 3);
    EXPECT_EQ(GetPrivateProfileInt("options", "Port", 1, "sub\\tolvan.ini"), 3);
}

TEST_F(ReadTest, NamesMatchAsTheReaderMatchesThem) {
    // What ProfileNamesMatch calls equal must reach the same section.
    std::string file = dir / "m.ini";
    // In Latin-1, C4 and E4 are the two cases of one letter, so folding has to reach beyond ASCII.
    WriteFile(file, "[\xC4rger]\nk=1\n");
    struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"options", " OPTIONS\t", true}, {"\xC4rger", "\xE4RGER", true}, {"gen", "generic", false},
        {"a b", "a  b", false},           {"", "  ", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(ProfileNamesMatch(c.a, c.b) != 0, c.same);
    }
    EXPECT_EQ(Read("\xE4RGER", "k", file), "1");
    EXPECT_FALSE(ProfileNamesMatch(nullptr, "x"));
}

TEST(ModuleFileName, IsTheExecutableAndIsCutToTheBuffer) {
    char expected[4096];
    // readlink adds no closing zero, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(n, 0);
    expected[n] = '\0';
    char buf[4096];
    EXPECT_EQ(GetModuleFileName(1, buf, sizeof buf), n);
    EXPECT_STREQ(buf, expected);
    char small[6] = "#####";
    EXPECT_EQ(GetModuleFileName(1, small, 4), 3);
    // Reading small as a C string also proves the closing zero, since the '#' filling would
    // otherwise show up.
    EXPECT_EQ(std::string(small), std::string(expected, 3));
    EXPECT_EQ(GetModuleFileName(1, small, 0), 0);
}

}  // namespace
