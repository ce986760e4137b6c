// Video set-up, cursor and sound: finds the display adapter and text mode, records the start-up
// state for video_restore, fills the named colours, switches blink / bright backgrounds, hides
// and shows the hardware cursor, and sounds the speaker through timer channel 2.
// Everything goes through the BIOS (int86), the BIOS data area and the adapter's ports, as on
// the PC; the stand-in in pc/ answers those.
#include "windows/windows.h"

#include "pc/bios.h"
#include "pc/ports.h"

// clang-format off
VideoState video_state = {
    .vga = false, .ega = false, .ega_bios = false, .cga = false, .mda = false,
    .hercules = false, .mono_display = false, .monochrome = false,
    .mode = 3, .columns = 80, .rows = 25, .page_size = 4000, .video_base = 0xB800,
    .char_height = 16, .blink = true, .cursor_shape = 0, .saved_shape = 0, .startup = {},
};
// clang-format on
ColourMap colour_map = {};

namespace {

// BIOS interrupts and the functions used here.
constexpr int INT_VIDEO = 0x10;
constexpr int INT_CLOCK = 0x1A;
constexpr uint8_t VID_SET_MODE = 0x00;
constexpr uint8_t VID_SET_CURSOR_SHAPE = 0x01;
constexpr uint8_t VID_GET_CURSOR = 0x03;  // DH row, DL column, CH start, CL end
constexpr uint8_t VID_SELECT_PAGE = 0x05;
constexpr uint8_t VID_GET_MODE = 0x0F;  // AL mode, AH columns, BH page
constexpr uint8_t VID_PALETTE = 0x10;   // AL 03h: blink (BL 1) or bright backgrounds (BL 0)
constexpr uint8_t VID_PALETTE_BLINK = 0x03;
constexpr uint8_t VID_CHARGEN = 0x11;  // AL 30h: information, DL = rows - 1
constexpr uint8_t VID_CHARGEN_INFO = 0x30;
constexpr uint8_t VID_ALT_SELECT = 0x12;  // BL 10h EGA information, BL 34h cursor emulation
constexpr uint8_t ALT_EGA_INFO = 0x10;
constexpr uint8_t ALT_CURSOR_EMULATION = 0x34;  // AL 0 emulation on, AL 1 off
constexpr uint8_t VID_DISPLAY_COMBINATION = 0x1A;
constexpr uint8_t CLOCK_GET_TICKS = 0x00;  // CX:DX ticks since midnight

// BIOS data area (segment 0040h).
constexpr uint16_t BDA = 0x0040;
constexpr uint16_t BDA_EQUIPMENT = 0x10;
constexpr uint16_t BDA_COLUMNS = 0x4A;
constexpr uint16_t BDA_PAGE_SIZE = 0x4C;
constexpr uint16_t BDA_PAGE_START = 0x4E;
constexpr uint16_t BDA_CURSOR_POS = 0x50;  // eight words, one per page: row high, column low
constexpr uint16_t BDA_CURSOR_END = 0x60;
constexpr uint16_t BDA_CURSOR_START = 0x61;
constexpr uint16_t BDA_CHAR_HEIGHT = 0x85;
constexpr uint16_t BDA_EGA_INFO = 0x87;
constexpr uint8_t EGA_INFO_CURSOR_EMULATION = 0x01;  // bit 0: the EGA BIOS leaves shapes alone
constexpr uint8_t EGA_INFO_INACTIVE = 0x08;          // bit 3: the EGA is not the active display

// Display-combination codes (function 1Ah).
constexpr uint8_t DCC_MDA = 0x01, DCC_EGA_COLOUR = 0x04, DCC_EGA_MONO = 0x05, DCC_VGA_MONO = 0x07,
                  DCC_VGA_COLOUR = 0x08, DCC_MCGA_MONO = 0x0B, DCC_MCGA_COLOUR = 0x0C;

// Adapter ports.
constexpr uint16_t MDA_CRTC_INDEX = 0x3B4;
constexpr uint16_t MDA_CRTC_DATA = 0x3B5;
constexpr uint16_t MDA_MODE_CONTROL = 0x3B8;
constexpr uint16_t MDA_STATUS = 0x3BA;
constexpr uint8_t MDA_STATUS_VRETRACE = 0x80;  // Hercules: vertical retrace, absent on an MDA
constexpr uint8_t CRTC_CURSOR_LOW = 0x0F;      // a read-write register to probe with
constexpr uint8_t CRTC_PROBE_VALUE = 0x64;
constexpr int HERCULES_PROBE_READS = 32768;
constexpr uint16_t CGA_MODE_CONTROL = 0x3D8;
constexpr uint8_t MDA_MODE_BLINK = 0x29, MDA_MODE_BRIGHT = 0x09;

// Speaker: 8253 timer channel 2 and the system control port.
constexpr uint16_t PIT_CHANNEL2 = 0x42;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint8_t PIT_CH2_SQUARE_WAVE = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint16_t SYSTEM_CONTROL = 0x61;
constexpr uint8_t SPEAKER_GATE = 0x01;  // bit 0: timer 2 gate
constexpr uint8_t SPEAKER_DATA = 0x02;  // bit 1: speaker data enable
constexpr double PIT_CLOCK_HZ = 1193182.0;
constexpr double TICKS_PER_SECOND = 18.206481934;

constexpr uint8_t CURSOR_INVISIBLE_START = 0x21;  // start line past the cell: no cursor

REGS video_call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    return int86_regs(INT_VIDEO, ah, al, bx, cx, dx);
}

