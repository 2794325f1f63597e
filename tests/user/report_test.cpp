// The boxes that wait while keys are typed: which wait, in what order they
// come, and how a report raised again meanwhile is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w16/testing.h"
#include "win16.h"

namespace {

// Checks which message boxes are held back while SetKeysWaiting(TRUE) is in force, and when they
// come out. SetUp has boxes recorded in the vector as "caption|text"; a test raises some, ends the
// waiting and calls Turn so that the message loop releases the held ones. TearDown ends the
// waiting and the recording before the vector goes away.
class WaitingBoxes : public ::testing::Test {
protected:
    void SetUp() override { w16test::RecordMessageBoxes(&boxes); }
    void TearDown() override {
        SetKeysWaiting(FALSE);
        w16test::RecordMessageBoxes(nullptr);
        w16test::ResetWindows();
    }
    // Looks at the message queue once, which is what lets held boxes out; PM_NOREMOVE leaves a
    // posted message in place.
    void Turn() {
        MSG m;
        PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
    }
    std::vector<std::string> boxes;
};

TEST_F(WaitingBoxes, OnlyBoxesThatTellWaitForTheKeysAndComeInOrderWhenTheyAreOut) {
    SetKeysWaiting(TRUE);
    struct Row {
        UINT uType;
        const char* text;
        bool bWaits;
    } rows[] = {
        {MB_OK | MB_ICONEXCLAMATION, "first", true},
        {MB_OK | MB_SYSTEMMODAL, "system-modal stops the typing itself", false},
        {MB_OK, "second", true},
    };
    // What must have been recorded so far: after the three rows just the system-modal box.
    std::vector<std::string> now;
    for (const Row& r : rows) {
        MessageBox(0, r.text, "Box", r.uType);
        if (!r.bWaits) now.push_back(std::string("Box|") + r.text);
        EXPECT_EQ(boxes, now) << r.text;
    }
    Turn();
    EXPECT_EQ(boxes, now) << "shown while keys still wait";
    // Ending the wait records nothing by itself; the held boxes follow at the next Turn, in the
    // order raised.
    SetKeysWaiting(FALSE);
    EXPECT_EQ(boxes, now) << "shown from inside the caller's bookkeeping";
    Turn();
    now.push_back("Box|first");
    now.push_back("Box|second");
    EXPECT_EQ(boxes, now);
}

TEST_F(WaitingBoxes, TheSameReportRaisedAgainWhileKeysWaitIsToldOnceWithItsCount) {
    SetKeysWaiting(TRUE);
    // The three equal boxes merge into one at the place of the first. Caption and text must both
    // match, so "gone" under another caption stays separate and uncounted.
    for (int i = 0; i < 3; ++i) MessageBox(0, "gone", "Port", MB_OK);
    MessageBox(0, "other", "Port", MB_OK);
    MessageBox(0, "gone", "Other caption", MB_OK);
    SetKeysWaiting(FALSE);
    Turn();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Port|gone\n\n(This happened 3 times while keys were being typed.)",
                                               "Port|other", "Other caption|gone"}));
    // Nothing typing and nothing waiting: at once, as always.
    MessageBox(0, "now", "Port", MB_OK);
    EXPECT_EQ(boxes.back(), "Port|now");
}

}  // namespace
