// The dialog pattern of the shell (see dialog.h): a window whose creation failure is the fatal
// memory exit, drawn with the shell's colours, shown on top and removed again.
#include "dialog.h"

#include "shell/shell.h"

void Dialog::create(int width, int height, int fg, int bg) {
    close();
    if (win_create(&win, width, height) < 0) error_box(ERROR_BOX_NO_MEMORY);
    win_fill(win, &colour, fg, bg, -1);
}

void Dialog::framed(int hstyle, int vstyle, int fg, int bg) {
    win_frame(win, &frame, hstyle, vstyle, fg, bg);
}

void Dialog::print(int column, int row, int fg, int bg, const char* text) {
    win_print(win, column, row, fg, bg, text);
}

void Dialog::show(int left, int top) { win_show(win, left, top, 1); }

void Dialog::close() {
    if (!win) return;
    win_hide(win);
    win_destroy(&win);
    win = nullptr;
}
