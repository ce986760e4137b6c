// The keyboard through the BIOS keyboard service (INT 16h): waiting and non-blocking reads of
// 16-bit key codes (scan code high, character low), discarding waiting keys, and the shift
// state with the Insert toggle. The serial routines poll here for the abort key.
#include "pc/bios.h"
#include "windows/windows.h"

namespace {

constexpr int INT_KEYBOARD = 0x16;
constexpr uint8_t KBD_READ = 0x00;         // waits; AX = key code
constexpr uint8_t KBD_AVAILABLE = 0x01;    // ZF set: no key; else AX = key, left in the queue
constexpr uint8_t KBD_SHIFT_STATE = 0x02;  // AL = shift-state byte

REGS keyboard_call(uint8_t function) {
    REGS r{};
    r.h.ah = function;
    int86(INT_KEYBOARD, &r, &r);
    return r;
}

bool key_waiting() { return (keyboard_call(KBD_AVAILABLE).x.flags & FLAG_ZF) == 0; }

// A code of 0 is what the BIOS leaves in the queue after Ctrl-Break: it reads as no key.
int key_code(uint16_t ax) { return ax == 0 ? -1 : ax; }

}  // namespace

int key_read() { return key_code(keyboard_call(KBD_READ).x.ax); }

int key_poll() {
    if (!key_waiting()) return -1;
    return key_read();
}

void key_flush() {
    while (key_waiting()) keyboard_call(KBD_READ);
}

int key_get(int* scan, int* ch) {
    REGS r = keyboard_call(KBD_READ);
    if (scan) *scan = r.h.ah;
    if (ch) *ch = r.h.al;
    return key_code(r.x.ax);
}

int shift_state(int mask) { return keyboard_call(KBD_SHIFT_STATE).h.al & mask; }
