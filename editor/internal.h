// Inside the editor: the one editing session's state (document, cursor, view, blocks), the
// state kept for the whole program run, and the routines the editor's files share. Tests of
// the editor include this header to read the document and the cursor back.
//
// How this works: one edit_file call owns one Session, reached through `ed`. Every command
// works on it and ends with refresh_window; leave_editor throws LeaveEditor, which edit_file
// catches and turns into its result.
#pragma once

#include "editor/editor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace editor {

constexpr int MAX_LINE = 240;       // characters a line may hold
constexpr int LAST_COLUMN = 239;    // rightmost cursor column
constexpr int EDIT_TAB = 4;         // editing tab width (stops at 3, 7, 11 ...)
constexpr int LOAD_TAB = 8;         // tab stops of files being loaded
constexpr int BLOCK_OVERHEAD = 16;  // bytes the memory count adds per allocated line block
constexpr int LOW_MEMORY_K = 5;     // free memory (K) below which "MEMORY TOO LOW!!!" shows
constexpr int COMMANDS = 37;        // commands 0..36
constexpr int LAST_COMMAND = 36;    // also the count the help pages use
constexpr int FIND_LENGTH = 30;     // longest find, change and replacement strings
constexpr int NAME_LENGTH = 128;    // longest file name
constexpr int SCREEN_W = 80;        // text screen columns
constexpr int SCREEN_H = 25;        // text screen rows

// Attributes of the editor, whatever the adapter.
constexpr uint8_t ATTR_TEXT = 0x1F;     // text area: bright white on blue
constexpr uint8_t ATTR_STATUS = 0x30;   // status line: black on cyan
constexpr uint8_t ATTR_MESSAGE = 0x4F;  // messages and prompt background: bright white on red
constexpr uint8_t ATTR_BLOCK = 0x6E;    // block highlight: yellow on brown
constexpr uint8_t ATTR_FRAME = 0x07;    // window and help frames
constexpr uint8_t ATTR_PROMPT = 0x70;   // prompt labels and fields
constexpr uint8_t ATTR_ECHO = 0x07;     // echo of an entered find or change string

constexpr uint8_t CH_ESCAPE = 27;  // the Escape character: ends a prompt field

// What refresh_window must bring to the screen besides the status numbers.
// clang-format off
enum RedrawLevel { REDRAW_NONE = 0, REDRAW_COPY_ALL = 1, REDRAW_ROW = 2, REDRAW_ALL = 3,
                   REDRAW_COPY_ROW = 4 };

// Command numbers (also the order of the help pages).
enum Command {
    CMD_BACKSPACE = 0, CMD_ENTER, CMD_CHANGE, CMD_CHANGE_VERIFY, CMD_COPY_BLOCK, CMD_DELETE_BLOCK,
    CMD_DELETE_CHAR, CMD_DELETE_LINE, CMD_FIND, CMD_HELP, CMD_LINE_BLOCK, CMD_CHAR_BLOCK,
    CMD_INSERT_AFTER, CMD_INSERT_BEFORE, CMD_JOIN, CMD_MEMORY, CMD_MOVE_BLOCK, CMD_PAGE_DOWN,
    CMD_PAGE_UP, CMD_FILE_START, CMD_FILE_END, CMD_HOME, CMD_END, CMD_DOWN, CMD_RIGHT, CMD_LEFT,
    CMD_NEXT_WORD, CMD_PREV_WORD, CMD_UP, CMD_QUIT, CMD_SAVE, CMD_SAVE_QUIT, CMD_SPLIT,
    CMD_TAB_RIGHT, CMD_TAB_LEFT, CMD_TOGGLE_INSERT, CMD_COMPILE
};
// clang-format on

struct LineBlock {
    int first = -1;        // first line marked; -1: no line block
    int last = -1;         // other end; follows the cursor while marking (may lie above first)
    bool marking = false;  // the last end follows the cursor
};

struct CharBlock {
    int first_line = -1;  // -1: no character block
    int first_col = 0;    // columns are inclusive and may lie past the line's end
    int last_line = 0;
    int last_col = 0;
    bool marking = false;  // the last end follows the cursor
};

// Unwinds any command back to edit_file, which returns code.
struct LeaveEditor {
    int16_t code;  // -1 quit or fatal, EDIT_COMPILE
};

// One edit_file call.
struct Session {
    EditRequest* request = nullptr;  // the shell's record (file name copied back on save)
    std::string file_name;           // working copy of the name, upper-cased on load
    // geometry of the text area
    int first_row = 1, last_row = 20;  // screen rows of the text
    int first_col = 1, width = 78;     // screen column of the text and its width in columns
    int rows = 20;                     // text rows
    int top_row = 0, left_col = 0, win_width = 80, win_height = 22;  // the window with its frame
    int frame = 1;          // 1: double-line frame on the window's outer cells
    int status_row = 24;    // status line, prompts and messages
    int line_limit = 3000;  // most lines of the document
    // document
    std::vector<std::string> lines;  // line_limit + 1 entries; only the first line_count used
    int line_count = 1;              // at least 1 while editing
    uint32_t memory_count = 0;       // sum of line lengths + BLOCK_OVERHEAD per non-empty line
    int64_t startup_free = 0;        // free memory in bytes measured at start-up
    bool modified = false;
    bool backup_made = false;  // a save of this call has made (or needed no) backup
    std::string load_warning;  // what the load had to change, shown until the first key
    // cursor and view
    int cur_line = 0, cur_col = 0, win_row = 0;  // top line = cur_line - win_row
    int h_offset = 0, h_page = 1;                // first shown column, page of the view
    // screen
    std::vector<uint8_t> work;   // 80 x 25 cells (character, attribute)
    std::vector<uint8_t> blank;  // rows x width blank text cells
    RedrawLevel level = REDRAW_NONE;
    bool message_showing = false;  // a message or prompt occupies the status row
    bool status_redraw = false;    // a prompt changed the cursor shape: redraw the status row
    int shown_row = 0, shown_col = 0, shown_line = 0;  // status numbers on the screen (1-based)
    // blocks
    LineBlock lblock;
    CharBlock cblock;
    // last key read
    uint8_t key_char = 0;
    uint8_t key_code = 0;

