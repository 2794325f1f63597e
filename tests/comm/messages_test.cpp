// Each of the port's messages is written once, in its table, so a change of
// wording cannot leave a second copy behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each entry is the text between the quotes, and the test puts the quotes back. It must match the
// source character for character and stand there as one literal: a message split over two adjacent
// literals would count as 0.
const char* const kTexts[] = {
    "Invalid or unsupported ID.",
    "Device already open.",
    "Device not open.",
    "Unable to allocate queues.",
    "Error in default parameters.",
    "Hardware is not available or busy.",
    "Invalid byte size.",
    "Unsupported baud rate.",
    "Unknown error on open",
    "Receive queue overflow.",
    "The character is lost.",
    "The hardware detects a parity error.",
    "The hardware detects a framing error.",
    "The hardware detects a break condition.",
    "Clear-to-send timeout.",
    "Data-set-ready timeout.",
    "Receive-line-signal-detect timeout.",
    "The transmit queue is full.",
    "Timeout while trying to communicate with parallel device.",
    "I/O error while trying to communicate with a parallel device.",
    "The parallel device is not selected.",
    "The parallel device signals that it is out of paper.",
    "Requested mode is not supported.",
    "The serial device was disconnected; Tolvan will resume when it is back.",
};

TEST(CommMessages, EachTextIsWrittenOnceInThePortCode) {
    std::string source = TOLVAN_SOURCE_DIR;
    std::map<std::string, std::string> files;
    for (const char* dir : {"app", "platform", "LIB", "playback"}) {
        // A directory missing from the source tree is skipped, because the iterator's constructor
        // throws on a path that does not exist.
        if (!fs::exists(source + "/" + dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(source + "/" + dir)) {
            auto ext = e.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            files[e.path().string()] = ss.str();
        }
    }
    for (const char* text : kTexts) {
        // With both quotes in the search only a whole literal matches, so "Device not open." is
        // not found inside a longer message that ends with the same words.
        std::string quoted = std::string("\"") + text + "\"";
        int n = 0;
        std::string where;
        for (const auto& [path, content] : files) {
            // The search goes on one character past each hit, so two copies in the same file give
            // 2. A quoted copy inside a source comment counts as well.
            for (size_t at = content.find(quoted); at != std::string::npos; at = content.find(quoted, at + 1)) {
                ++n;
                where = path;
            }
        }
        EXPECT_EQ(n, 1) << text;
        // With no match this path stays empty and both checks fail; with several it names the last
        // file in path order.
        EXPECT_EQ(where, source + "/app/com.cpp") << text;
    }
}

}  // namespace
