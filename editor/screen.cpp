// The editor's screen: document rows rendered into the work image with the horizontal view
// and the block highlight, copied to the text screen only as far as a command asks, the status
// line with its row, column and line numbers, and one-line messages on the status row.
#include "internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace editor {
namespace {

constexpr const char* STATUS_KEYS = "F1=Help,F3=Save,F5=Search,F10=Compile";
constexpr int STATUS_ROW_COL = 43;   // "Row: "
constexpr int STATUS_COL_COL = 51;   // "Col: "
constexpr int STATUS_LINE_COL = 59;  // "Line: "
constexpr int STATUS_MODE_COL = 71;  // "Insert " / "Replace"
constexpr int NUMBER_ROW_COL = 48;   // digits of the window row, 2 cells
constexpr int NUMBER_COL_COL = 56;   // digits of the column, 3 cells
constexpr int NUMBER_LINE_COL = 65;  // digits of the line, 5 cells

uint8_t* work_row(int r) { return ed.work.data() + size_t(r) * size_t(ed.width) * 2; }

void copy_row(int r) { con_copy_to_screen(work_row(r), ed.first_row + r, ed.first_col, ed.width); }

void copy_all() {
    for (int r = 0; r < ed.rows; ++r) copy_row(r);
}

// Writes a number left-aligned in a field of `cells` cells of the status row.
void put_number(int col, int value, int cells) {
    char text[16];
    std::snprintf(text, sizeof text, "%-*d", cells, value);
    con_put_text_at(ed.status_row, col, std::string(text, size_t(cells)), ATTR_STATUS);
}

int shown_window_row() { return std::clamp(ed.win_row, 0, ed.rows - 1) + 1; }

// Moves the work image's rows with a scroll of the screen, so they stay its copy.
void scroll_work(bool up, int n) {
    size_t row_bytes = size_t(ed.width) * 2;
    uint8_t* base = ed.work.data();
    size_t moved = size_t(ed.rows - n) * row_bytes;
    if (up)
        std::memmove(base, base + size_t(n) * row_bytes, moved);
    else
        std::memmove(base + size_t(n) * row_bytes, base, moved);
}

// After a scroll the exposed row is the cursor's; a command that changed more keeps its level.
// A scroll of more than one row exposes rows besides the cursor's: all are drawn again.
void after_scroll(int n) {
    if (n > 1)
        ed.level = REDRAW_ALL;
    else if (ed.level != REDRAW_ALL && ed.level != REDRAW_ROW)
        ed.level = REDRAW_COPY_ROW;
}

}  // namespace

void render_rows(int first, int last) {
    int top = ed.top_line();
    for (int r = first; r <= last; ++r) {
        uint8_t* cells = work_row(r);
        std::memcpy(cells, ed.blank.data() + size_t(r) * size_t(ed.width) * 2,
                    size_t(ed.width) * 2);
        int line = top + r;
        if (line < 0 || line >= ed.line_count) continue;
        const std::string& text = ed.lines[size_t(line)];
        int len = int(text.size());
        for (int j = 0; j < ed.width; ++j) {
            int x = ed.h_offset + j;
            if (x < len) cells[j * 2] = uint8_t(text[size_t(x)]);
        }
    }
    if (ed.lblock.first >= 0) {
        int lo = std::min(ed.lblock.first, ed.lblock.last);
        int hi = std::max(ed.lblock.first, ed.lblock.last);
        for (int r = first; r <= last; ++r) {
            int line = top + r;
            if (line < lo || line > hi) continue;
            uint8_t* cells = work_row(r);
            for (int j = 0; j < ed.width; ++j) cells[j * 2 + 1] = ATTR_BLOCK;
        }
    } else if (ed.cblock.first_line >= 0) {
        const CharBlock& b = ed.cblock;
        int l1 = b.first_line, c1 = b.first_col, l2 = b.last_line, c2 = b.last_col;
        if (l1 * MAX_LINE + c1 > l2 * MAX_LINE + c2) {
            std::swap(l1, l2);
            std::swap(c1, c2);
        }
        for (int r = first; r <= last; ++r) {
            int line = top + r;
            if (line < l1 || line > l2 || line >= ed.line_count) continue;
            int len = ed.length(line);
            uint8_t* cells = work_row(r);
            for (int j = 0; j < ed.width; ++j) {
                int x = ed.h_offset + j;
                if (x >= len || (line == l1 && x < c1) || (line == l2 && x > c2)) continue;
                cells[j * 2 + 1] = ATTR_BLOCK;
            }
        }
    }
}

