/*
 * Reads and rewrites a small text file that ties port numbers to by-id names. Nothing is cached:
 * RememberReader loads the whole table through RememberedReaders, changes it and writes it all
 * back. Lines that the reading passed over are therefore gone after the next write.
 */
#include "comm/remembered.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "comm/discover.h"
#include "internal/program.h"
#include "profile/profile_io.h"

namespace w16::comm {

std::string RememberedReadersFile() {
    std::string dir = ProgramStateDir();
    return (dir.empty() ? "/tmp/.local/state/" + ProgramFileName() : dir) + "/ports";
}

// Lines "COM1:=usb-Zeta_Reader-if00"; a line that is not one is passed over,
// the file being ours and no setting of the user's.
std::array<std::string, 5> RememberedReaders() {
    std::array<std::string, 5> readers;
    auto text = profile::ReadWholeFile(RememberedReadersFile());
    // An unreadable file counts as an empty table.
    if (!text) return readers;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        // Seven characters are "COM1:=" and at least one of a name; checked first, it keeps the
        // fixed offsets here and below within the line.
        if (line.size() < 7 || line.compare(0, 3, "COM") != 0 || line.compare(4, 2, ":=") != 0) continue;
        // A character that is no digit gives a number out of range, refused below.
        int n = line[3] - '0';
        std::string name = line.substr(6);
        if (n < kFirstPort || n > kLastPort || name.find('/') != std::string::npos) continue;
        // If a port has two lines, the later one wins.
        readers[static_cast<size_t>(n)] = name;
    }
    return readers;
}

void RememberReader(int n, const std::string& byId) {
    if (n < kFirstPort || n > kLastPort || byId.empty() || byId.find('/') != std::string::npos) return;
    std::array<std::string, 5> readers = RememberedReaders();
    // Already so: the file is not written again.
    if (readers[static_cast<size_t>(n)] == byId) return;
    // With COM1: holding this name and n being 2, only "COM2:=" and the name remain.
    for (std::string& name : readers)
        if (name == byId) name.clear();
    readers[static_cast<size_t>(n)] = byId;
    std::string text;
    for (int i = kFirstPort; i <= kLastPort; ++i)
        if (!readers[static_cast<size_t>(i)].empty())
            text += "COM" + std::to_string(i) + ":=" + readers[static_cast<size_t>(i)] + "\n";
    const std::string file = RememberedReadersFile();
    std::string why;
    if (!profile::ReplaceFile(file, text, &why))
        std::fprintf(stderr,
                     "%s: cannot keep COM%d:'s reader %s in %s (%s); its number may change when another reader "
                     "is plugged in.\n",
                     ProgramFileName().c_str(), n, byId.c_str(), file.c_str(), why.c_str());
}

}  // namespace w16::comm
