// The VGA text adapter of the stand-in: BIOS video state in the data area, cell operations of the
// INT 10h services (scroll, teletype) and the CRT controller / mode-control ports.
#include "pc/video.h"

#include "pc/memory.h"
#include "pc/ports.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr uint16_t CRTC_MONO = 0x3B4;         // monochrome CRTC index port (data at +1)
constexpr uint16_t CRTC_COLOUR = 0x3D4;       // colour CRTC index port (data at +1)
constexpr uint16_t MODE_CTL_MONO = 0x3B8;     // MDA/Hercules mode-control register
constexpr uint16_t STATUS_MONO = 0x3BA;       // MDA status: bit 0 display enable, bit 3 retrace
constexpr uint16_t MODE_CTL_COLOUR = 0x3D8;   // CGA mode-control register (bit 5 blink)
constexpr uint16_t STATUS_COLOUR = 0x3DA;     // CGA/VGA input status 1: bit 0 enable, bit 3 retrace
constexpr uint8_t STATUS_DISPLAY_OFF = 0x01;  // status bit 0: display not enabled (toggles)
constexpr uint8_t STATUS_RETRACE = 0x08;      // status bit 3: vertical retrace (toggles)
constexpr uint8_t CRTC_CURSOR_START = 0x0A;   // CRTC register: cursor start line
constexpr uint8_t CRTC_CURSOR_END = 0x0B;     // CRTC register: cursor end line
constexpr uint8_t CRTC_CURSOR_HIGH = 0x0E;    // CRTC register: cursor location high byte
constexpr uint8_t CRTC_CURSOR_LOW = 0x0F;     // CRTC register: cursor location low byte
constexpr uint16_t EQUIP_BASE = 0x4421;       // 1 floppy, 2 serial ports, 1 printer
constexpr uint16_t EQUIP_COLOUR80 = 0x0020;   // equipment bits 4-5 = 10b: 80 x 25 colour
constexpr uint16_t EQUIP_MONO = 0x0030;       // equipment bits 4-5 = 11b: monochrome
constexpr uint8_t MODE_CONTROL_MODE3 = 0x29;  // mode-control value of mode 3 with blink
constexpr uint8_t MODE_CONTROL_MODE7 = 0x29;  // mode-control value of mode 7 with blink
constexpr uint16_t BLANK_CELL = 0x0720;       // space in light grey on black

bool mono_hw = false;      // the adapter is the monochrome one
uint8_t crtc_index = 0;    // selected CRTC register
uint8_t crtc_regs[0x20];   // CRTC register file
uint8_t status_phase = 0;  // toggling status bits

struct CrtPorts : PortDevice {
    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t port, uint8_t value) override;
};
CrtPorts crt_ports;
bool ports_attached = false;

uint16_t crtc_base() { return mono_hw ? CRTC_MONO : CRTC_COLOUR; }

// The BIOS data area word that holds a page's cursor (column low byte, row high byte).
uint16_t cursor_word(uint8_t page) { return uint16_t(BDA_CURSOR_POS + 2 * page); }

uint8_t* page_cells(uint8_t page) {
    uint8_t* vram = vram_bytes();
    if (video_mode() == MODE_MONO_TEXT) return vram;
    return vram + COLOUR_TEXT_OFFSET + (page & 7) * PAGE_BYTES;
}

void sync_crtc_cursor() {
    uint8_t page = video_page();
    unsigned pos = video_cursor_row(page) * SCREEN_COLUMNS + video_cursor_col(page);
    crtc_regs[CRTC_CURSOR_HIGH] = uint8_t(pos >> 8);
    crtc_regs[CRTC_CURSOR_LOW] = uint8_t(pos);
    crtc_regs[CRTC_CURSOR_START] = bda_get(BDA_CURSOR_START);
    crtc_regs[CRTC_CURSOR_END] = bda_get(BDA_CURSOR_END);
}

void fill_cells(uint8_t* cells, int count, uint16_t cell) {
    for (int i = 0; i < count; ++i) {
        cells[2 * i] = uint8_t(cell);
        cells[2 * i + 1] = uint8_t(cell >> 8);
    }
}

}  // namespace

uint8_t CrtPorts::port_in(uint16_t port) {
    if (port == STATUS_MONO || port == STATUS_COLOUR) {
        if ((port == STATUS_MONO) != mono_hw) return 0xFF;
        status_phase ^= STATUS_DISPLAY_OFF | STATUS_RETRACE;
        return status_phase;  // bit 7 never moves: not a Hercules card
    }
    if (port == crtc_base()) return crtc_index;
    if (port == crtc_base() + 1) return crtc_regs[crtc_index & 0x1F];
    return 0xFF;  // the other adapter's ports are not decoded
}