void refresh_window() {
    if (ed.win_row > ed.rows - 1) {
        int n = ed.win_row - (ed.rows - 1);
        con_scroll(true, n, ed.first_row, ed.first_col, ed.last_row, ed.first_col + ed.width - 1);
        ed.win_row = ed.rows - 1;
        if (n < ed.rows) scroll_work(true, n);
        render_rows(std::max(0, ed.rows - n), ed.rows - 1);
        after_scroll(n);
    } else if (ed.win_row < 0) {
        int n = -ed.win_row;
        con_scroll(false, n, ed.first_row, ed.first_col, ed.last_row, ed.first_col + ed.width - 1);
        ed.win_row = 0;
        if (n < ed.rows) scroll_work(false, n);
        render_rows(0, std::min(n, ed.rows) - 1);
        after_scroll(n);
    }
    if (ed.lblock.marking) {
        ed.lblock.last = ed.cur_line;
        ed.level = REDRAW_ALL;
    }
    if (ed.cblock.marking) {
        ed.cblock.last_line = ed.cur_line;
        ed.cblock.last_col = ed.cur_col;
        ed.level = REDRAW_ALL;
    }
    // A message or prompt on the status row stays whole; the numbers return with the status line.
    if (!ed.message_showing) {
        int row = shown_window_row();
        if (row != ed.shown_row) put_number(NUMBER_ROW_COL, ed.shown_row = row, 2);
        if (ed.cur_col + 1 != ed.shown_col)
            put_number(NUMBER_COL_COL, ed.shown_col = ed.cur_col + 1, 3);
        if (ed.cur_line + 1 != ed.shown_line)
            put_number(NUMBER_LINE_COL, ed.shown_line = ed.cur_line + 1, 5);
    }
    int page = ed.h_page;
    if (ed.cur_col < ed.h_offset || ed.cur_col > ed.h_offset + ed.width - 1) {
        int half = std::max(1, ed.width / 2);
        page = std::max(1, ed.cur_col / half);
        ed.h_offset = half * (page - 1);
    }
    if (page != ed.h_page || ed.level == REDRAW_ALL) {
        ed.h_page = page;
        render_rows(0, ed.rows - 1);
        ed.level = REDRAW_COPY_ALL;
    }
    switch (ed.level) {
    case REDRAW_COPY_ALL: copy_all(); break;
    case REDRAW_ROW:
        render_rows(ed.win_row, ed.win_row);
        copy_row(ed.win_row);
        break;
    case REDRAW_COPY_ROW: copy_row(ed.win_row); break;
    default: break;
    }
    ed.level = REDRAW_NONE;
}

void draw_window_all() {
    ed.level = REDRAW_ALL;
    refresh_window();
}

void draw_status_line() {
    std::string row(SCREEN_W, ' ');
    auto place = [&](int col, const std::string& text) {
        row.replace(size_t(col), text.size(), text);
    };
    ed.shown_row = shown_window_row();
    ed.shown_col = ed.cur_col + 1;
    ed.shown_line = ed.cur_line + 1;
    place(0, STATUS_KEYS);
    place(STATUS_ROW_COL, "Row: " + std::to_string(ed.shown_row));
    place(STATUS_COL_COL, "Col: " + std::to_string(ed.shown_col));
    place(STATUS_LINE_COL, "Line: " + std::to_string(ed.shown_line));
    place(STATUS_MODE_COL, run.insert_mode ? "Insert " : "Replace");
    uint8_t cells[SCREEN_W * 2];
    for (int i = 0; i < SCREEN_W; ++i) {
        cells[i * 2] = uint8_t(row[size_t(i)]);
        cells[i * 2 + 1] = ATTR_STATUS;
    }
    con_copy_to_screen(cells, ed.status_row, 0, SCREEN_W);
    ed.status_redraw = false;
}

void show_message(const std::string& text) {
    std::string line = text.substr(0, SCREEN_W);
    line.resize(SCREEN_W, ' ');
    con_put_text_at(ed.status_row, 0, line, ATTR_MESSAGE);
    ed.message_showing = true;
}

void clear_message_line() {
    con_put_text_at(ed.status_row, 0, std::string(SCREEN_W, ' '), ATTR_MESSAGE);
    ed.message_showing = true;
}

void restore_status_line() {
    draw_status_line();
    ed.message_showing = false;
}

void place_cursor() {
    con_set_cursor(ed.first_row + ed.win_row, ed.first_col + ed.cur_col - ed.h_offset);
}

}  // namespace editor
