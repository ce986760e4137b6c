// Private helpers shared by the sources of the window library (not part of its interface):
// cell access in window and pane buffers, the attribute of a colour pair, and the client
// area's place inside its window.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <new>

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

// Makes a window or pane record with a zeroed buffer of width x height cells (one spare) under
// the lowest free handle of its table (entry 0 never used). Returns the handle, -3 with the
// table full, -1 without memory for the record, -2 without memory for the cells or for sizes
// past the 16-bit fields; negative sizes count as 0.
template <typename Record>
int create_record(Record* (&table)[WIN_MAX_HANDLES + 1], Record** out, int width, int height) {
    int handle = 0;
    for (int h = 1; h <= WIN_MAX_HANDLES && !handle; ++h)
        if (!table[h]) handle = h;
    if (!handle) return -3;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width > INT16_MAX || height > INT16_MAX) return -2;
    Record* r = new (std::nothrow) Record{};
    if (!r) return -1;
    r->cells = static_cast<uint8_t*>(std::calloc(size_t(width) * height + 1, CELL_BYTES));
    if (!r->cells) {
        delete r;
        return -2;
    }
    r->width = int16_t(width);
    r->height = int16_t(height);
    r->handle = int16_t(handle);
    table[handle] = r;
    *out = r;
    return handle;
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
    uint8_t ch;  // WRITE, BACKSPACE: the character to put in the cell
    bool home;   // NEWLINE: go to column 0
    bool down;   // NEWLINE: move down one row
};
// bell_special: BEL sounds the bell when its flag is set (windows); panes treat it as any control.
TtyStep tty_classify(const TtyOptions& o, int ch, bool bell_special);

}  // namespace winlib
