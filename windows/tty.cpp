// Teletype output into a window: one character at a time at the window's text cursor, steered by
// the caller's TtyOptions (raw, tabs, newline, backspace and case modes, per-control flags), with
// wrap at the last client column and scrolling at the last client row. The terminal mode writes
// everything the instrument sends through here.
#include <cctype>

#include "internal.h"

using namespace winlib;

namespace {

constexpr int BEL = 7, BS = 8, TAB = 9, LF = 10, CR = 13, DEL = 127;
constexpr int BELL_HZ = 1175;  // the bell's tone
constexpr double BELL_SECONDS = 0.25;

}  // namespace

const TtyOptions winlib::default_tty = {};

TtyStep winlib::tty_classify(const TtyOptions& o, int ch, bool bell_special) {
    ch &= 0xFF;
    if (o.raw) return {TtyStep::WRITE, uint8_t(ch), false, false};
    switch (ch) {
    case BEL:
        if (!bell_special) break;
        return {o.control[BEL] ? TtyStep::BELL : TtyStep::IGNORE, 0, false, false};
    case BS:
        return {TtyStep::BACKSPACE, uint8_t(o.backspace_mode == BS_ERASE ? ' ' : BS), false, false};
    case TAB:
        if (o.tab_width > 0) return {TtyStep::TAB, ' ', false, false};
        return {TtyStep::WRITE, uint8_t(TAB), false, false};
    case LF:
    case CR:
        switch (o.newline_mode) {
        case NL_LF_DOWN: return {TtyStep::NEWLINE, 0, ch == CR, ch == LF};
        case NL_CR_LF: return {TtyStep::NEWLINE, 0, ch == CR, true};
        case NL_LF_CR: return {TtyStep::NEWLINE, 0, true, ch == LF};
        case NL_IGNORE: return {TtyStep::IGNORE, 0, false, false};
        default: return {TtyStep::REJECT, 0, false, false};
        }
    case DEL: return {o.del ? TtyStep::WRITE : TtyStep::IGNORE, uint8_t(DEL), false, false};
    default: break;
    }
    if (ch < 32)
        return {o.control[ch] ? TtyStep::WRITE : TtyStep::IGNORE, uint8_t(ch), false, false};
    if (o.case_mode == CASE_UPPER && ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
    if (o.case_mode == CASE_LOWER && ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    return {TtyStep::WRITE, uint8_t(ch), false, false};
}

namespace {

// Moves the cursor down one row, scrolling the client area at the last row. True on a scroll.
bool line_down(Window* w, int fg, int bg) {
    if (w->cursor_row + 1 < w->client_height) {
        ++w->cursor_row;
        return false;
    }
    win_scroll(w, 1, fg, bg);
    return true;
}

// Writes ch at the cursor and advances, wrapping and scrolling; refreshes what changed.
void tty_write(Window* w, uint8_t ch, uint8_t attr, int fg, int bg) {
    int row = w->cursor_row, col = w->cursor_col;
    put_client_cell(w, col, row, ch, attr);
    if (col + 1 < w->client_width) {
        ++w->cursor_col;
        refresh_client_cell(w, col, row);
        return;
    }
    w->cursor_col = 0;
    if (!line_down(w, fg, bg)) refresh_client_row(w, row);  // a scroll refreshed every row
}

}  // namespace

int win_tty_putc(Window* w, int fg, int bg, int ch) {
    if (!w) return 0;
    if (w->client_width <= 0 || w->client_height <= 0) return 0;
    // A cursor placed outside the client area by a caller is brought back inside it.
    if (w->cursor_col < 0 || w->cursor_col >= w->client_width) w->cursor_col = 0;
    if (w->cursor_row < 0) w->cursor_row = 0;
    if (w->cursor_row >= w->client_height) w->cursor_row = int16_t(w->client_height - 1);

    const TtyOptions& o = w->tty ? *w->tty : default_tty;
    uint8_t attr = attribute(fg, bg);
    int result = 0;
    TtyStep step = tty_classify(o, ch, true);
    switch (step.kind) {
    case TtyStep::WRITE: tty_write(w, step.ch, attr, fg, bg); break;
    case TtyStep::BELL: tone(BELL_HZ, BELL_SECONDS); break;
    case TtyStep::BACKSPACE:
        if (w->cursor_col > 0) {
            --w->cursor_col;
        } else if (w->cursor_row > 0) {
            --w->cursor_row;
            w->cursor_col = int16_t(w->client_width - 1);
        } else {
            break;  // at the client origin: nothing happens
        }
        put_client_cell(w, w->cursor_col, w->cursor_row, step.ch, attr);
        refresh_client_cell(w, w->cursor_col, w->cursor_row);
        break;
    case TtyStep::TAB:
        // n spaces written as raw output: they wrap and scroll like any character.
        for (int i = 0; i < o.tab_width; ++i) tty_write(w, ' ', attr, fg, bg);
        break;
    case TtyStep::NEWLINE:
        if (step.home) w->cursor_col = 0;
        if (step.down) line_down(w, fg, bg);
        break;
    case TtyStep::REJECT: result = -1; break;
    case TtyStep::IGNORE: break;
    }
    win_set_cursor(w, w->cursor_col, w->cursor_row);
    return result;
}
