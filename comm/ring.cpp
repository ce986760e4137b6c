// The receive and transmit rings: the interrupt handlers that fill and empty them, the
// byte-level methods (direct UART and ring versions) and the main program's byte operations.
// The receive handler alone moves rx_head and the main program rx_tail; the main program moves
// tx_head, the transmit handler tx_tail (and the main program, with interrupts disabled, when it
// starts a chunk). Each pointer is published with release order after its byte is written.
#include <algorithm>
#include <cstddef>

#include "comm/comm.h"
#include "comm_internal.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/ports.h"
#include "uart_regs.h"

using namespace comm_detail;

namespace {

constexpr uint32_t FLOW_AHEAD_MAX = 16;  // characters sent ahead under output flow control

void echo(ComPort* port, int16_t ch) {
    if (port->monitor) port->monitor(port, ch);
}

// Waits out an empty poll without burning a core: the tick service sleeps after a few in a row.
void idle_poll() { tick_word(); }

// Bytes in the transmit ring: the handler puts them into THR one a character time.
uint32_t tx_queued(ComPort* port) {
    if (!port->tx_start) return 0;
    ptrdiff_t used = load(port->tx_head) - load(port->tx_tail);
    if (used < 0) used += tx_ring_size(port);
    return static_cast<uint32_t>(used);
}

// Bytes the transmit ring can take now (it holds at most size - 1).
ptrdiff_t tx_room(ComPort* port) { return tx_ring_size(port) - 1 - tx_queued(port); }

// Blocking waits on the rings. The handlers move the ring ends on the line's thread, whose
// wake-up evaluates these conditions (atomic reads of the ring ends only) and signals the
// waiting program only when the condition holds: once for half a ring of room, not once a byte.
struct RoomWait {
    ComPort* port;
    ptrdiff_t want;  // bytes of room wanted
};

bool room_ready(const void* arg) {
    const RoomWait* w = static_cast<const RoomWait*>(arg);
    return tx_room(w->port) >= w->want;
}

bool rx_ring_ready(const void* arg) {
    ComPort* port = const_cast<ComPort*>(static_cast<const ComPort*>(arg));
    return load(port->rx_head) != load(port->rx_tail);
}

// clock_wait for the rings. While the program has hooked the user timer tick (a count kept on
// the screen during a send), the wait also ends at each tick for a BIOS call, at which that
// tick runs, as the polling loop it replaces gave it.
// need says how many characters the condition needs (ClockNeed), so the line may gather them.
bool ring_wait(ClockReady ready, const void* arg, uint64_t deadline_ms, ClockNeed need = {}) {
    for (;;) {
        bool ticking = getvect(USER_TIMER_VECTOR) != nullptr;
        uint64_t until = ticking ? std::min(deadline_ms, clock_tick_deadline_ms(1)) : deadline_ms;
        if (clock_wait(ready, arg, until, need)) return true;
        if (ticking) tick_word();
        if (deadline_ms != CLOCK_NO_DEADLINE && clock_ms() >= deadline_ms) return false;
    }
}

// What a wait for room needs: as many bytes sent by the UART as room is still short of want.
uint32_t room_short(const void* arg) {
    const RoomWait* w = static_cast<const RoomWait*>(arg);
    ptrdiff_t short_of = w->want - tx_room(w->port);
    return short_of > 0 ? static_cast<uint32_t>(short_of) : 0u;
}

// What the line may send ahead of its time while the program sleeps: the whole ring
// (ClockNeed.queued); with output flow control on, no more than the chip's transmitter held at
// any moment (ClockNeed.ahead_cap), so that a stop from the far end (XOFF, CTS or DSR low) still
// takes hold within a few characters.
uint32_t ahead_cap(ComPort* port) {
    bool flow = load(port->flow_mode) & (FLOW_XON | FLOW_RTS | FLOW_DTR | FLOW_WATCH);
    return flow ? FLOW_AHEAD_MAX : 0;
}

uint32_t room_queued(const void* arg) { return tx_queued(static_cast<const RoomWait*>(arg)->port); }

uint32_t port_queued(const void* arg) {
    return tx_queued(const_cast<ComPort*>(static_cast<const ComPort*>(arg)));
}

ClockNeed room_need(RoomWait* w) {
    return {w->port->base, nullptr, room_short, w, room_queued, ahead_cap(w->port)};
}

// What a wait for a received byte needs: the bytes the caller said it reads next (port_expect),
// less those in the ring already; without such a word, any byte.
uint32_t rx_short(const void* arg) {
    ComPort* port = const_cast<ComPort*>(static_cast<const ComPort*>(arg));
    ptrdiff_t used = load(port->rx_head) - load(port->rx_tail);
    if (used < 0) used += port->rx_last - port->rx_start + 1;
    ptrdiff_t left = load(port->rx_expect) - used;
    return left > 0 ? static_cast<uint32_t>(left) : 0u;
}

// Any wait on the port: what its transmitter still has queued (so the line may batch it).
ClockNeed port_need(ComPort* port) {
    return {port->base, nullptr, nullptr, port, port_queued, ahead_cap(port)};
}

ClockNeed rx_need(ComPort* port) {
    ClockNeed need = port_need(port);
    if (port->rx_expect > 0) need.received = rx_short;
    return need;
}

// A byte taken from the ring counts against what the caller said it reads next.
void took_expected(ComPort* port) {
    if (port->rx_expect > 0) store(port->rx_expect, port->rx_expect - 1);
}

// Waits until the transmit ring has room for want bytes.
void wait_tx_room(ComPort* port, ptrdiff_t want) {
    RoomWait w{port, want};
    ring_wait(room_ready, &w, CLOCK_NO_DEADLINE, room_need(&w));
}

}  // namespace

