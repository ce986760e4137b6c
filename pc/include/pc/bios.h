// The PC BIOS of the stand-in: software interrupts called through int86 with the register
// images of the DOS C compilers, the BIOS data area at 0040:0000, and video memory.
//
// Services answered (everything else returns the registers unchanged, as an absent BIOS
// function leaves them):
//   INT 10h video: 00h set mode, 01h cursor shape, 02h/03h cursor position and shape, 05h page,
//               06h/07h scroll, 08h read cell, 09h/0Ah write cells, 0Eh teletype,
//               0Fh get mode, 10h/03h blink or bright backgrounds, 11h/30h character generator
//               information (rows), 12h/10h EGA information, 12h/34h cursor emulation,
//               1Ah/00h display combination. The stand-in is a VGA colour adapter in mode 3
//               (80 x 25), or a monochrome VGA in mode 7 on a terminal without colours.
//   INT 16h keyboard: 00h read key (waits), 01h key available (ZF clear, AX = key, not removed),
//               02h shift state in AL (bit 7 Insert active), 05h store key CX; the enhanced
//               10h-12h answer as 00h-02h.
//   INT 17h printer: 00h print AL, 01h initialise, 02h status in AH (LPT1 device of the machine).
//   INT 1Ah clock: 00h tick count in CX:DX (18.2065 ticks a second since start-up).
//   INT 1Ch user timer tick: an entry set on vector 1Ch (setvect, pc/interrupts.h) is called on
//               the calling thread at its first int86 after each change of the tick count.
// Polling services (16h/01h, 1Ah/00h) nap after a few empty polls in a row until a key, a byte
// or the next tick can have come (pc/clock.h), so a busy loop over them does not burn a core.
#pragma once
#include <cstdint>

union REGS {
    struct {
        uint16_t ax, bx, cx, dx, si, di, cflag, flags;  // word registers; flags bit 6 = ZF
    } x;
    struct {
        uint8_t al, ah, bl, bh, cl, ch, dl, dh;  // byte halves of ax..dx
    } h;
};

constexpr uint16_t FLAG_ZF = 0x40;       // zero flag in REGS::x.flags
constexpr int USER_TIMER_VECTOR = 0x1C;  // INT 1Ch: called once a tick (see above)

// Calls software interrupt intno with *in; the result registers go to *out (may equal in).
int int86(int intno, const REGS* in, REGS* out);
// Calls intno with AH, AL, BX, CX and DX as given and the other registers zero; returns the
// result registers.
REGS int86_regs(int intno, uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0,
                uint16_t dx = 0);

// BIOS data area and other real-mode memory: byte and word reads and writes at segment:offset.
// Only 0040:0000-0040:00FF (BIOS data) and the video segments B000h/B800h are backed.
uint8_t peekb(uint16_t segment, uint16_t offset);
uint16_t peek(uint16_t segment, uint16_t offset);
void pokeb(uint16_t segment, uint16_t offset, uint8_t value);
void poke(uint16_t segment, uint16_t offset, uint16_t value);

// Video memory of display page 0 for a video segment (B800h colour, B000h monochrome): cells of
// two bytes, character then attribute, row-major. Writes show on the terminal at the next
// present (see pc/machine.h); nothing is drawn per write.
uint8_t* video_ram(uint16_t segment);

// The BIOS tick count (INT 1Ah function 00h) without the register image.
uint32_t bios_ticks();
