// The keyboard's own X connections, apart from the display's so that what
// the server reports is ours to read at our pace: one sends the fake key
// events and reads the keymap of the device XTEST types through; the other
// receives the server's notices of keymaps, groups and locks and asks for
// the holds of the server (server_hold.h).
#pragma once

#include <cstdint>
#include <functional>

#include "internal/keymap.h"

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace w16::x11 {

// The connection, opened on first use when DISPLAY is set; nullptr when there
// is no X server or it lacks XKB.  why, when given, receives the reason.
Display* Connection(const char** why = nullptr);
// Catches up with the server: reads every keymap or group change it has
// reported since the last call, re-reads the XTEST keyboard's keymap when
// one came, and gives keys to what the new keymap lacks.  Returns the
// keymap then in use; nullptr without a connection.
// fresh false: only the changes already read (no round trip, no flush of
// what we queued), for each key of a batch.
const KeyLayout* FollowKeymap(bool fresh = true);
// The modifiers the core keyboard has locked (Caps Lock, Num Lock, ...), as
// core modifier bits, after reading every change reported so far; during a
// hold, those of the moment it was given.  0 without a connection.
uint32_t LockedMods(bool fresh = true);
// Holds the X server for keys that must go out on the keymap read now (see
// server_hold.h): once it returns true, every notice of a change others
// made before is read, and nobody else changes the keymap until
// LetServerGo or the short lapse after which the server lets itself go.
// The keys themselves go out on Connection().  false: not given in time
// (a busy server); try again later.
bool HoldServer();
bool ServerHeld();
// Whether a hold given is surely not lapsed yet (always true without one).
bool HoldStillFresh();
// Whether what Connection() has sent so far reached the server during the
// hold, by the server's clock (a round trip; always true without holds).
bool HoldSurelyHeld();
// Ends the hold after what Connection() has queued, and flushes it.
void LetServerGo();
// The connection the server's notices come on: the message loop wakes for
// it.  Events that are no keymap notice go to the listener.
Display* EventConnection();
int ListenForOtherEvents(std::function<void(const XEvent&)> listener);
void StopListening(int id);
// How many keymaps FollowKeymap has read: it grows with every change.
unsigned long KeymapGeneration();
// The connection if it is open, without opening it.
Display* OpenConnection();
// Whether the server offers XTEST.
bool HasXTest();
// The XTEST outputs that use the connection: the last to let go closes it,
// taking back the keys bound for what the layout lacked.  Nothing else reads
// or changes the X keymap.
void Hold();
void LetGo();
// Closes the connection (before the process ends, and when no output holds
// it).
void Close();

}  // namespace w16::x11
