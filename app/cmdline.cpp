/*
 * Answers the options that only ask for information and tells the caller whether the program
 * should start at all. TolvanCommandLine looks the first argument up in a table of words and runs
 * the function beside it, which writes its answer to stdout. Those answers draw on two texts from
 * the platform: the setup lines, from which Value picks single entries, and the port table, which
 * PortTable splits into rows. The settings file's name has to be worked out first, because the
 * setup is asked for that file.
 */
#include "cmdline.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "ini.h"
#include "win16.h"

#ifndef TOLVAN_VERSION
#define TOLVAN_VERSION "unknown"
#endif

namespace {

const char szUsage[] =
    "Usage: tolvan [--help | --version | --print-setup | --list-ports]\n"
    "\n"
    "Tolvan types what a bar-code reader, a scale or a terminal sends on a\n"
    "serial line into the application that has the keyboard focus.  Started\n"
    "without options it opens its window; its dialogs set it up.\n"
    "\n"
    "  --help         this text and the files Tolvan uses\n"
    "  --version      the version\n"
    "  --print-setup  what Tolvan would use if it started now, one name=value a line\n"
    "  --list-ports   which device each of COM1: to COM4: stands for, and why\n";

// The platform's answer, name=value lines.
std::string Setup(const char* szSettings) {
    // The static buffer is overwritten by the next call; the caller is unaffected because the
    // return makes a string of its own.
    static char szSetup[8192];
    GetPlatformSetup(szSettings, szSetup, sizeof szSetup);
    return szSetup;
}

// Compares only at the start of a line and with the "=" included, so "key-log" does not match
// "fallback-key-log=", nor "settings" match "settings-defaults=". A missing name and an empty
// value both give an empty string.
std::string Value(const std::string& lines, const char* name) {
    std::string key = std::string(name) + "=";
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        if (lines.compare(at, key.size(), key) == 0) return lines.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

void SettingsName(char* szName, size_t cbName) {
    char szModule[4096];
    GetModuleFileName(1, szModule, sizeof szModule);
    IniNameFromModulePath(szModule, szName, cbName);
}

void Help() {
    // The same size as IniFile::szFileName, so a long path is shortened at the same length in both
    // places.
    char szName[128];
    SettingsName(szName, sizeof szName);
    std::string setup = Setup(szName);
    std::fputs(szUsage, stdout);
    std::printf("\nFiles:\n  settings        %s\n", Value(setup, "settings").c_str());
    std::string defaults = Value(setup, "settings-defaults");
    if (!defaults.empty()) std::printf("                  (starting from %s)\n", defaults.c_str());
    std::printf("  system profile  %s\n", Value(setup, "system-profile").c_str());
    std::printf("                  (ports, key output, display; TOLVAN_SYSTEM_INI names another)\n");
    std::string log = Value(setup, "key-log");
    if (!log.empty())
        std::printf("  key log         %s\n", log.c_str());
    else
        std::printf("  key log         %s\n                  (when the key output cannot be had)\n",
                    Value(setup, "fallback-key-log").c_str());
}

// The platform's port table, one row of four fields a port.
std::vector<std::vector<std::string>> PortTable() {
    static char szTable[4096];
    GetCommPortTable(szTable, sizeof szTable);
    std::vector<std::vector<std::string>> rows;
    std::string table = szTable;
    for (size_t at = 0; at < table.size();) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        std::vector<std::string> row;
        std::string line = table.substr(at, end - at);
        // The test is <= so that an empty last field still counts: "a\tb\tc\t" gives four fields,
        // the fourth empty.
        for (size_t f = 0; f <= line.size();) {
            size_t tab = line.find('\t', f);
            if (tab == std::string::npos) tab = line.size();
            row.push_back(line.substr(f, tab - f));
            f = tab + 1;
        }
        // Callers index row[0] to row[3] unchecked, so a row of another length must not get
        // through.
        if (row.size() == 4) rows.push_back(row);
        at = end + 1;
    }
    return rows;
}

std::string FromText(const std::string& from) {
    if (from.rfind("ports ", 0) == 0) return "[ports] of " + from.substr(6);
    if (from == "usb") return "USB serial device";
    if (from == "uart") return "built-in serial port";
    if (from == "kept") return "USB serial device it had before, not plugged in";
    return "no device";
}

void ListPorts() {
    std::vector<std::vector<std::string>> rows = PortTable();
    // The headings go in as a row so that they count towards the column widths.
    rows.insert(rows.begin(), {"port", "device", "by-id name", "from"});
    size_t width[3] = {0, 0, 0};
    for (const auto& row : rows)
        for (size_t i = 0; i < 3; ++i) width[i] = std::max(width[i], row[i].size());
    // Row 0 skips FromText, which would turn the heading "from" into "no device".
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        std::printf("%-*s  %-*s  %-*s  %s\n", static_cast<int>(width[0]), row[0].c_str(), static_cast<int>(width[1]),
                    row[1].c_str(), static_cast<int>(width[2]), row[2].c_str(),
                    r == 0 ? row[3].c_str() : FromText(row[3]).c_str());
    }
}

void PrintSetup() {
    char szName[128];
    SettingsName(szName, sizeof szName);
    std::printf("version=%s\n", TOLVAN_VERSION);
    std::fputs(Setup(szName).c_str(), stdout);
    // The port the settings choose, as the main window opens it.
    UINT port = GetPrivateProfileInt("options", "Port", 1, szName);
    // A setting such as 0 or 7 becomes 1; a negative one is a large number as UINT and fails the
    // upper test.
    if (port < 1 || port > 4) port = 1;
    std::printf("settings-port=COM%u:\n", port);
    // And the device it stands for, as the port would open it now.
    for (const auto& row : PortTable()) {
        if (row[0] != "COM" + std::to_string(port) + ":") continue;
        // A device field of "-" is printed as an empty value.
        std::printf("settings-port-device=%s\n", row[1] == "-" ? "" : row[1].c_str());
        std::printf("settings-port-from=%s\n", row[3].c_str());
    }
}

void PrintVersion() { std::printf("tolvan %s\n", TOLVAN_VERSION); }

// The words the program takes, each alone on the command line.
struct OPTIONWORD {
    const char* szWord;
    void (*Fxn)();
};
// Help prints szUsage, not this table, so a new word needs a line there too.
const OPTIONWORD optionwords[] = {
    {"--help", Help},
    {"-h", Help},
    {"--version", PrintVersion},
    {"--print-setup", PrintSetup},
    {"--list-ports", ListPorts},
};

}  // namespace

int TolvanCommandLine(int argc, char** argv) {
    if (argc <= 1) return -1;
    const char* opt = argv[1];
    for (const OPTIONWORD& w : optionwords) {
        if (std::strcmp(opt, w.szWord) != 0) continue;
        if (argc == 2) {
            w.Fxn();
            return 0;
        }
        // After a word we know, the first one too many is what was not
        // understood.
        opt = argv[2];
        break;
    }
    // Both "foo --help" and "--help foo" name foo here. The message goes to stderr, leaving stdout
    // empty for a script that reads the answer.
    std::fprintf(stderr, "tolvan: unknown option %s\n%s", opt, szUsage);
    return 2;
}
