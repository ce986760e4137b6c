// The window library of KAVIM: video set-up, named colours, cursor and speaker; stacked windows
// with their own cell buffers; drawing and teletype output; the BIOS keyboard and picture-driven
// input fields; panes (virtual screens seen through a window).
//
// How this works: the screen is video memory (cells of character + attribute, row-major, display
// page 0 at the video base found by video_init). A Window is a rectangle of cells in its own
// buffer; drawing writes the buffer and, when the window is shown, copies the affected cells to
// video memory at once. Shown windows are stacked in levels (1 on top, larger numbers further
// down); an owner map holds, for every screen cell, the handle of the window visible there, so a
// window never overwrites the windows above it and hiding a window repaints exactly what it
// covered from the buffers below. The background window (capture_background) lies under all.
// Nothing on the screen is saved separately: every visible cell is a copy of some window's buffer.
// The keyboard is the BIOS service (16-bit key codes: scan code high, character low). A Pane is a
// buffer larger than a window's client area, shown through it from a view origin; a Field is a
// fixed-width input line built from a picture string, edited inside a pane.
//
// Records passed by pointer (colour, frame, TtyOptions, Pane, MenuDef) belong to the caller and
// must outlive the window's use of them; the library keeps only pointers and never frees them.
// Coordinates are column, row from 0. Window coordinates count from the buffer's top-left cell
// (border included); client coordinates from the client origin inside the border.
#pragma once
#include <cstdint>

struct Pane;
struct MenuDef;  // a pick list's definition (windows/menu.h), owned by the caller

// ---------------------------------------------------------------------------------------------
// Video set-up, cursor and sound
// ---------------------------------------------------------------------------------------------

struct VideoStartup {
    uint8_t equipment;  // BIOS equipment byte (0040:0010)
    int mode;           // BIOS video mode at start-up
    int page_size;      // bytes per display page at start-up (0040:004C)
    int page;           // active display page: page start / page size
    int columns;        // characters per row (0040:004A)
    int cursor_row;     // cursor row on that page
    int cursor_column;  // cursor column on that page
    int cursor_start;   // cursor start scan line (0040:0061)
    int cursor_end;     // cursor end scan line (0040:0060)
};

struct VideoState {
    bool vga;               // VGA-class adapter active (VGA or MCGA)
    bool ega;               // EGA active
    bool ega_bios;          // EGA-class BIOS: vga or ega
    bool cga;               // CGA active
    bool mda;               // MDA active
    bool hercules;          // Hercules card active
    bool mono_display;      // the display-combination service reported a monochrome display
    bool monochrome;        // start-up text mode is 7 or 15: colours map to the monochrome set
    int mode;               // current BIOS video mode
    int columns;            // characters per row
    int rows;               // rows on the screen: page size / (2 x columns)
    int page_size;          // bytes per display page
    uint16_t video_base;    // segment of video memory: B800h, B000h or A000h
    int char_height;        // scan lines per character cell
    bool blink;             // attribute bit 7 blinks (true) or selects bright backgrounds (false)
    uint16_t cursor_shape;  // last shape set: start line x 256 + end line; 0 while hidden
    uint16_t saved_shape;   // shape remembered by the last hide
    VideoStartup startup;   // what video_restore puts back
};

// The named colours. On a monochrome screen every dark colour is 0 and every light colour 7.
struct ColourMap {
    uint8_t black, blue, green, cyan, red, magenta, brown, lightgray;
    uint8_t darkgray, lightblue, lightgreen, lightcyan, lightred, lightmagenta, yellow, white;
    uint8_t gray;    // 8 on colour; left at 0 on monochrome
    uint8_t blink;   // 128: attribute bit 7
    uint8_t bright;  // 8: foreground intensity bit
};

extern VideoState video_state;  // filled by video_init
extern ColourMap colour_map;    // filled by video_init

// Detects the adapter, records the start-up state, fills colour_map; returns the start-up mode.
int video_init();
// Puts back the start-up display page, mode (which clears the screen) and cursor shape.
void video_restore();
// on: attribute bit 7 blinks; off: it selects the eight bright background colours.
void set_blink(bool on);
// Hides or shows the hardware cursor. Returns 0, or -1 (nothing changed) when asked to hide a
// cursor that is already hidden. Show restores the shape saved by the last hide, else the
// start-up shape.
int cursor_visible(bool on);
// Sets the cursor to scan lines start..end (0, 0 = invisible) and records it. emulation_off:
// on a VGA the BIOS's cursor emulation is switched off around the call, so lines are taken as
// the real lines of the character cell.
void cursor_set_shape(int start, int end, int emulation_off);
// Sounds the speaker at frequency Hz for seconds; seconds -1 leaves it sounding, -2 only stops
// it. Returns 0, or -1 (nothing done) when the frequency is 0 or negative.
int tone(int frequency, double seconds);

