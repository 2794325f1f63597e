// Bursts from a pseudo-terminal port to recorded keys: the end of a burst,
// the receive buffer's limits, the conversion and the blocks' life.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "harlun.h"
#include "internal/keyout.h"
#include "wedge_fixture.h"

using namespace wedgetest;

namespace {

constexpr WORD VK_A = 0x41, VK_B = 0x42;

// The keys of every block handed over, in order, each block checked against
// the limits a block must keep: its count of events and its size.
std::vector<Key> HandedWithinLimits() {
    std::vector<Key> handed;
    for (const HandOff& h : HandOffs()) {
        EXPECT_LE(h.keys.size(), size_t{MAX_EVENTS});
        EXPECT_LE(h.dwSize, 65535u);
        EXPECT_GE(h.dwSize, EventBlockSize(static_cast<WORD>(h.keys.size())));
        handed.insert(handed.end(), h.keys.begin(), h.keys.end());
    }
    return handed;
}

TEST_F(WedgeTest, WorkedExampleGivesTenRecordsInABlockOfExactlyTenAndTypesThem) {
    Start("CR=TAB\nEND0=END\n");
    Burst("Ab\r");
    auto expected = Shifted(VK_A) + Pair(VK_B) + Pair(VK_TAB) + Pair(VK_END);
    ASSERT_EQ(HandOffs().size(), 1u);
    EXPECT_EQ(HandOffs()[0].dwSize, 108u);
    EXPECT_EQ(HandOffs()[0].keys, expected);
    EXPECT_EQ(ProgramState, WaitingForInput);
    EXPECT_EQ(szGlobalRX[0], '\0');
    Play();
    EXPECT_EQ(Typed(), expected);
    EXPECT_EQ(BlocksHeld(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WedgeTest, TheBlockGrowsByOneSpareRecordPerCharacterAndExactlyForTheMacro) {
    Start();
    struct Row {
        const char* text;
        int16_t iMacro;
        DWORD dwSize;
        size_t cRecords;
    } rows[] = {
        {"A", 0, 58, 4}, {"Ab", 0, 78, 6}, {"Ab\r", 0, 98, 8}, {"Ab\r", 1, 108, 10}, {"Ab\r", 3, 148, 14},
    };
    std::strcpy(szGlobalCRRemap, "TAB");
    iGlobalEnd[0] = iGlobalEnd[1] = iGlobalEnd[2] = VK_END;
    for (const Row& r : rows) {
        HandOffs().clear();
        iGlobalEndCnt = r.iMacro;
        Convert(r.text);
        ASSERT_EQ(HandOffs().size(), 1u) << r.text;
        EXPECT_EQ(HandOffs()[0].dwSize, r.dwSize) << r.text << " macro " << r.iMacro;
        EXPECT_EQ(HandOffs()[0].keys.size(), r.cRecords) << r.text << " macro " << r.iMacro;
        Play();
    }
    EXPECT_EQ(BlocksHeld(), 0);
}

TEST_F(WedgeTest, TheLetterFilterDropsLettersOnlyAndTheMacroStillEndsTheScan) {
    Start("NumericOnly=ON\nCR=CR\n");
    Burst("12-AB.c\r");
    WORD vkMinus = LOBYTE(VkKeyScan('-')), vkDot = LOBYTE(VkKeyScan('.'));
    Play();
    EXPECT_EQ(Typed(), Pair('1') + Pair('2') + Pair(vkMinus) + Pair(vkDot) + Pair(VK_RETURN));

    // Last character dropped, macro configured: the macro still follows.
    delivered.clear();
    iGlobalEndCnt = 1;
    iGlobalEnd[0] = VK_RETURN;
    Burst("7x");
    Play();
    EXPECT_EQ(Typed(), Pair('7') + Pair(VK_RETURN));
}

TEST_F(WedgeTest, ALettersOnlyBurstWithoutMacroIsHandedOverEmptyAndReleasedByTheLoop) {
    Start("NumericOnly=ON\n");
    Burst("abcXYZ");
    ASSERT_EQ(HandOffs().size(), 1u);
    EXPECT_TRUE(HandOffs()[0].keys.empty());
    EXPECT_EQ(HandOffs()[0].dwSize, 8u);
    EXPECT_EQ(PlayingBlock(), 0);
    Play();
    EXPECT_EQ(BlocksHeld(), 0);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(ProgramState, WaitingForInput);
}

TEST_F(WedgeTest, TheFourthQuietTickEndsTheBurstAndDataInBetweenRestartsTheCount) {
    Start();
    Send("12");
    Tick();
    Tick(3);
    Send("34");
    Tick();
    Tick(3);
    EXPECT_TRUE(HandOffs().empty());
    EXPECT_STREQ(szGlobalRX, "1234");
    EXPECT_EQ(iGlobalInactivity, 3);
    EXPECT_EQ(Tick(), 0);
    ASSERT_EQ(HandOffs().size(), 1u);
    EXPECT_EQ(HandOffs()[0].keys, Pair('1') + Pair('2') + Pair('3') + Pair('4'));
    EXPECT_EQ(iGlobalInactivity, 0);

    // A quiet interval with nothing buffered: 1, counter reset, no state change.
    ProgramState = InTheProgram;
    EXPECT_EQ(Tick(3), 0);
    EXPECT_EQ(Tick(), 1);
    EXPECT_EQ(iGlobalInactivity, 0);
    EXPECT_EQ(ProgramState, InTheProgram);
    EXPECT_EQ(HandOffs().size(), 1u);
}

TEST_F(WedgeTest, AReadThatWouldFillTheBufferIsDiscardedWithBufferOverflowAndBothQueuesFlushed) {
    Start();
    struct Row {
        size_t cRead;
        bool bOverflow;
    } rows[] = {{94, false}, {95, true}};
    for (const Row& r : rows) {
        boxes.clear();
        delivered.clear();
        std::memset(szGlobalRX, 0, sizeof szGlobalRX);
        std::memset(szGlobalRX, 'x', 4000);
        Send(std::string(r.cRead, '5'));
        Tick();
        EXPECT_EQ(GlobalPort.CharsWaitingToBeRead(), 0);
        EXPECT_EQ(std::strlen(szGlobalRX), r.bOverflow ? 4000u : 4094u);
        EXPECT_EQ(szGlobalRX[4095], '\0');
        Tick(4);
        if (r.bOverflow) {
            EXPECT_EQ(boxes, std::vector<std::string>{"Error|Buffer Overflow: the scan was longer than the 4094 "
                                                      "characters the receive buffer holds. Its first 4000 characters "
                                                      "are typed; the 95 that followed were discarded."});
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        Play();
        EXPECT_EQ(delivered.size(), (r.bOverflow ? 4000u : 4094u) * 2);
    }
}

// An over-long scan, read as it arrives: the text before the overflow is
// typed as one scan with its macro; nothing of the rest is, not even a
// last piece small enough to fit, which would be glued onto the head or,
// after an overflow on an empty buffer, typed as a scan never sent.  One
// box, after the line has gone quiet, counts what was discarded.
TEST_F(WedgeTest, AfterAnOverflowNothingIsKeptUntilTheLineGoesQuietAndOneBoxCountsIt) {
    Start("END0=DOWN\n");
    struct Row {
        std::vector<size_t> reads;  // the scan as the ticks find it
        size_t cKept;
        const char* szBox;
    } rows[] = {
        {{3000, 3000, 3728, 272}, 3000,
         "Its first 3000 characters are typed; the 7000 that followed were discarded."},
        {{4095, 4095, 1538, 272}, 0, "None of it is typed; its 10000 characters were discarded."},
        // Many reads that each overflow, and some that would fit.
        {std::vector<size_t>(115, 95), 0, "None of it is typed; its 10925 characters were discarded."},
    };
    rows[2].reads.insert(rows[2].reads.begin(), 4000);
    rows[2].reads.insert(rows[2].reads.begin() + 50, 10);
    rows[2].cKept = 4000;
    rows[2].szBox = "Its first 4000 characters are typed; the 10935 that followed were discarded.";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cKept);
        boxes.clear();
        delivered.clear();
        char c = 'a';
        for (size_t cRead : r.reads) {
            Send(std::string(cRead, c));
            c = c == 'z' ? 'a' : static_cast<char>(c + 1);
            Tick();
            ASSERT_EQ(GlobalPort.CharsWaitingToBeRead(), 0);
            ASSERT_TRUE(boxes.empty());
        }
        EXPECT_EQ(std::strlen(szGlobalRX), r.cKept);
        Tick(3);
        EXPECT_TRUE(boxes.empty());
        Tick();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0],
                  "Error|Buffer Overflow: the scan was longer than the 4094 characters the receive buffer holds. " +
                      std::string(r.szBox));
        Play();
        std::vector<Key> expected;
        if (r.cKept > 0) {
            for (size_t i = 0; i < r.cKept; ++i) expected = expected + Pair(VK_A);
            expected = expected + Pair(VK_DOWN);
        }
        EXPECT_EQ(Typed(), expected);
        // The next scan is a scan of its own, as usual.
        delivered.clear();
        boxes.clear();
        Burst("b");
        Play();
        EXPECT_EQ(Typed(), Pair(VK_B) + Pair(VK_DOWN));
        EXPECT_TRUE(boxes.empty());
    }
}

