// The shell's DOS and PC services (see system.h) on the PC stand-in: the screen is cleared in
// video memory as clrscr did, console text goes through the machine's console output.
#include "shell/system.h"

#include <cstdio>
#include <cstdlib>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {
constexpr uint8_t BLANK_CHAR = ' ';          // what a cleared cell holds
constexpr uint8_t BLANK_ATTR = 0x07;         // light grey on black
constexpr uint8_t BIOS_VIDEO = 0x10;         // INT 10h
constexpr uint8_t VIDEO_SET_CURSOR = 0x02;   // AH: set cursor position (BH page, DH row, DL col)
constexpr uint16_t BDA_SEGMENT = 0x40;       // BIOS data area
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
