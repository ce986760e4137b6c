// Three small facilities on the editor's keys: the one-line input field of every dialogue on
// the status row, the paged help screens listing the commands with their keys, and the memory
// status message.
#include "internal.h"

#include <cstdio>

namespace editor {
namespace {

constexpr int HELP_TITLE_COL = 30;
constexpr int HELP_TEXT_COL = 2;
constexpr int HELP_PROMPT_COL = 27;
// Blanks an unused row of the last page. From column 2 they reach column 73; the key field starts
// at 54, and the longest key name has 13 characters.
constexpr int HELP_BLANKS = 72;
constexpr const char* HELP_PROMPT = "Escape, PGUP, PGDN: ";
// Both widths must agree with the 45 and 25 in the format strings. Text padded to exactly that
// width appears left-aligned although the format aligns right.
constexpr int DESCRIPTION_WIDTH = 45;
constexpr int KEY_WIDTH = 25;

// Writes text from (row, col) keeping the attributes already in the cells.
void print_keeping_attributes(int row, int col, const std::string& text) {
    // Each cell is a character byte followed by an attribute byte, so the index is doubled and the
    // odd bytes stay untouched. Text beyond the right edge is dropped.
    uint8_t* cells = con_cells();
    for (size_t i = 0; i < text.size() && col + int(i) < SCREEN_W; ++i)
        cells[(row * SCREEN_W + col + int(i)) * 2] = uint8_t(text[i]);
}

std::string fit(const std::string& text, int width) {
    std::string s = text.substr(0, size_t(width));
    s.resize(size_t(width), ' ');
    return s;
}

}  // namespace

// Edits text in place in a field of max cells that starts at the current cursor position, so the
// caller places the cursor first. Returns 0 for the Enter key and CH_ESCAPE for Escape; text holds
// the edits in both cases. Throughout, p stays between 0 and the length of text.
int prompt_input(std::string& text, int max) {
    if (int(text.size()) > max) text.resize(size_t(max));
    int row, col;
    con_cursor_pos(&row, &col);
    std::string shown = text;
    shown.resize(size_t(max), ' ');
    con_put_string(shown, ATTR_PROMPT);
    int p = 0;
    // The field has its own insert flag, separate from run.insert_mode, and starts by overwriting.
    // Both exits therefore reset the cursor shape to the editor's mode.
    bool inserting = false;
    // Pads the rest of the field with blanks, which wipes the last character left over after an
    // erase. It moves the screen cursor; the loop sets it again before reading a key.
    auto redraw_from = [&](int from) {
        std::string rest = text.substr(size_t(from));
        rest.resize(size_t(max - from), ' ');
        con_set_cursor(row, col + from);
        con_put_string(rest, ATTR_PROMPT);
    };
    for (;;) {
        con_set_cursor(row, col + p);
        uint8_t ch, code;
        editor_read_key(&ch, &code);
        int len = int(text.size());
        // Editing keys are tested before characters, because Enter and Backspace also deliver a
        // character, which would otherwise be put into the text.
        if (is_key(code, CMD_ENTER)) {
            cursor_shape_for_mode();
            return 0;
        }
        if (is_key(code, CMD_LEFT)) {
            if (p > 0) --p;
        } else if (is_key(code, CMD_RIGHT)) {
            if (p < len) ++p;
        } else if (is_key(code, CMD_DELETE_CHAR)) {
            if (len > 0 && p < len) {
                text.erase(size_t(p), 1);
                redraw_from(p);
            }
        } else if (is_key(code, CMD_TOGGLE_INSERT)) {
            if (len > 0 && p < len) {
                inserting = !inserting;
                if (inserting)
                    cursor_shape_insert();
                else
                    cursor_shape_normal();
                ed.status_redraw = true;
            }
        } else if (is_key(code, CMD_BACKSPACE)) {
            if (p > 0) {
                text.erase(size_t(p) - 1, 1);
                --p;
                redraw_from(p);
            }
        } else if (ch == CH_ESCAPE) {
            cursor_shape_for_mode();
            return CH_ESCAPE;
        } else if (ch == 0 || ch >= 128) {
            // keys without a character, and characters outside ASCII, are ignored
        } else if (p >= max || (inserting && len >= max)) {
            // A full field still allows overwriting. With max 8 and 8 characters, p = 3 beeps only
            // while inserting, while p = 8 beeps in either mode.
            editor_beep();
        } else {
            // Inserting shifts everything to the right, so the tail is redrawn; the other two
            // cases change one cell, which is written below for all three.
            if (inserting) {
                text.insert(size_t(p), 1, char(ch));
                redraw_from(p);
            } else if (p < len) {
                text[size_t(p)] = char(ch);
            } else {
                text.push_back(char(ch));
            }
            con_set_cursor(row, col + p);
            con_put_cell(ch, ATTR_PROMPT, 1);
            ++p;
        }
    }
}

void help_screens() {
    const int r0 = ed.first_row, r1 = ed.last_row;
    // The box borders, an empty row and the heading take four of the r1 - r0 + 1 rows. For rows
    // 1-23 that leaves 19 commands a page.
    const int per_page = r1 - r0 - 3;
    if (per_page <= 0) return;  // no room for a page in this window
    // Commands count from 0, hence the + 1. With a last command of 36 and 19 a page there are two
    // pages, 0-18 and 19-36.
    const int pages = LAST_COMMAND / per_page + 1;
    // The work image is borrowed to save the screen, at full screen width and indexed by absolute
    // row. Its document rows are lost, so leaving help has to render them again.
    ed.work.assign(size_t(SCREEN_W * SCREEN_H * 2), 0);
    for (int r = r0; r <= r1; ++r)
        con_copy_from_screen(ed.work.data() + size_t(r * SCREEN_W * 2), r, 0, SCREEN_W);
    con_scroll(true, 0, r0, 0, r1, SCREEN_W - 1);
    draw_box(r0, 0, SCREEN_W, r1 - r0 + 1, true);
    int page = 1;
    for (;;) {
        con_put_text_at(r0, HELP_TITLE_COL, "HELP SCREEN #" + std::to_string(page), ATTR_PROMPT);
        char line[128];
        std::snprintf(line, sizeof line, "%3s  %-45s  %-25s", "ID", "COMMAND DESCRIPTION",
                      "KEY STROKE");
        print_keeping_attributes(r0 + 2, HELP_TEXT_COL, line);
        int row = r0 + 3;
        for (int c = (page - 1) * per_page; c <= LAST_COMMAND && c < page * per_page; ++c, ++row) {
            // Keys are looked up through the current bindings, so the page shows what each command
            // is bound to now.
            std::snprintf(line, sizeof line, "%3d  %45s  %25s", c,
                          fit(command_description(c), DESCRIPTION_WIDTH).c_str(),
                          fit(key_name(binding(c)), KEY_WIDTH).c_str());
            print_keeping_attributes(row, HELP_TEXT_COL, line);
        }
        // Clears the rows a shorter last page leaves over, down to the row above the bottom
        // border; otherwise the previous page's commands would remain there.
        for (; row <= r0 + per_page + 2; ++row)
            print_keeping_attributes(row, HELP_TEXT_COL, std::string(HELP_BLANKS, ' '));
        // Reads keys until the page number changes, then the outer loop draws the new page. Page
        // Up on the first page and Page Down on the last change nothing, so the wait goes on.
        for (int shown = page; shown == page;) {
            con_put_text_at(r1, HELP_PROMPT_COL, HELP_PROMPT, ATTR_PROMPT);
            uint8_t ch, code;
            editor_read_key(&ch, &code);
            if (ch == CH_ESCAPE) {
                for (int r = r0; r <= r1; ++r)
                    con_copy_to_screen(ed.work.data() + size_t(r * SCREEN_W * 2), r, 0, SCREEN_W);
                // Renders the document into the work image again, replacing the saved screen that
                // later row copies would otherwise show.
                draw_window_all();
                return;
            }
            if (is_key(code, CMD_PAGE_DOWN) && page < pages) ++page;
            if (is_key(code, CMD_PAGE_UP) && page > 1) --page;
        }
    }
}

void memory_status() {
    clear_message_line();
    uint32_t used_k = ed.memory_count / 1024;
    // Both amounts are rounded down to K before subtracting: 5000 bytes used of 100000 show as 4
    // and 97 - 4 = 93. The subtraction is signed, so using more than the startup amount shows a
    // negative number and not a huge one.
    int64_t free_k = ed.startup_free / 1024;
    con_put_text_at(ed.status_row, 0,
                    "Memory used for text: " + std::to_string(used_k) +
                        " K bytes, memory available: " + std::to_string(free_k - int64_t(used_k)) +
                        " K bytes.",
                    ATTR_PROMPT);
    // While this is set, refresh_window keeps its row, column and line numbers off the status row.
    ed.message_showing = true;
}

}  // namespace editor
