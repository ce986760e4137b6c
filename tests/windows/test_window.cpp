// Windows, levels and the owner map against the headless screen: level insertion, repaint on
// hide from the windows below and the background, centring, handles and drawing while hidden.
#include "fixture.h"

#include <cstring>

#include "pc/bios.h"

namespace {

class Windows : public Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        dots();
        ASSERT_EQ(capture_background(80, 25), 2000);
    }
    // A recognisable screen: '.' on black everywhere.
    static void dots() {
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                uint8_t* cell = video_ram(video_state.video_base) + (row * 80 + col) * 2;
                cell[0] = '.';
                cell[1] = 0x07;
            }
    }
};

TEST_F(Windows, ShowOverAnotherAtLevelOnePushesItDownAndHideRepaints) {
    Window* a = filled(20, 5, 'A', 15, 1);
    Window* b = filled(10, 4, 'B', 14, 4);
    ASSERT_EQ(win_show(a, 10, 5, 1), 0);
    ASSERT_EQ(win_show(b, 25, 7, 1), 0);  // overlaps A's right part and beyond
    EXPECT_EQ(b->level, 1);
    EXPECT_EQ(a->level, 2);
    EXPECT_EQ(win_owner_at(26, 8), b->handle);
    EXPECT_EQ(win_owner_at(12, 6), a->handle);
    EXPECT_EQ(screen_text(8, 20, 20), "AAAAABBBBBBBBBB.....");

    // Drawing into A under B changes only the cells of A that show.
    win_print(a, 0, 3, 15, 1, "xxxxxxxxxxxxxxxxxxxx");
    EXPECT_EQ(screen_text(8, 10, 25), "xxxxxxxxxxxxxxxBBBBBBBBBB");

    ASSERT_EQ(win_hide(b), 0);
    EXPECT_EQ(b->level, 0);
    EXPECT_EQ(a->level, 1);
    // B's rectangle: columns 25-29 come from A (rows 7-9), the rest from the background.
    EXPECT_EQ(screen_text(7, 20, 20), "AAAAAAAAAA..........");
    EXPECT_EQ(screen_text(8, 20, 20), "xxxxxxxxxx..........");
    EXPECT_EQ(screen_text(10, 20, 20), "....................");
    EXPECT_EQ(screen_attr(26, 8), 0x1F);
    EXPECT_EQ(screen_attr(32, 8), 0x07);
    EXPECT_EQ(win_owner_at(26, 8), a->handle);
}

TEST_F(Windows, ShowAndHideTwiceReturnMinusOne) {
    Window* a = filled(5, 5, 'A', 7, 0);
    EXPECT_EQ(win_hide(a), -1);
    EXPECT_EQ(win_show(a, 0, 0, 1), 0);
    EXPECT_EQ(win_show(a, 3, 3, 1), -1);
    EXPECT_EQ(a->left, 0);
    EXPECT_EQ(win_hide(a), 0);
    EXPECT_EQ(win_hide(a), -1);
}

TEST_F(Windows, InsertingInTheMiddleOfTheStack) {
    // Background at 1, then three windows each shown at level 1: levels follow the order.
    Window* w[3];
    for (auto& x : w) {
        x = filled(3, 3, 'w', 7, 0);
        win_show(x, 0, 0, 1);
    }
    EXPECT_EQ(w[2]->level, 1);
    EXPECT_EQ(w[1]->level, 2);
    EXPECT_EQ(w[0]->level, 3);
    Window* m = filled(3, 3, 'm', 7, 0);
    win_show(m, 0, 0, 2);  // pushes w[1] and below down
    EXPECT_EQ(w[2]->level, 1);
    EXPECT_EQ(m->level, 2);
    EXPECT_EQ(w[1]->level, 3);
    EXPECT_EQ(w[0]->level, 4);
    EXPECT_EQ(screen_char(0, 0), 'w');
    win_hide(w[2]);
    EXPECT_EQ(m->level, 1);
    EXPECT_EQ(w[0]->level, 3);
    EXPECT_EQ(screen_char(1, 1), 'm');
    // Level 255 goes below everything shown.
    Window* bottom = filled(3, 3, 'z', 7, 0);
    win_show(bottom, 0, 0, LEVEL_BOTTOM);
    EXPECT_EQ(bottom->level, 5);
    EXPECT_EQ(screen_char(1, 1), 'm');
}

