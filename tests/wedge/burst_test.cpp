// Bursts from a pseudo-terminal port to recorded keys: the end of a burst,
// the receive buffer's limits, the conversion and the blocks' life.
#include "harlun.h"
#include "wedge_fixture.h"

using namespace wedgetest;

namespace {

constexpr WORD VK_A = 0x41, VK_B = 0x42;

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
        std::memset(szGlobalRX, 0, sizeof szGlobalRX);
        std::memset(szGlobalRX, 'x', 4000);
        Send(std::string(r.cRead, '5'));
        Tick();
        if (r.bOverflow) {
            EXPECT_EQ(boxes, std::vector<std::string>{"Error|Buffer Overflow"});
            EXPECT_EQ(std::strlen(szGlobalRX), 4000u);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(std::strlen(szGlobalRX), 4094u);
            EXPECT_EQ(szGlobalRX[4095], '\0');
        }
        EXPECT_EQ(GlobalPort.CharsWaitingToBeRead(), 0);
    }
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

TEST_F(AltGrLayout, OnlyAHighByteOfExactlyOneAddsShift) {
    Start();
    // On "de", '@' is AltGr+Q and 'A' is Shift+A.
    WORD wAt = VkKeyScan('@');
    ASSERT_EQ(HIBYTE(wAt), 6);
    Burst("@A");
    Play();
    EXPECT_EQ(Typed(), Pair(LOBYTE(wAt)) + Shifted(VK_A));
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

TEST_F(WedgeTest, ClosingWhileScansWaitTellsHowManyDidNotArriveWhole) {
    Start();
    Convert("12");
    Convert("34");
    // One long scan in several blocks counts once.
    Convert(std::string(4094, 'A'));
    boxes.clear();
    SendMessage(hWnd, WM_DESTROY, 0, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error|Tolvan was closed while typing: the last 3 scan(s) were not typed to the end.");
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
    std::vector<Key> handed;
    for (const HandOff& h : HandOffs()) {
        EXPECT_LE(h.keys.size(), size_t{MAX_EVENTS});
        EXPECT_LE(h.dwSize, 65535u);
        EXPECT_GE(h.dwSize, EventBlockSize(static_cast<WORD>(h.keys.size())));
        handed = handed + h.keys;
    }
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(Typed(), expected);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(BlocksHeld(), 0);
}

TEST_F(WedgeTest, MemoryStaysFlatOverOneHundredThousandBursts) {
    Start();
    iGlobalEndCnt = 1;
    iGlobalEnd[0] = VK_RETURN;
    lpfnHandOffWatch = nullptr;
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
