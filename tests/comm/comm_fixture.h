// A port on a pseudo-terminal: COM1 is linked to a fresh pty in a
// temporary directory, and message boxes are recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty.h"
#include "tempdir.h"
#include "w16/commtest.h"
#include "w16/testing.h"
#include "win16.h"

class PtyPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        link = dir / "ttyTEST0";
        ASSERT_TRUE(pty.LinkAt(link));
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, link}});
        w16test::RecordMessageBoxes(&boxes);
    }
    void TearDown() override {
        // The driver's table is the process's; leave it empty for the next
        // test when several run in one process.
        for (int16_t id = 0; id < 4; ++id) CloseComm(id);
        w16test::RecordMessageBoxes(nullptr);
        w16test::SetCommRetryInterval(0);
    }

    static std::string Box(const std::string& text) { return "Communications Error|" + text; }

    tolvantest::TempDir dir;
    tolvantest::Pty pty;
    std::string link;
    std::vector<std::string> boxes;
};
