// The window utilities on a screen of known size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

// Checks window placement, title editing and the error box on a 640 by 480 screen, so that
// expected coordinates are plain arithmetic. Windows come from one bare popup class whose
// procedure leaves everything to the default handling. The fixture registers that class and fixes
// the screen size before each test, then drops both the size and the windows. Results are read
// back from the window itself or from the recorded message boxes.
LRESULT CALLBACK_Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class WindowUtilities : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS wc{};
        wc.lpfnWndProc = CALLBACK_Plain;
        wc.lpszClassName = "Plain";
        RegisterClass(&wc);
        w16test::SetScreenSize(640, 480);
    }
    void TearDown() override {
        w16test::SetScreenSize(0, 0);
        w16test::ResetWindows();
    }
    static HWND Make(int16_t cx, int16_t cy, const char* title = "Tolvan") {
        // Class names compare without regard to case, so this finds "Plain". The start at 3, 7
        // matches no expected position, so a placement that moved nothing would show.
        return CreateWindow("plain", title, WS_POPUP, 3, 7, cx, cy, 0, 0, 1, nullptr);
    }
    static RECT Rect(HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return r;
    }
    static std::string Title(HWND h) {
        char buf[80];
        GetWindowText(h, buf, sizeof buf);
        return buf;
    }
};

TEST_F(WindowUtilities, PlacementOnA640By480Screen) {
    // Lower right is screen minus window: 640 - 190 = 450. Centring halves each separately: 320 -
    // 101 / 2 = 320 - 50 = 270, where (640 - 101) / 2 would give 269.
    struct Case {
        int16_t cx, cy;
        bool center;
        int16_t x, y;
    } cases[] = {
        {190, 60, false, 450, 420}, {101, 51, true, 270, 215},
        {700, 500, false, -60, -20}, {700, 500, true, -30, -10},  // larger than the screen: nothing is clamped
        {101, 51, false, 539, 429}, {190, 60, true, 225, 210},
    };
    for (auto& c : cases) {
        HWND h = Make(c.cx, c.cy);
        if (c.center)
            CenterWindow(h);
        else
            LowerRightWindow(h);
        RECT r = Rect(h);
        EXPECT_EQ(r.left, c.x) << c.cx << "x" << c.cy << (c.center ? " centred" : " lower right");
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, c.cx);
        EXPECT_EQ(r.bottom - r.top, c.cy);
        DestroyWindow(h);
    }
}

TEST_F(WindowUtilities, AppendTitleReplacesThePartInParentheses) {
    HWND h = Make(10, 10);
    AppendTitle(h, "generic");
    EXPECT_EQ(Title(h), "Tolvan (generic)");
    AppendTitle(h, "scale");
    EXPECT_EQ(Title(h), "Tolvan (scale)");
    AppendTitle(h, "odd (name)");
    EXPECT_EQ(Title(h), "Tolvan (odd (name))");
    // Cutting at the last opening parenthesis instead of the first would leave "Tolvan (odd
    // (scale)" here.
    AppendTitle(h, "scale");
    EXPECT_EQ(Title(h), "Tolvan (scale)");
    AppendTitle(h, "");
    EXPECT_EQ(Title(h), "Tolvan ()");
}

TEST_F(WindowUtilities, ATitleThatDoesNotFitIsCutAndStillClosed) {
    std::string name(79, 'n');
    HWND h = Make(10, 10);
    AppendTitle(h, name.c_str());
    std::string t = Title(h);
    EXPECT_EQ(t.size(), 79u);
    EXPECT_EQ(t.substr(0, 8), "Tolvan (");
    // Title reads at most 79 characters, so the size alone would not reveal a longer title; the
    // closing parenthesis does. 8 + 70 letters + 1 = 79.
    EXPECT_EQ(t.back(), ')');

    std::string base(79, 'b');
    HWND g = Make(10, 10, base.c_str());
    AppendTitle(g, "scale");
    t = Title(g);
    EXPECT_EQ(t.size(), 79u);
    // The long base gives way to the parentheses, 76 + 3 = 79, and nothing of "scale" remains.
    EXPECT_EQ(t.substr(t.size() - 3), " ()");
}

TEST_F(WindowUtilities, ErrorBoxShowsTheTextUnderTheCaptionError) {
    std::vector<std::string> boxes;
    w16test::RecordMessageBoxes(&boxes);
    ErrorBox(0, "The name cannot be blank.");
    // Recording stops before boxes goes out of scope, as the recorder was given its address.
    w16test::RecordMessageBoxes(nullptr);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error|The name cannot be blank."}));
}

}  // namespace