uint32_t read_ticks() {
    REGS r{};
    r.h.ah = CLOCK_GET_TICKS;
    int86(INT_CLOCK, &r, &r);
    return (uint32_t(r.x.cx) << 16) | r.x.dx;
}

int current_mode() { return video_call(VID_GET_MODE).h.al & 0x7F; }

// The monochrome CRT controller answers at 3B4h/3B5h: a register written reads back.
bool mono_crtc_present() {
    outportb(MDA_CRTC_INDEX, CRTC_CURSOR_LOW);
    uint8_t old = inportb(MDA_CRTC_DATA);
    outportb(MDA_CRTC_DATA, CRTC_PROBE_VALUE);
    bool present = inportb(MDA_CRTC_DATA) == CRTC_PROBE_VALUE;
    outportb(MDA_CRTC_DATA, old);
    return present;
}

// A Hercules card shows vertical retrace in bit 7 of its status port; an MDA leaves it fixed.
bool hercules_present() {
    uint8_t first = inportb(MDA_STATUS) & MDA_STATUS_VRETRACE;
    for (int i = 0; i < HERCULES_PROBE_READS; ++i)
        if ((inportb(MDA_STATUS) & MDA_STATUS_VRETRACE) != first) return true;
    return false;
}

void detect_adapter(VideoState& v) {
    v.vga = v.ega = v.ega_bios = v.cga = v.mda = v.hercules = v.mono_display = false;

    REGS r = video_call(VID_DISPLAY_COMBINATION, 0x00);
    bool dcc_answered = r.h.al == VID_DISPLAY_COMBINATION;
    if (dcc_answered) {
        uint8_t code = r.h.bl;
        v.vga = code == DCC_VGA_MONO || code == DCC_VGA_COLOUR || code == DCC_MCGA_MONO ||
                code == DCC_MCGA_COLOUR;
        v.ega = code == DCC_EGA_COLOUR || code == DCC_EGA_MONO;
        v.mono_display = code == DCC_MDA || code == DCC_EGA_MONO || code == DCC_VGA_MONO ||
                         code == DCC_MCGA_MONO;
    }

    r = video_call(VID_ALT_SELECT, 0, ALT_EGA_INFO);
    if (r.h.bl != ALT_EGA_INFO && !dcc_answered)
        v.ega = (peekb(BDA, BDA_EGA_INFO) & EGA_INFO_INACTIVE) == 0;
    v.ega_bios = v.vga || v.ega;

    bool hercules_card = false;
    if (!v.ega && !v.vga && mono_crtc_present()) hercules_card = hercules_present();

    if (!v.ega && !v.vga) {
        if (current_mode() == 7) {
            v.hercules = hercules_card;
            v.mda = !hercules_card;
        } else {
            v.cga = true;
        }
    }
}

