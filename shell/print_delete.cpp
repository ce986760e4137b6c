// Printing a source file on LPT1 (main-menu item 5) and deleting a file (item 6). The print
// sends the file's bytes exactly as they are, its own CR LF pairs included, and stops at the
// first character the printer reports trouble with; the delete asks "Are you sure? (y/n)".
#include "dialog.h"
#include "pc/dos.h"
#include "shell/shell.h"
#include "system.h"

namespace {

// Printer status bits that mean the character did not print: time-out, I/O error, no paper.
constexpr int PRINTER_TIMEOUT = 0x01;
constexpr int PRINTER_IO_ERROR = 0x08;
constexpr int PRINTER_NO_PAPER = 0x20;
constexpr int PRINTER_FAULT = PRINTER_TIMEOUT | PRINTER_IO_ERROR | PRINTER_NO_PAPER;
constexpr int READ_CHUNK = 512;  // bytes read from the file at a time

// Prints the file byte for byte; returns the last printer status (0 when nothing printed).
// false in *opened when the file cannot be read.
int print_bytes(const char* name, bool* opened) {
    // Read-only: printing must work on a file the user may not write.
    int h = dos_open(name, DOS_READ);
    *opened = h >= 0;
    if (h < 0) return 0;
    int status = 0;
    uint8_t buf[READ_CHUNK];
    int n;
    while (!(status & PRINTER_FAULT) && (n = dos_read(h, buf, sizeof buf)) > 0)
        for (int i = 0; i < n && !(status & PRINTER_FAULT); ++i) status = printer_putc(buf[i]);
    dos_close(h);
    return status;
}

}  // namespace

void print_source_file() {
    char name[NAME_SIZE];
    if (!pick_file("*.S", "File to Print?", name)) return;
    const ColourMap& c = cm();
    Dialog d;
    d.create(30, 10, c.white, c.blue);
    d.framed('d', 'd', c.yellow, c.blue);
    d.print(-1, 0, c.yellow, c.blue, "Print Source File");
    d.print(-1, 4, c.white, c.red, "PRINTING");
    d.show();
    key_flush();
    bool opened = false;
    int status = print_bytes(name, &opened);
    if (status & PRINTER_FAULT)
        error_box(ERROR_BOX_PRINTER);
    else if (!opened)
        error_beep();  // the file could not be read (permissions): nothing was printed
    d.close();
}

void delete_file() {
    char name[NAME_SIZE];
    if (!pick_file("*.*", "Choose File to Delete", name)) return;
    const ColourMap& c = cm();
    Dialog d;
    d.create(25, 6, c.white, c.red);
    d.framed('d', 'd', c.yellow, c.red);
    d.print(-1, 1, c.white, c.red, "Delete:");
    d.print(-1, 2, c.white, c.blue, name);
    d.print(-1, 4, c.yellow, c.red, "Are you sure? (y/n)");
    d.show();
    key_flush();
    int ch = 0;
    while (ch != 'y' && ch != 'Y' && ch != 'n' && ch != 'N') key_get(nullptr, &ch);
    if ((ch == 'y' || ch == 'Y') && dos_delete(name) != 0)
        error_beep();  // permission or a file gone meanwhile: at least say it failed
    d.close();
}
