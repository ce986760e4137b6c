// Blocks: a run of whole lines or of characters across lines, marked with the cursor, then
// deleted, copied or moved to the cursor. At most one block exists at a time; render_rows draws
// its highlight and refresh_window moves its last end while it is being marked.
#include "internal.h"

#include <algorithm>

namespace editor {
namespace {

// Works on the marks in ed.lblock and ed.cblock, whose ends are inclusive and may be in reverse
// order while marking. The cmd_ functions start, stop and drop a mark, or pick the line or
// character routine for deleting and copying. Those routines need normalise_blocks to run before
// they use the ends as first and last. A move is a copy followed by removal of the original, so
// the block's ends must be shifted for the inserted text before anything is removed. A successful
// edit ends in finish_block_command, which drops the marks and redraws.
constexpr const char* MSG_COPY_LIMIT = "Max lines exceeded..Copy NOT excecuted.";
constexpr const char* MSG_COPY_TOO_LONG = "Line Too Long! Copy NOT excecuted.";
constexpr const char* MSG_JOIN_TOO_LONG = "Line Too Long! Can Not Join.";

// Turns a place into one number so that places compare by line first, then by column. This holds
// while col is below MAX_LINE.
int position(int line, int col) { return line * MAX_LINE + col; }

// Puts the cursor on line, keeping the top line unless the line is out of the window.
void move_to_line(int line) {
    // The top line is read before cur_line changes. The new win_row may fall outside the window,
    // and recentre deals with that.
    int top = ed.top_line();
    ed.cur_line = std::clamp(line, 0, ed.line_count - 1);
    ed.win_row = ed.cur_line - top;
    recentre();
}

void remove_all_blocks() {
    // The default values mean no block, which the commands test as a first line below 0.
    ed.lblock = LineBlock{};
    ed.cblock = CharBlock{};
}

void finish_block_command(int line) {
    move_to_line(line);
    remove_all_blocks();
    draw_window_all();
}

// The document and cursor as they were before a block command that may have to be undone.
struct Snapshot {
    // The member initialisers copy the state at the moment a Snapshot is declared, so it must be
    // declared before the first edit.
    std::vector<std::string> lines = ed.lines;
    int line_count = ed.line_count;
    uint32_t memory_count = ed.memory_count;
    int cur_line = ed.cur_line, cur_col = ed.cur_col, win_row = ed.win_row;
    LineBlock lblock = ed.lblock;
    CharBlock cblock = ed.cblock;
    void restore() const {
        ed.lines = lines;
        ed.line_count = line_count;
        ed.memory_count = memory_count;
        ed.cur_line = cur_line;
        ed.cur_col = cur_col;
        ed.win_row = win_row;
        ed.lblock = lblock;
        ed.cblock = cblock;
    }
};

// A line of exactly MAX_LINE characters still fits.
bool any_line_too_long() {
    for (int i = 0; i < ed.line_count; ++i)
        if (ed.length(i) > MAX_LINE) return true;
    return false;
}

// Removes the characters of an ordered character block. Returns false, changing nothing, when
// the two lines left of a block on several lines would not fit in one. *removed = lines gone.
bool delete_char_text(int l1, int c1, int l2, int c2, int* removed) {
    *removed = 0;
    // Both columns are inclusive: c1 = 2 and c2 = 3 turn "abcdef" into "abef". A c2 past the text
    // is cut to the last character, and a c1 past it leaves nothing to delete. A line emptied this
    // way is removed, unless it is the only one.
    if (l1 == l2) {
        std::string text = ed.lines[size_t(l1)];
        int len = int(text.size());
        if (len == 0 || c1 >= len) return true;
        int last = std::min(c2, len - 1);
        text.erase(size_t(c1), size_t(last - c1 + 1));
        if (text.empty() && ed.line_count > 1) {
            remove_lines(l1, 1);
            *removed = 1;
        } else {
            set_line(l1, text);
        }
        return true;
    }
    std::string head = ed.lines[size_t(l1)].substr(0, size_t(std::min(c1, ed.length(l1))));
    // A block may start to the right of a short line's text. Blanks fill the gap so that the tail
    // lands at column c1.
    head.resize(size_t(c1), ' ');
    const std::string& last = ed.lines[size_t(l2)];
    std::string tail = c2 + 1 < int(last.size()) ? last.substr(size_t(c2) + 1) : std::string();
    // Tested before the first change, so a refusal leaves both lines as they were.
    if (head.size() + tail.size() > size_t(MAX_LINE)) return false;
    set_line(l1, head + tail);
    remove_lines(l1 + 1, l2 - l1);
    *removed = l2 - l1;
    return true;
}

// Moves one end of the block to where its character went after an insertion at at_line, at_col. An
// end before that point stays. With several pieces, an end on the same line follows the text
// pushed behind the last piece: insertion at column 5, two added lines and a last piece of 2
// characters take column 9 to column 9 - 5 + 2 = 6, two lines down.
void shift_end_for_insert(int& line, int& col, int at_line, int at_col, int added_lines,
                          int first_len, int last_len) {
    if (line > at_line) {
        line += added_lines;
    } else if (line == at_line && col >= at_col) {
        if (added_lines == 0) {
            col += first_len;
        } else {
            line += added_lines;
            col = col - at_col + last_len;
        }
    }
}

void copy_line_block(bool move) {
    normalise_blocks();
    LineBlock& b = ed.lblock;
    int n = b.last - b.first + 1;
    // A move needs the room too, because the copy is inserted before the original is removed.
    if (ed.line_count + n > ed.line_limit) {
        show_message(MSG_COPY_LIMIT);
        draw_window_all();
        return;
    }
    // The copy goes below the cursor line, or below the whole block when the cursor is inside it,
    // so the insertion never splits the block.
    bool inside = ed.cur_line >= b.first && ed.cur_line <= b.last;
    int dest = (inside ? b.last : ed.cur_line) + 1;
    insert_lines(dest, n);
    // Lines inserted above the block push it down, and its ends must follow before the text is
    // read from them.
    if (dest <= b.first) {
        b.first += n;
        b.last += n;
    }
    for (int i = 0; i < n; ++i) set_line(dest + i, ed.lines[size_t(b.first + i)]);
    int cursor = dest;
    if (move) {
        remove_lines(b.first, n);
        if (cursor >= b.last) cursor -= n;
    }
    finish_block_command(std::min(cursor, ed.line_count - 1));
}

void copy_char_block(bool move) {
    CharBlock& b = ed.cblock;
    int a = position(b.first_line, b.first_col), z = position(b.last_line, b.last_col);
    int here = position(ed.cur_line, ed.cur_col);
    // The ends are not ordered yet, hence min and max. With the cursor on the block, nothing is
    // copied and the mark is dropped.
    if (here >= std::min(a, z) && here <= std::max(a, z)) {
        remove_all_blocks();
        draw_window_all();
        return;
    }
    if (ed.line_count + std::abs(b.last_line - b.first_line) + 1 > ed.line_limit) {
        show_message(MSG_COPY_LIMIT);
        draw_window_all();
        return;
    }
    normalise_blocks();
    // Taken after the ends are ordered and before the text changes, so an undone command leaves
    // the block marked.
    Snapshot before;
    int l1 = b.first_line, c1 = b.first_col, l2 = b.last_line, c2 = b.last_col;
    // The text of the block: its pieces, one per line.
    std::vector<std::string> pieces;
    if (l1 == l2) {
        const std::string& src = ed.lines[size_t(l1)];
        int len = int(src.size());
        pieces.push_back(c1 < len ? src.substr(size_t(c1), size_t(std::min(c2, len - 1) - c1 + 1))
                                  : "");
    } else {
        const std::string& first = ed.lines[size_t(l1)];
        pieces.push_back(c1 < int(first.size()) ? first.substr(size_t(c1)) : "");
        for (int l = l1 + 1; l < l2; ++l) pieces.push_back(ed.lines[size_t(l)]);
        const std::string& last = ed.lines[size_t(l2)];
        pieces.push_back(last.substr(0, size_t(std::min(c2 + 1, int(last.size())))));
    }
    int line = ed.cur_line, col = ed.cur_col;
    std::string text = ed.lines[size_t(line)];
    // With the cursor at or past the end of the text, blanks extend the line through the cursor
    // column. Column 10 on a line of 4 characters gives 11, so the block starts at column 10 and
    // one blank is left for after.
    if (col >= int(text.size())) text.resize(size_t(col) + 1, ' ');
    std::string after = text.substr(size_t(col));
    text.erase(size_t(col));
    int added = int(pieces.size()) - 1;
    insert_lines(line + 1, added);
    // The first piece joins the text before the cursor and the last piece takes the text after it.
    // A single piece does both.
    set_line(line, text + pieces[0] + (added == 0 ? after : ""));
    for (int i = 1; i <= added; ++i)
        set_line(line + i, pieces[size_t(i)] + (i == added ? after : ""));
    int first_len = int(pieces.front().size()), last_len = int(pieces.back().size());
    // The original may have been pushed along by the insertion, and the removal below needs its
    // new place.
    shift_end_for_insert(b.first_line, b.first_col, line, col, added, first_len, last_len);
    shift_end_for_insert(b.last_line, b.last_col, line, col, added, first_len, last_len);
    bool fits = true;
    if (move) {
        int removed = 0;
        fits = delete_char_text(b.first_line, b.first_col, b.last_line, b.last_col, &removed);
        if (ed.cur_line >= b.last_line) ed.cur_line -= removed;
        // Lowers win_row by as many lines as cur_line lost, so the two stay in step.
        ed.win_row -= (line - ed.cur_line);
    }
    // Length is checked only once the edit is complete, so a failure has to undo the insertion and
    // any removal together.
    if (!fits || any_line_too_long()) {
        before.restore();
        show_message(MSG_COPY_TOO_LONG);
        draw_window_all();
        return;
    }
    finish_block_command(ed.cur_line);
}

}  // namespace

void normalise_blocks() {
    LineBlock& l = ed.lblock;
    if (l.first >= 0 && l.last < l.first) std::swap(l.first, l.last);
    l.marking = false;
    CharBlock& c = ed.cblock;
    if (c.first_line >= 0) {
        if (c.last_line < c.first_line) {
            std::swap(c.first_line, c.last_line);
            std::swap(c.first_col, c.last_col);
        } else if (c.last_line == c.first_line && c.last_col < c.first_col) {
            std::swap(c.first_col, c.last_col);
        }
    }
    c.marking = false;
}

// Successive calls start a block at the cursor, fix its end, then drop it. The call does nothing
// while a character block exists.
void cmd_line_block() {
    if (ed.cblock.first_line >= 0) return;
    LineBlock& b = ed.lblock;
    if (b.first < 0)
        b = LineBlock{ed.cur_line, ed.cur_line, true};
    else if (b.marking)
        b.marking = false;
    else
        b = LineBlock{};
    draw_window_all();
}

// Cycles like cmd_line_block and yields to an existing line block. As the ends are inclusive, a
// new block already holds the character at the cursor.
void cmd_char_block() {
    if (ed.lblock.first >= 0) return;
    CharBlock& b = ed.cblock;
    if (b.first_line < 0)
        b = CharBlock{ed.cur_line, ed.cur_col, ed.cur_line, ed.cur_col, true};
    else if (b.marking)
        b.marking = false;
    else
        b = CharBlock{};
    draw_window_all();
}

void cmd_delete_block() {
    ed.modified = true;
    if (ed.lblock.first >= 0) {
        if (ed.line_count == 1) {
            remove_all_blocks();
            draw_window_all();
            return;
        }
        normalise_blocks();
        int first = ed.lblock.first;
        remove_lines(first, ed.lblock.last - first + 1);
        // A block over the whole document leaves a count of 0, but move_to_line clamps to
        // line_count - 1 and needs at least one line.
        if (ed.line_count == 0) ed.line_count = 1;
        finish_block_command(first);
    } else if (ed.cblock.first_line >= 0) {
        if (ed.line_count == 1) {
            remove_all_blocks();
            draw_window_all();
            return;
        }
        normalise_blocks();
        const CharBlock b = ed.cblock;
        int removed = 0;
        // On refusal the text is unchanged and the block stays marked.
        if (!delete_char_text(b.first_line, b.first_col, b.last_line, b.last_col, &removed)) {
            show_message(MSG_JOIN_TOO_LONG);
            draw_window_all();
            return;
        }
        ed.cur_col = std::min(b.first_col, LAST_COLUMN);
        finish_block_command(b.first_line);
    }
}

void cmd_copy_block(bool move) {
    ed.modified = true;
    if (ed.lblock.first >= 0)
        copy_line_block(move);
    else if (ed.cblock.first_line >= 0)
        copy_char_block(move);
}

}  // namespace editor
