// A window that collects Harlun's end notifications, and blocks built the
// way the program builds them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harlun.h"
#include "internal/keyout.h"
#include "utility.h"
#include "w16/testing.h"
#include "win16.h"

namespace playback_test {

constexpr WORD kNotify = WM_USER + 1;

struct Note {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Note>& Notes() {
    static std::vector<Note> notes;
    return notes;
}

// What the window does when the end notification arrives (nothing unless a
// test says so).
inline void (*&OnNotify())(HWND) {
    static void (*fn)(HWND) = nullptr;
    return fn;
}

inline LRESULT NotifyProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotify) {
        Notes().push_back(Note{hWnd, msg, wParam, lParam});
        if (OnNotify()) OnNotify()(hWnd);
        return 0;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

inline HWND MakeNotifyWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = NotifyProc;
        wc.lpszClassName = "PlaybackTestWindow";
        registered = RegisterClass(&wc) != 0;
    }
    HWND h = CreateWindow("PlaybackTestWindow", "playback", WS_OVERLAPPED, 0, 0, 100, 100, 0, 0, 0, nullptr);
    EXPECT_NE(h, 0);
    return h;
}

// The user's own system profile (a Pace, an output) must not leak into a
// test; tests that want settings write a profile of their own.
inline void NoSystemProfile() {
    setenv("TOLVAN_SYSTEM_INI", TOLVAN_BINARY_DIR "/no-such-system.ini", 1);
    w16::SetKeyOutput(nullptr);
}

// A block of key-down/key-up records written with KeyDown/KeyUp.
inline HGLOBAL MakeBlock(std::initializer_list<std::pair<UINT, WORD>> events) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, EventBlockSize(static_cast<WORD>(events.size())));
    EXPECT_NE(h, 0);
    auto* lp = static_cast<BYTE*>(GlobalLock(h));
    auto* rec = reinterpret_cast<LPEVENTMSG>(lp + RECORDSTAT_SIZE);
    RECORDSTAT hdr{0, 0, GetTickCount()};
    for (auto [msg, vk] : events) {
        if (msg == WM_KEYDOWN)
            KeyDown(rec, hdr.wNumEvents, vk);
        else
            KeyUp(rec, hdr.wNumEvents, vk);
        hdr.wNumEvents++;
    }
    PutRecordStat(lp, hdr);
    GlobalUnlock(h);
    return h;
}

// n key presses (down, up) of 'A' to 'Z' in turn.
inline HGLOBAL MakePresses(WORD n) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, EventBlockSize(static_cast<WORD>(2 * n)));
    auto* lp = static_cast<BYTE*>(GlobalLock(h));
    auto* rec = reinterpret_cast<LPEVENTMSG>(lp + RECORDSTAT_SIZE);
    RECORDSTAT hdr{0, 0, GetTickCount()};
    for (WORD i = 0; i < n; ++i) {
        WORD vk = static_cast<WORD>('A' + i % 26);
        KeyDown(rec, hdr.wNumEvents++, vk);
        KeyUp(rec, hdr.wNumEvents++, vk);
    }
    PutRecordStat(lp, hdr);
    GlobalUnlock(h);
    return h;
}

inline RECORDSTAT Header(HGLOBAL h) {
    RECORDSTAT r{};
    auto* lp = static_cast<BYTE*>(GlobalLock(h));
    if (lp) r = GetRecordStat(lp);
    GlobalUnlock(h);
    return r;
}

// Rewrites the header of block h through f, as a caller could behind the
// playback's back.
template <class F>
void EditHeader(HGLOBAL h, F f) {
    auto* lp = static_cast<BYTE*>(GlobalLock(h));
    RECORDSTAT r = GetRecordStat(lp);
    f(r);
    PutRecordStat(lp, r);
    GlobalUnlock(h);
}

// The procedure at the head of the journal-playback chain (nullptr: none).
inline HOOKPROC JournalHead() {
    HOOKPROC probe = [](int16_t, WPARAM, LPARAM) -> LRESULT { return 0; };
    HOOKPROC head = SetWindowsHook(WH_JOURNALPLAYBACK, probe);
    UnhookWindowsHook(WH_JOURNALPLAYBACK, probe);
    return head;
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        Notes().clear();
        OnNotify() = nullptr;
        NoSystemProfile();
        w16test::RecordKeys(&keys);
        hwnd = MakeNotifyWindow();
    }
    void TearDown() override {
        w16test::RecordKeys(nullptr);
        w16test::ThawTickCount();
    }
    std::vector<EVENTMSG> keys;
    HWND hwnd = 0;
};

}  // namespace playback_test
