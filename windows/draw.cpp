// Drawing in windows: fill, frames, text, single cells, the text cursor and scrolling. Each
// operation writes the window's buffer first and, when the window is shown, refreshes just what
// it changed (a cell, a row, or the whole window), so the screen follows at once.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "pc/bios.h"

using namespace winlib;

namespace {

constexpr int INT_VIDEO = 0x10;
constexpr uint8_t VID_SET_CURSOR_POS = 0x02;  // BH page, DH row, DL column

// Code page 437 border characters, in the order top-left, horizontal, top-right, vertical,
// bottom-right, bottom-left.
enum { TOP_LEFT, HORIZONTAL, TOP_RIGHT, VERTICAL, BOTTOM_RIGHT, BOTTOM_LEFT };
constexpr uint8_t FRAME_SS[6] = {218, 196, 191, 179, 217, 192};
constexpr uint8_t FRAME_DD[6] = {201, 205, 187, 186, 188, 200};
constexpr uint8_t FRAME_SD[6] = {214, 196, 183, 186, 189, 211};  // single across, double down
constexpr uint8_t FRAME_DS[6] = {213, 205, 184, 179, 190, 212};  // double across, single down

void put_window_cell(Window* w, int column, int row, uint8_t ch, uint8_t attr) {
    if (column < 0 || row < 0 || column >= w->width || row >= w->height) return;
    uint8_t* cell = w->cells + cell_offset(w, column, row);
    cell[0] = ch;
    cell[1] = attr;
}

void frame_chars(int hstyle, int vstyle, uint8_t out[6]) {
    int h = std::toupper(hstyle & 0xFF), v = std::toupper(vstyle & 0xFF);
    const uint8_t* set = nullptr;
    if (h == 'S') set = v == 'D' ? FRAME_SD : FRAME_SS;
    if (h == 'D') set = v == 'S' ? FRAME_DS : FRAME_DD;
    if (set) {
        std::memcpy(out, set, 6);
        return;
    }
    // A literal style: the horizontal character at the corners and along top and bottom, the
    // vertical one down the sides.
    for (int i = 0; i < 6; ++i) out[i] = uint8_t(hstyle);
    out[VERTICAL] = uint8_t(vstyle);
}

}  // namespace

void win_fill(Window* w, ColourRecord* colour, int fg, int bg, int ch) {
    if (!w) return;
    ColourRecord* rec = colour ? colour : w->colour;
    if (fg == -1) fg = rec ? rec->fg : 0;
    if (bg == -1) bg = rec ? rec->bg : 0;
    if (rec) {
        rec->fg = int16_t(fg);
        rec->bg = int16_t(bg);
    }
    w->colour = rec;
    uint8_t c = ch == -1 ? uint8_t(' ') : uint8_t(ch);
    uint8_t attr = attribute(fg, bg);
    for (int row = 0; row < w->client_height; ++row)
        for (int col = 0; col < w->client_width; ++col) put_client_cell(w, col, row, c, attr);
    win_refresh(w);
}

void win_frame(Window* w, FrameRecord* frame, int hstyle, int vstyle, int fg, int bg) {
    if (!w) return;
    FrameRecord* rec = frame ? frame : (w->frame ? w->frame : &w->own_frame);
    if (hstyle == -1) hstyle = rec->hstyle;
    if (vstyle == -1) vstyle = rec->vstyle;
    if (fg == -1) fg = rec->fg;
    if (bg == -1) bg = rec->bg;
    rec->hstyle = int16_t(hstyle);
    rec->vstyle = int16_t(vstyle);
    rec->fg = int16_t(fg);
    rec->bg = int16_t(bg);

    uint8_t ch[6];
    frame_chars(hstyle, vstyle, ch);
    uint8_t attr = attribute(fg, bg);
    int right = w->width - 1, bottom = w->height - 1;
    for (int x = 1; x < right; ++x) {
        put_window_cell(w, x, 0, ch[HORIZONTAL], attr);
        put_window_cell(w, x, bottom, ch[HORIZONTAL], attr);
    }
    for (int y = 1; y < bottom; ++y) {
        put_window_cell(w, 0, y, ch[VERTICAL], attr);
        put_window_cell(w, right, y, ch[VERTICAL], attr);
    }
    put_window_cell(w, 0, 0, ch[TOP_LEFT], attr);
    put_window_cell(w, right, 0, ch[TOP_RIGHT], attr);
    put_window_cell(w, right, bottom, ch[BOTTOM_RIGHT], attr);
    put_window_cell(w, 0, bottom, ch[BOTTOM_LEFT], attr);

    if (!w->frame && w->width >= 2 && w->height >= 2) {
        // First frame: the client area becomes the inside of the border.
        w->client = w->cells + cell_offset(w, 1, 1);
        w->client_width = int16_t(w->width - 2);
        w->client_height = int16_t(w->height - 2);
    }
    w->frame = rec;
    w->border_count = int16_t(w->border_count + 2);
    win_refresh(w);
}