constexpr double TONE_FOREVER = -1;  // tone seconds: leave the speaker sounding
constexpr double TONE_STOP = -2;     // tone seconds: only switch the speaker off

// ---------------------------------------------------------------------------------------------
// Windows, levels and screen ownership
// ---------------------------------------------------------------------------------------------

struct ColourRecord {
    int16_t fg;  // foreground colour, 0-15
    int16_t bg;  // background colour, 0-15
};

struct FrameRecord {
    int16_t fg;      // foreground colour of the border
    int16_t bg;      // background colour of the border
    int16_t hstyle;  // horizontal style: 'S' single, 'D' double, or a literal character
    int16_t vstyle;  // vertical style: 'S', 'D', or a literal character
};

// Steers teletype output (win_tty_putc, pane_tty_putc).
struct TtyOptions {
    int16_t raw;             // non-zero: every character, controls included, is written as a glyph
    int16_t tab_width;       // 0: TAB is written as its glyph; n > 0: TAB writes n spaces
    int16_t newline_mode;    // NL_* below; any other value rejects CR and LF (result -1)
    int16_t backspace_mode;  // BS_ERASE: backspace writes a space; other: it writes the BS glyph
    int16_t case_mode;       // CASE_UPPER, CASE_LOWER, other: letters unchanged
    int16_t control[32];     // per control character 0-31: non-zero = write as glyph (BEL: beep)
    int16_t del;             // non-zero: DEL (127) is written as a glyph, else ignored
};

constexpr int16_t NL_LF_DOWN = 0;     // LF moves down one row, CR goes to column 0
constexpr int16_t NL_CR_LF = 2;       // as 0, and CR also moves down
constexpr int16_t NL_LF_CR = 6;       // as 0, and LF also goes to column 0
constexpr int16_t NL_IGNORE = 8;      // CR and LF are ignored
constexpr int16_t BS_ERASE = 0x5300;  // backspace mode: backspace erases
constexpr int16_t CASE_UPPER = 21;    // case mode: letters in upper case
constexpr int16_t CASE_LOWER = 22;    // case mode: letters in lower case

struct Window {
    uint8_t* cells;         // width x height cells, row-major, 2 bytes each (character, attribute)
    int16_t width, height;  // size in cells, fixed at creation
    int16_t left, top;      // screen position of the top-left cell while shown
    int16_t right, bottom;  // left + width - 1, top + height - 1
    uint16_t video_offset;  // byte offset of the top-left cell in video memory
    int16_t level;          // stacking level while shown (1 top); 0 while hidden
    int16_t handle;         // 1..254, index in the window table
    uint8_t* client;        // first cell of the client area inside cells
    int16_t client_width;   // size of the client area in cells
    int16_t client_height;
    int16_t border_count;  // grows by 2 each time a frame is drawn
    int16_t cursor_col;    // text cursor, client coordinates
    int16_t cursor_row;
    ColourRecord* colour;   // caller's record last used by win_fill, or null
    FrameRecord* frame;     // caller's record of the last frame, or null (no border)
    TtyOptions* tty;        // options for win_tty_putc, or null (all options 0)
    Pane* pane;             // attached pane, or null
    MenuDef* menu;          // pick list built in this window, or null
    FrameRecord own_frame;  // frame record used when win_frame is given none
};

constexpr int WIN_MAX_HANDLES = 254;    // handles 1..254
constexpr int LEVEL_BOTTOM = 255;       // win_show level: below every shown window
constexpr int OWNER_MAP_COLUMNS = 132;  // the largest screen the owner map serves
constexpr int OWNER_MAP_ROWS = 50;

// Creates a hidden window of width x height zeroed cells; *win = the record. Returns the handle
// (1..254), -1 no memory for the record, -2 no memory for the cells, -3 all handles in use.
int win_create(Window** win, int width, int height);
// Hides (if shown) and frees the window, detaches its pane and sets *win to null.
void win_destroy(Window** win);
// Shows the window with its top-left cell at (left, top) (-1 centres) at level (1 top, 255
// bottom), pushing windows at that level and below down one. Returns 0, or -1 when already
// shown (or when no level is free).
int win_show(Window* win, int left, int top, int level);
// Hides the window and repaints what it covered from the windows below. 0, or -1 when hidden.
int win_hide(Window* win);
// Copy the whole window / one buffer row / one cell to the screen where the window is visible.
void win_refresh(Window* win);
void win_refresh_row(Window* win, int row);
void win_refresh_cell(Window* win, int column, int row);
// Replaces the background window by a copy of the first width x height cells of video memory
// (no more than the screen's cells; any further cells stay zero), shown at (0, 0) level 255.
// Returns width x height, or win_create's negative result.
int capture_background(int width, int height);
// The window in a table entry (1..254), or null.
Window* win_from_handle(int handle);
// The handle of the window visible at screen cell (column, row), 0 for none.
int win_owner_at(int column, int row);

