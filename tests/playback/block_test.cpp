// The keystroke event block's bytes and the key-name table.
#include <cstddef>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "utility.h"

namespace {

TEST(EventBlock, HeaderAndRecordLayout) {
    EXPECT_EQ(sizeof(RECORDSTAT), 8u);
    EXPECT_EQ(offsetof(RECORDSTAT, wNumEvents), 0u);
    EXPECT_EQ(offsetof(RECORDSTAT, wNumEventsPlayed), 2u);
    EXPECT_EQ(offsetof(RECORDSTAT, dwStartTime), 4u);
    EXPECT_EQ(sizeof(EVENTMSG), 10u);
    EXPECT_EQ(offsetof(EVENTMSG, message), 0u);
    EXPECT_EQ(offsetof(EVENTMSG, paramL), 2u);
    EXPECT_EQ(offsetof(EVENTMSG, paramH), 4u);
    EXPECT_EQ(offsetof(EVENTMSG, time), 6u);
    EXPECT_EQ(MAX_EVENTS, 6552);
    EXPECT_EQ(EventBlockSize(MAX_EVENTS), 65528u);
}

TEST(EventBlock, KeyDownAndKeyUpWriteTheDocumentedBytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, EventBlockSize(2));
    ASSERT_NE(h, 0);
    auto* lp = static_cast<BYTE*>(GlobalLock(h));
    auto* hdr = reinterpret_cast<LPRECORDSTAT>(lp);
    hdr->wNumEvents = 0;
    hdr->wNumEventsPlayed = 0;
    hdr->dwStartTime = 0x12345678;
    auto* events = reinterpret_cast<LPEVENTMSG>(lp + sizeof(RECORDSTAT));
    KeyDown(events, hdr->wNumEvents, 0x41);
    hdr->wNumEvents++;
    KeyUp(events, hdr->wNumEvents, 0x41);
    hdr->wNumEvents++;
    const BYTE expected[] = {0x02, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12,  //
                             0x00, 0x01, 0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x01, 0x01, 0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<BYTE>(lp, lp + sizeof expected), std::vector<BYTE>(expected, expected + sizeof expected));
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(EventBlock, ARecordWritesExactlyItsTenBytes) {
    // A full 64 KB block, with room after it to see a write past the limit.
    std::vector<BYTE> block(0x10000 + 64, 0xAA);
    auto* events = reinterpret_cast<LPEVENTMSG>(block.data() + 8);
    for (WORD n : {WORD(0), WORD(1), WORD(7), WORD(MAX_EVENTS - 1)}) {
        SCOPED_TRACE(n);
        std::fill(block.begin(), block.end(), 0xAA);
        KeyUp(events, n, 0x1FF);
        size_t at = 8 + 10u * n;
        const BYTE rec[] = {0x01, 0x01, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(0, std::memcmp(block.data() + at, rec, sizeof rec));
        for (size_t i = 0; i < block.size(); ++i) {
            if (i < at || i >= at + 10) {
                ASSERT_EQ(block[i], 0xAA) << "byte " << i;
            }
        }
    }
    // Index 6552 would end past byte 65,535: nothing is written at all.
    std::fill(block.begin(), block.end(), 0xAA);
    KeyDown(events, MAX_EVENTS, 0x41);
    KeyDown(events, 0xFFFF, 0x41);
    for (BYTE b : block) ASSERT_EQ(b, 0xAA);
}

TEST(KeyNames, IniToVKMatchesWholeNamesWithCase) {
    struct Case {
        const char* name;
        WORD vk;
    } cases[] = {
        {"CR", 0x0D},   {"TAB", 0x09},  {"UP", 0x26},   {"DOWN", 0x28}, {"RIGHT", 0x27}, {"LEFT", 0x25},
        {"HOME", 0x24}, {"END", 0x23},  {"cr", 0},      {"Cr", 0},      {" CR", 0},      {"CR ", 0},
        {"", 0},        {"C", 0},       {"CRX", 0},     {"ENTER", 0},   {"tab", 0},      {"End", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IniToVK(c.name), c.vk) << '"' << c.name << '"';
    EXPECT_EQ(IniToVK(nullptr), 0);
}

}  // namespace