void win_print(Window* w, int column, int row, int fg, int bg, const char* text) {
    if (!w || !text) return;
    int length = int(std::strlen(text));
    if (column == -1) column = (w->width - length) / 2;
    if (row == -1) row = (w->height - 1) / 2;
    if (row < 0 || row >= w->height) return;
    uint8_t attr = attribute(fg, bg);
    for (int i = 0; i < length; ++i) put_window_cell(w, column + i, row, uint8_t(text[i]), attr);
    win_refresh_row(w, row);
}

void win_printf(Window* w, int column, int row, int fg, int bg, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    win_print(w, column, row, fg, bg, buffer);
}

void win_putc_at(Window* w, int column, int row, int fg, int bg, int ch) {
    if (!w) return;
    if (column == -1) column = (w->width - 1) / 2;
    if (row == -1) row = (w->height - 1) / 2;
    put_window_cell(w, column, row, uint8_t(ch), attribute(fg, bg));
    win_refresh_row(w, row);
}

void win_set_cursor(Window* w, int column, int row) {
    if (!w) return;
    w->cursor_col = int16_t(column);
    w->cursor_row = int16_t(row);
    if (!w->level) return;
    int border = w->frame ? 1 : 0;
    REGS r{};
    r.h.ah = VID_SET_CURSOR_POS;
    r.h.bh = 0;
    r.h.dl = uint8_t(w->left + column + border);
    r.h.dh = uint8_t(w->top + row + border);
    int86(INT_VIDEO, &r, &r);
}

int win_scroll(Window* w, int n, int fg, int bg) {
    if (!w) return 0;
    bool was_visible = cursor_visible(false) == 0;
    int result = 0;
    if (Pane* p = w->pane) {
        // The view moves by n rows, never past the pane's last full view nor above row 0 (a view
        // already lower than the last full one is not pulled back by scrolling down).
        int view = p->view_row + n;
        int last = p->height - w->client_height;
        if (last < p->view_row) last = p->view_row;
        if (n > 0 && view > last) view = last;
        if (view < 0) view = 0;
        pane_attach(w, p, p->view_col, view);
        result = p->view_row;
    } else if (n != 0 && w->client_height > 0) {
        int height = w->client_height, count = n > 0 ? n : -n;
        if (count > height) count = height;
        size_t row_bytes = size_t(w->client_width) * CELL_BYTES;
        auto row_ptr = [w](int row) { return w->client + row * w->width * CELL_BYTES; };
        if (n > 0) {
            for (int row = 0; row + count < height; ++row)
                std::memmove(row_ptr(row), row_ptr(row + count), row_bytes);
        } else {
            for (int row = height - 1; row - count >= 0; --row)
                std::memmove(row_ptr(row), row_ptr(row - count), row_bytes);
        }
        if (fg == -1) fg = w->colour ? w->colour->fg : 0;
        if (bg == -1) bg = w->colour ? w->colour->bg : 0;
        uint8_t attr = attribute(fg, bg);
        int first = n > 0 ? height - count : 0;
        for (int row = first; row < first + count; ++row)
            for (int col = 0; col < w->client_width; ++col) put_client_cell(w, col, row, ' ', attr);
        win_refresh(w);
    }
    if (was_visible) cursor_visible(true);
    return result;
}