// A scan sent in one go, far longer than the line's own buffer: most of it
// still waits in the kernel when the overflow begins, and every byte of it
// is counted in the box, not just what the line held at that moment.
TEST_F(WedgeTest, AnOverLongScanSentAtOnceIsCountedWhole) {
    Start();
    const size_t cSent = 20000;
    const std::string scan(cSent, '7');
    size_t done = 0;
    int fd = tolvantest::OpenDescriptorOf(pty.SlavePath());
    ASSERT_GE(fd, 0);
    // Written without waiting for the line to take it, as a fast reader
    // does; the ticks read meanwhile, as they would.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         done < cSent && std::chrono::steady_clock::now() < until;) {
        ssize_t n = write(pty.MasterFd(), scan.data() + done, cSent - done);
        if (n > 0) done += static_cast<size_t>(n);
        pollfd fds[2] = {{fd, POLLIN, 0}, {pty.MasterFd(), POLLOUT, 0}};
        poll(fds, 2, 100);
        if (fds[0].revents & POLLIN) Tick();
    }
    ASSERT_EQ(done, cSent);
    // The rest reaches the line as the kernel hands it on; three seconds of
    // nothing means it all came.
    for (;;) {
        pollfd in {fd, POLLIN, 0};
        if (poll(&in, 1, 3000) <= 0) break;
        Tick();
    }
    Tick(4);
    EXPECT_EQ(boxes, std::vector<std::string>{"Error|Buffer Overflow: the scan was longer than the 4094 characters the "
                                              "receive buffer holds. None of it is typed; its 20000 characters were "
                                              "discarded."});
    EXPECT_EQ(std::strlen(szGlobalRX), 0u);
}

