// The main window made from its template, with a pseudo-terminal as COM1,
// keys recorded in memory and a frozen clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "com.h"
#include "testview.h"
#include "map.h"
#include "message.h"
#include "pty.h"
#include "resources.h"
#include "tempdir.h"
#include "utility.h"
#include "w16/testing.h"
#include "win16.h"

namespace wedgetest {

constexpr HINSTANCE kInst = 1;

using Key = std::pair<UINT, WORD>;  // WM_KEYDOWN/WM_KEYUP and the virtual key
inline Key Dn(WORD vk) { return {WM_KEYDOWN, vk}; }
inline Key Up(WORD vk) { return {WM_KEYUP, vk}; }
inline std::vector<Key> Pair(WORD vk) { return {Dn(vk), Up(vk)}; }
inline std::vector<Key> Shifted(WORD vk) { return {Dn(VK_SHIFT), Dn(vk), Up(vk), Up(VK_SHIFT)}; }
inline std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Called with every block the program hands to Harlun, just before Harlun
// has it (handoff_watch.cpp).
extern void (*HandOffWatch)(HGLOBAL hMemEvents);

// What a block held when it was handed over.
struct HandOff {
    DWORD dwSize;
    std::vector<Key> keys;
};

inline std::vector<HandOff>& HandOffs() {
    static std::vector<HandOff> v;
    return v;
}

inline void WatchHandOff(HGLOBAL hMem) {
    HandOff h{GlobalSize(hMem), {}};
    auto* lp = static_cast<BYTE*>(GlobalLock(hMem));
    RECORDSTAT hdr = GetRecordStat(lp);
    for (WORD i = 0; i < hdr.wNumEvents; ++i) {
        EVENTMSG ev = GetEventMsg(lp + EventBlockSize(i));
        h.keys.push_back({ev.message, ev.paramL});
    }
    GlobalUnlock(hMem);
    HandOffs().push_back(std::move(h));
}

class WedgeTest : public ::testing::Test {
protected:
    tolvantest::TempDir dir;
    tolvantest::Pty pty;
    std::vector<EVENTMSG> delivered;
    std::vector<std::string> boxes;
    HWND hWnd = 0;
    int iBaseBlocks = 0;
    std::string oldCwd;

    // The keyboard layout keys are looked up on.
    virtual std::string Layout() { return "us"; }
    // "headless", or "auto" for Qt's offscreen display.
    virtual std::string Mode() { return "headless"; }

    void SetUp() override {
        char cwd[4096];
        oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}},
                                     "[keyboard]\nLayout=" + Layout() + "\n[display]\nMode=" + Mode() + "\n");
        w16test::FreezeTickCount(100000);
        w16test::RecordKeys(&delivered);
        w16test::RecordMessageBoxes(&boxes);
        HandOffs().clear();
        HandOffWatch = WatchHandOff;
        iBaseBlocks = w16test::GlobalBlocksInUse();
        RegisterTolvanResources(kInst);
    }

    void TearDown() override {
        HandOffWatch = nullptr;
        w16test::ResetAllocFailure();
        w16test::ResetScanOverrides();
        if (hWnd && IsWindow(hWnd)) DestroyWindow(hWnd);
        w16test::ResetWindows();
        w16test::RecordKeys(nullptr);
        w16test::RecordMessageBoxes(nullptr);
        w16test::ThawTickCount();
        if (chdir(oldCwd.c_str()) != 0) std::perror(oldCwd.c_str());
    }

    // The main window on the settings text, with another application active
    // (the state in which bursts are typed).
    void Start(const std::string& mapping = "", const std::string& options = "", bool bOtherActive = true) {
        WriteSettings("[options]\nPort=1\nBaud=9600\nParity=NONE\n" + options + "CurrentConfig=test\n[test]\n" + mapping);
        static bool registered = false;
        if (!registered) {
            registered = RegisterMainClassForTests(kInst) != 0;
        }
        hWnd = CreateDialog(kInst, IDD_MAIN, 0, nullptr);
        ASSERT_NE(hWnd, 0);
        if (!bOtherActive) return;
        ASSERT_TRUE(GlobalPort.IsOpen()) << (boxes.empty() ? "" : boxes.front());
        SendMessage(hWnd, WM_ACTIVATEAPP, 0, 0);
        ASSERT_EQ(ProgramState, WaitingForInput);
        iBaseBlocks = w16test::GlobalBlocksInUse();
    }

    void WriteSettings(const std::string& text) {
        tolvantest::WriteFile(dir / "tolvan.ini", text);
        Ini = IniFile();
        std::strcpy(Ini.szFileName, (dir / "tolvan.ini").c_str());
    }

    LRESULT Tick(int n = 1) {
        LRESULT r = 0;
        for (int i = 0; i < n; ++i) r = wmTimer(hWnd, WM_TIMER, 1, 0);
        return r;
    }

    void Send(const std::string& bytes) { ASSERT_TRUE(pty.Send(bytes.data(), bytes.size())); }

    // A burst: the bytes, the tick that reads them and four quiet ones.
    void Burst(const std::string& bytes) {
        Send(bytes);
        Tick(5);
    }

    // Runs the loop until every block is typed (bAll: also those held back
    // while Tolvan is active).
    void Play(bool bAll = true) {
        MSG m;
        for (long guard = 0; guard < 100000000; ++guard) {
            if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
                DispatchMessage(&m);
                continue;
            }
            if (!PlayingBlock() && (!bAll || !PendingBlocks())) return;
        }
        FAIL() << "playback never ended";
    }

    // Converts text as the end of a burst would, without the port.
    void Convert(const std::string& text) {
        std::memset(szGlobalRX, 0, sizeof szGlobalRX);
        std::memcpy(szGlobalRX, text.data(), std::min(text.size(), sizeof szGlobalRX - 1));
        ConvertAndHandOff(hWnd);
        std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    }

    std::vector<Key> Typed() const {
        std::vector<Key> v;
        for (const EVENTMSG& e : delivered) v.push_back({e.message, e.paramL});
        return v;
    }

    int BlocksHeld() const { return w16test::GlobalBlocksInUse() - iBaseBlocks; }
};

}  // namespace wedgetest
