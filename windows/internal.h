// Private helpers shared by the sources of the window library (not part of its interface):
// cell access in window and pane buffers, the attribute of a colour pair, and the client
// area's place inside its window.
#pragma once
#include <cstdint>

#include "windows/windows.h"

namespace winlib {

constexpr int CELL_BYTES = 2;  // character, attribute

// Attribute byte of a colour pair, truncated to 8 bits as the original did.
inline uint8_t attribute(int fg, int bg) { return uint8_t(fg + bg * 16); }

// The byte offset of window cell (column, row) in its buffer.
inline int cell_offset(const Window* w, int column, int row) {
    return (row * w->width + column) * CELL_BYTES;
}

// Column and row of the client origin in window coordinates (1, 1 inside a frame, else 0, 0).
inline void client_origin(const Window* w, int* column, int* row) {
    int offset = int(w->client - w->cells) / CELL_BYTES;
    *column = w->width ? offset % w->width : 0;
    *row = w->width ? offset / w->width : 0;
}

// Writes one client cell (client coordinates, which must lie inside the client area).
inline void put_client_cell(Window* w, int column, int row, uint8_t ch, uint8_t attr) {
    uint8_t* cell = w->client + (row * w->width + column) * CELL_BYTES;
    cell[0] = ch;
    cell[1] = attr;
}

// Refreshes one client cell / client row of a shown window.
void refresh_client_cell(Window* w, int column, int row);
void refresh_client_row(Window* w, int row);

// The options of a window or pane without its own record: everything 0.
extern const TtyOptions default_tty;

// What teletype output does with one character under a set of options (shared by windows and
// panes, which differ only in how they move and scroll).
struct TtyStep {
    enum Kind { WRITE, BELL, BACKSPACE, TAB, NEWLINE, IGNORE, REJECT } kind;
    uint8_t ch;   // WRITE, BACKSPACE: the character to put in the cell
    bool home;    // NEWLINE: go to column 0
    bool down;    // NEWLINE: move down one row
};
// bell_special: BEL sounds the bell when its flag is set (windows); panes treat it as any control.
TtyStep tty_classify(const TtyOptions& o, int ch, bool bell_special);

}  // namespace winlib