void CrtPorts::port_out(uint16_t port, uint8_t value) {
    if (port == crtc_base()) {
        crtc_index = value;
    } else if (port == crtc_base() + 1) {
        crtc_regs[crtc_index & 0x1F] = value;
    } else if ((port == MODE_CTL_COLOUR && !mono_hw) || (port == MODE_CTL_MONO && mono_hw)) {
        bda_set(BDA_MODE_CONTROL, value);  // bit 5 enables blink, as on the CGA and MDA
    }
}

void video_reset(bool monochrome) {
    mono_hw = monochrome;
    std::memset(crtc_regs, 0, sizeof crtc_regs);
    bda_set16(BDA_EQUIPMENT, EQUIP_BASE | (monochrome ? EQUIP_MONO : EQUIP_COLOUR80));
    bda_set(BDA_EGA_INFO, 0x60);  // EGA active, 256 KB, cursor emulation on
    bda_set(BDA_EGA_SWITCHES, monochrome ? 0x0B : 0x09);
    bda_set(BDA_VGA_FLAGS, 0x11);  // VGA active, 400 scan lines
    video_set_mode(monochrome ? MODE_MONO_TEXT : MODE_COLOUR_TEXT, false);
}

void video_set_mode(uint8_t mode, bool keep_memory) {
    if (mode == 2) mode = MODE_COLOUR_TEXT;
    if (mode != MODE_COLOUR_TEXT && mode != MODE_MONO_TEXT) return;
    mono_hw = mode == MODE_MONO_TEXT;
    bda_set(BDA_VIDEO_MODE, mode);
    bda_set16(BDA_COLUMNS, SCREEN_COLUMNS);
    bda_set16(BDA_PAGE_SIZE, PAGE_BYTES);
    bda_set16(BDA_PAGE_START, 0);
    for (uint8_t p = 0; p < 8; ++p) bda_set16(cursor_word(p), 0);
    bda_set(BDA_ACTIVE_PAGE, 0);
    bda_set16(BDA_CRTC_BASE, crtc_base());
    bda_set(BDA_MODE_CONTROL, mode == MODE_MONO_TEXT ? MODE_CONTROL_MODE7 : MODE_CONTROL_MODE3);
    bda_set(BDA_ROWS_MINUS_1, SCREEN_ROWS - 1);
    bda_set16(BDA_CHAR_HEIGHT, CHAR_HEIGHT);
    bda_set(BDA_EQUIPMENT, uint8_t((bda_get(BDA_EQUIPMENT) & ~0x30) |
                                   (mode == MODE_MONO_TEXT ? EQUIP_MONO : EQUIP_COLOUR80)));
    if (mode == MODE_MONO_TEXT) {
        bda_set(BDA_CURSOR_START, 0x0B);
        bda_set(BDA_CURSOR_END, 0x0C);
    } else {
        bda_set(BDA_CURSOR_START, 0x06);
        bda_set(BDA_CURSOR_END, 0x07);
    }
    if (!keep_memory) {
        if (mode == MODE_MONO_TEXT)
            fill_cells(vram_bytes(), PAGE_BYTES / 2, BLANK_CELL);
        else
            fill_cells(vram_bytes() + COLOUR_TEXT_OFFSET, 8 * PAGE_BYTES / 2, BLANK_CELL);
    }
    sync_crtc_cursor();
}

uint8_t video_mode() { return bda_get(BDA_VIDEO_MODE); }
bool video_monochrome_hardware() { return mono_hw; }

void video_set_blink(bool blink) {
    uint8_t mc = bda_get(BDA_MODE_CONTROL);
    bda_set(BDA_MODE_CONTROL, blink ? (mc | MODE_CONTROL_BLINK) : (mc & ~MODE_CONTROL_BLINK));
}

bool video_blink() { return bda_get(BDA_MODE_CONTROL) & MODE_CONTROL_BLINK; }

void video_set_cursor_shape(uint8_t start, uint8_t end) {
    bda_set(BDA_CURSOR_START, start);
    bda_set(BDA_CURSOR_END, end);
    sync_crtc_cursor();
}

void video_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
    if (page > 7) return;
    bda_set16(cursor_word(page), uint16_t(row << 8 | col));
    sync_crtc_cursor();
}

uint8_t video_cursor_row(uint8_t page) { return bda_get(uint16_t(cursor_word(page & 7) + 1)); }
uint8_t video_cursor_col(uint8_t page) { return bda_get(cursor_word(page & 7)); }

void video_set_page(uint8_t page) {
    if (page > 7 || (video_mode() == MODE_MONO_TEXT && page != 0)) return;
    bda_set(BDA_ACTIVE_PAGE, page);
    bda_set16(BDA_PAGE_START, uint16_t(page * PAGE_BYTES));
    sync_crtc_cursor();
}

uint8_t video_page() { return bda_get(BDA_ACTIVE_PAGE); }

uint8_t* video_page_cells(uint8_t page) { return page_cells(page); }