    int top_line() const { return cur_line - win_row; }
    int length(int line) const { return int(lines[size_t(line)].size()); }
};

// Kept for the whole program run.
struct RunState {
    bool insert_mode = false;    // the first call starts in Replace
    std::string find = "";       // find string
    std::string find_dir = "A";  // direction letter
    std::string change = "";     // change string
    std::string replacement = "";
    std::string scope = "A";   // change scope letter
    std::string verify = "Y";  // last verify answer
};

extern Session ed;
extern RunState run;

// ---- console (console.cpp) ----
void con_find_screen();  // mode, page and cells of the text screen
uint8_t* con_cells();    // 80 x 25 cells of the active page
uint8_t con_mode();
void con_set_cursor(int row, int col);
void con_cursor_pos(int* row, int* col);
void con_put_cell(uint8_t ch, uint8_t attr, int count);      // at the cursor; cursor stays
void con_put_string(const std::string& text, uint8_t attr);  // cursor left on the last cell
void con_put_text_at(int row, int col, const std::string& text, uint8_t attr);
void con_print(const std::string& text);  // console output at the cursor (fatal texts)
void con_scroll(bool up, int n, int top, int left, int bottom, int right);
void con_copy_to_screen(const uint8_t* cells, int row, int col, int count);
void con_copy_from_screen(uint8_t* cells, int row, int col, int count);
void cursor_shape_insert();
void cursor_shape_normal();
void cursor_shape_for_mode();  // the editor's: tall in Insert, underline in Replace
void draw_box(int top, int left, int width, int height, bool fill);
void con_read_key(uint8_t* ch, uint8_t* scan);
uint32_t con_ticks();
void wait_seconds(int n);
void speaker_tone(int frequency, int ticks);
void editor_beep();
int64_t drive_free_bytes(const std::string& file_name);
int64_t free_memory();
void trim_spaces(std::string& text);
void install_break_handler();

// ---- store (store.cpp) ----
void store_reset(int line_limit);
void resize_line(int line, int old_length, int new_length);
void set_line(int line, const std::string& text);  // through resize_line
void insert_lines(int at, int n);                  // n empty lines before index at
void remove_lines(int first, int n);               // releases their blocks
void release_document();
[[noreturn]] void leave_editor(int16_t code);
[[noreturn]] void fatal_exit(bool show);

// ---- screen (screen.cpp) ----
void render_rows(int first, int last);
void refresh_window();
void draw_status_line();
void show_message(const std::string& text);
void clear_message_line();
void restore_status_line();
void draw_window_all();  // level all, then refresh
void place_cursor();

// ---- motion and line editing (motion.cpp, lines.cpp) ----
void goto_line(int n);
void recentre();  // goto_line's window placement for the current line, without redraw
void cmd_up();
void cmd_down();
void cmd_right();
void cmd_left();
void cmd_home();
void cmd_end();
void cmd_page_up();
void cmd_page_down();
void cmd_file_start();
void cmd_file_end();
void cmd_next_word();
void cmd_prev_word();
void type_char(uint8_t ch);
void cmd_backspace();
void cmd_delete_char();
void join_lines();
void split_line(int indent);
void cmd_enter();
void cmd_tab_right();
void cmd_tab_left();
void cmd_insert_after();
void cmd_insert_before();
void cmd_delete_line();
void cmd_toggle_insert();
void blocks_lines_inserted(int at, int n);  // block ends at or after `at` move down by n
void blocks_line_removed(int at);           // block ends at or after `at` move up by one

// ---- blocks (blocks.cpp) ----
void normalise_blocks();
void cmd_line_block();
void cmd_char_block();
void cmd_delete_block();
void cmd_copy_block(bool move);

// ---- files (fileio.cpp) ----
int read_file(const std::string& name);
int save_file();
void quit_file();
void save_and_compile();
void cmd_save_quit();
std::string backup_name(const std::string& name);

// ---- find and change (find.cpp) ----
bool search_text(const std::string& text, char mode, bool highlight, int range_last = 0);
void find_command();
void change_command(bool verify);

// ---- keys (keys.cpp) ----
void keys_setup();
uint8_t key_code_of(uint8_t ch, uint8_t scan);
void editor_read_key(uint8_t* ch, uint8_t* code);
std::string key_name(uint8_t code);
uint8_t binding(int command);
bool is_key(uint8_t code, int command);
void dispatch(uint8_t ch, uint8_t code);
const char* command_description(int command);

// ---- prompt, help and memory status (prompt.cpp) ----
int prompt_input(std::string& text, int max);
void help_screens();
void memory_status();

}  // namespace editor