// --- Interrupt handlers -------------------------------------------------------------------------

void rx_handler(ComPort* port, uint16_t base) {
    uint8_t byte = inportb(base + UART_RBR);
    uint16_t mode = load(port->flow_mode);
    if (mode & (FLOW_XON | FLOW_WATCH)) {
        uint16_t xon = load(port->xon_char);
        if (byte == load(port->xoff_char)) {
            set_bits(port->out_hold, FLOW_XON);
            return;
        }
        // An xon_char of 0 lets any byte end the hold; such bytes never reach the ring.
        if (xon == 0 || byte == xon) {
            clear_bits(port->out_hold, FLOW_XON);
            return;
        }
    }
    if (port->rx_start == nullptr) return;  // no receive ring (a transmit-only port)
    uint8_t* head = load(port->rx_head);    // only this handler writes rx_head
    uint8_t* tail = load(port->rx_tail);
    if (load(port->in_hold) == 0 && rx_must_hold(head, tail, port)) {
        if (mode & FLOW_XON) {
            outportb(base + UART_THR, static_cast<uint8_t>(load(port->xoff_char)));
            set_bits(port->in_hold, FLOW_XON);
        }
        if (mode & FLOW_RTS) {
            reg_bit(base + UART_MCR, MCR_RTS, false);
            set_bits(port->in_hold, FLOW_RTS);
        }
        if (mode & FLOW_DTR) {
            reg_bit(base + UART_MCR, MCR_DTR, false);
            set_bits(port->in_hold, FLOW_DTR);
        }
    }
    // A full ring keeps its contents: the byte goes into the one free cell and rx_head stays,
    // so the next byte overwrites it.
    *head = byte;
    uint8_t* next = step(head, port->rx_start, port->rx_last);
    if (next != tail) store(port->rx_head, next);
}

void tx_handler(ComPort* port, uint16_t base) {
    if (load(port->out_hold) != 0) return;  // held: the IIR read has cleared the cause
    uint8_t* tail = load(port->tx_tail);
    if (tail == load(port->tx_head)) return;
    outportb(base + UART_THR, *tail);
    store(port->tx_tail, step(tail, port->tx_start, port->tx_last));
}

