// A Wayland compositor of the test's own (libwayland-server, in a thread):
// one seat whose keyboard has the keymap given; it can switch the layout
// (the group of wl_keyboard.modifiers), send a new keymap and go away.
#pragma once

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvantest {

// An XKB keymap of the layouts given ("us,de"), as a compositor sends it.
inline std::string KeymapText(const char* layouts) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_rule_names names{"evdev", "pc105", layouts, nullptr, nullptr};
    xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = km ? xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string out = text ? text : "";
    std::free(text);
    if (km) xkb_keymap_unref(km);
    xkb_context_unref(ctx);
    return out;
}

// What the test asks of it runs on its own thread, between its events.
class FakeCompositor {
public:
    FakeCompositor(const std::string& runtimeDir, std::string keymap) : keymap_(std::move(keymap)) {
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        display_ = wl_display_create();
        socket_ = wl_display_add_socket_auto(display_);
        wl_global_create(display_, &wl_seat_interface, 4, this, BindSeat);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        wakeSource_ = wl_event_loop_add_fd(wl_display_get_event_loop(display_), wake_, WL_EVENT_READABLE, OnWake, this);
        thread_ = std::thread([this] {
            while (!stop_) {
                wl_event_loop_dispatch(wl_display_get_event_loop(display_), 100);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~FakeCompositor() { Stop(); }

    const char* Socket() const { return socket_; }

    // Runs on the compositor's thread, and waits for it.
    void Do(std::function<void()> f) {
        std::mutex done;
        done.lock();
        {
            std::lock_guard<std::mutex> l(m_);
            jobs_.push_back([&] {
                f();
                done.unlock();
            });
        }
        uint64_t one = 1;
        ASSERT_EQ(write(wake_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        done.lock();
        done.unlock();
    }
    void SwitchTo(uint32_t group) {
        Do([&] {
            for (wl_resource* k : keyboards_) wl_keyboard_send_modifiers(k, 1, 0, 0, 0, group);
        });
    }
    void NewKeymap(std::string text) {
        Do([&] {
            keymap_ = std::move(text);
            for (wl_resource* k : keyboards_) SendKeymap(k);
        });
    }
    void Stop() {
        if (!display_) return;
        stop_ = true;
        thread_.join();
        // The display does not free the sources added to its loop.
        wl_event_source_remove(wakeSource_);
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        display_ = nullptr;
        close(wake_);
    }

private:
    static int OnWake(int fd, uint32_t, void* data) {
        auto* self = static_cast<FakeCompositor*>(data);
        uint64_t n;
        while (read(fd, &n, sizeof n) > 0) {
        }
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard<std::mutex> l(self->m_);
            jobs.swap(self->jobs_);
        }
        for (auto& j : jobs) j();
        return 0;
    }
    void SendKeymap(wl_resource* keyboard) {
        int fd = memfd_create("keymap", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, keymap_.c_str(), keymap_.size() + 1), static_cast<ssize_t>(keymap_.size() + 1));
        wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(keymap_.size() + 1));
        close(fd);
    }
    static void GetKeyboard(wl_client* client, wl_resource* seat, uint32_t id) {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(seat));
        wl_resource* k = wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
        static const struct wl_keyboard_interface impl = {[](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
        wl_resource_set_implementation(k, &impl, self, [](wl_resource* r) {
            auto* s = static_cast<FakeCompositor*>(wl_resource_get_user_data(r));
            std::erase(s->keyboards_, r);
        });
        self->keyboards_.push_back(k);
        self->SendKeymap(k);
    }
    static void BindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
        static const struct wl_seat_interface impl = {
            [](wl_client*, wl_resource*, uint32_t) {}, GetKeyboard, [](wl_client*, wl_resource*, uint32_t) {},
            [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
        wl_resource_set_implementation(seat, &impl, data, nullptr);
        wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_KEYBOARD);
    }

    std::string keymap_;
    wl_display* display_ = nullptr;
    const char* socket_ = nullptr;
    int wake_ = -1;
    wl_event_source* wakeSource_ = nullptr;
    std::thread thread_;
    bool stop_ = false;
    std::mutex m_;
    std::vector<std::function<void()>> jobs_;
    std::vector<wl_resource*> keyboards_;
};

}  // namespace tolvantest
