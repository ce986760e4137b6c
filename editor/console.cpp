// The editor's console: the text screen's cells, the cursor and its shapes, boxes, keys, the
// tick clock, the speaker, free disk and memory, all through the PC's BIOS, DOS and ports (the
// pc stand-in), independent of the window library.
#include "internal.h"

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/speaker.h"

#include <algorithm>
#include <cstring>

namespace editor {
namespace {

constexpr int INT_VIDEO = 0x10;
constexpr int INT_KEYBOARD = 0x16;
constexpr int INT_CLOCK = 0x1A;
constexpr uint8_t VID_SET_SHAPE = 0x01;
constexpr uint8_t VID_SET_CURSOR = 0x02;
constexpr uint8_t VID_GET_CURSOR = 0x03;
constexpr uint8_t VID_SCROLL_UP = 0x06;
constexpr uint8_t VID_SCROLL_DOWN = 0x07;
constexpr uint8_t VID_WRITE_CELLS = 0x09;
constexpr uint8_t VID_GET_MODE = 0x0F;
constexpr uint8_t KBD_READ = 0x00;
constexpr uint8_t CLOCK_GET_TICKS = 0x00;
constexpr uint8_t MONO_MODE = 7;
constexpr uint16_t VIDEO_SEGMENT = 0xB000;  // mode 7 text at offset 0
constexpr uint16_t COLOUR_TEXT = 0x8000;    // colour text page 0 (B800:0000)
constexpr uint16_t PAGE_SIZE = 4096;
constexpr uint8_t BLANK_ATTR = 7;  // attribute of scrolled-in and boxed blanks

// Double-line box characters of code page 437.
constexpr uint8_t BOX_TOP_LEFT = 0xC9;
constexpr uint8_t BOX_TOP_RIGHT = 0xBB;
constexpr uint8_t BOX_BOTTOM_LEFT = 0xC8;
constexpr uint8_t BOX_BOTTOM_RIGHT = 0xBC;
constexpr uint8_t BOX_HORIZONTAL = 0xCD;
constexpr uint8_t BOX_VERTICAL = 0xBA;

// Cursor scan lines by video mode 0-7.
constexpr uint8_t INSERT_START[8] = {2, 2, 2, 2, 2, 2, 2, 2};
constexpr uint8_t INSERT_END[8] = {7, 7, 7, 7, 7, 7, 7, 13};
constexpr uint8_t NORMAL_START[8] = {6, 6, 6, 6, 6, 6, 6, 12};
constexpr uint8_t NORMAL_END[8] = {7, 7, 7, 7, 7, 7, 7, 13};

// Speaker: timer 2 as a square-wave generator gated onto the speaker.
constexpr uint32_t SPEAKER_CLOCK = 1193280;   // Hz the beep divides (the 8253 runs at 1193182)
constexpr uint8_t TIMER2_SQUARE_WAVE = 0xB6;  // channel 2, low then high byte, mode 3
constexpr uint8_t SPEAKER_ON = PORTB_TIMER2_GATE | PORTB_SPEAKER_DATA;
constexpr int BEEP_HZ = 1000;
constexpr int BEEP_TICKS = 5;

uint8_t mode = 3;  // video mode found by con_find_screen
uint8_t page = 0;  // active display page
uint8_t* cells = nullptr;

REGS video(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    return int86_regs(INT_VIDEO, ah, al, bx, cx, dx);
}

// The console-break handler: puts itself back, so a break request is ignored while editing.
void ignore_break() { dos_set_break_handler(ignore_break); }

}  // namespace

void con_find_screen() {
    REGS r = video(VID_GET_MODE);
    mode = r.h.al & 0x7F;
    page = r.h.bh;
    uint16_t offset = mode == MONO_MODE ? 0 : uint16_t(COLOUR_TEXT + page * PAGE_SIZE);
    cells = video_ram(VIDEO_SEGMENT) + offset;
}

uint8_t* con_cells() { return cells; }
uint8_t con_mode() { return mode; }

void con_set_cursor(int row, int col) {
    video(VID_SET_CURSOR, 0, uint16_t(page << 8), 0, uint16_t((row << 8) | (col & 0xFF)));
}

void con_cursor_pos(int* row, int* col) {
    REGS r = video(VID_GET_CURSOR, 0, uint16_t(page << 8));
    *row = r.h.dh;
    *col = r.h.dl;
}

void con_put_cell(uint8_t ch, uint8_t attr, int count) {
    video(VID_WRITE_CELLS, ch, uint16_t((page << 8) | attr), uint16_t(count));
}

void con_put_string(const std::string& text, uint8_t attr) {
    int row, col;
    con_cursor_pos(&row, &col);
    int n = std::min<int>(int(text.size()), SCREEN_W);
    for (int i = 0; i < n && col + i < SCREEN_W; ++i) {
        con_set_cursor(row, col + i);
        con_put_cell(uint8_t(text[size_t(i)]), attr, 1);
    }
}

void con_put_text_at(int row, int col, const std::string& text, uint8_t attr) {
    con_set_cursor(row, col);
    con_put_string(text, attr);
}

void con_print(const std::string& text) { con_write(text.c_str()); }

void con_scroll(bool up, int n, int top, int left, int bottom, int right) {
    video(up ? VID_SCROLL_UP : VID_SCROLL_DOWN, uint8_t(n), uint16_t(BLANK_ATTR << 8),
          uint16_t((top << 8) | left), uint16_t((bottom << 8) | right));
}

void con_copy_to_screen(const uint8_t* src, int row, int col, int count) {
    std::memcpy(cells + (row * SCREEN_W + col) * 2, src, size_t(count) * 2);
}

void con_copy_from_screen(uint8_t* dst, int row, int col, int count) {
    std::memcpy(dst, cells + (row * SCREEN_W + col) * 2, size_t(count) * 2);
}

void cursor_shape_insert() {
    int m = mode & 7;
    video(VID_SET_SHAPE, 0, 0, uint16_t((INSERT_START[m] << 8) | INSERT_END[m]));
}

void cursor_shape_normal() {
    int m = mode & 7;
    video(VID_SET_SHAPE, 0, 0, uint16_t((NORMAL_START[m] << 8) | NORMAL_END[m]));
}

void cursor_shape_for_mode() {
    if (run.insert_mode)
        cursor_shape_insert();
    else
        cursor_shape_normal();
}

void draw_box(int top, int left, int width, int height, bool fill) {
    auto put = [](int row, int col, uint8_t ch) {
        cells[(row * SCREEN_W + col) * 2] = ch;
        cells[(row * SCREEN_W + col) * 2 + 1] = ATTR_FRAME;
    };
    int bottom = top + height - 1, right = left + width - 1;
    put(top, left, BOX_TOP_LEFT);
    put(top, right, BOX_TOP_RIGHT);
    put(bottom, left, BOX_BOTTOM_LEFT);
    put(bottom, right, BOX_BOTTOM_RIGHT);
    for (int c = left + 1; c < right; ++c) {
        put(top, c, BOX_HORIZONTAL);
        put(bottom, c, BOX_HORIZONTAL);
    }
    for (int r = top + 1; r < bottom; ++r) {
        put(r, left, BOX_VERTICAL);
        put(r, right, BOX_VERTICAL);
        if (fill)
            for (int c = left + 1; c < right; ++c) put(r, c, ' ');
    }
}

void con_read_key(uint8_t* ch, uint8_t* scan) {
    REGS r{};
    do {
        r = REGS{};
        r.h.ah = KBD_READ;
        int86(INT_KEYBOARD, &r, &r);
    } while (r.x.ax == 0);  // what a Ctrl-Break leaves in the queue is no key
    *ch = r.h.al;
    *scan = r.h.ah;
}

uint32_t con_ticks() {
    REGS r{};
    r.h.ah = CLOCK_GET_TICKS;
    int86(INT_CLOCK, &r, &r);
    return (uint32_t(r.x.cx) << 16) | r.x.dx;
}

void wait_seconds(int n) {
    uint32_t start = con_ticks();
    uint32_t span = uint32_t(n * 18.2);
    while (con_ticks() - start < span) {
    }
}

void speaker_tone(int frequency, int ticks) {
    uint16_t divisor = uint16_t(SPEAKER_CLOCK / uint32_t(frequency));
    outportb(PORT_B, inportb(PORT_B) | SPEAKER_ON);
    outportb(PIT_CONTROL, TIMER2_SQUARE_WAVE);
    outportb(PIT_CHANNEL2, uint8_t(divisor & 0xFF));
    outportb(PIT_CHANNEL2, uint8_t(divisor >> 8));
    uint32_t start = con_ticks();
    while (con_ticks() - start < uint32_t(ticks)) {
    }
    outportb(PORT_B, inportb(PORT_B) & ~SPEAKER_ON);
}

void editor_beep() { speaker_tone(BEEP_HZ, BEEP_TICKS); }

// Free bytes of the file system that holds (or will hold) the file.
int64_t drive_free_bytes(const std::string& file_name) {
    return dos_free_disk_path(file_name.c_str());
}

int64_t free_memory() { return dos_free_memory(); }

void trim_spaces(std::string& text) {
    size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    size_t start = text.find_first_not_of(' ');
    text.erase(0, start == std::string::npos ? text.size() : start);
}

void install_break_handler() { dos_set_break_handler(ignore_break); }

}  // namespace editor