// A tick that comes late (a loaded machine) misses part of the quiet after
// a long scan and finds the next one waiting.  Together too long for the
// buffer, the two are still two scans: the held one is typed whole and the
// next follows, nothing lost.  Without a quiet tick between them the bytes
// are the tail of one over-long scan, and the overflow rule holds.
TEST_F(WedgeTest, ALongScanAndTheNextOneTooLongTogetherAreTypedAsTwoWhenTheLineWentQuietBetween) {
    Start("END0=DOWN\n");
    Send(std::string(4000, 'a'));
    Tick();
    Tick(2);  // quiet, but not for the four ticks that end a burst
    Send(std::string(200, 'b'));
    Tick();
    Tick(4);
    Play();
    std::vector<Key> expected;
    for (int i = 0; i < 4000; ++i) expected = expected + Pair(VK_A);
    expected = expected + Pair(VK_DOWN);
    for (int i = 0; i < 200; ++i) expected = expected + Pair(VK_B);
    expected = expected + Pair(VK_DOWN);
    EXPECT_EQ(Typed(), expected);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

TEST_F(WedgeTest, AZeroByteEndsTheTextOfItsRead) {
    Start();
    Send(std::string("ab\0cd", 5));
    Tick();
    EXPECT_STREQ(szGlobalRX, "ab");
    Send("ef");
    Tick();
    EXPECT_STREQ(szGlobalRX, "abef");
}

TEST_F(WedgeTest, ACarriageReturnBecomesTheKeyItsRemapNamesAndNeverGetsShift) {
    Start();
    struct Row {
        const char* szRemap;
        WORD vk;
    } rows[] = {{"CR", VK_RETURN}, {"TAB", VK_TAB}, {"END", VK_END}, {"tab", 0}, {"", 0}};
    for (const Row& r : rows) {
        HandOffs().clear();
        std::strcpy(szGlobalCRRemap, r.szRemap);
        Convert("\r");
        ASSERT_EQ(HandOffs().size(), 1u);
        EXPECT_EQ(HandOffs()[0].keys, Pair(r.vk)) << "CR=" << r.szRemap;
        Play();
    }
}

class AltGrLayout : public WedgeTest {
    std::string Layout() override { return "de"; }
};

// On "de", '@' is AltGr+Q and the inverted question mark Shift+AltGr on the
// key of sharp s: AltGr (the right Alt key) goes around the key, Shift
// around both.
TEST_F(AltGrLayout, AltGrAndShiftWithAltGrPressTheirKeysAroundTheKey) {
    Start();
    WORD wAt = VkKeyScan('@');
    WORD wInv = VkKeyScan(0xFFBF);
    ASSERT_EQ(HIBYTE(wAt), 6);
    ASSERT_EQ(HIBYTE(wInv), 7);
    Burst("@A\xBF");
    Play();
    std::vector<Key> altGrQ = {Dn(VK_RMENU), Dn(LOBYTE(wAt)), Up(LOBYTE(wAt)), Up(VK_RMENU)};
    std::vector<Key> inv = {Dn(VK_SHIFT), Dn(VK_RMENU), Dn(LOBYTE(wInv)), Up(LOBYTE(wInv)), Up(VK_RMENU), Up(VK_SHIFT)};
    EXPECT_EQ(Typed(), altGrQ + Shifted(VK_A) + inv);
    ASSERT_EQ(HandOffs().size(), 1u);
    // Grown record by record: 4 + 4 + 6 records and the spare one.
    EXPECT_EQ(HandOffs()[0].dwSize, EventBlockSize(15));
}

// Ctrl and Alt cannot come from a serial device: the states that would
// press them (2 to 5) give the plain key, and so does anything unknown.
TEST_F(WedgeTest, ShiftStatesWithoutAKeyOfTheirOwnGiveThePlainKey) {
    Start();
    struct Row {
        UINT scan;
        std::vector<Key> keys;
    } rows[] = {
        {0x0241, Pair(0x41)}, {0x0341, Pair(0x41)}, {0x0441, Pair(0x41)}, {0x0541, Pair(0x41)},
        {0x0841, Pair(0x41)}, {0xFFFF, Pair(0xFF)}, {0x0141, Shifted(0x41)},
        {0x0641, {Dn(VK_RMENU), Dn(0x41), Up(0x41), Up(VK_RMENU)}},
    };
    for (const Row& r : rows) {
        HandOffs().clear();
        w16test::OverrideScan('x', r.scan);
        Convert("x");
        ASSERT_EQ(HandOffs().size(), 1u);
        EXPECT_EQ(HandOffs()[0].keys, r.keys) << std::hex << r.scan;
        Play();
    }
    w16test::ResetScanOverrides();
}

// Six records a character: the split between blocks and the limit count
// the Shift and AltGr records too.
TEST_F(AltGrLayout, ALongBurstOfShiftAltGrCharactersSplitsIntoBlocksNoneOverTheLimit) {
    Start();
    iGlobalEndCnt = 100;
    for (int i = 0; i < 100; ++i) iGlobalEnd[i] = i % 2 ? VK_TAB : VK_END;
    WORD wInv = VkKeyScan(0xFFBF);
    ASSERT_EQ(HIBYTE(wInv), 7);
    WORD vk = LOBYTE(wInv);
    Convert(std::string(4094, '\xBF'));
    std::vector<Key> one = {Dn(VK_SHIFT), Dn(VK_RMENU), Dn(vk), Up(vk), Up(VK_RMENU), Up(VK_SHIFT)};
    std::vector<Key> expected;
    expected.reserve(4094 * 6 + 200);
    for (int i = 0; i < 4094; ++i) expected.insert(expected.end(), one.begin(), one.end());
    for (int i = 0; i < 100; ++i) expected = expected + Pair(iGlobalEnd[i]);
    Play();
    ASSERT_EQ(HandOffs().size(), 4u);
    std::vector<Key> handed = HandedWithinLimits();
    // Every block ends between whole characters.
    for (size_t i = 0; i + 1 < HandOffs().size(); ++i) EXPECT_EQ(HandOffs()[i].keys.back(), Up(VK_SHIFT)) << i;
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(Typed(), expected);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(BlocksHeld(), 0);
}

TEST_F(WedgeTest, ABurstArrivingWhileAnotherIsTypedWaitsBehindItInsteadOfBeingLost) {
    Start();
    Convert("12");
    HGLOBAL hFirst = PlayingBlock();
    ASSERT_NE(hFirst, 0);
    Convert("34");
    Convert("56");
    EXPECT_EQ(PlayingBlock(), hFirst);
    EXPECT_EQ(PendingBlocks(), 2);
    Play();
    EXPECT_EQ(Typed(), Pair('1') + Pair('2') + Pair('3') + Pair('4') + Pair('5') + Pair('6'));
    EXPECT_EQ(BlocksHeld(), 0);
}

TEST_F(WedgeTest, ACutShortPlaybackDropsTheRestOfItsScanSaysHowMuchAndFreesEveryBlock) {
    Start();
    Convert(std::string(4094, 'A'));  // 16,376 records in three blocks
    ASSERT_NE(PlayingBlock(), 0);
    ASSERT_EQ(PendingBlocks(), 2);
    boxes.clear();
    // The system ends the playback from inside the hook, before any key.
    JRNLPLYBKHOOKFUNC(HC_SYSMODALOFF, 0, 0);
    EXPECT_EQ(PlayingBlock(), 0);
    EXPECT_EQ(PendingBlocks(), 0);
    EXPECT_TRUE(boxes.empty());  // not inside the hook
    Convert("7");
    Play();
    EXPECT_EQ(Typed(), Pair('7'));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("16376 key events of the last scan were not typed"), std::string::npos) << boxes[0];
    EXPECT_EQ(BlocksHeld(), 0);
}

