// The BIOS of the stand-in: int86 dispatch of INT 10h (video), 16h (keyboard), 17h (printer) and
// 1Ah (clock), and the real-mode memory behind peek/poke and video_ram.
#include "pc/bios.h"

#include "machine_internal.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/lpt.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/speaker.h"
#include "pc/video.h"

#include <atomic>
#include <cstring>

namespace {

uint8_t bda[BDA_BYTES];    // 0040:0000-0040:00FF
uint8_t vram[VRAM_BYTES];  // B000:0000-B000:FFFF

constexpr uint16_t BDA_SHIFT_STATE = 0x17;  // keyboard shift flags
constexpr uint16_t BDA_TICKS = 0x6C;        // tick count since midnight (dword)
constexpr uint8_t DCC_VGA_COLOUR = 0x08;    // display combination code: VGA with colour display
constexpr uint8_t DCC_VGA_MONO = 0x07;      // display combination code: VGA with mono display
constexpr uint8_t EGA_MEMORY_256K = 0x03;   // EGA information: 256 KB of video memory
constexpr uint8_t BEL = 0x07;               // teletype bell

// Linear address of segment:offset, or -1 when nothing backs it.
long backed(uint16_t seg, uint16_t off) {
    uint32_t lin = (uint32_t(seg) << 4) + off;
    if (lin >= BDA_LINEAR && lin < BDA_LINEAR + BDA_BYTES) return long(lin);
    if (lin >= VRAM_LINEAR && lin < VRAM_LINEAR + VRAM_BYTES) return long(lin);
    return -1;
}

uint8_t* at(uint32_t lin) {
    if (lin >= VRAM_LINEAR) return &vram[lin - VRAM_LINEAR];
    if (lin - BDA_LINEAR == BDA_SHIFT_STATE) bda[BDA_SHIFT_STATE] = kbd_shift_state();
    if (lin - BDA_LINEAR >= BDA_TICKS && lin - BDA_LINEAR < BDA_TICKS + 4) {
        uint32_t t = clock_ticks();
        std::memcpy(&bda[BDA_TICKS], &t, 4);
    }
    return &bda[lin - BDA_LINEAR];
}

void video_service(REGS& r) {
    uint8_t page;
    switch (r.h.ah) {
    case 0x00:  // set mode (AL bit 7: keep video memory)
        video_set_mode(r.h.al & 0x7F, r.h.al & 0x80);
        break;
    case 0x01:  // cursor shape: CH start line (bit 5 hides), CL end line
        video_set_cursor_shape(r.h.ch, r.h.cl);
        break;
    case 0x02:  // cursor position of page BH: DH row, DL column
        video_set_cursor_pos(r.h.bh, r.h.dh, r.h.dl);
        break;
    case 0x03:  // read cursor position and shape of page BH
        r.h.dh = video_cursor_row(r.h.bh);
        r.h.dl = video_cursor_col(r.h.bh);
        r.h.ch = bda_get(BDA_CURSOR_START);
        r.h.cl = bda_get(BDA_CURSOR_END);
        break;
    case 0x05:  // select active page AL
        video_set_page(r.h.al);
        break;
    case 0x06:  // scroll up: AL lines (0 = blank), BH attribute, CH,CL top left, DH,DL bottom right
    case 0x07:  // scroll down
        video_scroll(r.h.ah == 0x06, r.h.al, r.h.ch, r.h.cl, r.h.dh, r.h.dl, r.h.bh);
        break;
    case 0x08: {  // read character (AL) and attribute (AH) at the cursor of page BH
        page = r.h.bh & 7;
        int pos = video_cursor_row(page) * SCREEN_COLUMNS + video_cursor_col(page);
        const uint8_t* cells = video_page_cells(page);
        r.h.al = cells[pos * 2];
        r.h.ah = cells[pos * 2 + 1];
        break;
    }
    case 0x09:    // write CX copies of AL in attribute BL at the cursor; the cursor stays
    case 0x0A: {  // the same without changing the attributes
        page = r.h.bh & 7;
        int pos = video_cursor_row(page) * SCREEN_COLUMNS + video_cursor_col(page);
        uint8_t* cells = video_page_cells(page);
        for (int i = 0; i < r.x.cx && pos + i < SCREEN_COLUMNS * SCREEN_ROWS; ++i) {
            cells[(pos + i) * 2] = r.h.al;
            if (r.h.ah == 0x09) cells[(pos + i) * 2 + 1] = r.h.bl;
        }
        break;
    }
    case 0x0E:  // teletype AL on the active page
        if (r.h.al == BEL) speaker_ring_bell();
        video_teletype(video_page(), r.h.al, 0);
        break;
    case 0x0F:  // get mode: AL mode, AH columns, BH active page
        r.h.al = video_mode();
        r.h.ah = uint8_t(bda_get16(BDA_COLUMNS));
        r.h.bh = video_page();
        break;
    case 0x10:  // palette; 03h: BL = 1 blink, 0 bright backgrounds
        if (r.h.al == 0x03) video_set_blink(r.h.bl != 0);
        break;
    case 0x11:  // character generator; 30h information: CX bytes per character, DL rows - 1
        if (r.h.al == 0x30) {
            r.x.cx = bda_get16(BDA_CHAR_HEIGHT);
            r.h.dl = bda_get(BDA_ROWS_MINUS_1);
        }
        break;
    case 0x12:
        if (r.h.bl == 0x10) {  // EGA information
            r.h.bh = video_monochrome_hardware() ? 1 : 0;
            r.h.bl = EGA_MEMORY_256K;
            r.h.ch = 0;
            r.h.cl = bda_get(BDA_EGA_SWITCHES) & 0x0F;
        } else if (r.h.bl == 0x34) {  // cursor emulation: AL 0 on, 1 off
            uint8_t info = bda_get(BDA_EGA_INFO);
            bda_set(BDA_EGA_INFO,
                    r.h.al ? (info | EGA_INFO_NO_EMULATION) : (info & ~EGA_INFO_NO_EMULATION));
            r.h.al = 0x12;  // function supported
        }
        break;
    case 0x1A:  // display combination; 00h read: AL = 1Ah, BL active, BH inactive display
        if (r.h.al == 0x00) {
            r.h.al = 0x1A;
            r.h.bl = video_monochrome_hardware() ? DCC_VGA_MONO : DCC_VGA_COLOUR;
            r.h.bh = 0;
        }
        break;
    default: break;  // absent function: registers unchanged
    }
}

void keyboard_service(REGS& r) {
    switch (r.h.ah) {
    case 0x00:
    case 0x10: {  // read key, waiting
        int key;
        while ((key = kbd_pop()) < 0) {
            pc_service(true);
            if ((key = kbd_pop()) >= 0) break;
            if (!machine_keep_waiting_for_key()) break;  // waits a little, or throws
        }
        r.x.ax = key < 0 ? 0 : uint16_t(key);
        break;
    }
    case 0x01:
    case 0x11: {  // key available: ZF clear and AX = key (left in the queue), ZF set when none
        pc_service(false);
        int key = kbd_peek();
        clock_poll(key >= 0);
        if (key >= 0) {
            r.x.ax = uint16_t(key);
            r.x.flags &= ~FLAG_ZF;
        } else {
            r.x.flags |= FLAG_ZF;
        }
        break;
    }
    case 0x02:
    case 0x12:  // shift state in AL
        r.h.al = kbd_shift_state();
        break;
    case 0x05:  // store the key CX in the buffer: AL 0 stored, 1 buffer full
        r.h.al = kbd_count() < KBD_QUEUE_SIZE ? 0 : 1;
        if (r.h.al == 0) kbd_push(r.x.cx);
        break;
    default: break;
    }
}

void printer_service(REGS& r) {
    pc_service(false);  // a long print still shows its progress window
    if (r.x.dx != 0) {  // only LPT1 exists
        r.h.ah = LPT_TIMEOUT | LPT_IO_ERROR;
        return;
    }
    switch (r.h.ah) {
    case 0x00: r.h.ah = lpt_print(r.h.al); break;
    case 0x01: r.h.ah = lpt_init(); break;
    case 0x02: r.h.ah = lpt_status(); break;
    default: break;
    }
}

void clock_service(REGS& r) {
    if (r.h.ah != 0x00) return;
    static uint32_t last_seen = 0;
    pc_service(false);
    uint32_t t = clock_ticks();
    clock_poll_tick(t != last_seen);
    last_seen = t;
    r.x.cx = uint16_t(t >> 16);
    r.x.dx = uint16_t(t);
    r.h.al = 0;  // midnight flag
}

// INT 1Ch, the user timer tick. On the PC the timer interrupt called it about 18.2 times a
// second, and a program hooked it to keep a count on the screen while its main loop was busy
// elsewhere (a transfer draining its ring). Here the entry installed on vector 1Ch runs on the
// program's own thread, at its first BIOS call after the tick count changed, so the entry may
// draw through the window library like the rest of the program. It never nests.
void user_timer_tick() {
    static std::atomic<uint32_t> last_tick{0};
    thread_local bool inside = false;
    InterruptEntry entry = getvect(USER_TIMER_VECTOR);
    if (!entry || inside || in_interrupt() || !interrupts_enabled()) return;  // IF clear: no tick
    uint32_t t = clock_ticks();
    if (last_tick.exchange(t) == t) return;
    inside = true;
    entry();
    inside = false;
}

}  // namespace

