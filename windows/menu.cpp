// The pick list: a framed list of entries seen through a pane, a bar moved by keys (first, last,
// up, down, page up, page down), the select key choosing and the cancel keys meaning no choice.
#include "windows/menu.h"

namespace {

bool is_cancel(const MenuDef* def, int key) {
    for (uint16_t k : def->keys.cancel) {
        if (k == 0) return false;
        if (k == key) return true;
    }
    return false;
}

// Gives one client row the colours attr across the client width and shows it.
void paint_row(Window* win, int row, uint8_t attr) {
    uint8_t* cell = win->client + row * win->width * 2;
    for (int col = 0; col < win->client_width; ++col) cell[2 * col + 1] = attr;
    int window_row = static_cast<int>((win->client - win->cells) / (win->width * 2)) + row;
    win_refresh_row(win, window_row);
}

uint8_t normal_attr(const MenuDef* d) {
    return static_cast<uint8_t>(d->normal_fg + d->normal_bg * 16);
}
uint8_t selected_attr(const MenuDef* d) {
    return static_cast<uint8_t>(d->selected_fg + d->selected_bg * 16);
}

void highlight(Window* win, MenuDef* def, int row) {
    def->bar_row = static_cast<int16_t>(row);
    paint_row(win, row, selected_attr(def));
    win_set_cursor(win, 0, row);
}

// Moves the bar from its row to row.
void move_bar(Window* win, MenuDef* def, int row) {
    paint_row(win, def->bar_row, normal_attr(def));
    highlight(win, def, row);
    win_refresh(win);
}

// Moves the view by n entries (the window library keeps it inside the pane) and puts the bar
// back on its screen row, which the new view has painted over.
void scroll_view(Window* win, MenuDef* def, int n) {
    win_scroll(win, n, def->normal_fg, def->normal_bg);
    highlight(win, def, def->bar_row);
}

}  // namespace

int menu_build(Window** win, MenuDef* def, Pane** pane, int width, int height) {
    def->visible_rows = static_cast<int16_t>(height - 2);
    int count = 0;
    while (def->entries[count] && def->entries[count][0]) ++count;
    def->entry_count = static_cast<int16_t>(count);
    int r = win_create(win, width, height);
    if (r < 0) return r;
    (*win)->menu = def;
    win_frame(*win, &def->frame, def->frame.hstyle, def->frame.vstyle, def->frame.fg,
              def->frame.bg);
    win_print(*win, def->title_column, 0, def->title_fg, def->title_bg, def->title);
    r = pane_create(pane, width, count);
    if (r < 0) {
        win_destroy(win);
        return r;
    }
    pane_fill(*pane, nullptr, def->normal_fg, def->normal_bg, def->fill);
    for (int j = 0; j < count; ++j)
        pane_print(*pane, 0, j, def->normal_fg, def->normal_bg, def->entries[j]);
    pane_attach(*win, *pane, 0, 0);
    highlight(*win, def, 0);
    return 0;
}

int menu_select(Window* win) {
    MenuDef* def = win->menu;
    const MenuKeys& k = def->keys;
    int last_row = def->visible_rows - 1;
    if (def->entry_count - 1 < last_row) last_row = def->entry_count - 1;
    for (;;) {
        int key = key_read();
        def->last_key = static_cast<uint16_t>(key < 0 ? 0 : key);
        int view = win->pane ? win->pane->view_row : 0;
        if (is_cancel(def, key)) return -1;
        if (key == k.first) {
            move_bar(win, def, 0);
        } else if (key == k.last) {
            move_bar(win, def, last_row);
        } else if (key == k.up) {
            if (def->bar_row > 0)
                move_bar(win, def, def->bar_row - 1);
            else if (view > 0)
                scroll_view(win, def, -1);
        } else if (key == k.down) {
            if (view + def->bar_row >= def->entry_count - 1) continue;  // on the last entry
            if (def->bar_row < last_row)
                move_bar(win, def, def->bar_row + 1);
            else
                scroll_view(win, def, 1);
        } else if (key == k.page_up) {
            scroll_view(win, def, -(def->visible_rows - 1));
        } else if (key == k.page_down) {
            scroll_view(win, def, def->visible_rows - 1);
        } else if (key == k.select) {
            return view + def->bar_row;
        } else {
            return key;
        }
    }
}
