// Windows, levels and screen ownership: the window table, the level table with its stack
// height, the owner map of screen cells, and the copying of window buffers into video memory.
// Every visible cell is a copy of the buffer of the window the owner map names for it; hiding a
// window repaints its rectangle from the windows below, so nothing is saved separately.
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "pc/bios.h"

using namespace winlib;

namespace {

Window* window_table[WIN_MAX_HANDLES + 1];             // index = handle; entry 0 never used
Window* level_table[256];                              // index = level; level 0 never occupied
int stack_height = 0;                                  // highest occupied level
uint8_t owner_map[OWNER_MAP_ROWS][OWNER_MAP_COLUMNS];  // handle visible in each screen cell
Window* background = nullptr;                          // the window of capture_background

// The part of the screen the library serves: the screen, bounded by the owner map.
int screen_columns() {
    int c = video_state.columns;
    return c < OWNER_MAP_COLUMNS ? c : OWNER_MAP_COLUMNS;
}
int screen_rows() {
    int r = video_state.rows;
    return r < OWNER_MAP_ROWS ? r : OWNER_MAP_ROWS;
}

uint8_t* screen_cell(int column, int row) {
    uint8_t* vram = video_ram(video_state.video_base);
    if (!vram) return nullptr;
    return vram + (row * video_state.columns + column) * CELL_BYTES;
}

// Writes every occupied level's rectangle into the owner map, bottom first, so the topmost
// window of each cell is the one left there.
void rebuild_owner_map() {
    std::memset(owner_map, 0, sizeof owner_map);
    int cols = screen_columns(), rows = screen_rows();
    for (int level = 255; level >= 1; --level) {
        Window* w = level_table[level];
        if (!w) continue;
        for (int y = w->top; y <= w->bottom; ++y) {
            if (y < 0 || y >= rows) continue;
            for (int x = w->left; x <= w->right; ++x)
                if (x >= 0 && x < cols) owner_map[y][x] = uint8_t(w->handle);
        }
    }
}

// Copies buffer columns [first, last] of buffer row `row` to the screen where w is visible.
void copy_row_span(Window* w, int row, int first, int last) {
    if (w->level == 0 || row < 0 || row >= w->height) return;
    int y = w->top + row;
    if (y < 0 || y >= screen_rows()) return;
    if (first < 0) first = 0;
    if (last >= w->width) last = w->width - 1;
    int cols = screen_columns();
    if (w->left + first < 0) first = -w->left;
    if (w->left + last >= cols) last = cols - 1 - w->left;
    if (first > last) return;
    const uint8_t* src = w->cells + cell_offset(w, first, row);
    uint8_t* dst = screen_cell(w->left + first, y);
    if (!dst) return;
    if (w->level == 1) {  // the top window owns all its cells: copy the span whole
        std::memcpy(dst, src, size_t(last - first + 1) * CELL_BYTES);
        return;
    }
    for (int c = first; c <= last; ++c, src += CELL_BYTES, dst += CELL_BYTES)
        if (owner_map[y][w->left + c] == w->handle) {
            dst[0] = src[0];
            dst[1] = src[1];
        }
}

// Repaints screen cells of a rectangle from whichever window owns each of them now.
void repaint_rect(int left, int top, int right, int bottom) {
    int cols = screen_columns(), rows = screen_rows();
    for (int y = top < 0 ? 0 : top; y <= bottom && y < rows; ++y) {
        for (int x = left < 0 ? 0 : left; x <= right && x < cols; ++x) {
            uint8_t* dst = screen_cell(x, y);
            if (!dst) return;
            Window* owner = window_table[owner_map[y][x]];
            if (!owner) continue;  // no window lies here: the screen keeps what it shows
            const uint8_t* src = owner->cells + cell_offset(owner, x - owner->left, y - owner->top);
            dst[0] = src[0];
            dst[1] = src[1];
        }
    }
}

// Puts w into the level table at `level`; false when no level is free.
bool insert_level(Window* w, int level) {
    if (level == LEVEL_BOTTOM) {
        if (stack_height >= WIN_MAX_HANDLES) return false;
        level = ++stack_height;
    } else if (level > stack_height) {
        stack_height = level;
    } else if (level_table[level]) {
        // Find the first free level below, within stack height + 1 and level 254.
        int limit = stack_height + 1 < WIN_MAX_HANDLES ? stack_height + 1 : WIN_MAX_HANDLES;
        int free_level = 0;
        for (int l = level + 1; l <= limit; ++l)
            if (!level_table[l]) {
                free_level = l;
                break;
            }
        if (!free_level) return false;
        for (int l = free_level; l > level; --l) {
            level_table[l] = level_table[l - 1];
            level_table[l]->level = int16_t(l);
        }
        if (free_level > stack_height) stack_height = free_level;
    }
    level_table[level] = w;
    w->level = int16_t(level);
    return true;
}

void remove_level(Window* w) {
    for (int l = w->level; l < stack_height; ++l) {
        level_table[l] = level_table[l + 1];
        if (level_table[l]) level_table[l]->level = int16_t(l);
    }
    if (w->level <= stack_height) {
        level_table[stack_height] = nullptr;
        --stack_height;
    }
    w->level = 0;
}

}  // namespace

