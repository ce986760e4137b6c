// The library's time base and the main-program side of flow control. Waits count changes of
// the BIOS tick word (about 55 ms each); the abort key is seen through the BIOS keyboard poll.
// The interrupt side of flow control (XON/XOFF detection, CTS/DSR holds, the automatic input
// hold) lives in the handlers of ring.cpp.
#include "comm/comm.h"
#include "comm_internal.h"
#include "pc/bios.h"
#include "pc/clock.h"

using namespace comm_detail;

namespace comm_detail {

// INT 1Ah function 00h: the tick count in CX:DX. The BIOS service (rather than a bare read of
// the counter) lets the stand-in idle a waiting loop instead of spinning a core.
uint16_t tick_word() {
    REGS r{};
    r.h.ah = 0x00;
    int86(0x1A, &r, &r);
    return r.x.dx;
}

void ring_polled(bool found) { clock_poll(found); }

int key_poll_bios() {
    REGS r{};
    r.h.ah = 0x01;  // key available: ZF clear when a key waits
    int86(0x16, &r, &r);
    if (r.x.flags & FLAG_ZF) return -1;
    r = REGS{};
    r.h.ah = 0x00;  // read key: removes it
    int86(0x16, &r, &r);
    return r.x.ax == 0 ? -1 : r.x.ax;  // code 0 (left by Ctrl-Break) reads as no key
}

}  // namespace comm_detail

namespace {

bool abort_pressed(ComPort* port) { return key_poll_bios() == port->abort_key; }

}  // namespace

void port_delay_ms(uint16_t ms) {
    for (uint16_t ticks = wait_ticks(ms); ticks > 0; --ticks) {
        uint16_t start = tick_word();
        while (tick_word() == start) {
        }
    }
}

int16_t flow_wait_output(ComPort* port) {
    uint16_t mode = load(port->flow_mode);
    if (mode == 0) return 0;
    if (port->flow_polled == 0) {
        // The handlers keep out_hold; wait for them to release it.
        while (load(port->out_hold) != 0)
            if (abort_pressed(port)) return XFER_ABORTED;
    } else if (mode & FLOW_XON) {
        int16_t ch = port_getc(port);
        if (ch >= 0 && ch == port->xoff_char) {
            set_bits(port->out_hold, FLOW_XON);
            for (;;) {
                if (abort_pressed(port)) return XFER_ABORTED;
                ch = port_getc(port);
                if (ch >= 0 && (port->xon_char == 0 || ch == port->xon_char)) break;
            }
            clear_bits(port->out_hold, FLOW_XON);
        }
    }
    // The lines are checked here whoever detects XON/XOFF: port_open installs no modem-status
    // handler, so nothing else would see CTS or DSR drop.
    if (mode & FLOW_RTS) {
        while (port_get_cts(port) == 0) {
            set_bits(port->out_hold, FLOW_RTS);
            if (abort_pressed(port)) return XFER_ABORTED;
        }
        clear_bits(port->out_hold, FLOW_RTS);
        port_set_rts(port, 1);
    }
    if (mode & FLOW_DTR) {
        while (port_get_dsr(port) == 0) {
            set_bits(port->out_hold, FLOW_DTR);
            if (abort_pressed(port)) return XFER_ABORTED;
        }
        clear_bits(port->out_hold, FLOW_DTR);
        port_set_dtr(port, 1);
    }
    return 0;
}

void flow_check_input(ComPort* port, int16_t ch) {
    uint16_t mode = load(port->flow_mode);
    if (mode == 0) return;
    if (load(port->in_hold) == 0 && port->flow_polled != 0) {
        if ((mode & FLOW_XON) && ch == port->xoff_char) set_bits(port->out_hold, FLOW_XON);
        if (rx_must_hold(port)) {
            if (mode & FLOW_XON) {
                port_putc(port, port->xoff_char);
                set_bits(port->in_hold, FLOW_XON);
            }
            if (mode & FLOW_RTS) {
                port_set_rts(port, 0);
                set_bits(port->in_hold, FLOW_RTS);
            }
            if (mode & FLOW_DTR) {
                port_set_dtr(port, 0);
                set_bits(port->in_hold, FLOW_DTR);
            }
        }
    } else if (load(port->in_hold) != 0 && rx_may_release(port)) {
        if (mode & FLOW_XON) {
            port_putc(port, port->xon_char);
            clear_bits(port->in_hold, FLOW_XON);
        }
        if (mode & FLOW_RTS) {
            port_set_rts(port, 1);
            clear_bits(port->in_hold, FLOW_RTS);
        }
        if (mode & FLOW_DTR) {
            port_set_dtr(port, 1);
            clear_bits(port->in_hold, FLOW_DTR);
        }
    }
}
