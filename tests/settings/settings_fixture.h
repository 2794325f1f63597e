// Ini pointed at a settings file in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "map.h"
#include "tempdir.h"
#include "w16/testing.h"

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps lookups under the user's configuration directory inside the temporary one.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        // Ini is a global shared by the tests, so it is reset before the file name goes in.
        Ini = IniFile();
        std::strcpy(Ini.szFileName, file.c_str());
        ASSERT_LT(file.size(), sizeof Ini.szFileName);
    }
    void Settings(const std::string& content) { tolvantest::WriteFile(file, content); }

    tolvantest::TempDir dir;
    // Must stay below dir, which its initializer uses.
    std::string file = dir / "tolvan.ini";
};
