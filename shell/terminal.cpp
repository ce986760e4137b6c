// Terminal mode (main-menu item 8): everything the KT-5A sends is shown as text in a framed
// full-screen window until the user presses Esc; any other key clears the display. The terminal
// only listens: no key ever reaches the line, which the instrument's AUX I/F relies on.
#include "shell/dialog.h"
#include "shell/shell.h"

namespace {
// The terminal window's teletype options: raw output off, newline mode 0 (LF down and scroll,
// CR to column 0); everything else 0, so TAB and BS show as glyphs and other controls are dropped.
TtyOptions terminal_tty;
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
    for (;;) {
        // A port that could not be opened has no ring to read: the display stays empty.
        int b = shell.port_opened ? port_getc(&shell.port) : -1;
        if (b != -1)
            win_tty_putc(d.win, c.lightgray, c.blue, b);
        int k = key_poll();
        if (k == -1)
            continue;
        if ((k & 0xFF) == KEY_ESC_CHAR)
            break;
        win_fill(d.win, &d.colour, c.white, c.blue, -1);
        win_set_cursor(d.win, 0, 0);
    }
    cursor_visible(false);
    d.close();
}
