// Line editing: typing in Insert and Replace mode, the two delete keys, joins and splits with
// automatic indent, tabs, inserting and deleting whole lines, and the block ends that follow
// lines as they come and go.
#include "internal.h"

#include <algorithm>

namespace editor {
namespace {

// Counts spaces only, so a tab is text here. "   x" gives 3, an empty line gives -1; callers must
// turn -1 into something usable before taking it as a width.
int leading_blanks(const std::string& text) {
    size_t n = text.find_first_not_of(' ');
    return n == std::string::npos ? -1 : int(n);  // -1: nothing but blanks (or empty)
}

// Moves one block end if it lies on or below line at; by is negative when a line goes away. An end
// above at keeps its number.
void shift_end(int& line, int at, int by) {
    if (line >= at) line += by;
}

}  // namespace

// The new lines take numbers at to at + n - 1, so an end that was on at moves down with its text.
// Inserting 1 line at 5 turns a block 3-7 into 3-8 and leaves a block 1-4 alone. A first line of
// -1 stands for no block and is skipped.
void blocks_lines_inserted(int at, int n) {
    if (ed.lblock.first >= 0) {
        shift_end(ed.lblock.first, at, n);
        shift_end(ed.lblock.last, at, n);
    }
    if (ed.cblock.first_line >= 0) {
        shift_end(ed.cblock.first_line, at, n);
        shift_end(ed.cblock.last_line, at, n);
    }
}

void blocks_line_removed(int at) {
    if (ed.lblock.first >= 0) {
        shift_end(ed.lblock.first, at, -1);
        shift_end(ed.lblock.last, at, -1);
        if (ed.lblock.first < 0) ed.lblock = LineBlock{};
    }
    if (ed.cblock.first_line >= 0) {
        shift_end(ed.cblock.first_line, at, -1);
        shift_end(ed.cblock.last_line, at, -1);
        if (ed.cblock.first_line < 0) ed.cblock = CharBlock{};
    }
}

// Inserts only when insert mode is on and the cursor stands inside the text. Otherwise it
// overwrites, or extends the line as far as the cursor, whatever the mode.
void type_char(uint8_t ch) {
    int len = ed.length(ed.cur_line);
    int col = ed.cur_col;
    std::string& text = ed.lines[size_t(ed.cur_line)];
    bool inserting = run.insert_mode && col < len;
    if (inserting) {
        // A full line refuses the insertion before anything is touched, so the cursor and the
        // modified flag stay as they were.
        if (len >= MAX_LINE) return;
        resize_line(ed.cur_line, len, len + 1);
        // The line is grown first, then its tail moves right by one. The two ranges overlap, so
        // the copy has to run from the end. With "abc" and column 1, "bc" moves to 2-3 and column
        // 1 is free for the new character.
        std::copy_backward(text.begin() + col, text.begin() + len, text.begin() + len + 1);
        ed.level = REDRAW_ROW;
    } else if (len < col + 1) {
        // The cursor can stand past the text, and the gap becomes real blanks. With length 3 and
        // column 6 the line grows to 7, columns 3-5 are filled and the character goes into 6.
        resize_line(ed.cur_line, len, col + 1);
        std::fill(text.begin() + len, text.begin() + col, ' ');
    }
    text[size_t(col)] = char(ch);
    // Overwriting changes a single cell, so it is written straight to the screen at the old cursor
    // column and the level stays untouched. This must happen before cur_col moves and
    // refresh_window possibly shifts the horizontal view.
    if (!inserting) {
        con_set_cursor(ed.first_row + ed.win_row, ed.first_col + col - ed.h_offset);
        con_put_cell(ch, ATTR_TEXT, 1);
    }
    if (col < LAST_COLUMN) ++ed.cur_col;
    refresh_window();
    ed.modified = true;
}

// Three cases: column 0 joins this line to the one above, a cursor past the text merely moves
// left, and otherwise the character before the cursor is removed.
void cmd_backspace() {
    int len = ed.length(ed.cur_line);
    if (ed.cur_col == 0) {
        if (ed.cur_line == 0) return;
        --ed.cur_line;
        // May become -1 on the top row; refresh_window then scrolls the window down and sets the
        // row back to 0.
        --ed.win_row;
        // The column is set to the old end of the upper line before joining, because join_lines
        // appends there and the cursor should stand at the seam. If the join is refused, the
        // cursor still stays on the upper line.
        ed.cur_col = std::min(ed.length(ed.cur_line), LAST_COLUMN);
        join_lines();
        refresh_window();
        return;
    }
    if (ed.cur_col > len) {
        --ed.cur_col;
        refresh_window();
        return;
    }
    std::string& text = ed.lines[size_t(ed.cur_line)];
    // The tail closes over the deleted character before the line shrinks; the other order would
    // cut off the last character. At the end of the text the copy is empty and only the shrinking
    // counts.
    std::copy(text.begin() + ed.cur_col, text.end(), text.begin() + ed.cur_col - 1);
    resize_line(ed.cur_line, len, len - 1);
    --ed.cur_col;
    ed.level = REDRAW_ROW;
    refresh_window();
}

void cmd_delete_char() {
    int len = ed.length(ed.cur_line);
    // With no character under the cursor the next line is pulled up. It is attached at the end of
    // the text, even when the cursor stands further right.
    if (ed.cur_col >= len) {
        join_lines();
        return;
    }
    std::string& text = ed.lines[size_t(ed.cur_line)];
    std::copy(text.begin() + ed.cur_col + 1, text.end(), text.begin() + ed.cur_col);
    resize_line(ed.cur_line, len, len - 1);
    ed.level = REDRAW_ROW;
    refresh_window();
}

// Appends the next line, without its leading blanks, to the current one and then removes it. On
// the last line it does nothing.
void join_lines() {
    if (ed.cur_line >= ed.line_count - 1) return;
    int len = ed.length(ed.cur_line);
    const std::string& next = ed.lines[size_t(ed.cur_line) + 1];
    // The test counts the next line's leading blanks although they are dropped below, so a join
    // can be refused whose result would have fitted.
    if (len + int(next.size()) > MAX_LINE) {
        show_message("Line Too Long! Can Not Join.");
        return;
    }
    ed.modified = true;
    size_t skip = next.find_first_not_of(' ');
    // The tail is copied out because next refers to a line that is about to be removed. A line of
    // blanks adds nothing.
    std::string tail = skip == std::string::npos ? std::string() : next.substr(skip);
    set_line(ed.cur_line, ed.lines[size_t(ed.cur_line)] + tail);
    remove_lines(ed.cur_line + 1, 1);
    blocks_line_removed(ed.cur_line + 1);
    ed.level = REDRAW_ALL;
    refresh_window();
}

// Moves the text from the cursor on to a new line below, after indent blanks. At or past the end
// of the text the new line is simply empty.
void split_line(int indent) {
    if (ed.line_count >= ed.line_limit) {
        show_message("Max Line Exceeded!");
        return;
    }
    ed.modified = true;
    insert_lines(ed.cur_line + 1, 1);
    blocks_lines_inserted(ed.cur_line + 1, 1);
    int len = ed.length(ed.cur_line);
    int col = ed.cur_col;
    if (col < len) {
        // The indent is given up when the moved text with it would reach MAX_LINE.
        if (indent + (len - col) >= MAX_LINE) indent = 0;
        const std::string& text = ed.lines[size_t(ed.cur_line)];
        // The moved part is built before the current line is cut, since both come from the same
        // string.
        std::string moved = std::string(size_t(indent), ' ') + text.substr(size_t(col));
        set_line(ed.cur_line + 1, moved);
        set_line(ed.cur_line, text.substr(0, size_t(col)));
    }
    // The cursor column follows the nearest non-empty line, from the upper half of the split
    // upwards. Enter at column 8 of "    foo bar" leaves "    foo " and "    bar", with the cursor
    // at column 4. A line of blanks gives its full length, and if every line is empty the column
    // is 0.
    ed.cur_col = 0;
    for (int line = ed.cur_line; line >= 0; --line) {
        const std::string& text = ed.lines[size_t(line)];
        if (text.empty()) continue;
        int lead = leading_blanks(text);
        ed.cur_col = lead < 0 ? int(text.size()) : lead;
        break;
    }
    ed.cur_col = std::min(ed.cur_col, LAST_COLUMN);
    ++ed.cur_line;
    // On the bottom row the row number stays while the line number grows, which moves the view
    // down by one line.
    ed.win_row = std::min(ed.win_row + 1, ed.rows - 1);
    ed.level = REDRAW_ALL;
    refresh_window();
}

void cmd_enter() {
    int lead = leading_blanks(ed.lines[size_t(ed.cur_line)]);
    split_line(lead < 0 ? 0 : lead);
}

void cmd_tab_right() {
    int len = ed.length(ed.cur_line);
    // Stops are the zero-based columns k * EDIT_TAB - 1. With a tab of 4, columns 0-2 go to 3 and
    // column 3 goes to 7.
    auto next_stop = [](int col) {
        return std::min(((col + 1) / EDIT_TAB + 1) * EDIT_TAB - 1, LAST_COLUMN);
    };
    if (!run.insert_mode || ed.cur_col >= len) {
        ed.cur_col = next_stop(ed.cur_col);
        refresh_window();
        return;
    }
    const std::string& text = ed.lines[size_t(ed.cur_line)];
    // In insert mode the stop is measured from the first non-blank at or after the cursor, so it
    // is the text that lands on a stop. If only blanks follow, the last of them is used.
    int col = ed.cur_col;
    while (col < len && text[size_t(col)] == ' ') ++col;
    if (col >= len) col = std::max(0, col - 1);
    int blanks = next_stop(col) - col;
    if (len >= LAST_COLUMN) blanks = 0;
    blanks = std::min(blanks, LAST_COLUMN - len);
    if (blanks > 0) {
        std::string grown = text;
        grown.insert(size_t(col), size_t(blanks), ' ');
        set_line(ed.cur_line, grown);
    }
    ed.cur_col = col + blanks;
    ed.level = REDRAW_ALL;
    refresh_window();
}

// Moves the cursor only. With a tab of 4, column 5 goes to 3; column 7 is itself a stop and goes
// one tab back to 3; columns 0-3 end at 0.
void cmd_tab_left() {
    int col = ed.cur_col;
    int stop = std::max(((col + 1) / EDIT_TAB) * EDIT_TAB - 1, 0);
    if (stop == col) stop = col - EDIT_TAB;
    ed.cur_col = std::max(stop, 0);
    refresh_window();
}

void cmd_insert_after() {
    ed.modified = true;
    if (ed.line_count >= ed.line_limit) return;
    insert_lines(ed.cur_line + 1, 1);
    blocks_lines_inserted(ed.cur_line + 1, 1);
    ed.level = REDRAW_ALL;
    refresh_window();
}

void cmd_insert_before() {
    ed.modified = true;
    if (ed.line_count >= ed.line_limit) return;
    insert_lines(ed.cur_line, 1);
    blocks_lines_inserted(ed.cur_line, 1);
    // The cursor stays with its text, which is now one line lower, so line and row rise together.
    // If that pushes the row below the window, recentre picks a new one before drawing.
    ++ed.cur_line;
    ++ed.win_row;
    recentre();
    ed.level = REDRAW_ALL;
    refresh_window();
}

void cmd_delete_line() {
    ed.modified = true;
    // The document keeps at least one line, since the editing code indexes the cursor's line
    // without a check.
    if (ed.line_count <= 1) return;
    int line = ed.cur_line;
    remove_lines(line, 1);
    blocks_line_removed(line);
    // True only when the last line was deleted; the cursor goes to the new last line. A row of -1
    // is put right by refresh_window.
    if (line >= ed.line_count) {
        ed.cur_line = ed.line_count - 1;
        --ed.win_row;
        ed.cur_col = 0;
    }
    ed.level = REDRAW_ALL;
    refresh_window();
}

void cmd_toggle_insert() {
    run.insert_mode = !run.insert_mode;
    cursor_shape_for_mode();
    // refresh_window updates only the numbers of the status line, so the mode word needs this full
    // redraw.
    draw_status_line();
    refresh_window();
}

}  // namespace editor