void rx_restart_handler(ComPort* port, uint16_t base) {
    rx_handler(port, base);
    // Writing IER with THRE enabled while THR is empty raises a new transmitter-empty cause on
    // the 8250, so output stopped by a hold resumes after the next received byte.
    if (inportb(base + UART_LSR) & LSR_THRE) {
        uint8_t ier = inportb(base + UART_IER);
        outportb(base + UART_IER, ier | IER_THRE);
    }
}

void modem_status_handler(ComPort* port, uint16_t base) {
    uint8_t msr = inportb(base + UART_MSR);  // reading MSR clears its change bits
    store(port->modem_status, msr);
    uint16_t mode = load(port->flow_mode);
    if (mode & (FLOW_RTS | FLOW_WATCH)) {
        if (msr & MSR_CTS)
            clear_bits(port->out_hold, FLOW_RTS);
        else
            set_bits(port->out_hold, FLOW_RTS);
    }
    if (mode & (FLOW_DTR | FLOW_WATCH)) {
        if (msr & MSR_DSR)
            clear_bits(port->out_hold, FLOW_DTR);
        else
            set_bits(port->out_hold, FLOW_DTR);
    }
}

// --- Byte-level methods -------------------------------------------------------------------------

int16_t uart_rx_ready(ComPort* port) { return (inportb(port->regs->lsr_port) & LSR_DR) ? 1 : 0; }

int16_t uart_tx_ready_8250(ComPort* port) {
    return (inportb(port->regs->lsr_port) & LSR_THRE) ? 1 : 0;
}

int16_t uart_read(ComPort* port) { return inportb(port->data_port); }

void uart_write_8250(ComPort* port, int16_t byte) {
    outportb(port->data_port, static_cast<uint8_t>(byte));
}

int16_t ring_rx_ready(ComPort* port) { return load(port->rx_head) != load(port->rx_tail) ? 1 : 0; }

// Takes the byte at rx_tail without disabling interrupts: the receive handler never writes the
// cell at rx_tail while the ring holds it (a full ring overwrites the cell before it), and the
// advanced tail is published with one atomic store, so there is no multi-step update to
// protect. Taking the interrupt lock for every byte would make the line's interrupt wait for
// the reading loop, and at 115200 bit/s a wait of one character time overruns the UART.
int16_t ring_read(ComPort* port) {
    uint8_t* tail = load(port->rx_tail);
    uint8_t byte = *tail;
    store(port->rx_tail, step(tail, port->rx_start, port->rx_last));
    return byte;
}

int16_t ring_tx_ready(ComPort* port) {
    uint8_t* next = step(load(port->tx_head), port->tx_start, port->tx_last);
    return next != load(port->tx_tail) ? 1 : 0;
}

void queued_write(ComPort* port, int16_t byte) {
    uint8_t* head = load(port->tx_head);
    if (head == load(port->tx_tail)) {
        port_putc_direct(port, byte);
        return;
    }
    disable();
    *head = static_cast<uint8_t>(byte);
    store(port->tx_head, step(head, port->tx_start, port->tx_last));
    uint8_t* tail = load(port->tx_tail);
    uint8_t next = *tail;
    store(port->tx_tail, step(tail, port->tx_start, port->tx_last));
    port_putc_direct(port, next);  // the transmitter-empty interrupt then carries on
    enable();
}

namespace {

bool tx_ring_empty(const void* arg) {
    ComPort* port = const_cast<ComPort*>(static_cast<const ComPort*>(arg));
    return load(port->tx_head) == load(port->tx_tail);
}

}  // namespace

namespace comm_detail {

void wait_tx_ring_empty(ComPort* port) {
    ring_wait(tx_ring_empty, port, CLOCK_NO_DEADLINE, port_need(port));
}

bool wait_rx_until(ComPort* port, uint64_t deadline_ms) {
    if (port->rx_ready != ring_rx_ready) return false;
    return ring_wait(rx_ring_ready, port, deadline_ms, rx_need(port));
}

bool wait_tx_room_until(ComPort* port, ptrdiff_t want, uint64_t deadline_ms) {
    RoomWait w{port, want};
    return ring_wait(room_ready, &w, deadline_ms, room_need(&w));
}

namespace {

bool room_or_key_ready(const void* arg) { return room_ready(arg) || kbd_count() > 0; }
bool ring_empty_or_key(const void* arg) { return tx_ring_empty(arg) || kbd_count() > 0; }

}  // namespace

void wait_tx_room_or_key(ComPort* port, ptrdiff_t want) {
    RoomWait w{port, want};
    ring_wait(room_or_key_ready, &w, CLOCK_NO_DEADLINE, room_need(&w));
}

}  // namespace comm_detail