uint8_t* bda_bytes() { return bda; }
uint8_t* vram_bytes() { return vram; }
uint8_t bda_get(uint16_t off) { return bda[off & 0xFF]; }
uint16_t bda_get16(uint16_t off) { return uint16_t(bda[off & 0xFF] | bda[(off + 1) & 0xFF] << 8); }
void bda_set(uint16_t off, uint8_t v) { bda[off & 0xFF] = v; }
void bda_set16(uint16_t off, uint16_t v) {
    bda[off & 0xFF] = uint8_t(v);
    bda[(off + 1) & 0xFF] = uint8_t(v >> 8);
}

int int86(int intno, const REGS* in, REGS* out) {
    REGS r = *in;
    user_timer_tick();
    switch (intno) {
    case 0x10: video_service(r); break;
    case 0x16: keyboard_service(r); break;
    case 0x17: printer_service(r); break;
    case 0x1A: clock_service(r); break;
    default: break;
    }
    *out = r;
    return r.x.ax;
}

REGS int86_regs(int intno, uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx) {
    REGS r{};
    r.h.ah = ah;
    r.h.al = al;
    r.x.bx = bx;
    r.x.cx = cx;
    r.x.dx = dx;
    int86(intno, &r, &r);
    return r;
}

uint8_t peekb(uint16_t segment, uint16_t offset) {
    long lin = backed(segment, offset);
    return lin < 0 ? 0xFF : *at(uint32_t(lin));
}

uint16_t peek(uint16_t segment, uint16_t offset) {
    return uint16_t(peekb(segment, offset) | peekb(segment, uint16_t(offset + 1)) << 8);
}

void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
    long lin = backed(segment, offset);
    if (lin < 0) return;
    uint32_t l = uint32_t(lin);
    if (l == BDA_LINEAR + BDA_SHIFT_STATE) kbd_set_shift_state(value);
    *at(l) = value;
}

void poke(uint16_t segment, uint16_t offset, uint16_t value) {
    pokeb(segment, offset, uint8_t(value));
    pokeb(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

uint8_t* video_ram(uint16_t segment) {
    long lin = backed(segment, 0);
    return lin < 0 ? nullptr : &vram[uint32_t(lin) - VRAM_LINEAR];
}

uint32_t bios_ticks() { return clock_ticks(); }
