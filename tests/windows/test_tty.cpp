// Teletype output into a window: wrap and scroll, the newline modes, backspace at the origin and
// across rows, tabs, case conversion, control and DEL flags, raw output and the bell.
#include "fixture.h"

#include "pc/speaker.h"
#include "pc/video.h"

namespace {

class Tty : public Headless {
protected:
    TtyOptions opts{};
    Window* w = nullptr;

    // An 80 x 5 window with a frame at (0, 0): client area 78 x 3 at screen (1, 1).
    void SetUp() override {
        Headless::SetUp();
        w = filled(80, 5, ' ', 7, 0);
        win_frame(w, nullptr, 's', 's', 7, 0);
        w->tty = &opts;
        win_show(w, 0, 0, 1);
    }
    int put(const std::string& s) {
        int rc = 0;
        for (char c : s) rc = win_tty_putc(w, 7, 0, uint8_t(c));
        return rc;
    }
    std::string client_row(int row, int count = 78) { return screen_text(row + 1, 1, count); }
};

TEST_F(Tty, WrapsAfterTheLastClientColumn) {
    put(std::string(80, 'x'));
    EXPECT_EQ(client_row(0), std::string(78, 'x'));
    EXPECT_EQ(client_row(1, 3), "xx ");
    EXPECT_EQ(w->cursor_col, 2);
    EXPECT_EQ(w->cursor_row, 1);
    EXPECT_EQ(screen_char(79, 1), 179);  // the frame is not written over
    EXPECT_EQ(video_view().cursor_col, 3);
    EXPECT_EQ(video_view().cursor_row, 2);
}

TEST_F(Tty, TheLastCellScrollsTheClientAreaUp) {
    put("top");
    win_set_cursor(w, 77, 2);
    put("Z");
    EXPECT_EQ(client_row(0, 3), "   ");  // "top" scrolled out
    EXPECT_EQ(client_row(1, 78), std::string(77, ' ') + "Z");
    EXPECT_EQ(client_row(2, 3), "   ");
    EXPECT_EQ(w->cursor_row, 2);
    EXPECT_EQ(w->cursor_col, 0);
}

TEST_F(Tty, NewlineModes) {
    struct {
        int16_t mode;
        const char* input;
        int rc;
        int col, row;
        const char* row0;
        const char* row1;
    } cases[] = {
        {NL_LF_DOWN, "A\r\nB", 0, 1, 1, "A  ", "B  "},  // B under A
        {NL_LF_DOWN, "AB\nC", 0, 3, 1, "AB ", "  C"},   // LF alone only moves down
        {NL_LF_DOWN, "AB\rC", 0, 1, 0, "CB ", "   "},   // CR alone only goes home
        {NL_CR_LF, "AB\rC", 0, 1, 1, "AB ", "C  "},     // CR also moves down
        {NL_CR_LF, "AB\nC", 0, 3, 1, "AB ", "  C"},
        {NL_LF_CR, "AB\nC", 0, 1, 1, "AB ", "C  "},  // LF also goes home
        {NL_LF_CR, "AB\rC", 0, 1, 0, "CB ", "   "},
        {NL_IGNORE, "A\r\nB", 0, 2, 0, "AB ", "   "},
        {5, "A\n", -1, 1, 0, "A  ", "   "},  // other modes reject CR and LF
    };
    for (auto& c : cases) {
        win_fill(w, nullptr, 7, 0, ' ');
        win_set_cursor(w, 0, 0);
        opts.newline_mode = c.mode;
        EXPECT_EQ(put(c.input), c.rc) << c.mode << " " << c.input;
        EXPECT_EQ(w->cursor_col, c.col) << c.mode << " " << c.input;
        EXPECT_EQ(w->cursor_row, c.row) << c.mode << " " << c.input;
        EXPECT_EQ(client_row(0, 3), c.row0) << c.mode << " " << c.input;
        EXPECT_EQ(client_row(1, 3), c.row1) << c.mode << " " << c.input;
    }
}

TEST_F(Tty, LineFeedOnTheLastRowScrolls) {
    put("1\r\n2\r\n3\r\n4");
    EXPECT_EQ(client_row(0, 1), "2");
    EXPECT_EQ(client_row(2, 1), "4");
}

TEST_F(Tty, Backspace) {
    put("\b");  // at the client origin nothing happens
    EXPECT_EQ(w->cursor_col, 0);
    EXPECT_EQ(w->cursor_row, 0);
    EXPECT_EQ(client_row(0, 2), "  ");

    put("ab\b");  // backspace writes its glyph unless the mode erases
    EXPECT_EQ(client_row(0, 2), "a\b");
    EXPECT_EQ(w->cursor_col, 1);
    opts.backspace_mode = BS_ERASE;
    put("\b");  // erases the 'a'; the cursor stays where it wrote
    EXPECT_EQ(client_row(0, 2), " \b");
    EXPECT_EQ(w->cursor_col, 0);

    win_set_cursor(w, 0, 1);  // column 0 of a later row: back to the previous row's end
    put("\b");
    EXPECT_EQ(w->cursor_row, 0);
    EXPECT_EQ(w->cursor_col, 77);
}

TEST_F(Tty, TabsCaseControlsAndDelete) {
    opts.tab_width = 4;
    put("a\tb");
    EXPECT_EQ(client_row(0, 6), "a    b");
    opts.tab_width = 0;
    win_set_cursor(w, 0, 1);
    put("\t");
    EXPECT_EQ(screen_char(1, 2), 9);  // the TAB glyph

    win_set_cursor(w, 0, 2);
    opts.case_mode = CASE_UPPER;
    put("aZ1");
    opts.case_mode = CASE_LOWER;
    put("aZ1");
    opts.case_mode = 0;
    put("\x01\x7f");  // ignored without their flags
    opts.control[1] = 1;
    opts.del = 1;
    put("\x01\x7f");
    EXPECT_EQ(client_row(2, 8), "AZ1az1\x01\x7f");
}

TEST_F(Tty, RawWritesControlsAsGlyphs) {
    opts.raw = 1;
    opts.newline_mode = 99;  // would reject, but raw writes everything
    EXPECT_EQ(put("\r\n\a"), 0);
    EXPECT_EQ(client_row(0, 3), "\r\n\a");
}

TEST_F(Tty, BellSoundsOnlyWithItsFlag) {
    speaker_clear_log();
    put("\a");
    EXPECT_TRUE(speaker_log().empty());
    opts.control[7] = 1;
    put("\a");
    ASSERT_EQ(speaker_log().size(), 1u);
    EXPECT_NEAR(speaker_log()[0].hz, 1175, 2);
    EXPECT_EQ(client_row(0, 1), " ");  // nothing is written
    EXPECT_EQ(w->cursor_col, 0);
}

TEST_F(Tty, WithoutOptionsEverythingIsOff) {
    w->tty = nullptr;
    EXPECT_EQ(put("a\r\nb\x01"), 0);
    EXPECT_EQ(client_row(0, 1), "a");
    EXPECT_EQ(client_row(1, 2), "b ");
}

}  // namespace
