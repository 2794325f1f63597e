// A temporary directory with a per-user configuration directory of its own,
// and the message boxes the profile functions show.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "tempdir.h"
#include "w16/testing.h"
#include "win16.h"

// Gives each test its own directory and points XDG_CONFIG_HOME inside it, so that per-user copies
// land there. SetUp starts recording message boxes into boxes and TearDown ends it while the
// vector still exists, so a derived fixture with its own SetUp must call this one.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        w16test::RecordMessageBoxes(&boxes);
    }
    void TearDown() override { w16test::RecordMessageBoxes(nullptr); }

    // Values longer than 255 characters come back cut.
    std::string Read(const char* section, const char* key, const std::string& file, const char* def = "<none>") {
        char buf[256];
        GetPrivateProfileString(section, key, def, buf, sizeof buf, file.c_str());
        return buf;
    }
    BOOL Write(const char* section, const char* key, const char* value, const std::string& file) {
        return WritePrivateProfileString(section, key, value, file.c_str());
    }

    tolvantest::TempDir dir;
    std::vector<std::string> boxes;
};
