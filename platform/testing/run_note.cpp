// For timing the typing from outside (make bench): with
// <PROGRAM>_PLAYBACK_CLOCK naming a file, the monotonic clock's seconds at the
// first event of each run of deliveries are appended to it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "internal/journal.h"
#include "internal/program.h"
#include "internal/private_file.h"

namespace w16 {

void NotePlaybackRun() {
    static const char* path = ProgramEnv("PLAYBACK_CLOCK");
    if (!path || !*path) return;
    // Opened as the key log is: a file outside the settings that another
    // user could have planted as a link must not be written through.
    std::string why;
    int fd = OpenPrivateAppend(path, &why);
    if (fd < 0) return;
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    dprintf(fd, "%.6f\n", std::chrono::duration<double>(now).count());
    close(fd);
}

}  // namespace w16
