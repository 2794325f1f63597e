// The session bus for the key outputs that type through a desktop service
// (GNOME's remote desktop, the portal): one connection, calls made without
// waiting for each reply but never more in flight than a bound, and the
// few calls whose answer is needed waited for with a time limit.
#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>
#include <memory>
#include <string>

namespace w16 {

class BusLink {
public:
    // The user's session bus ($DBUS_SESSION_BUS_ADDRESS); nullptr with *why.
    static std::unique_ptr<BusLink> Session(std::string* why);
    ~BusLink();
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    sd_bus* bus() const { return bus_; }

    // Whether a program holds the name now.
    bool HasOwner(const char* name);
    // The unique name holding name, or "" when none does.
    std::string OwnerOf(const char* name);
    // This connection's unique name (":1.42").
    std::string UniqueName();

    // A method call waited for, at most timeoutMs; false with *why (the
    // error's name and text) when it fails or no answer comes in time.
    // reply may be nullptr; otherwise the caller unrefs it.
    bool Call(sd_bus_message* m, int timeoutMs, sd_bus_message** reply, std::string* why);

    // A call sent without waiting: its answer is counted when it comes
    // (Pump).  False when the connection is gone.
    bool Send(sd_bus_message* m);
    // Calls sent and not answered yet.
    size_t InFlight() const { return inFlight_; }
    // Reads what the bus has for us, at most waitMs for something to come
    // (0: only what is there; a reply or a signal ends the wait).  False
    // when the connection is gone.
    bool Pump(int waitMs);
    // Waits until no call is in flight, at most timeoutMs; false when some
    // still are.
    bool Drain(int timeoutMs);
    // The first error a call sent with Send met, "" while none did; taking
    // it clears it.
    std::string TakeError();
    bool Broken() const { return broken_; }

    // The bus's reason for a refusal, as the user is told it.
    static std::string Describe(const sd_bus_error* e, int r);

private:
    explicit BusLink(sd_bus* bus) : bus_(bus) {}
    static int OnReply(sd_bus_message* m, void* data, sd_bus_error*);
    bool ProcessAll();

    sd_bus* bus_;
    size_t inFlight_ = 0;
    std::string error_;
    bool broken_ = false;
};

}  // namespace w16
