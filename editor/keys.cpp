// Keys of the editor: the PC keyboard's character and scan code turned into a one-byte key
// code, the names of key codes for the help pages, the default bindings of the 37 commands, and
// the dispatcher that runs the bound command or types the key's character.
#include "internal.h"

#include <cstring>

namespace editor {
namespace {

constexpr int KEY_NAMES = 300;  // entries of the name and bound-key tables
constexpr int CHAR_BASE = 132;  // key code of a character c (1-122) is CHAR_BASE + c
constexpr int LAST_CODED_CHAR = 122;

// Default key of each command, by command number.
constexpr uint8_t DEFAULT_KEYS[COMMANDS] = {
    140,  // 0 Backspace
    145,  // 1 <CR>
    64,   // 2 F6
    89,   // 3 Shift F6
    46,   // 4 Alt C
    32,   // 5 Alt D
    83,   // 6 Del
    92,   // 7 Shift F9
    63,   // 8 F5
    59,   // 9 F1
    66,   // 10 F8
    65,   // 11 F7
    67,   // 12 F9
    98,   // 13 Ctrl F5
    36,   // 14 Alt J
    88,   // 15 Shift F5
    50,   // 16 Alt M
    81,   // 17 PgDn
    73,   // 18 PgUp
    119,  // 19 Ctrl Home
    117,  // 20 Ctrl End
    71,   // 21 Home
    79,   // 22 End
    80,   // 23 Cursor-Down
    77,   // 24 Cursor-Right
    75,   // 25 Cursor-Left
    116,  // 26 Ctrl ->
    115,  // 27 Ctrl <-
    72,   // 28 Cursor-Up
    96,   // 29 Ctrl F3
    86,   // 30 Shift F3
    61,   // 31 F3
    31,   // 32 Alt S
    141,  // 33 Tab
    15,   // 34 Shift Tab
    82,   // 35 Ins
    68,   // 36 F10
};

// Help descriptions, by command number.
constexpr const char* DESCRIPTIONS[COMMANDS] = {
    "Backspace Or Delete Previous Character",
    "Carriage Return Or Next Line",
    "Change a String (All,Range,Block)",
    "Change a String With Verify (All,Range,Block)",
    "Copy a Highlighed Block of Text",
    "Delete a Highlighted Block of Text",
    "Delete Current Character",
    "Delete Current Line",
    "Find a String (All,Forward,Backward)",
    "Help Screens",
    "Highlight a Line Block",
    "Highlight a Character Block",
    "Insert a Line After the Current Line",
    "Insert a Line Before the Current Line",
    "Join Next Line At The End Of The Current Line",
    "Memory Status Display",
    "Move a Highlighted Block of Text",
    "Page Down",
    "Page Up",
    "Position At the Beginning of the File",
    "Position At the End of The File",
    "Position At the Beginning of the Line",
    "Position At the End of The Line",
    "Position Down One Line",
    "Position On the Next Character",
    "Position On the Previous Character",
    "Position On the Next Word",
    "Position On the Previous Word",
    "Position Up One Line",
    "Quit the Current File",
    "Save the Current File and Continue Editing",
    "Save the Current File and Quit the file",
    "Split Current Line At Current Position",
    "Tab Toward Right",
    "Tab Toward Left",
    "Toggle Between Insert/Replace Mode",
    "Save File and Compile",
};

// Order in which a key is compared with the bindings.
constexpr int DISPATCH_ORDER[COMMANDS] = {1,  0,  33, 9,  31, 36, 30, 29, 28, 23, 24, 25, 21,
                                          22, 18, 17, 19, 20, 34, 27, 26, 15, 35, 6,  12, 13,
                                          7,  32, 14, 10, 11, 5,  4,  16, 8,  2,  3};

uint8_t bindings[COMMANDS];
uint8_t bound[KEY_NAMES];
std::string names[KEY_NAMES];

void name_run(int first, std::initializer_list<const char*> list) {
    for (const char* n : list) names[first++] = n;
}

void run_command(int command) {
    switch (command) {
    case CMD_BACKSPACE: cmd_backspace(); break;
    case CMD_ENTER: cmd_enter(); break;
    case CMD_CHANGE: change_command(false); break;
    case CMD_CHANGE_VERIFY: change_command(true); break;
    case CMD_COPY_BLOCK: cmd_copy_block(false); break;
    case CMD_DELETE_BLOCK: cmd_delete_block(); break;
    case CMD_DELETE_CHAR: cmd_delete_char(); break;
    case CMD_DELETE_LINE: cmd_delete_line(); break;
    case CMD_FIND: find_command(); break;
    case CMD_HELP: help_screens(); break;
    case CMD_LINE_BLOCK: cmd_line_block(); break;
    case CMD_CHAR_BLOCK: cmd_char_block(); break;
    case CMD_INSERT_AFTER: cmd_insert_after(); break;
    case CMD_INSERT_BEFORE: cmd_insert_before(); break;
    case CMD_JOIN: join_lines(); break;
    case CMD_MEMORY: memory_status(); break;
    case CMD_MOVE_BLOCK: cmd_copy_block(true); break;
    case CMD_PAGE_DOWN: cmd_page_down(); break;
    case CMD_PAGE_UP: cmd_page_up(); break;
    case CMD_FILE_START: cmd_file_start(); break;
    case CMD_FILE_END: cmd_file_end(); break;
    case CMD_HOME: cmd_home(); break;
    case CMD_END: cmd_end(); break;
    case CMD_DOWN: cmd_down(); break;
    case CMD_RIGHT: cmd_right(); break;
    case CMD_LEFT: cmd_left(); break;
    case CMD_NEXT_WORD: cmd_next_word(); break;
    case CMD_PREV_WORD: cmd_prev_word(); break;
    case CMD_UP: cmd_up(); break;
    case CMD_QUIT: quit_file(); break;
    case CMD_SAVE: save_file(); break;
    case CMD_SAVE_QUIT: cmd_save_quit(); break;
    case CMD_SPLIT: split_line(0); break;
    case CMD_TAB_RIGHT: cmd_tab_right(); break;
    case CMD_TAB_LEFT: cmd_tab_left(); break;
    case CMD_TOGGLE_INSERT: cmd_toggle_insert(); break;
    case CMD_COMPILE: save_and_compile(); break;
    default: break;
    }
}

}  // namespace

void keys_setup() {
    for (auto& n : names) n.clear();
    names[15] = "Shift Tab    ";
    name_run(16, {"Alt Q", "Alt W", "Alt E", "Alt R", "Alt T", "Alt Y", "Alt U", "Alt I", "Alt O",
                  "Alt P"});
    name_run(30, {"Alt A", "Alt S", "Alt D", "Alt F", "Alt G", "Alt H", "Alt J", "Alt K", "Alt L"});
    name_run(44, {"Alt Z", "Alt X", "Alt C", "Alt V", "Alt B", "Alt N", "Alt M"});
    for (int i = 0; i < 10; ++i) {
        names[59 + i] = "F" + std::to_string(i + 1);
        names[84 + i] = "Shift F" + std::to_string(i + 1);
        names[94 + i] = "Ctrl F" + std::to_string(i + 1);
    }
    name_run(71, {"Home", "Cursor-Up", "PgUp"});
    name_run(75, {"Cursor-Left"});
    name_run(77, {"Cursor-Right"});
    name_run(79, {"End", "Cursor-Down", "PgDn", "Ins", "Del"});
    name_run(114, {"Ctrl PrtSc", "Ctrl <-", "Ctrl ->", "Ctrl End", "Ctrl PgDn", "Ctrl Home"});
    name_run(120, {"Alt 1", "Alt 2", "Alt 3", "Alt 4", "Alt 5", "Alt 6", "Alt 7", "Alt 8", "Alt 9",
                   "Alt 0", "Alt -", "Alt ="});
    names[132] = "Ctrl PgUp";
    for (int c = 1; c <= 26; ++c) names[CHAR_BASE + c] = std::string("Ctrl ") + char('A' + c - 1);
    names[CHAR_BASE + 8] = "Backspace";
    names[CHAR_BASE + 9] = "Tab   ";
    names[CHAR_BASE + 13] = "<CR>";
    for (int code = 159; code <= 254; ++code) names[code] = std::string(1, char(code - CHAR_BASE));
    std::memcpy(bindings, DEFAULT_KEYS, sizeof bindings);
    std::memset(bound, 0, sizeof bound);
    for (uint8_t code : bindings) bound[code] = 1;
}

uint8_t key_code_of(uint8_t ch, uint8_t scan) {
    if (ch == 0) return scan;
    if (ch <= LAST_CODED_CHAR) return uint8_t(CHAR_BASE + ch);
    return 0;
}

void editor_read_key(uint8_t* ch, uint8_t* code) {
    uint8_t scan;
    con_read_key(ch, &scan);
    *code = key_code_of(*ch, scan);
    ed.key_char = *ch;
    ed.key_code = *code;
}

std::string key_name(uint8_t code) { return names[code]; }
uint8_t binding(int command) { return bindings[command]; }
bool is_key(uint8_t code, int command) { return code == bindings[command]; }
const char* command_description(int command) { return DESCRIPTIONS[command]; }

void dispatch(uint8_t ch, uint8_t code) {
    if (!bound[code]) {
        if (ch != 0) type_char(ch);
        return;
    }
    for (int command : DISPATCH_ORDER) {
        if (bindings[command] == code) {
            run_command(command);
            return;
        }
    }
}

}  // namespace editor
