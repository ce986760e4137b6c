// Panes seen through windows: the view and its scrolling limits, writes inside and outside the
// view, teletype output that never scrolls, and the links cleared by destroying either side.
#include "fixture.h"

#include <cstdio>

namespace {

class Panes : public Headless {
protected:
    Window* w = nullptr;
    Pane* p = nullptr;

    // A 35 x 20 window with a frame (client 33 x 18) centred at (22, 2); a 35 x 40 pane whose
    // row r starts with "r<r>".
    void SetUp() override {
        Headless::SetUp();
        w = filled(35, 20, ' ', 7, 0);
        win_frame(w, nullptr, 'd', 'd', 14, 4);
        ASSERT_GT(pane_create(&p, 35, 40), 0);
        ColourRecord rec{7, 0};
        pane_fill(p, &rec, -1, -1, -1);
        for (int r = 0; r < 40; ++r) {
            char text[8];
            std::snprintf(text, sizeof text, "r%02d", r);
            pane_print(p, 0, r, 7, 0, text);
        }
        win_show(w, -1, -1, 1);
        ASSERT_EQ(pane_attach(w, p, 0, 0), 0);
    }
    void TearDown() override {
        pane_destroy(&p);
        Headless::TearDown();
    }
    // The label shown on client row i.
    std::string shown(int i) { return screen_text(w->top + 1 + i, w->left + 1, 3); }
};

TEST_F(Panes, ScrollBySeventeenTwiceStopsAtTheLastRows) {
    EXPECT_EQ(shown(0), "r00");
    EXPECT_EQ(shown(17), "r17");
    EXPECT_EQ(win_scroll(w, 17, 7, 0), 17);
    EXPECT_EQ(shown(0), "r17");
    EXPECT_EQ(shown(17), "r34");
    EXPECT_EQ(win_scroll(w, 17, 7, 0), 22);
    EXPECT_EQ(shown(0), "r22");
    EXPECT_EQ(shown(17), "r39");
    EXPECT_EQ(win_scroll(w, -100, 7, 0), 0);
    EXPECT_EQ(shown(0), "r00");
}

TEST_F(Panes, WritesOutsideTheViewChangeOnlyThePane) {
    EXPECT_EQ(pane_putc_at(p, 0, 30, 14, 1, '*'), 0);
    EXPECT_EQ(shown(12), "r12");
    EXPECT_EQ(screen_char(w->left + 1, w->top + 19), 205);  // nothing spilled on the frame
    win_scroll(w, 17, 7, 0);
    EXPECT_EQ(shown(13), "*30");
    EXPECT_EQ(screen_attr(w->left + 1, w->top + 14), 0x1E);
    // Inside the view the window follows at once.
    EXPECT_EQ(pane_putc_at(p, 1, 20, 7, 0, '#'), 0);
    EXPECT_EQ(shown(3), "r#0");
}

TEST_F(Panes, CellsOutsideThePaneAreRefused) {
    struct {
        int col, row;
    } outside[] = {{35, 0}, {0, 40}, {-1, 0}, {0, -1}};
    for (auto& c : outside) EXPECT_EQ(pane_putc_at(p, c.col, c.row, 7, 0, 'x'), -1);
    EXPECT_EQ(pane_print(p, 33, 0, 7, 0, "abc"), -1);  // stops at the first outside
    EXPECT_EQ(p->cells[(0 * 35 + 34) * 2], 'b');
}

TEST_F(Panes, ClientCellsBeyondThePaneKeepTheirContents) {
    Pane* small = nullptr;
    ASSERT_GT(pane_create(&small, 5, 2), 0);
    pane_fill(small, nullptr, 7, 0, 's');
    win_fill(w, nullptr, 7, 0, '.');
    pane_attach(w, small, 0, 0);
    EXPECT_EQ(shown(0), "sss");
    EXPECT_EQ(screen_text(w->top + 1, w->left + 1, 7), "sssss..");
    EXPECT_EQ(shown(2), "...");
    EXPECT_EQ(w->pane, small);
    EXPECT_EQ(p->window, nullptr);  // the old pane was let go
    pane_destroy(&small);
    EXPECT_EQ(w->pane, nullptr);
}

TEST_F(Panes, TeletypeNeverScrolls) {
    TtyOptions opts{};
    opts.newline_mode = NL_LF_CR;
    opts.case_mode = CASE_UPPER;
    p->tty = &opts;
    pane_set_cursor(p, 0, 0);
    EXPECT_EQ(pane_tty_putc(p, 7, 0, '\b'), -1);  // BS at the origin
    EXPECT_EQ(pane_tty_putc(p, 7, 0, 'q'), 0);
    EXPECT_EQ(shown(0), "Q00");
    pane_set_cursor(p, 0, 39);
    EXPECT_EQ(pane_tty_putc(p, 7, 0, '\n'), -1);  // would move below the last row
    pane_set_cursor(p, 34, 39);
    EXPECT_EQ(pane_tty_putc(p, 7, 0, 'z'), -1);  // the last cell: written, no advance
    EXPECT_EQ(p->cells[(39 * 35 + 34) * 2], 'Z');
    pane_set_cursor(p, 40, 0);
    EXPECT_EQ(pane_tty_putc(p, 7, 0, 'a'), -1);  // cursor outside the pane
    opts.control[7] = 1;
    pane_set_cursor(p, 5, 1);
    EXPECT_EQ(pane_tty_putc(p, 7, 0, '\a'), 0);  // BEL is only a control character here
    EXPECT_EQ(p->cells[(1 * 35 + 5) * 2], 7);
}

TEST_F(Panes, TeletypeWrapShowsTheLastCellOfTheRow) {
    // A pane as wide as the client area: the character that wraps the cursor to the next row
    // is still mirrored into the window, and the window's cursor follows to the new row.
    Pane* narrow = nullptr;
    ASSERT_GT(pane_create(&narrow, 33, 2), 0);
    pane_fill(narrow, nullptr, 7, 0, '.');
    pane_attach(w, narrow, 0, 0);
    pane_set_cursor(narrow, 31, 0);
    EXPECT_EQ(pane_tty_putc(narrow, 7, 0, 'y'), 0);
    EXPECT_EQ(pane_tty_putc(narrow, 7, 0, 'z'), 0);
    EXPECT_EQ(screen_text(w->top + 1, w->left + 1 + 31, 2), "yz");
    EXPECT_EQ(narrow->cursor_row, 1);
    EXPECT_EQ(narrow->cursor_col, 0);
    EXPECT_EQ(w->cursor_row, 1);
    EXPECT_EQ(w->cursor_col, 0);
    pane_destroy(&narrow);
}

TEST_F(Panes, DestroyingEitherSideClearsTheOther) {
    win_destroy(&w);
    EXPECT_EQ(p->window, nullptr);
    EXPECT_EQ(pane_putc_at(p, 0, 0, 7, 0, 'x'), 0);  // no window to mirror into
    ASSERT_GT(win_create(&w, 10, 10), 0);
    pane_attach(w, p, 0, 0);
    pane_destroy(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w->pane, nullptr);
    EXPECT_EQ(win_scroll(w, 1, 7, 0), 0);  // an ordinary scroll now
}

}  // namespace
