// The shell's DOS and PC services (see system.h) on the PC stand-in: the screen is cleared in
// video memory as clrscr did, console text goes through the machine's console output.
#include "system.h"

#include <cstdio>
#include <cstdlib>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {
constexpr uint8_t BLANK_CHAR = ' ';         // what a cleared cell holds
constexpr uint8_t BLANK_ATTR = 0x07;        // light grey on black
constexpr uint8_t BIOS_VIDEO = 0x10;        // INT 10h
constexpr uint8_t VIDEO_SET_CURSOR = 0x02;  // AH: set cursor position (BH page, DH row, DL col)
constexpr uint16_t BDA_SEGMENT = 0x40;      // BIOS data area
constexpr uint8_t BIOS_KEYBOARD = 0x16;     // INT 16h
constexpr uint8_t KBD_AVAILABLE = 0x01;     // AH: ZF clear when a key waits (not removed)
constexpr uint8_t BIOS_PRINTER = 0x17;      // INT 17h
constexpr uint8_t PRINTER_PUTC = 0x00;      // AH: print AL on printer DX; AH = status
constexpr uint16_t LPT1_NUMBER = 0;         // DX: the first printer
constexpr uint8_t BIOS_CLOCK = 0x1A;        // INT 1Ah
constexpr uint8_t CLOCK_READ_TICKS = 0x00;  // AH: tick count in CX:DX
}  // namespace

void clear_screen() {
    // The BIOS data area says where the screen is, before video_init has run as after it.
    uint8_t mode = peekb(BDA_SEGMENT, BDA_VIDEO_MODE);
    uint16_t segment = mode == MODE_MONO_TEXT ? 0xB000 : 0xB800;
    int columns = peek(BDA_SEGMENT, BDA_COLUMNS);
    int rows = peekb(BDA_SEGMENT, BDA_ROWS_MINUS_1) + 1;
    uint8_t* cells = video_ram(segment);
    for (int i = 0; i < columns * rows; i++) {
        cells[2 * i] = BLANK_CHAR;
        cells[2 * i + 1] = BLANK_ATTR;
    }
    REGS r{};
    r.h.ah = VIDEO_SET_CURSOR;
    int86(BIOS_VIDEO, &r, &r);
    con_forget();
}

void console_write(const char* text) { con_write(text); }

void console_goto(int column, int row) {
    REGS r{};
    r.h.ah = VIDEO_SET_CURSOR;
    r.h.dh = uint8_t(row);
    r.h.dl = uint8_t(column);
    int86(BIOS_VIDEO, &r, &r);
}

void program_exit(int status) {
    // The machine is stopped here, while everything it uses still exists, rather than by its
    // exit handler after the static objects have gone.
    pc_stop();
    std::exit(status);
}

void program_exit_with_message(int status, const char* text) {
    con_write(text);
    pc_stop();
    // Once the terminal is back in its normal mode the message is printed there, so it stays
    // readable after the program has ended.
    std::fputs(text, stdout);
    std::fflush(stdout);
    std::exit(status);
}

bool console_key_waiting() {
    REGS r{};
    r.h.ah = KBD_AVAILABLE;
    int86(BIOS_KEYBOARD, &r, &r);
    return (r.x.flags & FLAG_ZF) == 0;
}

int printer_putc(int byte) {
    REGS r{};
    r.h.ah = PRINTER_PUTC;
    r.h.al = static_cast<uint8_t>(byte);
    r.x.dx = LPT1_NUMBER;
    int86(BIOS_PRINTER, &r, &r);
    return r.h.ah;
}

uint32_t tick_count() {
    REGS r{};
    r.h.ah = CLOCK_READ_TICKS;
    int86(BIOS_CLOCK, &r, &r);
    return static_cast<uint32_t>(r.x.cx) << 16 | r.x.dx;
}
