// The main menu: the full-screen window that lives for the whole run, its status line of the
// serial settings, and the loop that reads one key and runs one operation to its end.
#include <cstdio>

#include "dialog.h"
#include "shell/shell.h"

namespace {

// The menu window's records live as long as the window, which is the whole run.
ColourRecord menu_colour;
FrameRecord menu_frame;

struct MenuItem {
    int row;           // window row; every item starts at column 5
    const char* text;  // exact item text
};
const MenuItem menu_items[] = {
    {3, "1) Send Hex File to KT-5A."},
    {5, "2) Receive Hex File from KT-5A."},
    {7, "3) Receive Source File from KT-5A."},
    {9, "4) Edit/Compile a Source File."},
    {11, "5) Print a Source File."},
    {13, "6) Delete a file."},
    {15, "7) Change COM Port Configuration."},
    {17, "8) Terminal Communication with KT-5A."},
    {19, "9) Spawn a DOS shell."},
    {21, "X) EXIT Program."},
};

constexpr int ITEM_COLUMN = 5;
constexpr int TITLE_ROW = 1;
constexpr int PROMPT_ROW = 22;
constexpr int STATUS_COLUMN = 40;
constexpr int STATUS_ROW = 15;
constexpr int STATUS_WIDTH = 79 - STATUS_COLUMN;       // up to the right frame line
constexpr const char* TITLE_BLANK = "              ";  // 14 spaces over the title and prompt

void dispatch(int ch) {
    switch (ch) {
    case '1': send_hex_file(); break;
    case '2': receive_hex_file(); break;
    case '3': receive_source_file(); break;
    case '4': edit_compile(shell.menu); break;
    case '5': print_source_file(); break;
    case '6': delete_file(); break;
    case '7': setup_menus(1); break;
    case '8': terminal_mode(); break;
    case '9': dos_shell(); break;
    case 'X':
    case 'x': confirm_exit(); break;
    default: error_beep(); break;
    }
}

}  // namespace

void format_status_line(char* buf, int size) {
    const PortSettings& s = shell.settings;
    // Values TOV.CFG may hold but the menus never write leave the previous pass's character.
    if (s.base == COM1_PORT_BASE)
        shell.port_char = '1';
    else if (s.base == COM2_PORT_BASE)
        shell.port_char = '2';
    if (s.parity == PARITY_EVEN)
        shell.parity_char = 'E';
    else if (s.parity == PARITY_ODD)
        shell.parity_char = 'O';
    else if (s.parity == PARITY_NONE)
        shell.parity_char = 'N';
    std::snprintf(buf, size, "(Current: COM%c ,%d , %c , %d, %ld)", shell.port_char, s.data_bits,
                  shell.parity_char, s.stop_bits, static_cast<long>(s.baud));
}

void main_menu_open() {
    if (!shell.port_char) shell.port_char = '?';  // shown until the settings name COM1 or COM2
    if (!shell.parity_char) shell.parity_char = '?';
    if (win_create(&shell.menu, 80, 25) < 0) error_box(ERROR_BOX_NO_MEMORY);
    const ColourMap& c = cm();
    win_fill(shell.menu, &menu_colour, c.white, c.blue, -1);
    win_show(shell.menu, 0, 0, 1);
    for (const MenuItem& item : menu_items)
        win_print(shell.menu, ITEM_COLUMN, item.row, c.lightgray, c.blue, item.text);
}

int main_menu_pass() {
    const ColourMap& c = cm();
    Window* w = shell.menu;
    char status[64];
    format_status_line(status, sizeof status);
    win_print(w, -1, TITLE_ROW, c.white, c.blue, "Main Menu");
    win_print(w, -1, PROMPT_ROW, c.yellow, c.red, "Select 1 - 9");
    // Padded to the frame, so a longer line of odd settings read earlier leaves nothing behind.
    win_printf(w, STATUS_COLUMN, STATUS_ROW, c.lightgray, c.blue, "%-*s", STATUS_WIDTH, status);
    win_frame(w, &menu_frame, 'd', 'd', c.yellow, c.blue);
    int scan = 0, ch = 0;
    key_get(&scan, &ch);
    win_print(w, -1, TITLE_ROW, c.white, c.blue, TITLE_BLANK);
    win_print(w, -1, PROMPT_ROW, c.white, c.blue, TITLE_BLANK);
    win_frame(w, &menu_frame, 's', 's', c.yellow, c.blue);
    dispatch(ch);
    return ch;
}

void main_menu() {
    main_menu_open();
    for (;;) main_menu_pass();
}
