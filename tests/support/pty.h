// Pseudo-terminals as serial devices for tests: the test holds the master
// side and plays the device; the program opens the slave side as its port.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvantest {

class Pty {
public:
    Pty();  // a fresh pair; fails the current test if none can be made
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The slave side, the device the port opens (/dev/pts/N).
    const std::string& SlavePath() const { return slave_; }
    int MasterFd() const { return master_; }

    // Makes path a symlink to the slave, replacing whatever is there in one
    // step (as a udev rule's link would be); removed again with the Pty.
    bool LinkAt(const std::string& path);

    // Sends bytes as the device would; false if not all were taken.
    bool Send(const void* lpData, size_t nSize);
    bool Send(std::string_view text) { return Send(text.data(), text.size()); }
    // Sends wait until the slave side holds what they sent, so a test can
    // count it at once.

    // What the port sent, waiting up to iTimeoutMs for the first byte.
    std::string Receive(int iTimeoutMs = 200);

    // Whether some program holds the slave side open.
    bool SlaveOpen() const;

    // The device goes away: the far end hangs up and the slave node is gone.
    void Hangup();

private:
    int SlaveQueue() const;  // bytes waiting at the slave, -1 if not held here
    void Drain(int iExpected);

    int master_ = -1;
    std::string slave_;
    std::string link_;
};

// Writes a system profile at file whose [ports] section maps each COMn: to its
// device, followed by extra text, and points TOLVAN_SYSTEM_INI at it.  The
// platform reads the system profile afresh on every lookup, so a new call
// takes effect at once.
void UseSystemProfile(const std::string& file, const std::vector<std::pair<int, std::string>>& ports,
                      std::string_view extra = {});

// A descriptor of this process open on the device at path (the link
// resolved), or -1; for looking at what a port did to its device.
int OpenDescriptorOf(const std::string& path);

}  // namespace tolvantest
