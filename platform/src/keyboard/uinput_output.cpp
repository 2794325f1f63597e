// Typing through the kernel: a virtual keyboard named "Tolvan" on uinput.
// Whatever reads the kernel's keyboards (X, a Wayland compositor, the console)
// reads it with the layout it gives new keyboards: under Wayland the
// compositor's keymap, which it tells us (DesktopLayout); elsewhere the
// system profile's Layout= must name that layout.
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "keyboard/keycode_output.h"
#include "keyboard/seat_keymap.h"
#include "internal/program.h"
#include "internal/sysprofile.h"
#include "w16/keyboard.h"
#include "w16/user.h"

namespace w16 {
namespace {

// Keys sent before the desktop has found a new keyboard are lost.  There is
// no event that says it has; a second is ample for udev and the input stack
// and is paid once per run.
constexpr auto kSettleTime = std::chrono::milliseconds(1000);

class UInputOutput final : public KeyCodeOutput {
public:
    explicit UInputOutput(int fd) : fd_(fd), ready_(std::chrono::steady_clock::now() + kSettleTime) {}

    ~UInputOutput() override {
        // Destroying the device releases its keys in the kernel; releasing
        // them ourselves first tells the readers in order.
        for (const auto& [vk, code] : pressedAs_) Send({{code, false}});
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }

    const char* Name() const override { return "uinput"; }

private:
    bool Ready() override { return std::chrono::steady_clock::now() >= ready_; }

    // One write: a full buffer refuses it whole, and the engine offers the
    // key again.
    bool Send(const std::vector<Code>& codes) override {
        std::vector<input_event> events;
        for (const Code& c : codes) {
            input_event e[2] = {};
            e[0].type = EV_KEY;
            e[0].code = c.code;
            e[0].value = c.press ? 1 : 0;
            e[1].type = EV_SYN;
            e[1].code = SYN_REPORT;
            events.insert(events.end(), e, e + 2);
        }
        size_t bytes = events.size() * sizeof(input_event);
        return write(fd_, events.data(), bytes) == static_cast<ssize_t>(bytes);
    }

    int fd_;
    std::chrono::steady_clock::time_point ready_;
};

std::string Alternatives() {
    // Under Wayland XTEST would reach X programs only.
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (wl && *wl)
        return "\n\nOr use a Wayland compositor that offers a virtual keyboard (sway, Hyprland, river, labwc, "
               "Wayfire): there " + ProgramName() + " needs no /dev/uinput.";
    return "\n\nOr type through X instead: set Output=xtest in the [keyboard] section of " + SystemProfilePath() + ".";
}

std::string CannotOpen(const char* path, int err) {
    std::string p = path;
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return p + " does not exist: the kernel's uinput module is not loaded.\n\n"
                       "Load it with \"sudo modprobe uinput\". Installed from its package or with \"make "
                       "install\", " + ProgramName() + " has it loaded at every start; otherwise have it loaded with "
                       "\"echo uinput | sudo tee /etc/modules-load.d/uinput.conf\"." +
                   Alternatives();
        case EACCES:
        case EPERM:
        case EROFS:
            return "You may not write to " + p + ", so " + ProgramName() +
                   " cannot create its keyboard.\n\n"
                   "Installed from its package or with \"make install\", " + ProgramName() +
                   " brings a udev rule (60-tolvan-uinput.rules) that gives the user at the desktop this "
                   "right: run \"sudo udevadm control --reload-rules && sudo udevadm trigger "
                   "/dev/uinput\" once, or log in again. Elsewhere (a service, a remote login), "
                   "give a group of its own the right to, with a udev rule: create the group with "
                   "\"sudo groupadd -r uinput\", write the line\n"
                   "KERNEL==\"uinput\", GROUP=\"uinput\", MODE=\"0660\", OPTIONS+=\"static_node=uinput\"\n"
                   "into /etc/udev/rules.d/61-tolvan-uinput-group.rules, run \"sudo udevadm control --reload-rules "
                   "&& sudo udevadm trigger\", join the group with \"sudo usermod -aG uinput $USER\" and log "
                   "in again." +
                   Alternatives();
        default:
            return p + " cannot be opened: " + std::strerror(err) + "." + Alternatives();
    }
}

}  // namespace

std::unique_ptr<KeyOutput> OpenUInputOutputAt(const char* path, std::string* why) {
    std::string text;
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        text = CannotOpen(path, errno);
    } else {
        const KeyLayout& layout = DesktopLayout();
        bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
        for (int vk = 0; ok && vk < 256; ++vk) {
            uint32_t kc = layout.KeycodeForVk(static_cast<BYTE>(vk));
            if (kc > kEvdevOffset) ok = ioctl(fd, UI_SET_KEYBIT, static_cast<int>(kc - kEvdevOffset)) == 0;
        }
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        // No vendor or product id: the name is what identifies the device.
        setup.id.version = 1;
        std::strncpy(setup.name, ProgramName().c_str(), UINPUT_MAX_NAME_SIZE - 1);
        ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
        if (ok) return std::make_unique<UInputOutput>(fd);
        int err = errno;
        close(fd);
        text = "The kernel refused to create " + ProgramName() + "'s keyboard on " + path + ": " +
               std::strerror(err) + ". " + path + " may not be a uinput device, or the kernel is too old (4.5 or later is needed)." +
               Alternatives();
    }
    if (why) *why = text;
    return nullptr;
}

}  // namespace w16
