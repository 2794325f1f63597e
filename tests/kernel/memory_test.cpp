// Movable global memory: what the keystroke event block and its two users
// rely on, and that bad handles fail instead of crashing.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "w16/testing.h"
#include "win16.h"

namespace {

class GlobalMemory : public ::testing::Test {
protected:
    void SetUp() override { base = w16test::GlobalBlocksInUse(); }
    void TearDown() override { w16test::ResetAllocFailure(); }
    int InUse() const { return w16test::GlobalBlocksInUse() - base; }
    int base = 0;
};

void Fill(HGLOBAL h, DWORD n, BYTE seed) {
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (DWORD i = 0; i < n; ++i) p[i] = static_cast<BYTE>(seed + i * 7);
    GlobalUnlock(h);
}

void ExpectFilled(HGLOBAL h, DWORD n, BYTE seed) {
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (DWORD i = 0; i < n; ++i) ASSERT_EQ(p[i], static_cast<BYTE>(seed + i * 7)) << "byte " << i;
    GlobalUnlock(h);
}

TEST_F(GlobalMemory, ReAllocKeepsTheFirstBytesWhenGrowingAndShrinking) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 8u);
    Fill(h, 8, 3);
    // Growing one record at a time, as a conversion does, then far beyond.
    for (DWORD size : {18u, 28u, 40000u, 65535u}) {
        HGLOBAL h2 = GlobalReAlloc(h, size, GMEM_MOVEABLE);
        ASSERT_NE(h2, 0) << size;
        h = h2;
        EXPECT_EQ(GlobalSize(h), size);
        ExpectFilled(h, 8, 3);
    }
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    for (DWORD i = 8; i < 65535; ++i) ASSERT_EQ(p[i], 0) << "new byte " << i << " not zero";
    GlobalUnlock(h);

    h = GlobalReAlloc(h, 5, GMEM_MOVEABLE);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 5u);
    ExpectFilled(h, 5, 3);
    // Bytes given up and taken back do not bring their old contents along.
    h = GlobalReAlloc(h, 8, GMEM_MOVEABLE);
    p = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(p[5] | p[6] | p[7], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(GlobalMemory, ZeroStaleAndMadeUpHandlesFailCleanly) {
    HGLOBAL live = GlobalAlloc(GMEM_MOVEABLE, 16);
    HGLOBAL stale = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(live, 0);
    ASSERT_NE(stale, 0);
    ASSERT_EQ(GlobalFree(stale), 0);
    // The freed number is not handed out again straight away.
    for (int i = 0; i < 100; ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
        ASSERT_NE(h, stale);
        GlobalFree(h);
    }
    for (HGLOBAL bad : {HGLOBAL(0), stale, HGLOBAL(0xBEEF)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(GlobalLock(bad), nullptr);
        EXPECT_EQ(GlobalUnlock(bad), FALSE);
        EXPECT_EQ(GlobalSize(bad), 0u);
        EXPECT_EQ(GlobalReAlloc(bad, 32, GMEM_MOVEABLE), 0);
        EXPECT_EQ(w16test::GlobalLockCount(bad), -1);
    }
    EXPECT_EQ(GlobalFree(stale), stale);
    EXPECT_EQ(GlobalFree(HGLOBAL(0xBEEF)), HGLOBAL(0xBEEF));
    // The live block is untouched by all that.
    EXPECT_EQ(GlobalSize(live), 16u);
    EXPECT_EQ(w16test::GlobalLockCount(live), 0);
}

TEST_F(GlobalMemory, BlocksAbove65535BytesAreRefused) {
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 65536), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0xFFFFFFFFu), 0);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 65535);
    ASSERT_NE(h, 0);
    Fill(h, 100, 9);
    EXPECT_EQ(GlobalReAlloc(h, 65536, GMEM_MOVEABLE), 0);
    EXPECT_EQ(GlobalSize(h), 65535u);
    ExpectFilled(h, 100, 9);
    EXPECT_EQ(InUse(), 1);
}

TEST_F(GlobalMemory, LockCountsAndWhatALockedBlockRefuses) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(h, 0);
    EXPECT_EQ(w16test::GlobalLockCount(h), 0);
    auto* p1 = static_cast<BYTE*>(GlobalLock(h));
    auto* p2 = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(w16test::GlobalLockCount(h), 2);

    // While locked the block must stay where its lockers point: growing it
    // beyond its storage and freeing it are refused, shrinking is fine.
    p1[0] = 0x5A;
    EXPECT_EQ(GlobalReAlloc(h, 4000, GMEM_MOVEABLE), 0);
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalReAlloc(h, 4, GMEM_MOVEABLE), h);
    EXPECT_EQ(p1[0], 0x5A);

    EXPECT_EQ(GlobalUnlock(h), TRUE);  // still locked once
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalUnlock(h), FALSE);  // one unlock too many does not go below zero
    EXPECT_EQ(w16test::GlobalLockCount(h), 0);

    HGLOBAL grown = GlobalReAlloc(h, 4000, GMEM_MOVEABLE);
    ASSERT_NE(grown, 0);
    auto* p = static_cast<BYTE*>(GlobalLock(grown));
    EXPECT_EQ(p[0], 0x5A);
    GlobalUnlock(grown);
    EXPECT_EQ(GlobalFree(grown), 0);
    EXPECT_EQ(InUse(), 0);
}

TEST_F(GlobalMemory, InjectedFailuresCountAllocationsAndReAllocations) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(h, 0);
    Fill(h, 8, 1);
    w16test::FailAllocationsAfter(2);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(a, 0);
    h = GlobalReAlloc(h, 18, GMEM_MOVEABLE);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), 0);
    EXPECT_EQ(GlobalReAlloc(h, 28, GMEM_MOVEABLE), 0);
    // A failed growth leaves the block as it was.
    EXPECT_EQ(GlobalSize(h), 18u);
    ExpectFilled(h, 8, 1);
    EXPECT_EQ(InUse(), 2);

    w16test::FailAllocationsAfter(0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), 0);
    w16test::ResetAllocFailure();
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 1), 0);
    EXPECT_EQ(InUse(), 3);
}

TEST_F(GlobalMemory, RunningOutOfHandlesFailsAndRecovers) {
    std::vector<HGLOBAL> all;
    for (;;) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
        if (!h) break;
        all.push_back(h);
        ASSERT_LE(all.size(), 65535u);
    }
    EXPECT_EQ(all.size() + base, 65535u);
    EXPECT_EQ(w16test::GlobalBlocksInUse(), 65535);
    HGLOBAL freed = all[1234];
    ASSERT_EQ(GlobalFree(freed), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), freed);
    for (HGLOBAL h : all) GlobalFree(h);
    EXPECT_EQ(InUse(), 0);
}

}  // namespace