TEST_F(Windows, CentringOnTheScreen) {
    struct {
        int w, h, left, top;
    } cases[] = {
        {30, 10, 25, 7},
        {21, 3, 29, 11},
        {80, 25, 0, 0},
        {35, 20, 22, 2},
    };
    for (auto& c : cases) {
        Window* w = filled(c.w, c.h, 'c', 7, 0);
        ASSERT_EQ(win_show(w, -1, -1, 1), 0);
        EXPECT_EQ(w->left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(w->top, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(w->right, c.left + c.w - 1);
        EXPECT_EQ(w->video_offset, c.left * 2 + c.top * 160);
        win_destroy(&w);
        EXPECT_EQ(w, nullptr);
    }
}

TEST_F(Windows, DrawnWhileHiddenShowsWhenShown) {
    Window* w = filled(10, 3, ' ', 7, 0);
    win_print(w, 1, 1, 14, 1, "hidden");
    EXPECT_EQ(screen_text(1, 0, 10), "..........");  // nothing reached the screen
    win_show(w, 0, 0, 1);
    EXPECT_EQ(screen_text(1, 0, 10), " hidden   ");
    EXPECT_EQ(screen_attr(1, 1), 0x1E);
}

TEST_F(Windows, HandlesRunOutAtTwoHundredFiftyFiveAndAreReused) {
    // The background holds handle 1; 253 more fit.
    Window* w[WIN_MAX_HANDLES] = {};
    for (int i = 0; i < WIN_MAX_HANDLES - 1; ++i) ASSERT_EQ(win_create(&w[i], 1, 1), i + 2);
    Window* extra = nullptr;
    EXPECT_EQ(win_create(&extra, 1, 1), -3);
    EXPECT_EQ(extra, nullptr);
    win_destroy(&w[9]);  // handle 11
    EXPECT_EQ(win_create(&extra, 1, 1), 11);
}

TEST_F(Windows, DestroyHidesTheWindow) {
    Window* w = filled(4, 2, 'D', 7, 0);
    win_show(w, 2, 2, 1);
    EXPECT_EQ(screen_char(3, 3), 'D');
    win_destroy(&w);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(screen_char(3, 3), '.');
}

TEST_F(Windows, WindowsPastTheScreenEdgeAreClipped) {
    Window* w = filled(10, 4, 'E', 7, 0);
    ASSERT_EQ(win_show(w, 75, 23, 1), 0);
    EXPECT_EQ(screen_text(24, 70, 10), ".....EEEEE");
    win_hide(w);
    EXPECT_EQ(screen_text(24, 70, 10), "..........");
}

TEST_F(Windows, HidingAWindowUnderAnotherLeavesTheUpperOneWhole) {
    Window* a = filled(10, 5, 'A', 7, 0);
    Window* b = filled(10, 5, 'B', 7, 0);
    Window* c = filled(6, 3, 'C', 7, 0);
    win_show(a, 0, 0, 1);
    win_show(b, 5, 2, 1);
    win_show(c, 8, 3, 1);  // on top of B, and over A's right edge
    EXPECT_EQ(screen_text(3, 0, 16), "AAAAABBBCCCCCCB.");
    ASSERT_EQ(win_hide(b), 0);
    EXPECT_EQ(c->level, 1);
    EXPECT_EQ(a->level, 2);
    // B's rectangle: C where C lies, A under A's part, the background elsewhere.
    EXPECT_EQ(screen_text(2, 0, 16), "AAAAAAAAAA......");
    EXPECT_EQ(screen_text(3, 0, 16), "AAAAAAAACCCCCC..");
    EXPECT_EQ(screen_text(6, 0, 16), "................");
}

TEST_F(Windows, FrameRepaintsTheWholeShownWindow) {
    // The main menu relies on this to come back after the screen was written outside the
    // library (the DOS shell clears it).
    Window* w = filled(12, 4, 'm', 7, 1);
    win_show(w, 2, 1, 1);
    std::memset(video_ram(video_state.video_base), 0, 80 * 25 * 2);
    win_frame(w, nullptr, 's', 's', 14, 1);
    EXPECT_EQ(screen_text(2, 2, 12), "\xb3mmmmmmmmmm\xb3");
    EXPECT_EQ(screen_text(3, 2, 12), "\xb3mmmmmmmmmm\xb3");
    EXPECT_EQ(screen_attr(5, 2), 0x17);
    EXPECT_EQ(screen_char(1, 1), 0);  // outside the window nothing is repainted
}

TEST_F(Windows, CaptureCopiesNoMoreThanTheScreen) {
    struct {
        int width, height;
    } cases[] = {{132, 50}, {300, 300}};
    for (auto& c : cases) {
        int cells = c.width * c.height;
        dots();
        ASSERT_EQ(capture_background(c.width, c.height), cells);
        Window* bg = win_from_handle(1);
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->cells[0], '.');
        EXPECT_EQ(bg->cells[(2000 - 1) * 2], '.');     // the screen's last cell
        EXPECT_EQ(bg->cells[2000 * 2], 0) << c.width;  // past the screen: zeroed, not copied
        EXPECT_EQ(bg->cells[(cells - 1) * 2 + 1], 0) << c.width;
    }
}

TEST_F(Windows, CaptureAgainReplacesTheBackground) {
    Window* old = win_from_handle(1);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->level, 1);
    EXPECT_EQ(capture_background(80, 25), 2000);
    Window* now = win_from_handle(1);  // the old handle was freed and is taken again
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->level, 1);
    EXPECT_EQ(now->cells[0], '.');
}

}  // namespace
