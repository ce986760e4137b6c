// The file chooser: the table of matching file names, its sort, and the shell's pick list the
// user moves a bar through (Home, End, Up, Down, PgUp, PgDn; Enter chooses; Esc, Left, Right or
// any other key means no choice). Send, print, delete and edit/compile all start here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog.h"
#include "pc/dos.h"
#include "shell/shell.h"

// clang-format off
MenuDef file_menu = {
    .normal_fg = 7, .normal_bg = 0, .hot_fg = 15, .selected_fg = 0, .selected_bg = 7,
    .frame = {14, 4, 'd', 'd'},
    .shadow = 0,
    .keys = {.first = KC_HOME, .last = KC_END, .up = KC_UP, .down = KC_DOWN,
             .select = KC_ENTER, .page_up = KC_PGUP, .page_down = KC_PGDN,
             .spare = {0, 0}, .cancel = {KC_ESC, KC_RIGHT, KC_LEFT, 0}},
    .title_fg = 4, .title_bg = 7, .title_column = -1,
    .title = nullptr, .fill = ' ', .entries = nullptr,
    .entry_count = 0, .visible_rows = 0, .hot_positions = nullptr,
    .bar_row = 0, .last_key = 0,
};
// clang-format on

namespace {

// Letters compare as upper case; everything else by its byte value.
int fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

int compare_names(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int d = fold(static_cast<unsigned char>(*a)) - fold(static_cast<unsigned char>(*b));
        if (d != 0 || *a == 0) return d;
    }
}

}  // namespace

int count_files(const char* pattern) {
    DosFind f;
    int n = 0;
    for (int r = dos_findfirst(pattern, &f); r == 0; r = dos_findnext(&f)) ++n;
    return n;
}

char** name_table_alloc(int string_size, int entries) {
    if (entries <= 0 || string_size <= 0) return nullptr;
    char** table = static_cast<char**>(std::calloc(static_cast<size_t>(entries), sizeof(char*)));
    if (!table) return nullptr;
    for (int i = 0; i < entries; ++i) {
        table[i] = static_cast<char*>(std::calloc(static_cast<size_t>(string_size), 1));
        if (!table[i]) {
            name_table_free(table, i);
            return nullptr;
        }
    }
    return table;
}

void name_table_free(char** table, int entries) {
    if (!table) return;
    for (int i = 0; i < entries; ++i) std::free(table[i]);
    std::free(table);
}

int list_files(const char* pattern, char** table, int entries) {
    DosFind f;
    int n = 0;
    // The directory may have gained files since they were counted: only what fits is kept.
    for (int r = dos_findfirst(pattern, &f); r == 0 && n < entries - 1; r = dos_findnext(&f)) {
        std::snprintf(table[n], NAME_SIZE, "%s", f.name);
        ++n;
    }
    if (n == 0) {
        no_files_box();
        table[0][0] = 0;
        return 0;
    }
    table[n][0] = 0;
    sort_names(0, n, table);
    return n;
}

void sort_names(int first, int count, char** table) {
    char temp[NAME_SIZE];
    for (int i = first; i < first + count; ++i)
        for (int j = i + 1; j < first + count; ++j)
            if (compare_names(table[j], table[i]) < 0) {
                std::memcpy(temp, table[i], NAME_SIZE);
                std::memcpy(table[i], table[j], NAME_SIZE);
                std::memcpy(table[j], temp, NAME_SIZE);
            }
}

int choose_file(const char* title, char** table, int count) {
    int height = count <= PICK_LIST_MAX_ROWS ? count + 2 : PICK_LIST_MAX_ROWS + 2;
    file_menu.title = title;
    file_menu.entries = table;
    Window* win = nullptr;
    Pane* pane = nullptr;
    if (menu_build(&win, &file_menu, &pane, PICK_LIST_WIDTH, height) < 0)
        error_box(ERROR_BOX_NO_MEMORY);
    win_show(win, -1, -1, 1);
    int r = menu_select(win);
    win_hide(win);
    win_destroy(&win);
    pane_destroy(&pane);
    // Only the select key chooses: another key's code could otherwise pass for an index in a
    // directory of a few hundred files.
    if (file_menu.last_key != file_menu.keys.select || r < 0 || r >= count) return -1;
    return r;
}

int pick_file(const char* pattern, const char* title, char* name) {
    int entries = count_files(pattern) + 1;
    char** table = name_table_alloc(NAME_SIZE, entries);
    if (!table) error_box(ERROR_BOX_NO_MEMORY);
    int count = list_files(pattern, table, entries);
    int r = count > 0 ? choose_file(title, table, count) : -1;
    if (r >= 0) std::memcpy(name, table[r], NAME_SIZE);
    name_table_free(table, entries);
    return r >= 0 ? 1 : 0;
}