// --- Main-program operations --------------------------------------------------------------------

void port_wait_ring_empty_or_key(ComPort* port) {
    if (port->tx_start) ring_wait(ring_empty_or_key, port, CLOCK_NO_DEADLINE, port_need(port));
}

int16_t port_getc(ComPort* port) {
    bool ready = port->rx_ready(port) != 0;
    ring_polled(ready);
    if (!ready) return -1;
    int16_t byte = port->read_byte(port);
    took_expected(port);
    if (port->rx_echo_monitor) echo(port, byte);
    return byte;
}

void port_expect(ComPort* port, int32_t count) { store(port->rx_expect, count > 0 ? count : 0); }

void port_putc(ComPort* port, int16_t byte) {
    if (port->tx_ready == ring_tx_ready && !port->tx_ready(port)) wait_tx_room(port, 1);
    while (!port->tx_ready(port)) idle_poll();  // the UART itself: LSR is polled
    port->write_byte(port, byte);
    ring_polled(true);  // a loop that sends is busy, not idle: no nap for its key polls
    if (port->tx_echo_monitor) echo(port, byte);
}

void port_putc_direct(ComPort* port, int16_t byte) {
    while (!port->uart_tx_ready(port)) {
    }
    port->uart_write(port, byte);
}

namespace {

// Starts the transmitter on the ring when it stands idle: with THR empty (and interrupts off, so
// the handler cannot be half-way through), the handler either has found the ring empty and
// stopped, or its THRE interrupt waits for enable(); writing THR restarts the one and clears the
// other. With THR full, the THRE interrupt that follows carries on with the new bytes.
void start_transmitter(ComPort* port) {
    disable();
    uint8_t* tail = load(port->tx_tail);
    if (tail != load(port->tx_head) && port->uart_tx_ready(port)) {
        uint8_t first = *tail;
        store(port->tx_tail, step(tail, port->tx_start, port->tx_last));
        port->uart_write(port, first);
    }
    enable();
}

}  // namespace

// The ring is topped up whenever half of it is free, so the line never idles between chunks
// and the interrupt handler paces it throughout.
int32_t port_write_block(ComPort* port, int32_t count, const uint8_t* data) {
    if (!port->tx_int_on) {
        for (int32_t i = 0; i < count; ++i) port_putc(port, data[i]);
        return count;
    }
    const ptrdiff_t half = tx_ring_size(port) / 2;
    int32_t i = 0;
    while (i < count) {
        uint8_t* head = load(port->tx_head);
        for (;;) {
            uint8_t* next = step(head, port->tx_start, port->tx_last);
            if (next == load(port->tx_tail) || i >= count) break;
            *head = data[i];
            store(port->tx_head, next);
            head = next;
            if (port->tx_echo_monitor) echo(port, data[i]);
            ++i;
        }
        start_transmitter(port);
        if (i < count) {
            ptrdiff_t want = std::min<ptrdiff_t>(half, count - i);
            wait_tx_room(port, want);
        }
    }
    return i;
}

