// The video adapter of the stand-in: a VGA colour adapter in text mode 3 (80 x 25), or a
// monochrome VGA in mode 7 on a terminal without colours. It holds the BIOS video state (mode,
// active page, cursor positions and shape, blink or bright backgrounds) in the BIOS data area at
// 0040:0049-0089, where programs read it, and answers the CRT controller and mode-control ports.
//
// How this works: video memory is the 64 KB at B000:0000-B000:FFFF of the stand-in's memory
// (pc/bios.h): mode 7 shows B000:0000, mode 3 shows B800:0000 + page start. INT 10h (pc/bios.cpp)
// calls these functions; the presenter reads video_view() and draws what it sees.
//
// Contract:
//   video_reset      - power-on state for colour (mode 3) or monochrome (mode 7): BIOS data
//                      area filled, screen cleared to 0720h, cursor 0607h / 0B0Ch at 0,0.
//   video_set_mode   - INT 10h/00h: modes 3 and 7 (2 is taken as 3, others ignored); clears the
//                      screen unless keep_memory, resets page, cursors, shape and blink.
//   video_view       - what the screen shows now (cells, cursor, blink, mode).
//   video_attach_ports/video_detach_ports - the CRTC (3B4h/3B5h or 3D4h/3D5h by mode), status
//                      (3BAh/3DAh) and mode-control (3B8h/3D8h) ports on the port bus.
#pragma once
#include <cstdint>

constexpr int SCREEN_COLUMNS = 80;       // text columns of modes 3 and 7
constexpr int SCREEN_ROWS = 25;          // text rows
constexpr uint16_t PAGE_BYTES = 0x1000;  // bytes per display page (0040:004C)
constexpr uint8_t CHAR_HEIGHT = 16;      // scan lines per character cell of the VGA text font
constexpr uint8_t CURSOR_HIDDEN = 0x20;  // cursor start-line bit: no cursor (shape 21h/00h)
constexpr uint8_t MODE_COLOUR_TEXT = 3;  // 80 x 25 16-colour text
constexpr uint8_t MODE_MONO_TEXT = 7;    // 80 x 25 monochrome text

// BIOS data area offsets in segment 0040h used by the video services.
constexpr uint16_t BDA_EQUIPMENT = 0x10;         // equipment word (bits 4-5: initial video mode)
constexpr uint16_t BDA_VIDEO_MODE = 0x49;        // current video mode
constexpr uint16_t BDA_COLUMNS = 0x4A;           // columns per row (word)
constexpr uint16_t BDA_PAGE_SIZE = 0x4C;         // bytes per page (word)
constexpr uint16_t BDA_PAGE_START = 0x4E;        // offset of the active page (word)
constexpr uint16_t BDA_CURSOR_POS = 0x50;        // 8 words: column low byte, row high byte per page
constexpr uint16_t BDA_CURSOR_END = 0x60;        // cursor end line
constexpr uint16_t BDA_CURSOR_START = 0x61;      // cursor start line
constexpr uint16_t BDA_ACTIVE_PAGE = 0x62;       // active display page
constexpr uint16_t BDA_CRTC_BASE = 0x63;         // CRT controller port (word: 3D4h or 3B4h)
constexpr uint16_t BDA_MODE_CONTROL = 0x65;      // last value of the mode-control register
constexpr uint16_t BDA_ROWS_MINUS_1 = 0x84;      // rows on the screen - 1
constexpr uint16_t BDA_CHAR_HEIGHT = 0x85;       // scan lines per character (word)
constexpr uint16_t BDA_EGA_INFO = 0x87;          // bit 0 cursor emulation off, bit 3 EGA inactive
constexpr uint16_t BDA_EGA_SWITCHES = 0x88;      // EGA feature / switch settings
constexpr uint16_t BDA_VGA_FLAGS = 0x89;         // VGA mode-set options
constexpr uint8_t EGA_INFO_NO_EMULATION = 0x01;  // 0040:0087 bit 0: cursor emulation disabled
constexpr uint8_t MODE_CONTROL_BLINK = 0x20;     // mode-control register bit 5: blink enabled

struct VideoView {
    const uint8_t* cells;  // SCREEN_ROWS x SCREEN_COLUMNS cells, character then attribute
    uint8_t mode;          // current BIOS video mode (3 or 7)
    bool blink;            // attribute bit 7 blinks (true) or selects bright backgrounds
    int cursor_col;        // cursor of the active page: column
    int cursor_row;        //   and row
    uint8_t cursor_start;  // cursor start scan line (bit 5 set: hidden)
    uint8_t cursor_end;    // cursor end scan line
    uint8_t cell_height;   // scan lines the start/end lines are counted in (8 when emulated)
};

void video_reset(bool monochrome);
void video_set_mode(uint8_t mode, bool keep_memory);
uint8_t video_mode();
bool video_monochrome_hardware();  // the adapter is the monochrome one (mode 7 machine)
VideoView video_view();
void video_set_blink(bool blink);
bool video_blink();
void video_set_cursor_shape(uint8_t start, uint8_t end);
void video_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col);
uint8_t video_cursor_row(uint8_t page);
uint8_t video_cursor_col(uint8_t page);
void video_set_page(uint8_t page);
uint8_t video_page();
// The cells of a display page (the only page of mode 7).
uint8_t* video_page_cells(uint8_t page);
// INT 10h/06h-07h on the active page: lines 0 (or more than the height) blanks the rectangle.
void video_scroll(bool up, int lines, int top, int left, int bottom, int right, uint8_t attr);
// INT 10h/0Eh: BS, CR, LF move the cursor; other bytes are written and the cursor advances,
// wrapping and scrolling; a new bottom line takes attr_for_new_lines (0: the cursor cell's).
// BEL is left to the caller (the speaker).
void video_teletype(uint8_t page, uint8_t ch, uint8_t attr_for_new_lines);
// The cursor shape of a view as the terminal shows it: hidden (start line bit 5, or start below
// end), else a block when it covers three or more lines of an 8-line cell (the insert shapes),
// else an underline (the normal shapes).
bool cursor_is_block(const VideoView& v);
bool cursor_is_hidden(const VideoView& v);
void video_attach_ports();
void video_detach_ports();
