// Sending a hex file to the KT-5A (main-menu item 1): the user picks a .H file, sets the
// instrument listening (AUX I/F READ YES) and starts the send with a key; the communications
// library sends the file's bytes unchanged with the plain ASCII protocol. "Transferring" stays
// up until the last byte has left the line, with the bytes the instrument has had so far. The
// SPACEBAR stops the send at any point, a file sent whole included: what is still waiting for
// the line is dropped. Keys typed meanwhile are discarded, so none reaches the main menu.
#include <atomic>
#include <cstdio>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "dialog.h"
#include "shell/session_log.h"
#include "shell/shell.h"
#include "system.h"

namespace {

// The shell's one transfer record; the comm library keeps a pointer to it while it sends.
FileTransfer transfer;

constexpr int PROGRESS_ROW = 8;   // a row of the transfer window the texts leave blank

// What the line has carried of the file. The library hands a whole file to the transmit ring
// in chunks and gives no events meanwhile, so the count is worked out from the ring itself:
// every step of its tail is a byte taken by the UART, and what the UART still holds (pending
// less the ring's contents) has not left the line yet. Drawn from the user timer tick, which
// runs while the library waits for its ring to drain.
struct SendProgress {
    Window* win = nullptr;   // the transfer window
    ComPort* port = nullptr;
    long total = 0;          // bytes of the file
    long moved = 0;          // bytes the UART has taken from the ring (or directly)
    long shown = -1;         // count on the screen
    uint8_t* last_tail = nullptr;

    long ring_size() const { return static_cast<long>(port->tx_last - port->tx_start + 1); }
    uint8_t* tail() const { return std::atomic_ref<uint8_t*>(port->tx_tail).load(); }
    uint8_t* head() const { return std::atomic_ref<uint8_t*>(port->tx_head).load(); }

    void start(Window* w, ComPort* p, long bytes) {
        win = w;
        port = p;
        total = bytes;
        moved = 0;
        shown = -1;
        last_tail = tail();
    }
    // Bytes that have left the line, as well as the ring and the UART tell.
    long sent() {
        long pending = port_tx_pending(port);
        uint8_t* t = tail();
        long step = t - last_tail;
        if (step < 0)
            step += ring_size();
        moved += step;
        last_tail = t;
        long in_ring = head() - t;
        if (in_ring < 0)
            in_ring += ring_size();
        long in_uart = pending - in_ring;
        if (in_uart < 0)
            in_uart = 0;
        long n = moved - in_uart;
        return n < 0 ? 0 : n > total ? total : n;
    }
    void draw(long n) {
        if (n == shown)
            return;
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
    if (!pick_file("*.H", "Choose the File to Send", name))
        return;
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
    key_read();   // any key starts it

    win_fill(d.win, &d.colour, c.white, c.blue, -1);
    d.print(-1, 4, c.white, c.blue, "Transferring");
    d.print(-1, 6, c.white, c.blue, name);
    d.print(-1, 9, c.yellow, c.blue, "SPACEBAR to Abort");
    key_flush();
    if (!shell.port_opened) {
        // No UART to send through: say so instead of reporting a send that never happened.
        session_log_event("send %s: not sent, the port is not open", name);
        error_box(5);
        return;
    }
    int added = transfer_add_files(&transfer, name);
    if (added == ADD_NO_MATCH) {
        session_log_event("send %s: not sent, the file is gone", name);
        error_box(5);   // the file went away after it was listed: nothing to send
        return;
    }
    if (added < 0)
        error_box(2);

    progress.start(d.win, &shell.port, file_size(name));
    progress.draw(0);
    InterruptEntry old_tick = getvect(USER_TIMER_VECTOR);
    setvect(USER_TIMER_VECTOR, progress_tick);
    int r = transfer_send(&shell.port, &transfer, PROTO_ASCII, nullptr);
    // The library returns with the last chunk still in the ring: the window stays until the
    // last stop bit is on the line, and the SPACEBAR still stops what is left. A send that
    // stopped early leaves nothing behind it on the line.
    if (r != XFER_OK)
        port_drop_output(&shell.port);
    while (port_tx_pending(&shell.port) > 0) {
        if (r == XFER_OK && key_poll() == shell.port.abort_key) {
            port_drop_output(&shell.port);
            r = XFER_ABORTED;
        }
        tick_count();   // runs the user tick; the clock service naps between polls
    }
    setvect(USER_TIMER_VECTOR, old_tick);
    key_flush();   // what was typed during the send is not for the menu
    long sent = r == XFER_OK ? progress.total : progress.sent();
    progress.draw(sent);
    session_log_event("send %s: %ld of %ld bytes, %s", name, sent, progress.total,
                      r == XFER_OK ? "sent" : r == XFER_ABORTED ? "aborted" : "incomplete");
    if (r != XFER_OK)
        error_box(5);
}
