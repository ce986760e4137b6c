// Panes: virtual screens of cells that can be larger than a window's client area, shown through
// an attached window from a view origin. Writes to a pane are mirrored into the window where they
// fall in the view; the view moves with win_scroll. The pick list keeps its file names in a pane
// and the file-name field is drawn into one.
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"

using namespace winlib;

namespace {

Pane* pane_table[WIN_MAX_HANDLES + 1];  // index = handle; entry 0 never used

uint8_t* pane_cell(Pane* p, int column, int row) {
    return p->cells + (row * p->width + column) * CELL_BYTES;
}

bool inside(const Pane* p, int column, int row) {
    return unsigned(column) < unsigned(p->width) && unsigned(row) < unsigned(p->height);
}

// Pane cell (column, row) as client coordinates of the attached window; false outside the view.
bool in_view(const Pane* p, int column, int row, int* cx, int* cy) {
    const Window* w = p->window;
    if (!w) return false;
    int x = column - p->view_col, y = row - p->view_row;
    if (x < 0 || y < 0 || x >= w->client_width || y >= w->client_height) return false;
    *cx = x;
    *cy = y;
    return true;
}

// Copies a pane cell into the window when it lies in the view, refreshing it if shown.
void mirror_cell(Pane* p, int column, int row) {
    int cx, cy;
    if (!in_view(p, column, row, &cx, &cy)) return;
    const uint8_t* cell = pane_cell(p, column, row);
    put_client_cell(p->window, cx, cy, cell[0], cell[1]);
    refresh_client_cell(p->window, cx, cy);
}

void detach(Pane* p) {
    if (p->window && p->window->pane == p) p->window->pane = nullptr;
    p->window = nullptr;
}

}  // namespace

int pane_create(Pane** pane, int width, int height) {
    return create_record(pane_table, pane, width, height);
}

void pane_destroy(Pane** pane) {
    if (!pane || !*pane) return;
    Pane* p = *pane;
    if (p->handle >= 1 && p->handle <= WIN_MAX_HANDLES && pane_table[p->handle] == p)
        pane_table[p->handle] = nullptr;
    detach(p);
    std::free(p->cells);
    delete p;
    *pane = nullptr;
}

void pane_fill(Pane* p, ColourRecord* colour, int fg, int bg, int ch) {
    if (!p) return;
    ColourRecord* rec = colour ? colour : p->colour;
    if (fg == -1) fg = rec ? rec->fg : 0;
    if (bg == -1) bg = rec ? rec->bg : 0;
    if (rec) {
        rec->fg = int16_t(fg);
        rec->bg = int16_t(bg);
    }
    p->colour = rec;
    uint8_t c = ch == -1 ? uint8_t(' ') : uint8_t(ch), attr = attribute(fg, bg);
    for (int i = 0; i < p->width * p->height; ++i) {
        p->cells[i * CELL_BYTES] = c;
        p->cells[i * CELL_BYTES + 1] = attr;
    }
}

int pane_attach(Window* w, Pane* p, int view_col, int view_row) {
    if (!w || !p) return -1;
    if (w->pane && w->pane != p) detach(w->pane);
    if (p->window && p->window != w) detach(p);
    w->pane = p;
    p->window = w;
    p->view_col = int16_t(view_col < 0 ? 0 : view_col);
    p->view_row = int16_t(view_row < 0 ? 0 : view_row);
    for (int y = 0; y < w->client_height; ++y) {
        int row = p->view_row + y;
        if (row >= p->height) break;
        for (int x = 0; x < w->client_width; ++x) {
            int col = p->view_col + x;
            if (col >= p->width) break;
            const uint8_t* cell = pane_cell(p, col, row);
            put_client_cell(w, x, y, cell[0], cell[1]);
        }
    }
    win_refresh(w);
    return 0;
}

int pane_putc_at(Pane* p, int column, int row, int fg, int bg, int ch) {
    if (!p || !inside(p, column, row)) return -1;
    uint8_t* cell = pane_cell(p, column, row);
    cell[0] = uint8_t(ch);
    cell[1] = attribute(fg, bg);
    mirror_cell(p, column, row);
    return 0;
}

int pane_print(Pane* p, int column, int row, int fg, int bg, const char* text) {
    if (!p || !text) return -1;
    for (int i = 0; text[i]; ++i)
        if (pane_putc_at(p, column + i, row, fg, bg, uint8_t(text[i])) < 0) return -1;
    return 0;
}

void pane_set_cursor(Pane* p, int column, int row) {
    if (!p) return;
    p->cursor_col = int16_t(column);
    p->cursor_row = int16_t(row);
    int cx, cy;
    if (p->window && p->window->level && in_view(p, column, row, &cx, &cy))
        win_set_cursor(p->window, cx, cy);
}

namespace {

// Writes ch at the pane cursor and advances; -1 when the advance would leave the pane (the cell
// is written and the cursor stays on it).
int pane_write(Pane* p, uint8_t ch, uint8_t attr) {
    uint8_t* cell = pane_cell(p, p->cursor_col, p->cursor_row);
    cell[0] = ch;
    cell[1] = attr;
    mirror_cell(p, p->cursor_col, p->cursor_row);
    if (p->cursor_col + 1 < p->width) {
        ++p->cursor_col;
        return 0;
    }
    if (p->cursor_row + 1 >= p->height) return -1;  // a pane never scrolls
    p->cursor_col = 0;
    ++p->cursor_row;
    return 0;
}

}  // namespace

int pane_tty_putc(Pane* p, int fg, int bg, int ch) {
    if (!p || !inside(p, p->cursor_col, p->cursor_row)) return -1;
    const TtyOptions& o = p->tty ? *p->tty : default_tty;
    uint8_t attr = attribute(fg, bg);
    int result = 0;
    TtyStep step = tty_classify(o, ch, false);
    switch (step.kind) {
    case TtyStep::WRITE: result = pane_write(p, step.ch, attr); break;
    case TtyStep::BELL:  // not produced for panes
    case TtyStep::IGNORE: break;
    case TtyStep::BACKSPACE:
        if (p->cursor_col > 0) {
            --p->cursor_col;
        } else if (p->cursor_row > 0) {
            --p->cursor_row;
            p->cursor_col = int16_t(p->width - 1);
        } else {
            result = -1;
            break;
        }
        pane_putc_at(p, p->cursor_col, p->cursor_row, attr & 0x0F, attr >> 4, step.ch);
        break;
    case TtyStep::TAB:
        for (int i = 0; i < o.tab_width && result == 0; ++i) result = pane_write(p, ' ', attr);
        break;
    case TtyStep::NEWLINE:
        if (step.down && p->cursor_row + 1 >= p->height) {
            result = -1;
            break;
        }
        if (step.home) p->cursor_col = 0;
        if (step.down) ++p->cursor_row;
        break;
    case TtyStep::REJECT: result = -1; break;
    }
    int cx, cy;
    if (p->window && p->window->level && in_view(p, p->cursor_col, p->cursor_row, &cx, &cy))
        win_set_cursor(p->window, cx, cy);
    return result;
}
