// Random files for the reader, random names and values for the writer: no
// crash, and every accepted write reads back as written while the keys
// written before it keep their values.
#include <algorithm>
#include <map>
#include <random>

#include "profile_fixture.h"

using tolvantest::WriteFile;

namespace {

using ProfileFuzz = ProfileTest;

std::string RandomBytes(std::mt19937& rng, size_t maxLen) {
    // Mostly the bytes that mean something to the format, some of anything.
    static const char kSpecial[] = "[]=; \t\r\nabcAB01";
    std::string s(rng() % (maxLen + 1), '\0');
    for (char& c : s) {
        unsigned r = rng();
        c = (r & 1) ? kSpecial[(r >> 1) % (sizeof kSpecial - 1)] : static_cast<char>(1 + (r >> 1) % 255);
    }
    return s;
}

std::string RandomName(std::mt19937& rng) {
    static const char kChars[] = "abcABC _-[]=;\t\r\n.#";
    std::string s(1 + rng() % 6, '\0');
    for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
    return s;
}

std::string Folded(std::string s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), blank));
    s.erase(std::find_if_not(s.rbegin(), s.rend(), blank).base(), s.end());
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

TEST_F(ProfileFuzz, RandomFilesReadWithoutHarm) {
    std::mt19937 rng(20240611);
    std::string file = dir / "f.ini";
    char buf[64];
    for (int i = 0; i < 2000; ++i) {
        WriteFile(file, RandomBytes(rng, 200));
        std::string section = RandomName(rng), key = RandomName(rng);
        int16_t size = static_cast<int16_t>(rng() % sizeof buf);
        int16_t n = GetPrivateProfileString(section.c_str(), key.c_str(), "d", buf, size, file.c_str());
        ASSERT_LE(n, std::max<int16_t>(0, static_cast<int16_t>(size - 1)));
        if (size > 0) {
            ASSERT_EQ(buf[n], '\0');
        }
        GetPrivateProfileString(section.c_str(), nullptr, "", buf, size, file.c_str());
        GetPrivateProfileString(nullptr, nullptr, "", buf, size, file.c_str());
        GetPrivateProfileInt(section.c_str(), key.c_str(), 0, file.c_str());
    }
}

TEST_F(ProfileFuzz, AcceptedWritesReadBackAsWritten) {
    std::mt19937 rng(7);
    std::string file = dir / "f.ini";
    char buf[512];
    int accepted = 0;
    for (int round = 0; round < 40; ++round) {
        WriteFile(file, RandomBytes(rng, 300));
        // The model: what this round wrote, by folded section and key name.
        std::map<std::string, std::map<std::string, std::string>> written;
        for (int i = 0; i < 60; ++i) {
            std::string section = RandomName(rng), key = RandomName(rng), value = RandomBytes(rng, 40);
            // Most values keep to one line, so most writes are accepted.
            if (rng() % 5 != 0) std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
            bool del = rng() % 10 == 0;
            BOOL ok = del ? WritePrivateProfileString(section.c_str(), nullptr, nullptr, file.c_str())
                          : WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), file.c_str());
            std::string cValue(value.c_str());  // as far as a C string carries it
            if (!ok) continue;
            ++accepted;
            if (del)
                written.erase(Folded(section));
            else
                written[Folded(section)][Folded(key)] = Trimmed(cValue);
            for (auto& [s, keys] : written) {
                for (auto& [k, v] : keys) {
                    GetPrivateProfileString(s.c_str(), k.c_str(), "<missing>", buf, sizeof buf, file.c_str());
                    ASSERT_EQ(buf, v) << "round " << round << " write " << i << " [" << s << "] " << k;
                }
            }
        }
    }
    EXPECT_GT(accepted, 500);  // the run did exercise the writer
}

}  // namespace