VideoView video_view() {
    VideoView v{};
    uint8_t page = video_page();
    v.cells = page_cells(page);
    v.mode = video_mode();
    v.blink = video_blink();
    v.cursor_col = video_cursor_col(page);
    v.cursor_row = video_cursor_row(page);
    v.cursor_start = bda_get(BDA_CURSOR_START);
    v.cursor_end = bda_get(BDA_CURSOR_END);
    // With cursor emulation on, the BIOS scales CGA-style shapes (lines 0-7) to the font.
    bool emulated = !(bda_get(BDA_EGA_INFO) & EGA_INFO_NO_EMULATION);
    if (emulated && (v.cursor_end & 0x1F) <= 7 && (v.cursor_start & 0x1F) <= 7)
        v.cell_height = 8;
    else if (v.mode == MODE_MONO_TEXT && (v.cursor_end & 0x1F) <= 13)
        v.cell_height = 14;
    else
        v.cell_height = CHAR_HEIGHT;
    return v;
}

bool cursor_is_hidden(const VideoView& v) {
    if (v.cursor_start & CURSOR_HIDDEN) return true;
    return (v.cursor_start & 0x1F) > (v.cursor_end & 0x1F);  // start below end: no cursor on VGA
}

bool cursor_is_block(const VideoView& v) {
    // Measured on an 8-line cell: three lines or more (insert shapes) look like a block; the
    // normal shapes (the bottom two lines) are an underline.
    int h = v.cell_height ? v.cell_height : 8;
    int s8 = (v.cursor_start & 0x1F) * 8 / h;
    int e8 = (v.cursor_end & 0x1F) * 8 / h;
    return e8 - s8 + 1 >= 3;
}

void video_scroll(bool up, int lines, int top, int left, int bottom, int right, uint8_t attr) {
    right = std::min(right, SCREEN_COLUMNS - 1);
    bottom = std::min(bottom, SCREEN_ROWS - 1);
    if (top > bottom || left > right || top < 0 || left < 0) return;
    uint8_t* cells = page_cells(video_page());
    int height = bottom - top + 1, width = right - left + 1;
    if (lines <= 0 || lines > height) lines = height;  // 0: blank the whole window
    auto row_at = [&](int r) { return cells + (r * SCREEN_COLUMNS + left) * 2; };
    if (up) {
        for (int r = top; r + lines <= bottom; ++r)
            std::memmove(row_at(r), row_at(r + lines), width * 2);
        for (int r = bottom - lines + 1; r <= bottom; ++r)
            fill_cells(row_at(r), width, uint16_t(attr << 8 | ' '));
    } else {
        for (int r = bottom; r - lines >= top; --r)
            std::memmove(row_at(r), row_at(r - lines), width * 2);
        for (int r = top; r < top + lines; ++r)
            fill_cells(row_at(r), width, uint16_t(attr << 8 | ' '));
    }
}

void video_teletype(uint8_t page, uint8_t ch, uint8_t attr_for_new_lines) {
    constexpr uint8_t BEL = 0x07, BS = 0x08, LF = 0x0A, CR = 0x0D;
    int row = video_cursor_row(page), col = video_cursor_col(page);
    uint8_t* cells = page_cells(page);
    switch (ch) {
    case BEL: return;  // the caller sounds the speaker
    case BS:
        if (col > 0) --col;
        break;
    case CR: col = 0; break;
    case LF: ++row; break;
    default:
        cells[(row * SCREEN_COLUMNS + col) * 2] = ch;
        if (++col >= SCREEN_COLUMNS) {
            col = 0;
            ++row;
        }
    }
    if (row >= SCREEN_ROWS) {
        // The new line takes the attribute of the cell under the cursor, as the BIOS does.
        uint8_t attr = attr_for_new_lines
                           ? attr_for_new_lines
                           : cells[((SCREEN_ROWS - 1) * SCREEN_COLUMNS + col) * 2 + 1];
        uint8_t keep = video_page();
        bda_set(BDA_ACTIVE_PAGE, page);
        video_scroll(true, 1, 0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1, attr);
        bda_set(BDA_ACTIVE_PAGE, keep);
        row = SCREEN_ROWS - 1;
    }
    video_set_cursor_pos(page, uint8_t(row), uint8_t(col));
}

void video_attach_ports() {
    if (ports_attached) return;
    port_bus_attach(CRTC_MONO, 2, &crt_ports);
    port_bus_attach(MODE_CTL_MONO, 1, &crt_ports);
    port_bus_attach(STATUS_MONO, 1, &crt_ports);
    port_bus_attach(CRTC_COLOUR, 2, &crt_ports);
    port_bus_attach(MODE_CTL_COLOUR, 1, &crt_ports);
    port_bus_attach(STATUS_COLOUR, 1, &crt_ports);
    ports_attached = true;
}

void video_detach_ports() {
    if (!ports_attached) return;
    port_bus_detach(&crt_ports);
    ports_attached = false;
}
