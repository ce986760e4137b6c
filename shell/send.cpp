// Sending a hex file to the KT-5A (main-menu item 1): the user picks a .H file, sets the
// instrument listening (AUX I/F READ YES) and starts the send with a key; the communications
// library sends the file's bytes unchanged with the plain ASCII protocol. "Transferring" stays
// up until the last byte has left the line, with the bytes the instrument has had so far. The
// SPACEBAR stops the send at any point, a file sent whole included: what is still waiting for
// the line is dropped. Keys typed meanwhile are discarded, so none reaches the main menu.
#include <cstdio>

#include "dialog.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "shell/session_log.h"
#include "shell/shell.h"
#include "system.h"

namespace {

// The shell's one transfer record; the comm library keeps a pointer to it while it sends.
FileTransfer transfer;

constexpr int PROGRESS_ROW = 8;  // a row of the transfer window the texts leave blank

// What the line has carried of the file. The library hands a whole file to the transmit ring
// in chunks and gives no events meanwhile, so the count comes from the port's sent count. Drawn
// from the user timer tick, which runs while the library waits for its ring to drain.
struct SendProgress {
    Window* win = nullptr;  // the transfer window
    ComPort* port = nullptr;
    long total = 0;     // bytes of the file
    long shown = -1;    // count on the screen
    SentCount count{};  // what the line has carried since the start

    void start(Window* w, ComPort* p, long bytes) {
        win = w;
        port = p;
        total = bytes;
        shown = -1;
        port_sent_start(port, &count);
    }
    // Bytes that have left the line, as well as the ring and the UART tell.
    long sent() {
        long n = port_sent_count(port, &count);
        return n > total ? total : n;
    }
    void draw(long n) {
        if (n == shown) return;
        shown = n;
        const ColourMap& c = cm();
        win_printf(win, 1, PROGRESS_ROW, c.white, c.blue, "%-*s", win->width - 2, "");
        win_printf(win, -1, PROGRESS_ROW, c.white, c.blue, "%ld of %ld bytes", n, total);
    }
    void tick() { draw(sent()); }
};

SendProgress progress;

void progress_tick() { progress.tick(); }

long file_size(const char* name) {
    DosFind f;
    return dos_findfirst(name, &f) == 0 ? static_cast<long>(f.size) : 0;
}

}  // namespace

void send_hex_file() {
    char name[NAME_SIZE];
    if (!pick_file("*.H", "Choose the File to Send", name)) return;
    const ColourMap& c = cm();
    Dialog d;
    d.create(30, 10, c.white, c.blue);
    d.framed('d', 'd', c.yellow, c.blue);
    d.print(-1, 0, c.yellow, c.blue, "Send Hex File");
    d.print(-1, 2, c.white, c.blue, "On the KT-5A Press:");
    d.print(-1, 4, c.white, c.red, "AUXI/F READ YES");
    d.print(-1, 6, c.white, c.blue, "Then hit the SPACEBAR");
    d.print(-1, 8, c.white, c.blue, "to initiate the transfer.");
    key_flush();
    d.show();
    key_read();  // any key starts it

    win_fill(d.win, &d.colour, c.white, c.blue, -1);
    d.print(-1, 4, c.white, c.blue, "Transferring");
    d.print(-1, 6, c.white, c.blue, name);
    d.print(-1, 9, c.yellow, c.blue, "SPACEBAR to Abort");
    key_flush();
    if (!shell.port_opened) {
        // No UART to send through: say so instead of reporting a send that never happened.
        session_log_event("send %s: not sent, the port is not open", name);
        error_box(ERROR_BOX_TRANSFER);
        return;
    }
    int added = transfer_add_files(&transfer, name);
    if (added == ADD_NO_MATCH) {
        session_log_event("send %s: not sent, the file is gone", name);
        error_box(ERROR_BOX_TRANSFER);  // the file went away after it was listed: nothing to send
        return;
    }
    if (added < 0) error_box(ERROR_BOX_NO_MEMORY);

    progress.start(d.win, &shell.port, file_size(name));
    progress.draw(0);
    InterruptEntry old_tick = getvect(USER_TIMER_VECTOR);
    setvect(USER_TIMER_VECTOR, progress_tick);
    int r = transfer_send(&shell.port, &transfer, PROTO_ASCII, nullptr);
    // The library returns with the last chunk still in the ring: the window stays until the
    // last stop bit is on the line, and the SPACEBAR still stops what is left. A send that
    // stopped early leaves nothing behind it on the line.
    if (r != XFER_OK) port_drop_output(&shell.port);
    while (port_tx_pending(&shell.port) > 0) {
        if (r == XFER_OK && key_poll() == shell.port.abort_key) {
            port_drop_output(&shell.port);
            r = XFER_ABORTED;
        }
        port_wait_ring_empty_or_key(&shell.port);
        tick_count();  // the last bytes: the clock service naps between polls
    }
    setvect(USER_TIMER_VECTOR, old_tick);
    key_flush();  // what was typed during the send is not for the menu
    long sent = r == XFER_OK ? progress.total : progress.sent();
    progress.draw(sent);
    session_log_event("send %s: %ld of %ld bytes, %s", name, sent, progress.total,
                      r == XFER_OK        ? "sent"
                      : r == XFER_ABORTED ? "aborted"
                                          : "incomplete");
    if (r != XFER_OK) error_box(ERROR_BOX_TRANSFER);
}