void winlib::refresh_client_cell(Window* w, int column, int row) {
    int cx, cy;
    client_origin(w, &cx, &cy);
    win_refresh_cell(w, cx + column, cy + row);
}

void winlib::refresh_client_row(Window* w, int row) {
    int cx, cy;
    client_origin(w, &cx, &cy);
    copy_row_span(w, cy + row, cx, cx + w->client_width - 1);
}

int win_create(Window** win, int width, int height) {
    int handle = create_record(window_table, win, width, height);
    if (handle <= 0) return handle;
    Window* w = *win;
    w->client = w->cells;
    w->client_width = w->width;
    w->client_height = w->height;
    return handle;
}

void win_destroy(Window** win) {
    if (!win || !*win) return;
    Window* w = *win;
    if (w->level) win_hide(w);
    if (w->pane && w->pane->window == w) w->pane->window = nullptr;
    w->pane = nullptr;
    if (w->handle >= 1 && w->handle <= WIN_MAX_HANDLES && window_table[w->handle] == w)
        window_table[w->handle] = nullptr;
    if (background == w) background = nullptr;
    std::free(w->cells);
    delete w;
    *win = nullptr;
}

int win_show(Window* w, int left, int top, int level) {
    if (!w || w->level) return -1;
    if (level < 1) level = 1;
    if (level > LEVEL_BOTTOM) level = LEVEL_BOTTOM;
    if (left == -1) left = (video_state.columns - w->width) / 2;
    if (top == -1) top = (video_state.rows - w->height) / 2;
    w->left = int16_t(left);
    w->top = int16_t(top);
    w->right = int16_t(left + w->width - 1);
    w->bottom = int16_t(top + w->height - 1);
    w->video_offset = uint16_t(left * CELL_BYTES + top * video_state.columns * CELL_BYTES);
    if (!insert_level(w, level)) return -1;
    rebuild_owner_map();
    win_refresh(w);
    return 0;
}

int win_hide(Window* w) {
    if (!w || !w->level) return -1;
    remove_level(w);
    rebuild_owner_map();
    repaint_rect(w->left, w->top, w->right, w->bottom);
    return 0;
}

void win_refresh(Window* w) {
    if (!w || !w->level) return;
    for (int row = 0; row < w->height; ++row) copy_row_span(w, row, 0, w->width - 1);
}

void win_refresh_row(Window* w, int row) {
    if (!w) return;
    copy_row_span(w, row, 0, w->width - 1);
}

void win_refresh_cell(Window* w, int column, int row) {
    if (!w || column < 0 || column >= w->width) return;
    copy_row_span(w, row, column, column);
}

int capture_background(int width, int height) {
    if (background) win_destroy(&background);
    Window* w = nullptr;
    int rc = win_create(&w, width, height);
    if (rc < 0) return rc;
    // The first width x height cells of video memory, but never more than the screen holds: a
    // larger background keeps zeroed cells past the screen's last one.
    const uint8_t* vram = video_ram(video_state.video_base);
    long cells = long(w->width) * w->height;
    long screen = long(video_state.columns) * video_state.rows;
    if (cells > screen) cells = screen > 0 ? screen : 0;
    if (vram) std::memcpy(w->cells, vram, size_t(cells) * CELL_BYTES);
    background = w;
    win_show(w, 0, 0, LEVEL_BOTTOM);
    return w->width * w->height;
}

Window* win_from_handle(int handle) {
    if (handle < 1 || handle > WIN_MAX_HANDLES) return nullptr;
    return window_table[handle];
}

int win_owner_at(int column, int row) {
    if (column < 0 || row < 0 || column >= OWNER_MAP_COLUMNS || row >= OWNER_MAP_ROWS) return 0;
    return owner_map[row][column];
}