TEST_F(WedgeTest, TheReportOfACutShortScanWaitsUntilTheScansBehindItAreTyped) {
    Start();
    Convert(std::string(4094, 'A'));
    Convert("7");  // another scan, waiting behind the long one
    boxes.clear();
    JRNLPLYBKHOOKFUNC(HC_SYSMODALOFF, 0, 0);
    // The box would take the keyboard focus, and with it the keys of "7".
    MSG m;
    for (long guard = 0; boxes.empty() && guard < 100000000; ++guard) {
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
        else if (!PlayingBlock() && !PendingBlocks())
            break;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Typed(), Pair('7'));
    EXPECT_EQ(PlayingBlock(), 0);
    EXPECT_NE(boxes[0].find("16376 key events of the last scan were not typed"), std::string::npos) << boxes[0];
    Play();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(BlocksHeld(), 0);
}

TEST_F(WedgeTest, ClosingWhileScansWaitTellsHowManyDidNotArriveWhole) {
    Start();
    Convert("12");
    Convert("34");
    // One long scan in several blocks counts once.
    Convert(std::string(4094, 'A'));
    boxes.clear();
    SendMessage(hWnd, WM_DESTROY, 0, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error|Tolvan was closed before everything it received was typed. 3 scans were not typed at "
                        "all. Check what the application received and scan again.");
}