// ---------------------------------------------------------------------------------------------
// Drawing in windows. Attribute = fg + bg x 16. Every call writes the buffer, then (if the window
// is shown) refreshes the cells it changed.
// ---------------------------------------------------------------------------------------------

// Fills the client area with ch (-1 = space); fg/bg -1 come from the record. Stores the colours
// into the record (or the window's current one when null) and keeps it.
void win_fill(Window* win, ColourRecord* colour, int fg, int bg, int ch);
// Draws a one-cell border on the outermost cells ('S'/'D' single/double, in any case; other
// characters are drawn themselves); -1 takes the record's value. The client area becomes the
// inside of the border and stays so when a frame is drawn again.
void win_frame(Window* win, FrameRecord* frame, int hstyle, int vstyle, int fg, int bg);
// Writes text from (column, row) in window coordinates; -1 centres: column (width - length) / 2,
// row (height - 1) / 2. Text is cut at the end of its row.
void win_print(Window* win, int column, int row, int fg, int bg, const char* text);
// printf-formatted win_print (the result is cut at 255 characters).
void win_printf(Window* win, int column, int row, int fg, int bg, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// One cell in window coordinates; -1 centres: column (width - 1) / 2, row (height - 1) / 2.
void win_putc_at(Window* win, int column, int row, int fg, int bg, int ch);
// Records the text cursor (client coordinates); if shown, moves the hardware cursor there.
void win_set_cursor(Window* win, int column, int row);
// Scrolls the client area n rows up (n > 0) or down, filling with spaces in fg/bg; a window with
// a pane moves the pane's view instead. Returns the pane's view row afterwards, else 0.
int win_scroll(Window* win, int n, int fg, int bg);
// Writes one character teletype-fashion at the text cursor under the window's TtyOptions. Returns
// 0, or -1 for a CR or LF that the newline mode rejects.
int win_tty_putc(Window* win, int fg, int bg, int ch);

// ---------------------------------------------------------------------------------------------
// Keyboard. Key codes: scan code x 256 + character.
// ---------------------------------------------------------------------------------------------

constexpr int KC_ENTER = 0x1C0D;
constexpr int KC_ESC = 0x011B;
constexpr int KC_SPACE = 0x3920;
constexpr int KC_BACKSPACE = 0x0E08;
constexpr int KC_DEL = 0x5300;
constexpr int KC_INS = 0x5200;
constexpr int KC_HOME = 0x4700;
constexpr int KC_END = 0x4F00;
constexpr int KC_UP = 0x4800;
constexpr int KC_DOWN = 0x5000;
constexpr int KC_LEFT = 0x4B00;
constexpr int KC_RIGHT = 0x4D00;
constexpr int KC_PGUP = 0x4900;
constexpr int KC_PGDN = 0x5100;
constexpr int SHIFT_MASK_INSERT = 0x80;  // shift_state mask: the Insert toggle

// Waits for a key and returns its code; a code of 0 (left by Ctrl-Break) reads as -1.
int key_read();
// The waiting key's code (consumed), or -1 when none waits. Never blocks.
int key_poll();
// Reads and discards keys while any wait.
void key_flush();
// Waits for a key; *scan = its scan code, *ch = its character. Returns the key code (as key_read).
int key_get(int* scan, int* ch);
// The BIOS shift-state byte AND mask (SHIFT_MASK_INSERT gives the Insert toggle).
int shift_state(int mask);

// ---------------------------------------------------------------------------------------------
// Fields: picture strings. Any character but '%' is a literal; an input item is '%', a width of
// one or two digits (default 1), optionally '.' and one digit of decimal places, a type ('c' or
// 's' any character, 'd' digits, 'f' a number: digits, one '.', a leading '-', at most the given
// decimal places) and optionally a set in brackets ("[a-z_]"; a leading '-' admits '-').
// ---------------------------------------------------------------------------------------------

struct Field;
using FieldCallback = int (*)(Field* field, int key);  // negative result ends field_edit

struct FieldKeys {
    const uint16_t* terminators;  // zero-terminated list of keys that end the edit
    uint16_t left;                // key for cursor left, 0 = none
    uint16_t right;               // cursor right
    uint16_t start;               // start of field
    uint16_t end;                 // end of field
    uint16_t word_right;          // start of the next word
    uint16_t word_left;           // start of this or the previous word
};

struct Field {
    Pane* pane;                     // pane the field is drawn in (field_place)
    int16_t option;                 // value given at creation; nothing reads it
    int16_t column, row;            // first field cell in the pane
    int16_t length;                 // positions, literal and input
    int16_t position;               // cursor position, 0 .. length - 1
    ColourRecord* colour;           // caller's colours of the field
    int16_t pad;                    // pad character (space by default); kept for the caller
    int16_t mask_char;              // non-zero: every displayed character is replaced by it
    const uint16_t* extra_keys;     // zero-terminated keys every position accepts, or null
    const uint16_t* callback_keys;  // zero-terminated keys that run the callbacks, or null
    FieldCallback bad_key;          // run when a callback key is refused
    FieldCallback before_key;       // run before a callback key is handled
    FieldCallback after_edit;       // run after a callback key was handled
    char* picture;                  // copy of the picture string
    char* value;                    // length characters + NUL; input positions start as spaces
    char* mask;                     // per position: '0' literal, '1' first of an item, '2' further
    const FieldKeys* keys;          // movement and terminating keys (null: Esc and Enter end)
    uint16_t last_key;              // key code that ended the edit
    int16_t high_water;             // furthest position reached by typing
};

// Builds a field from the picture (*field freed first if set). Returns 0, -1 no memory for the
// record, -2 no memory for a buffer (all freed, *field null).
int field_create(Field** field, ColourRecord* colour, const uint16_t* extra_keys,
                 const uint16_t* callback_keys, int option, const char* picture);
// Places the field in the pane at (column, row) and draws its value in the record's colours.
// Returns 0, or -1 when the pane is null.
int field_place(Field* field, Pane* pane, int column, int row);
// Edits the field until a terminating key; fg/bg -1 take the record's colours, fill -1 shows the
// value (else that character in every input position), count -1 starts on the first input
// position (else at that position). Returns 0, or a callback's negative result.
int field_edit(Field* field, int fg, int bg, int fill, int count);
// Frees the field and sets *field to null.
void field_free(Field** field);

// ---------------------------------------------------------------------------------------------
// Panes
// ---------------------------------------------------------------------------------------------

struct Pane {
    uint8_t* cells;         // width x height cells, 2 bytes each, zeroed at creation
    int16_t width, height;  // size in cells
    int16_t view_col;       // pane cell shown at the window's client origin
    int16_t view_row;
    int16_t handle;        // 1..254, index in the pane table
    ColourRecord* colour;  // caller's record last used by pane_fill
    Window* window;        // attached window, or null
    int16_t cursor_col;    // teletype cursor, pane coordinates
    int16_t cursor_row;
    TtyOptions* tty;  // options for pane_tty_putc, or null (all options 0)
};

// Creates a pane of width x height zeroed cells. Returns its handle, -1 no memory for the record,
// -2 no memory for the cells, -3 the pane table is full.
int pane_create(Pane** pane, int width, int height);
// Frees the pane, clears the attached window's link to it and sets *pane to null.
void pane_destroy(Pane** pane);
// Every pane cell gets ch (-1 = space); -1 colours come from the record, given ones are stored.
// The window is not refreshed.
void pane_fill(Pane* pane, ColourRecord* colour, int fg, int bg, int ch);
// Links window and pane, sets the view and copies it into the client area (refreshed if shown).
// Client cells beyond the pane's last row or column keep their contents. 0, or -1 for null.
int pane_attach(Window* win, Pane* pane, int view_col, int view_row);
// Writes one pane cell and mirrors it into the window when it lies in the view. 0, or -1 when
// the cell lies outside the pane.
int pane_putc_at(Pane* pane, int column, int row, int fg, int bg, int ch);
// pane_putc_at for each character; stops with -1 at the first one outside the pane.
int pane_print(Pane* pane, int column, int row, int fg, int bg, const char* text);
// Records the pane cursor; moves the window's cursor there when it lies in the view of a shown
// window.
void pane_set_cursor(Pane* pane, int column, int row);
// Teletype output into the pane (as win_tty_putc, but a pane never scrolls). Returns 0, or -1
// when the cursor is outside the pane, a move would leave it, or the newline mode rejects.
int pane_tty_putc(Pane* pane, int fg, int bg, int ch);