void fill_colour_map(bool mono) {
    ColourMap& c = colour_map;
    if (!mono) {
        c = ColourMap{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 8, 128, 8};
        return;
    }
    // Dark colours 0, light colours 7, white 15; gray keeps 0.
    c = ColourMap{0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 15, 0, 128, 8};
}

uint16_t video_base_for(int mode) {
    if (mode <= 6) return 0xB800;
    if (mode <= 10) return 0xB000;
    return 0xA000;
}

uint16_t startup_shape() {
    return uint16_t(((video_state.startup.cursor_start & 0xFF) << 8) |
                    (video_state.startup.cursor_end & 0xFF));
}

void speaker_off() {
    outportb(SYSTEM_CONTROL, inportb(SYSTEM_CONTROL) & ~(SPEAKER_GATE | SPEAKER_DATA));
    outportb(PIT_CONTROL, PIT_CH2_SQUARE_WAVE);
    outportb(PIT_CHANNEL2, 0);
    outportb(PIT_CHANNEL2, 0);
}

}  // namespace

int video_init() {
    VideoState& v = video_state;
    detect_adapter(v);

    // Start-up state, kept for video_restore.
    VideoStartup& s = v.startup;
    s.equipment = peekb(BDA, BDA_EQUIPMENT);
    REGS r = video_call(VID_GET_MODE);
    s.mode = r.h.al & 0x7F;
    s.page_size = peek(BDA, BDA_PAGE_SIZE);
    s.page = s.page_size ? peek(BDA, BDA_PAGE_START) / s.page_size : r.h.bh;
    s.columns = peek(BDA, BDA_COLUMNS);
    uint16_t pos = peek(BDA, uint16_t(BDA_CURSOR_POS + 2 * (s.page & 7)));
    s.cursor_row = pos >> 8;
    s.cursor_column = pos & 0xFF;
    s.cursor_start = peekb(BDA, BDA_CURSOR_START);
    s.cursor_end = peekb(BDA, BDA_CURSOR_END);

    // Current mode and geometry.
    v.mode = s.mode;
    v.columns = r.h.ah ? r.h.ah : s.columns;
    REGS cg{};
    cg.h.ah = VID_CHARGEN;
    cg.h.al = VID_CHARGEN_INFO;
    int86(INT_VIDEO, &cg, &cg);
    int chargen_rows = cg.h.dl ? cg.h.dl + 1 : 25;  // absent service: DL unchanged, 25 rows
    v.video_base = video_base_for(v.mode);
    video_call(VID_SELECT_PAGE, 0);  // windows draw on display page 0

    v.page_size = (v.cga || v.mda || v.hercules) ? 4096 : peek(BDA, BDA_PAGE_SIZE);
    v.rows = v.columns ? v.page_size / (2 * v.columns) : 0;
    if (v.rows <= 0) v.rows = chargen_rows;
    v.char_height = v.ega_bios ? peekb(BDA, BDA_CHAR_HEIGHT) : 0;
    v.monochrome = s.mode == 7 || s.mode == 15;
    if (v.char_height == 0) v.char_height = v.monochrome ? 14 : 8;
    v.blink = true;
    v.cursor_shape = video_call(VID_GET_CURSOR).x.cx;
    v.saved_shape = 0;

    fill_colour_map(v.monochrome);
    return s.mode;
}

void video_restore() {
    const VideoStartup& s = video_state.startup;
    video_call(VID_SELECT_PAGE, uint8_t(s.page));
    video_call(VID_SET_MODE, uint8_t(s.mode));
    cursor_set_shape(s.cursor_start, s.cursor_end, 0);
}

