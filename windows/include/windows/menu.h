// The pick list of the window library: a framed list of entries in a window, seen through a pane
// that holds every entry, with a highlighted bar the user moves by keys until one of them chooses
// or cancels.
//
// How this works: the caller keeps one MenuDef (colours, frame, keys, title, the entries) and
// hands it to menu_build, which creates the window, frames and titles it, writes every entry into
// a pane as tall as the list and puts the bar on the first row; the window keeps a pointer to the
// MenuDef in Window::menu. menu_select then reads keys: the movement keys move the bar or, at the
// edges of the view, scroll the pane; the select key returns the entry under the bar; a cancel key
// returns -1 and any other key its own code. The MenuDef also holds the list's state (bar row, the
// key that ended the last menu_select), so it must outlive the window.
#pragma once
#include <cstdint>

#include "windows/windows.h"

// One pick list's keys: BIOS key codes.
struct MenuKeys {
    uint16_t first, last, up, down;  // bar to the top / bottom row of the view, one row up/down
    uint16_t select;                 // returns the highlighted entry
    uint16_t page_up, page_down;     // the view moves by visible rows - 1
    uint16_t spare[2];               // callback keys; none used (0)
    uint16_t cancel[4];              // zero-terminated: keys that mean "no choice"
};

// A pick list's definition and state; the window built by menu_build points at it.
struct MenuDef {
    int16_t normal_fg, normal_bg;      // raw colour numbers of the entries
    int16_t hot_fg;                    // hot-key letters (none drawn)
    int16_t selected_fg, selected_bg;  // the highlighted bar
    FrameRecord frame;                 // the list's frame
    int16_t shadow;                    // 0: no shadow
    MenuKeys keys;
    int16_t title_fg, title_bg;    // title on the top frame line
    int16_t title_column;          // -1 centres
    const char* title;             // set per use
    char fill;                     // fill character of the pane
    char** entries;                // the entries, ending at the first empty string
    int16_t entry_count;           // computed by menu_build
    int16_t visible_rows;          // client rows: height - 2
    const int16_t* hot_positions;  // hot-key positions, or null
    int16_t bar_row;               // highlighted client row (menu_select's state)
    uint16_t last_key;             // key that ended the last menu_select
};

// Builds the pick list for def in a width x height window and a pane holding every entry, bar on
// row 0; the window is left hidden. 0, or the failed win_create / pane_create result.
int menu_build(Window** win, MenuDef* def, Pane** pane, int width, int height);
// Runs the list in a shown window built by menu_build: the entry index on the select key, -1
// on a cancel key, any other key's 16-bit code. def->last_key tells which key ended it.
int menu_select(Window* win);
