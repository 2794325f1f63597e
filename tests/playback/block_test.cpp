// The keystroke event block's bytes and the key-name table.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "utility.h"

namespace {

// The header and record functions both sides use, against bytes written
// out by hand: little-endian, fields at their offsets, nothing else touched.
TEST(EventBlock, TheHeaderAndARecordReadAndWriteTheDocumentedBytes) {
    // Room for the 8-byte header, one 10-byte record and two guard bytes.
    BYTE block[8 + 10 + 2];
    // The 0xAA fill makes a stray write visible: a byte that no longer reads 0xAA was touched.
    std::memset(block, 0xAA, sizeof block);
    PutRecordStat(block, RECORDSTAT{0x0102, 0x0304, 0x05060708});
    const BYTE hdr[] = {0x02, 0x01, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05};
    EXPECT_EQ(0, std::memcmp(block, hdr, sizeof hdr));
    EXPECT_EQ(block[8], 0xAA);

    // Only the first 8 bytes are copied in. The start time comes from offsets 4 to 7, FF FF F4 01,
    // which read little-endian as 0x01F4FFFF.
    const BYTE bytes[] = {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF, 0xF4, 0x01, 0x00, 0x00, 0xCC, 0xCC};
    std::memcpy(block, bytes, 8);
    RECORDSTAT r = GetRecordStat(block);
    EXPECT_EQ(r.wNumEvents, 0x1234);
    EXPECT_EQ(r.wNumEventsPlayed, 0x8000);
    EXPECT_EQ(r.dwStartTime, 0x01F4FFFFu);

    PutEventMsg(block + 8, EVENTMSG{WM_KEYUP, 0x00A5, 1, 0xFFFFFFFE});
    // The last two bytes are the guard, so this one compare also proves that the write stopped
    // after ten.
    const BYTE rec[] = {0x01, 0x01, 0xA5, 0x00, 0x01, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA};
    EXPECT_EQ(0, std::memcmp(block + 8, rec, sizeof rec));
    EVENTMSG ev = GetEventMsg(block + 8);
    // Copied out: the record's fields are packed.
    UINT message = ev.message, paramL = ev.paramL, paramH = ev.paramH;
    DWORD time = ev.time;
    EXPECT_EQ(message, WM_KEYUP);
    EXPECT_EQ(paramL, 0x00A5);
    EXPECT_EQ(paramH, 1);
    EXPECT_EQ(time, 0xFFFFFFFEu);
}

TEST(EventBlock, KeyDownAndKeyUpWriteTheDocumentedBytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, EventBlockSize(2));
    ASSERT_NE(h, 0);
    auto* lp = static_cast<BYTE*>(GlobalLock(h));
    RECORDSTAT hdr{0, 0, 0x12345678};
    auto* events = reinterpret_cast<LPEVENTMSG>(lp + RECORDSTAT_SIZE);
    // The running count doubles as the index of the next free record, so it must go up after each
    // call.
    KeyDown(events, hdr.wNumEvents, 0x41);
    hdr.wNumEvents++;
    KeyUp(events, hdr.wNumEvents, 0x41);
    hdr.wNumEvents++;
    // Written last, once the count has reached 2.
    PutRecordStat(lp, hdr);
    const BYTE expected[] = {0x02, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12,  //
                             0x00, 0x01, 0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x01, 0x01, 0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Compared as vectors so that a failure prints the bytes.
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
        // A key value above 0xFF shows that both bytes of paramL are stored, low byte first: FF
        // 01.
        KeyUp(events, n, 0x1FF);
        // Records follow the 8-byte header back to back: index 7 starts at 78 and ends at 87.
        size_t at = 8 + 10u * n;
        const BYTE rec[] = {0x01, 0x01, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(0, std::memcmp(block.data() + at, rec, sizeof rec));
        for (size_t i = 0; i < block.size(); ++i) {
            if (i < at || i >= at + 10) {
                // ASSERT stops at the first stray byte instead of reporting thousands.
                ASSERT_EQ(block[i], 0xAA) << "byte " << i;
            }
        }
    }
    // Index 6552 would end past byte 65,535: nothing is written at all.
    std::fill(block.begin(), block.end(), 0xAA);
    KeyDown(events, MAX_EVENTS, 0x41);
    // Cut to 16 bits, this index's offset would be 65,526, which lands inside the vector, so the
    // scan below would catch a wrapped write.
    KeyDown(events, 0xFFFF, 0x41);
    for (BYTE b : block) ASSERT_EQ(b, 0xAA);
}

TEST(KeyNames, IniToVKMatchesWholeNamesWithCase) {
    // A vk of 0 means no match. "C" and "CRX" rule out prefix matching in either direction, and
    // the padded names rule out trimming.
    struct Case {
        const char* name;
        WORD vk;
    } cases[] = {
        {"CR", 0x0D},   {"TAB", 0x09},  {"UP", 0x26},   {"DOWN", 0x28}, {"RIGHT", 0x27}, {"LEFT", 0x25},
        {"HOME", 0x24}, {"END", 0x23},  {"cr", 0},      {"Cr", 0},      {" CR", 0},      {"CR ", 0},
        {"", 0},        {"C", 0},       {"CRX", 0},     {"ENTER", 0},   {"tab", 0},      {"End", 0},
    };
    // The quotes keep leading and trailing spaces visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(IniToVK(c.name), c.vk) << '"' << c.name << '"';
    EXPECT_EQ(IniToVK(nullptr), 0);
}

}  // namespace