void set_blink(bool on) {
    VideoState& v = video_state;
    if (v.ega_bios) {
        video_call(VID_PALETTE, VID_PALETTE_BLINK, on ? 1 : 0);
    } else if (v.cga) {
        // Mode-control values that keep the current text mode and set or clear bit 5 (blink).
        static const uint8_t blink_value[4] = {0x2C, 0x28, 0x2D, 0x29};
        static const uint8_t bright_value[4] = {0x0C, 0x08, 0x0D, 0x09};
        int mode = current_mode();
        if (mode >= 0 && mode <= 3)
            outportb(CGA_MODE_CONTROL, on ? blink_value[mode] : bright_value[mode]);
    } else {
        outportb(MDA_MODE_CONTROL, on ? MDA_MODE_BLINK : MDA_MODE_BRIGHT);
    }
    v.blink = on;
}

int cursor_visible(bool on) {
    VideoState& v = video_state;
    if (!on) {
        if (v.cursor_shape == 0) return -1;
        v.saved_shape = video_call(VID_GET_CURSOR).x.cx;
        cursor_set_shape(0, 0, 0);
        return 0;
    }
    uint16_t shape = v.saved_shape ? v.saved_shape : startup_shape();
    cursor_set_shape(shape >> 8, shape & 0xFF, 0);
    return 0;
}

void cursor_set_shape(int start, int end, int emulation_off) {
    VideoState& v = video_state;
    if (start == 0 && end == 0) {
        video_call(VID_SET_CURSOR_SHAPE, 0, 0, uint16_t(CURSOR_INVISIBLE_START << 8));
        v.cursor_shape = 0;
        return;
    }
    bool emulation_switched = v.vga && emulation_off;
    if (emulation_switched) video_call(VID_ALT_SELECT, 1, ALT_CURSOR_EMULATION);
    bool ega_bit = v.ega && !(emulation_off == 0 && v.rows == 25);
    uint8_t ega_info = peekb(BDA, BDA_EGA_INFO);
    if (ega_bit) pokeb(BDA, BDA_EGA_INFO, ega_info | EGA_INFO_CURSOR_EMULATION);

    uint16_t shape = uint16_t(((start & 0xFF) << 8) | (end & 0xFF));
    video_call(VID_SET_CURSOR_SHAPE, 0, 0, shape);

    if (ega_bit) pokeb(BDA, BDA_EGA_INFO, ega_info);
    if (emulation_switched) video_call(VID_ALT_SELECT, 0, ALT_CURSOR_EMULATION);
    v.cursor_shape = shape;
}

int tone(int frequency, double seconds) {
    if (frequency <= 0) return -1;
    if (seconds == TONE_STOP) {
        speaker_off();
        return 0;
    }
    unsigned divisor = unsigned(PIT_CLOCK_HZ / frequency);
    if (divisor > 0xFFFF) divisor = 0xFFFF;  // below 19 Hz: the lowest tone the timer gives
    if (divisor == 0) divisor = 1;
    outportb(PIT_CONTROL, PIT_CH2_SQUARE_WAVE);
    outportb(PIT_CHANNEL2, uint8_t(divisor & 0xFF));
    outportb(PIT_CHANNEL2, uint8_t(divisor >> 8));
    outportb(SYSTEM_CONTROL, inportb(SYSTEM_CONTROL) | SPEAKER_GATE | SPEAKER_DATA);
    if (seconds == TONE_FOREVER) return 0;

    if (seconds > 0) {
        // Busy-poll the BIOS clock until that many ticks have passed (counted as a difference,
        // so a wrap of the count cannot stall the wait); the tick service sleeps between polls.
        double ticks = seconds * TICKS_PER_SECOND;
        uint32_t start = read_ticks();
        while (double(uint32_t(read_ticks() - start)) < ticks) {
        }
    }
    speaker_off();
    return 0;
}
