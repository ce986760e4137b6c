// Cursor movement: lines, characters, pages, the ends of lines and of the file, words, and
// goto_line, which brings a line into the window (centred when it was out of sight).
#include "internal.h"

#include <algorithm>

namespace editor {

void recentre() {
    int row = ed.cur_line - ed.top_line();
    if (row < 0 || row > ed.rows - 1) {
        int top = std::max(0, ed.cur_line - (ed.rows - 1) / 2);
        ed.win_row = ed.cur_line - top;
    }
}

// Takes a line number counted from 1 and clamps it to the file. Callers set cur_col beforehand, as
// the status line and window are drawn here; any message on the status row is replaced.
void goto_line(int n) {
    n = std::clamp(n, 1, ed.line_count);
    // The old top is read before cur_line changes. The row computed from it may be negative or too
    // large until recentre corrects it.
    int top = ed.top_line();
    ed.cur_line = n - 1;
    ed.win_row = ed.cur_line - top;
    recentre();
    restore_status_line();
    draw_window_all();
}

// On the top row the row stays 0 while the line drops by one, so the whole view shifts and needs a
// full redraw. cmd_down mirrors this on the bottom row.
void cmd_up() {
    if (ed.cur_line == 0) return;
    --ed.cur_line;
    if (ed.win_row > 0)
        --ed.win_row;
    else
        ed.level = REDRAW_ALL;
    refresh_window();
}

void cmd_down() {
    if (ed.cur_line >= ed.line_count - 1) return;
    ++ed.cur_line;
    if (ed.win_row < ed.rows - 1)
        ++ed.win_row;
    else
        ed.level = REDRAW_ALL;
    refresh_window();
}

// The cursor may go past the end of the text; type_char fills the gap if something is typed there.
void cmd_right() {
    if (ed.cur_col >= LAST_COLUMN) return;
    ++ed.cur_col;
    ed.level = REDRAW_ALL;
    refresh_window();
}

void cmd_left() {
    if (ed.cur_col == 0) return;
    --ed.cur_col;
    refresh_window();
}

void cmd_home() {
    ed.cur_col = 0;
    refresh_window();
}

void cmd_end() {
    int len = ed.length(ed.cur_line);
    if (len == 0) return;
    // Column len is one past the last character, so typing there appends.
    ed.cur_col = std::min(len, LAST_COLUMN);
    refresh_window();
}

// The cursor keeps its window row, and a page is rows - 1 lines, so one line stays visible. With
// 21 rows, top 50 becomes 30. A file that fits the window does not page.
void cmd_page_up() {
    if (ed.line_count <= ed.rows) return;
    int top = ed.top_line() - (ed.rows - 1);
    if (top < 0) {
        ed.cur_line = ed.win_row;
    } else {
        ed.cur_line -= ed.rows - 1;
    }
    ed.level = REDRAW_ALL;
    refresh_window();
}

void cmd_page_down() {
    if (ed.line_count <= ed.rows) return;
    int top = ed.top_line() + (ed.rows - 1);
    if (top > ed.line_count - ed.rows) {
        top = ed.line_count - ed.rows;
        ed.cur_line = top + ed.win_row;
    } else {
        ed.cur_line += ed.rows - 1;
    }
    ed.level = REDRAW_ALL;
    refresh_window();
}

void cmd_file_start() {
    ed.cur_col = 0;
    goto_line(1);
}

void cmd_file_end() {
    ed.cur_col = std::min(ed.length(ed.line_count - 1), LAST_COLUMN);
    goto_line(ed.line_count);
}

// A word starts at a non-blank after a blank, so the rest of the current word is skipped. In "ab
// cd" column 0 leads to 4. The search runs on local variables because goto_line still needs the
// old cur_line to find the window's top.
void cmd_next_word() {
    int line = ed.cur_line, col = ed.cur_col;
    bool blank_seen = false;
    for (;;) {
        const std::string& text = ed.lines[size_t(line)];
        for (int x = col; x < int(text.size()); ++x) {
            if (text[size_t(x)] == ' ') {
                blank_seen = true;
            } else if (blank_seen) {
                ed.cur_col = x;
                goto_line(line + 1);
                return;
            }
        }
        if (line >= ed.line_count - 1) break;
        ++line;
        col = 0;
        blank_seen = true;  // a line end counts as a blank
    }
    // No further word: the cursor ends on the last line, at column 0 if it came from another line
    // and otherwise at its old column.
    if (line != ed.cur_line) ed.cur_col = 0;
    goto_line(line + 1);
}

// Scans left over blanks and then over a word, stopping at the blank before it. In "ab cd" column
// 4 leads to 3, and column 3 leads to 0.
void cmd_prev_word() {
    int line = ed.cur_line;
    int len = ed.length(line);
    int x = ed.cur_col >= len ? len - 2 : ed.cur_col - 1;
    for (;;) {
        const std::string& text = ed.lines[size_t(line)];
        bool text_seen = false;
        for (; x >= 0; --x) {
            if (text[size_t(x)] != ' ') {
                text_seen = true;
            } else if (text_seen) {
                ed.cur_col = x + 1;
                goto_line(line + 1);
                return;
            }
        }
        if (text_seen || line == 0) {
            ed.cur_col = 0;
            goto_line(line + 1);
            return;
        }
        --line;
        x = ed.length(line) - 2;
    }
}

}  // namespace editor
