/*
 * Wraps one sd-bus connection for calls that are waited for (Call, OwnerOf) and calls that are not
 * (Send). Send counts a call in inFlight_, and OnReply takes it off again and keeps the first
 * error, but only while Pump or Drain processes the bus. Once broken_ is set it stays set, and a
 * new BusLink is needed.
 */
#include "keyboard/dbus_calls.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace w16 {
namespace {

// A reply that never comes (a compositor stopped in a debugger) must not
// keep a call counted for ever.
constexpr uint64_t kSendTimeoutUs = 10'000'000;
constexpr uint64_t kCallTimeoutUs = 5'000'000;

uint64_t Us(int ms) { return static_cast<uint64_t>(ms) * 1000; }

}  // namespace

std::unique_ptr<BusLink> BusLink::Session(std::string* why) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        if (why)
            *why = std::string("The session bus (") + (address && *address ? address : "$XDG_RUNTIME_DIR/bus") +
                   ") cannot be reached: " + std::strerror(-r) + ".";
        return nullptr;
    }
    // A service that hangs (one being started for the call that never
    // comes up) must not hold the start for the bus's default 25 s.
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
    return std::unique_ptr<BusLink>(new BusLink(bus));
}

BusLink::~BusLink() {
    // What is queued goes out before the connection closes: the service
    // must see the last key releases.
    sd_bus_flush(bus_);
    sd_bus_flush_close_unref(bus_);
}

std::string BusLink::Describe(const sd_bus_error* e, int r) {
    if (e && sd_bus_error_is_set(e))
        return std::string(e->name) + (e->message && *e->message ? std::string(": ") + e->message : std::string());
    // Call passes a negative errno and OnReply a positive one; strerror needs the positive.
    return std::strerror(r < 0 ? -r : r);
}

bool BusLink::HasOwner(const char* name) { return !OwnerOf(name).empty(); }

// An empty result means no owner or a failed call; a lost connection also sets broken_. The text
// read belongs to the reply, so it is copied before the reply is released.
std::string BusLink::OwnerOf(const char* name) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string owner;
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", &e, &reply, "s", name);
    const char* s = nullptr;
    if (r >= 0 && sd_bus_message_read(reply, "s", &s) >= 0 && s) owner = s;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    if (r < 0 && (r == -ECONNRESET || r == -ENOTCONN)) broken_ = true;
    return owner;
}

std::string BusLink::UniqueName() {
    const char* name = nullptr;
    return sd_bus_get_unique_name(bus_, &name) >= 0 && name ? name : "";
}

bool BusLink::Call(sd_bus_message* m, int timeoutMs, sd_bus_message** reply, std::string* why) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* r = nullptr;
    // A timeout of 0 means the bus's default here, the 5 s set in Session, not an immediate
    // return.
    int rc = sd_bus_call(bus_, m, Us(timeoutMs), &e, &r);
    if (rc < 0) {
        if (why) *why = Describe(&e, rc);
        if (rc == -ECONNRESET || rc == -ENOTCONN) broken_ = true;
        sd_bus_error_free(&e);
        return false;
    }
    if (reply)
        *reply = r;
    else
        sd_bus_message_unref(r);
    return true;
}

int BusLink::OnReply(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<BusLink*>(data);
    // A call that timed out arrives here as an error reply, so it leaves the count as well.
    if (self->inFlight_ > 0) --self->inFlight_;
    if (const sd_bus_error* e = sd_bus_message_get_error(m); e && self->error_.empty())
        self->error_ = Describe(e, sd_bus_message_get_errno(m));
    return 0;
}

bool BusLink::Send(sd_bus_message* m) {
    if (broken_) return false;
    int r = sd_bus_call_async(bus_, nullptr, m, &BusLink::OnReply, this, kSendTimeoutUs);
    if (r < 0) {
        broken_ = true;
        return false;
    }
    // No bound is kept here; the caller has to watch InFlight.
    ++inFlight_;
    return true;
}

// Everything the bus has for us now; false when the connection is gone.
bool BusLink::ProcessAll() {
    int r;
    // Each sd_bus_process call does one piece of work and returns 0 when nothing is left.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) broken_ = true;
    return r >= 0;
}

bool BusLink::Pump(int waitMs) {
    if (broken_ || !ProcessAll()) return false;
    if (waitMs <= 0) return true;
    int r = sd_bus_wait(bus_, Us(waitMs));
    // A signal that interrupts the wait only ends it early; the connection is still good.
    if (r < 0 && r != -EINTR) {
        broken_ = true;
        return false;
    }
    return ProcessAll();
}

bool BusLink::Drain(int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (inFlight_ > 0 && !broken_) {
        // The limit covers the whole drain: with 200 ms and a first reply after 30, the next Pump
        // waits at most 170.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        Pump(static_cast<int>(left.count()));
    }
    return inFlight_ == 0;
}

std::string BusLink::TakeError() {
    std::string e = std::move(error_);
    // A moved-from string has no certain content, and OnReply stores a new error only when this
    // one is empty.
    error_.clear();
    return e;
}

}  // namespace w16