TEST_F(WedgeTest, ClosingWithEverythingTypedSaysNothing) {
    Start();
    Convert("12");
    Play();
    boxes.clear();
    SendMessage(hWnd, WM_DESTROY, 0, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WedgeTest, WhileTolvanIsActiveWaitingBlocksAreHeldAndFollowWhenItIsLeft) {
    Start();
    Convert("1");
    Convert("2");
    SendMessage(hWnd, WM_ACTIVATEAPP, 1, 0);
    Play(false);  // the block already with Harlun finishes; the next one waits
    EXPECT_EQ(Typed(), Pair('1'));
    EXPECT_EQ(PendingBlocks(), 1);
    SendMessage(hWnd, WM_ACTIVATEAPP, 0, 0);
    Play();
    EXPECT_EQ(Typed(), Pair('1') + Pair('2'));
}

TEST_F(WedgeTest, ABurstBeyondOneBlockIsTypedWholeFromSeveralBlocksNoneOverTheLimit) {
    Start();
    // 4094 shifted letters and a macro of 100 keys: 16,576 records.
    iGlobalEndCnt = 100;
    for (int i = 0; i < 100; ++i) iGlobalEnd[i] = i % 2 ? VK_TAB : VK_END;
    Convert(std::string(4094, 'A'));
    std::vector<Key> expected;
    for (int i = 0; i < 4094; ++i) expected = expected + Shifted(VK_A);
    for (int i = 0; i < 100; ++i) expected = expected + Pair(iGlobalEnd[i]);
    Play();
    ASSERT_EQ(HandOffs().size(), 3u);
    std::vector<Key> handed = HandedWithinLimits();
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(Typed(), expected);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(BlocksHeld(), 0);
}

// Where the key output hears that a playback ended: another Tolvan on the
// display may type from there on, so never between two blocks of one scan.
class EndsOutput final : public w16::KeyOutput {
public:
    EndsOutput(std::vector<EVENTMSG>* sink, std::vector<size_t>* ends) : sink_(sink), ends_(ends) {}
    bool Deliver(const EVENTMSG& ev) override {
        sink_->push_back(ev);
        return true;
    }
    void PlaybackEnded() override { ends_->push_back(sink_->size()); }
    const char* Name() const override { return "ends"; }

private:
    std::vector<EVENTMSG>* sink_;
    std::vector<size_t>* ends_;
};

TEST_F(WedgeTest, TheKeyOutputHearsOfAnEndOnlyAfterTheLastBlockOfAScan) {
    Start();
    std::vector<size_t> ends;
    w16::SetKeyOutput(std::make_unique<EndsOutput>(&delivered, &ends));
    // 4094 shifted letters in three blocks, then a scan of one block.
    Convert(std::string(4094, 'A'));
    Convert("b");
    Play();
    ASSERT_EQ(HandOffs().size(), 4u);
    EXPECT_EQ(ends, (std::vector<size_t>{4094 * 4, 4094 * 4 + 2}));

    // Tolvan made the active application between two blocks: the rest of
    // the scan waits for as long as that lasts, and others may type.
    ends.clear();
    delivered.clear();
    Convert(std::string(4094, 'A'));
    SendMessage(hWnd, WM_ACTIVATEAPP, 1, 0);
    Play(false);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], delivered.size());
    EXPECT_GT(PendingBlocks(), 0);
    SendMessage(hWnd, WM_ACTIVATEAPP, 0, 0);
    Play();
    EXPECT_EQ(delivered.size(), size_t{4094 * 4});
    EXPECT_EQ(ends.back(), delivered.size());
}

