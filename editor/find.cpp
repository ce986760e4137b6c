// Find and change: one search routine over the document (from the top, forward, backward, or
// through a range of lines), the find dialogue that steps from match to match, and the change
// dialogue that replaces every match in the document or in a line block, with or without a
// Y/N question for each. Matching is exact and never crosses a line end.
#include "internal.h"

#include <algorithm>
#include <cctype>

namespace editor {
namespace {

constexpr int FIND_HINT_COL = 48;
constexpr const char* FIND_HINT = "Hit escape to quit FIND mode.  ";
constexpr const char* FIND_LABEL = "Find String: ";
constexpr int FIND_ECHO_COL = 12;
constexpr const char* FIND_DIRECTIONS = "     A'll,B'ackward,F'orward: ";
constexpr const char* FIND_NOT_FOUND = "String not found.               ";
constexpr const char* CHANGE_HINT = "Hit escape to quit CHANGE mode. ";
constexpr const char* CHANGE_LABEL = "Change: ";
constexpr int CHANGE_ECHO_COL = 7;
constexpr int TO_COL = 37;
constexpr const char* TO_LABEL = "To: ";
constexpr int TO_ECHO_COL = 40;
constexpr int SCOPE_COL = 58;
constexpr const char* SCOPE_LABEL = "A'll,B'lock: ";
constexpr const char* NEED_BLOCK = "Highlight a Line Block before choosing the change option.";
constexpr int PROMPT_AREA_COL = 50;
constexpr int PROMPT_AREA_BLANKS = 29;
constexpr int HINT_BLANKS = 32;
constexpr int VERIFY_COL = 70;
constexpr const char* VERIFY_LABEL = "(Y/N)  ";
constexpr int WORKING_COL = 68;
constexpr const char* WORKING = "Working..";
constexpr const char* CHANGE_NOT_FOUND = "String not found.                          ";
constexpr const char* CHANGE_TOO_LONG = "Line Too Long! Some matches were not changed.";

int range_first = 0;  // lines of a change with scope B
int range_last = 0;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Writes text over the cursor in the prompt attribute, cut at the text area's right edge.
void highlight_at_cursor(const std::string& text) {
    int screen_col = ed.cur_col - ed.h_offset;
    int room = ed.width - screen_col;
    if (room <= 0 || screen_col < 0) return;
    con_put_text_at(ed.first_row + ed.win_row, ed.first_col + screen_col,
                    text.substr(0, size_t(room)), ATTR_PROMPT);
}

void show_match(int line, int col) {
    int top = ed.top_line();
    int middle = (ed.rows - 1) / 2;
    ed.cur_line = line;
    ed.cur_col = col;
    if (line > top + ed.rows - 1) {
        ed.win_row = middle;
    } else if (line >= top) {
        ed.win_row = line - top;
    } else {
        ed.win_row = middle;
        if (line - ed.win_row < 0) ed.win_row = line;
    }
}

}  // namespace

bool search_text(const std::string& text, char mode, bool highlight, int last_of_range) {
    normalise_blocks();
    if (text.empty()) return false;
    int start_line = ed.cur_line, start_col = ed.cur_col;
    int end_line = ed.line_count - 1;
    if (mode == 'A') start_line = start_col = 0;
    if (mode == 'R') {
        start_line = range_first;
        start_col = 0;
    }
    if (mode == 'R' || mode == 'T') end_line = std::min(last_of_range, ed.line_count - 1);
    if (mode == 'B') {
        for (int line = start_line; line >= 0; --line) {
            int col = line == start_line ? start_col : 0;
            const std::string& s = ed.lines[size_t(line)];
            if (int(s.size()) < col) continue;
            size_t at = s.find(text, size_t(col));
            if (at == std::string::npos) continue;
            show_match(line, int(at));
            draw_window_all();
            highlight_at_cursor(text);
            return true;
        }
        return false;
    }
    for (int line = start_line; line <= end_line; ++line) {
        int col = line == start_line ? start_col : 0;
        const std::string& s = ed.lines[size_t(line)];
        if (int(s.size()) <= col) continue;
        size_t at = s.find(text, size_t(col));
        if (at == std::string::npos) continue;
        show_match(line, int(at));
        if (highlight) {
            draw_window_all();
            highlight_at_cursor(text);
        }
        return true;
    }
    return false;
}

void find_command() {
    clear_message_line();
    con_put_text_at(ed.status_row, FIND_HINT_COL, FIND_HINT, ATTR_PROMPT);
    con_put_text_at(ed.status_row, 0, FIND_LABEL, ATTR_PROMPT);
    if (prompt_input(run.find, FIND_LENGTH) == CH_ESCAPE || run.find.empty()) {
        restore_status_line();
        return;
    }
    con_put_text_at(ed.status_row, FIND_ECHO_COL, run.find, ATTR_ECHO);
    for (;;) {
        con_put_text_at(ed.status_row, FIND_HINT_COL, FIND_DIRECTIONS, ATTR_PROMPT);
        if (run.find_dir == "A" || run.find_dir == "a") run.find_dir = "F";
        if (prompt_input(run.find_dir, 1) == CH_ESCAPE) {
            restore_status_line();
            return;
        }
        std::string dir = upper(run.find_dir);
        run.find_dir = dir;
        if (dir != "A" && dir != "B" && dir != "F") {
            restore_status_line();
            return;
        }
        if (!search_text(run.find, dir[0], true)) {
            con_put_text_at(ed.status_row, FIND_HINT_COL, FIND_NOT_FOUND, ATTR_PROMPT);
            ed.message_showing = true;
            return;
        }
        if (ed.cur_col < LAST_COLUMN) ++ed.cur_col;  // the next search finds the next match
    }
}

namespace {

// Asks at col for one of two letters, into answer (upper case), until it is one; false on Esc.
bool ask_letter(int col, const char* label, std::string& answer, const char* one,
                const char* other) {
    for (;;) {
        con_put_text_at(ed.status_row, col, label, ATTR_PROMPT);
        if (prompt_input(answer, 1) == CH_ESCAPE) return false;
        answer = upper(answer);
        if (answer == one || answer == other) return true;
    }
}

// Asks what to change, into what, and where; false when the user left with Esc (the status
// line put back). Esc at the scope starts the questions again.
bool ask_change() {
    for (;;) {
        con_put_text_at(ed.status_row, FIND_HINT_COL, CHANGE_HINT, ATTR_PROMPT);
        con_put_text_at(ed.status_row, 0, CHANGE_LABEL, ATTR_PROMPT);
        if (prompt_input(run.change, FIND_LENGTH) == CH_ESCAPE || run.change.empty()) {
            restore_status_line();
            return false;
        }
        con_put_text_at(ed.status_row, CHANGE_ECHO_COL, run.change, ATTR_ECHO);
        con_put_text_at(ed.status_row, FIND_HINT_COL, std::string(HINT_BLANKS, ' '), ATTR_MESSAGE);
        con_put_text_at(ed.status_row, TO_COL, TO_LABEL, ATTR_PROMPT);
        if (prompt_input(run.replacement, FIND_LENGTH) == CH_ESCAPE) {
            restore_status_line();
            return false;
        }
        con_put_text_at(ed.status_row, TO_ECHO_COL, run.replacement, ATTR_ECHO);
        run.scope = ed.lblock.first >= 0 ? "B" : "A";
        if (ask_letter(SCOPE_COL, SCOPE_LABEL, run.scope, "A", "B")) return true;
        clear_message_line();
    }
}

// The search mode of the chosen scope: 'A' the whole document, or 'R' the line block, whose
// lines go to range_first and range_last and whose marking is dropped. 0 after telling the
// user that scope B needs a block.
char change_range() {
    if (run.scope != "B") return 'A';
    if (ed.lblock.first < 0) {
        show_message(NEED_BLOCK);
        return 0;
    }
    range_first = ed.lblock.first;
    range_last = ed.lblock.last;
    ed.lblock = LineBlock{};
    return 'R';
}

// Replaces the find_len characters at the cursor with run.replacement and puts the cursor after
// them. False, the line untouched and the cursor past the match, when the line would grow past
// MAX_LINE.
bool replace_at_cursor(int find_len) {
    int line = ed.cur_line, col = ed.cur_col;
    int new_len = int(run.replacement.size());
    if (ed.length(line) - find_len + new_len > MAX_LINE) {
        ed.cur_col = std::min(col + find_len, MAX_LINE);
        return false;
    }
    std::string text = ed.lines[size_t(line)];
    text.replace(size_t(col), size_t(find_len), run.replacement);
    set_line(line, text);
    ed.modified = true;
    ed.cur_col = std::min(col + new_len, MAX_LINE);
    return true;
}

}  // namespace

void change_command(bool verify) {
    normalise_blocks();
    run.verify = "Y";
    clear_message_line();
    if (!ask_change()) return;
    char mode = change_range();
    if (!mode) return;
    con_put_text_at(ed.status_row, PROMPT_AREA_COL, std::string(PROMPT_AREA_BLANKS, ' '),
                    ATTR_MESSAGE);
    bool found = false, too_long = false;
    int match_col = 0;  // where the last match began: the cursor goes back there at the end
    const int find_len = int(run.change.size());
    while (search_text(run.change, mode, verify, range_last)) {
        found = true;
        if (mode == 'R') mode = 'T';  // the next searches go on from the cursor
        if (mode == 'A') mode = 'F';
        if (verify) {
            if (!ask_letter(VERIFY_COL, VERIFY_LABEL, run.verify, "Y", "N")) {
                draw_window_all();
                restore_status_line();
                return;
            }
        } else {
            con_put_text_at(ed.status_row, WORKING_COL, WORKING, ATTR_PROMPT);
        }
        match_col = ed.cur_col;
        if (verify && run.verify == "N") {
            ed.cur_col = std::min(ed.cur_col + find_len, MAX_LINE);
        } else if (!replace_at_cursor(find_len)) {
            too_long = true;  // this match stays as it is; the others are still changed
        }
    }
    if (ed.cur_line > ed.line_count - 1) ed.cur_line = ed.line_count - 1;
    if (!found) {
        con_put_text_at(ed.status_row, TO_COL, CHANGE_NOT_FOUND, ATTR_PROMPT);
        draw_window_all();
        ed.message_showing = true;
        return;
    }
    ed.cur_col = std::min(match_col, LAST_COLUMN);
    draw_window_all();
    if (!verify || run.verify == "Y") highlight_at_cursor(run.replacement);
    restore_status_line();
    if (too_long) show_message(CHANGE_TOO_LONG);
}

}  // namespace editor
