// Terminal mode (main-menu item 8): everything the KT-5A sends is shown as text in a framed
// full-screen window until the user presses Esc; any other key clears the display. The terminal
// only listens: no key ever reaches the line, which the instrument's AUX I/F relies on. What it
// shows also goes to the session log, when there is one.
#include "dialog.h"
#include "shell/session_log.h"
#include "shell/shell.h"

namespace {
// The terminal window's teletype options: raw output off, newline mode 0 (LF down and scroll,
// CR to column 0); everything else 0, so TAB and BS show as glyphs and other controls are dropped.
TtyOptions terminal_tty;

// The line's name and format as the log gives them: "COM1 9600 8N1".
char port_digit(uint16_t base) {
    return base == COM1_PORT_BASE ? '1' : base == COM2_PORT_BASE ? '2' : '?';
}
char parity_letter(int16_t parity) {
    return parity == PARITY_NONE   ? 'N'
           : parity == PARITY_ODD  ? 'O'
           : parity == PARITY_EVEN ? 'E'
                                   : '?';
}
}  // namespace

void terminal_mode() {
    const ColourMap& c = cm();
    cursor_visible(true);
    Dialog d;
    d.create(80, 25, c.white, c.blue);
    d.framed('d', 'd', c.white, c.blue);
    d.print(-1, 0, c.white, c.blue, "Terminal Mode");
    d.print(-1, 24, c.white, c.blue, "Press ESC to exit, Any Key to Clear");
    d.show(0, 0);
    win_set_cursor(d.win, 0, 0);
    terminal_tty = TtyOptions{};
    terminal_tty.raw = 0;
    terminal_tty.newline_mode = NL_LF_DOWN;
    d.win->tty = &terminal_tty;
    const PortSettings& s = shell.settings;
    session_log_event("terminal mode on COM%c %ld %d%c%d%s", port_digit(s.base),
                      static_cast<long>(s.baud), s.data_bits, parity_letter(s.parity), s.stop_bits,
                      shell.port_opened ? "" : " (the port is not open)");
    long shown = 0;
    for (;;) {
        // A port that could not be opened has no ring to read: the display stays empty.
        int b = shell.port_opened ? port_getc(&shell.port) : -1;
        if (b != -1) {
            win_tty_putc(d.win, c.lightgray, c.blue, b);
            session_log_byte(static_cast<uint8_t>(b));
            ++shown;
        } else {
            session_log_idle();
        }
        int k = key_poll();
        if (k == -1) continue;
        if ((k & 0xFF) == KEY_ESC_CHAR) break;
        win_fill(d.win, &d.colour, c.white, c.blue, -1);
        win_set_cursor(d.win, 0, 0);
    }
    session_log_event("terminal mode ended: %ld bytes", shown);
    cursor_visible(false);
    d.close();
}