TEST_F(WedgeTest, MemoryStaysFlatOverOneHundredThousandBursts) {
    Start();
    iGlobalEndCnt = 1;
    iGlobalEnd[0] = VK_RETURN;
    HandOffWatch = nullptr;
    int iMost = 0;
    for (int i = 0; i < 100000; ++i) {
        delivered.clear();
        Convert(i % 2 ? "Ab1" : "");
        if (i % 2) Convert("9");  // a second burst behind the first
        iMost = std::max(iMost, BlocksHeld());
        Play();
        ASSERT_EQ(delivered.size(), i % 2 ? 14u : 2u) << i;
    }
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    EXPECT_EQ(BlocksHeld(), 0);
    EXPECT_LE(iMost, 3);
}

TEST_F(WedgeTest, NoMemoryForTheBlocksLosesTheWholeScanAndSaysSo) {
    Start();
    // 0: the first block cannot be had; 3: it and two characters can.
    for (int iAllowed : {0, 3}) {
        boxes.clear();
        HandOffs().clear();
        w16test::FailAllocationsAfter(iAllowed);
        Convert("123456");
        w16test::ResetAllocFailure();
        EXPECT_TRUE(HandOffs().empty()) << iAllowed;
        EXPECT_EQ(BlocksHeld(), 0) << iAllowed;
        ASSERT_EQ(boxes.size(), 1u) << iAllowed;
        EXPECT_NE(boxes[0].find("none of its 6 characters was typed"), std::string::npos) << boxes[0];
    }
    // The program goes on: the next scan is typed.
    Burst("7");
    Play();
    EXPECT_EQ(Typed(), Pair('7'));
    EXPECT_EQ(ProgramState, WaitingForInput);
}