int16_t port_wait_byte(ComPort* port, int16_t wanted, uint16_t ms) {
    uint16_t ticks = wait_ticks(ms);
    if (port->rx_ready == ring_rx_ready) {
        // The ring: sleep until a byte is in it or the ticks have passed.
        uint64_t end = clock_tick_deadline_ms(ticks);
        while (ring_wait(rx_ring_ready, port, end, rx_need(port))) {
            ring_polled(true);
            int16_t byte = port->read_byte(port);
            took_expected(port);
            if (wanted == -1 || byte == wanted) {
                if (port->rx_echo_monitor) echo(port, byte);
                return byte;
            }
        }
        return -1;
    }
    uint16_t seen = tick_word();
    while (ticks > 0) {
        if (port->rx_ready(port)) {
            ring_polled(true);
            int16_t byte = port->read_byte(port);
            if (wanted == -1 || byte == wanted) {
                if (port->rx_echo_monitor) echo(port, byte);
                return byte;
            }
        }
        uint16_t now = tick_word();
        if (now != seen) {
            seen = now;
            --ticks;
        }
    }
    return -1;
}

int16_t port_flush_input(ComPort* port, int16_t count) {
    port_expect(port, 0);
    if (count > 0) {
        for (int16_t i = 0; i < count; ++i)
            if (port_wait_byte(port, -1, port->rx_char_timeout) < 0) return -1;
        return 0;
    }
    if (port->vector > 0) {
        store(port->rx_tail, load(port->rx_head));
        return 0;
    }
    while (port_wait_byte(port, -1, port->rx_char_timeout) >= 0) {
    }
    return -1;
}

int32_t port_tx_room(ComPort* port) {
    return port->tx_start ? static_cast<int32_t>(tx_room(port)) : 0;
}

// The main program alone moves tx_head: pulling it back to tx_tail with the handler kept out
// empties the ring without touching the handler's end, so a count kept from tx_tail (what the
// UART has taken) stays right.
int32_t port_drop_output(ComPort* port) {
    if (!port->tx_start) return 0;
    disable();
    uint8_t* tail = load(port->tx_tail);
    ptrdiff_t n = load(port->tx_head) - tail;
    if (n < 0) n += tx_ring_size(port);
    store(port->tx_head, tail);
    enable();
    return static_cast<int32_t>(n);
}

int32_t port_drop_input(ComPort* port) {
    port_expect(port, 0);
    int32_t n = 0;
    if (!port->rx_start) {
        // A polled port: what waits is the byte in the UART.
        while (port->rx_ready(port)) {
            port->read_byte(port);
            ++n;
        }
        return n;
    }
    // The main program alone moves rx_tail: one store to the head seen drops what was there.
    uint8_t* head = load(port->rx_head);
    ptrdiff_t used = head - load(port->rx_tail);
    if (used < 0) used += port->rx_last - port->rx_start + 1;
    store(port->rx_tail, head);
    return static_cast<int32_t>(used);
}

int32_t port_tx_pending(ComPort* port) {
    // The ring first, then the UART: a byte the handler moves in between is counted twice
    // rather than not at all.
    int32_t ring = static_cast<int32_t>(tx_queued(port));
    uint8_t lsr = inportb(port->regs->lsr_port);  // reading LSR clears only its error bits
    return ring + ((lsr & LSR_THRE) ? 0 : 1) + ((lsr & LSR_TEMT) ? 0 : 1);
}

// The tail steps once for every byte the UART takes from the ring; what the UART still holds is
// what is pending beyond the ring's contents. The pending count is taken before the tail, so a
// byte the handler moves in between is counted as not yet sent rather than as sent.
void port_sent_start(ComPort* port, SentCount* count) {
    count->moved = 0;
    count->last_tail = port->tx_start ? load(port->tx_tail) : nullptr;
}

int32_t port_sent_count(ComPort* port, SentCount* count) {
    if (!port->tx_start) return 0;
    int32_t pending = port_tx_pending(port);
    ptrdiff_t size = tx_ring_size(port);
    uint8_t* tail = load(port->tx_tail);
    ptrdiff_t step = tail - count->last_tail;
    if (step < 0) step += size;
    count->moved += step;
    count->last_tail = tail;
    ptrdiff_t in_ring = load(port->tx_head) - tail;
    if (in_ring < 0) in_ring += size;
    int64_t in_uart = pending - in_ring;
    if (in_uart < 0) in_uart = 0;
    int64_t n = count->moved - in_uart;
    return static_cast<int32_t>(n < 0 ? 0 : n);
}
