// Drawing in windows: fill and its colour record, the four frame sets and literal frames, a
// second frame over the first, centred text, single cells and scrolling without a pane.
#include "fixture.h"

#include <cstring>

#include "pc/video.h"

namespace {

using Draw = Headless;

// The six border characters of a shown window at (0, 0): top-left, horizontal, top-right,
// vertical, bottom-right, bottom-left.
std::string border_of(const Window* w) {
    int r = w->width - 1, b = w->height - 1;
    uint8_t c[6] = {pc_cell(0, 0).ch, pc_cell(1, 0).ch, pc_cell(r, 0).ch,
                    pc_cell(0, 1).ch, pc_cell(r, b).ch, pc_cell(0, b).ch};
    return std::string(reinterpret_cast<char*>(c), 6);
}

TEST_F(Draw, FrameCharacterSets) {
    struct {
        int h, v;
        uint8_t want[6];
    } cases[] = {
        {'S', 'S', {218, 196, 191, 179, 217, 192}},
        {'d', 'd', {201, 205, 187, 186, 188, 200}},  // the shell's lower-case letters
        {'s', 'D', {214, 196, 183, 186, 189, 211}},
        {'D', 's', {213, 205, 184, 179, 190, 212}},
        {'*', '|', {'*', '*', '*', '|', '*', '*'}},  // literal style characters
    };
    for (auto& c : cases) {
        Window* w = filled(6, 4, ' ', 7, 0);
        FrameRecord frame{};
        win_show(w, 0, 0, 1);
        win_frame(w, &frame, c.h, c.v, 14, 1);
        EXPECT_EQ(border_of(w), std::string(reinterpret_cast<const char*>(c.want), 6))
            << char(c.h) << char(c.v);
        EXPECT_EQ(frame.hstyle, c.h);
        EXPECT_EQ(screen_attr(0, 0), 0x1E);
        win_destroy(&w);
    }
}

TEST_F(Draw, SecondFrameKeepsTheClientAreaAndRedrawsTheBorder) {
    Window* w = filled(20, 6, 'x', 7, 1);
    win_show(w, 0, 0, 1);
    FrameRecord frame{};
    win_frame(w, &frame, 'd', 'd', 14, 1);
    uint8_t* client = w->client;
    EXPECT_EQ(client, w->cells + (1 * 20 + 1) * 2);
    EXPECT_EQ(w->client_width, 18);
    EXPECT_EQ(w->client_height, 4);
    win_frame(w, &frame, 's', 's', 15, 4);
    EXPECT_EQ(w->client, client);
    EXPECT_EQ(w->client_width, 18);
    EXPECT_EQ(w->client_height, 4);
    EXPECT_EQ(w->border_count, 4);
    EXPECT_EQ(screen_char(0, 0), 218);
    EXPECT_EQ(screen_attr(5, 5), 0x4F);
    EXPECT_EQ(screen_char(1, 1), 'x');  // the inside is untouched
    // Styles -1 take the record's.
    win_frame(w, &frame, -1, -1, 14, 1);
    EXPECT_EQ(screen_char(0, 0), 218);
    EXPECT_EQ(screen_attr(0, 0), 0x1E);
}

TEST_F(Draw, FillUsesAndStoresTheColourRecord) {
    Window* w = filled(10, 4, ' ', 7, 0);
    win_frame(w, nullptr, 'd', 'd', 15, 4);
    ColourRecord rec{14, 1};
    win_fill(w, &rec, -1, 2, '#');  // foreground from the record, background given
    EXPECT_EQ(rec.fg, 14);
    EXPECT_EQ(rec.bg, 2);
    EXPECT_EQ(w->colour, &rec);
    win_show(w, 0, 0, 1);
    EXPECT_EQ(screen_char(0, 0), 201);  // the frame stays: only the client area is filled
    EXPECT_EQ(screen_char(1, 1), '#');
    EXPECT_EQ(screen_attr(8, 2), 0x2E);
    win_fill(w, nullptr, -1, -1, -1);  // the window's record again, spaces
    EXPECT_EQ(screen_char(1, 1), ' ');
    EXPECT_EQ(screen_attr(1, 1), 0x2E);
}

TEST_F(Draw, PrintCentresAndWritesOnTheFrameLines) {
    Window* w = filled(80, 25, ' ', 15, 1);
    win_show(w, 0, 0, 1);
    win_frame(w, nullptr, 'd', 'd', 14, 1);
    win_print(w, -1, 1, 15, 1, "Main Menu");
    EXPECT_EQ(screen_text(1, 35, 9), "Main Menu");
    EXPECT_EQ(screen_char(34, 1), ' ');
    win_print(w, -1, 24, 12, 1, "Press any key to CONTINUE");
    EXPECT_EQ(screen_text(24, 27, 25), "Press any key to CONTINUE");
    EXPECT_EQ(screen_attr(27, 24), 0x1C);
    EXPECT_EQ(screen_char(0, 24), 200);  // the corner is left alone
    win_print(w, 5, -1, 7, 1, "row");    // row -1: (25 - 1) / 2 = 12
    EXPECT_EQ(screen_text(12, 5, 3), "row");
    win_printf(w, 40, 15, 7, 1, "(Current: COM%c ,%d , %c , %d, %ld)", '1', 8, 'N', 1, 9600L);
    EXPECT_EQ(screen_text(15, 40, 32), "(Current: COM1 ,8 , N , 1, 9600)");
}

TEST_F(Draw, PrintIsCutAtTheEndOfItsRow) {
    Window* w = filled(6, 2, '.', 7, 0);
    win_show(w, 0, 0, 1);
    win_print(w, 3, 0, 7, 0, "abcdef");
    EXPECT_EQ(screen_text(0, 0, 8), "...abc  ");
    EXPECT_EQ(screen_text(1, 0, 6), "......");
}

TEST_F(Draw, PutcAtCentres) {
    Window* w = filled(9, 5, '.', 7, 0);
    win_show(w, 0, 0, 1);
    win_putc_at(w, -1, -1, 7, 0, '+');
    EXPECT_EQ(screen_char(4, 2), '+');
}

TEST_F(Draw, ScrollMovesTheClientAreaAndFills) {
    Window* w = filled(5, 6, ' ', 7, 0);
    win_frame(w, nullptr, 's', 's', 7, 0);
    for (int row = 0; row < 4; ++row) win_putc_at(w, 1, row + 1, 7, 0, '0' + row);
    win_show(w, 0, 0, 1);
    auto column = [] {
        std::string s;
        for (int row = 1; row <= 4; ++row) s += char(screen_char(1, row));
        return s;
    };
    EXPECT_EQ(column(), "0123");
    EXPECT_EQ(win_scroll(w, 1, 7, 4), 0);
    EXPECT_EQ(column(), "123 ");
    EXPECT_EQ(screen_attr(1, 4), 0x47);
    win_scroll(w, -2, 7, 0);
    EXPECT_EQ(column(), "  12");
    win_scroll(w, 99, 7, 0);  // limited to the client height
    EXPECT_EQ(column(), "    ");
    EXPECT_EQ(screen_char(0, 0), 218);  // the frame does not move
}

TEST_F(Draw, ScrollLeavesTheCursorAsItWas) {
    // The terminal scrolls with its cursor on; the pick list scrolls with it hidden.
    Window* w = filled(10, 4, 'x', 7, 0);
    win_show(w, 0, 0, 1);
    cursor_set_shape(6, 7, 0);
    for (bool visible : {true, false}) {
        cursor_visible(visible);
        win_scroll(w, 1, 7, 0);
        EXPECT_EQ(cursor_is_hidden(video_view()), !visible);
        EXPECT_EQ(video_state.cursor_shape, visible ? 0x0607 : 0);
        EXPECT_EQ(cursor_visible(false), visible ? 0 : -1);
    }
}

TEST_F(Draw, SetCursorMovesTheHardwareCursorInsideTheFrame) {
    Window* w = filled(10, 5, ' ', 7, 0);
    win_show(w, 20, 10, 1);
    win_set_cursor(w, 2, 1);
    EXPECT_EQ(video_view().cursor_col, 22);
    EXPECT_EQ(video_view().cursor_row, 11);
    win_frame(w, nullptr, 's', 's', 7, 0);
    win_set_cursor(w, 2, 1);
    EXPECT_EQ(video_view().cursor_col, 23);
    EXPECT_EQ(video_view().cursor_row, 12);
}

}  // namespace