TEST_F(WedgeTest, NoMemoryToReadLeavesTheBytesAtThePortAndTellsTheUserOnce) {
    Start();
    Send("42");
    w16test::FailAllocationsAfter(0);
    Tick(3);
    w16test::ResetAllocFailure();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("wait at the port"), std::string::npos) << boxes[0];
    EXPECT_EQ(szGlobalRX[0], '\0');
    Tick(5);
    Play();
    EXPECT_EQ(Typed(), Pair('4') + Pair('2'));
}

}  // namespace

namespace {

// The key log a headless Tolvan writes, read back whole.
std::string ReadLog(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string LogOf(const std::vector<Key>& keys) {
    std::string out;
    char line[16];
    for (const Key& k : keys) {
        std::snprintf(line, sizeof line, "%s %02x\n", k.first == WM_KEYDOWN ? "down" : "up", k.second);
        out += line;
    }
    return out;
}

}  // namespace

// Every printable ASCII character with the old platform's US code and
// shift state, as the key log shows them.
TEST_F(WedgeTest, TheKeyLogOnUsShowsTheOldPlatformsUsCodes) {
    Start();
    std::string log = dir / "keys.log";
    w16test::SetKeyLog(log);
    std::string text;
    for (char c = 0x20; c <= 0x7E; ++c) text += c;
    Burst(text);
    Play();
    // 0x20 to 0x7E: the code, and 1 for Shift.
    const char* kUs =
        "20 131 1DE 133 134 135 137 DE 139 130 138 1BB BC BD BE BF "
        "30 31 32 33 34 35 36 37 38 39 1BA BA 1BC BB 1BE 1BF "
        "132 141 142 143 144 145 146 147 148 149 14A 14B 14C 14D 14E 14F "
        "150 151 152 153 154 155 156 157 158 159 15A DB DC DD 136 1BD "
        "C0 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F "
        "50 51 52 53 54 55 56 57 58 59 5A 1DB 1DC 1DD 1C0";
    std::vector<Key> expected;
    std::istringstream codes(kUs);
    unsigned code;
    while (codes >> std::hex >> code) expected = expected + (code > 0xFF ? Shifted(code & 0xFF) : Pair(code));
    EXPECT_EQ(ReadLog(log), LogOf(expected));
}

TEST_F(AltGrLayout, TheKeyLogShowsAltGrAroundTheKey) {
    Start();
    std::string log = dir / "keys.log";
    w16test::SetKeyLog(log);
    Burst("@");
    Play();
    EXPECT_EQ(ReadLog(log), "down a5\ndown 51\nup 51\nup a5\n");
}

// What the layout has no key for is told once typing has ended, never
// while keys go out (a box would take the focus and the rest of the scan),
// naming the characters and the layout: a box per scan, in order, and the
// same report of scans typed meanwhile told once.
TEST_F(WedgeTest, CharactersTheLayoutLacksAreToldOnceTypingHasEnded) {
    Start();
    Convert("a\xE9\xE9" "b");
    Convert("\xF1" "c\xE9");
    Convert("d\xE9\xE9");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    Play();
    // They went out as the pair for 0xFF, which types nothing.
    EXPECT_EQ(Typed(), Pair('A') + Pair(0xFF) + Pair(0xFF) + Pair('B') + Pair(0xFF) + Pair('C') + Pair(0xFF) +
                           Pair('D') + Pair(0xFF) + Pair(0xFF));
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("English (US)"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("the last scan: \xE9\n"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("This happened 2 times"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("the last scan: \xF1 \xE9\n"), std::string::npos) << boxes[1];
    EXPECT_EQ(boxes[1].find("times"), std::string::npos) << boxes[1];
    // Nothing missing, nothing told.
    boxes.clear();
    Convert("abc");
    Play();
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    EXPECT_TRUE(boxes.empty());
    Convert("x\xFF");
    Play();
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the last scan: \xFF\n"), std::string::npos) << boxes[0];
}
