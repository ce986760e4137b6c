// Internal parts of the comm library: the open-port table, the interrupt plumbing and handlers,
// the byte-level UART and ring methods, atomic access to the fields that the interrupt handlers
// and the main program share, ring pointer stepping, the receive-fill test of flow control and
// the register access of one port. Not part of the public interface (the library's own tests
// reach in here).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "comm/comm.h"
#include "pc/ports.h"

// Library-wide open-port table (main program only, slot_port also read by the entries).
extern int16_t open_count;                    // ports holding a slot, at most 31
extern uint8_t slot_busy[MAX_SLOTS];          // 1 while the slot is taken
extern ComPort* slot_port[MAX_SLOTS];         // port served by each slot's entry (atomic access)
extern InterruptEntry slot_entry[MAX_SLOTS];  // entries; slots 4-31 hold none

// Interrupt plumbing.
int16_t driver_init_8250(ComPort* port);  // the 8250 driver_init
// Sets (on) or clears kinds in IER; on also sets OUT2 and drains stale causes. Returns 0.
int16_t enable_sources(ComPort* port, int16_t kinds, int16_t on);
// Saves vector's contents, installs entry (null: the slot's own), unmasks the IRQ. Returns 0.
int16_t hook_vector(ComPort* port, InterruptEntry entry);
// Unmasks (on) or masks IRQ irq at the 8259 and sends an end of interrupt; -1 for irq > 7.
int16_t pic_irq(int16_t irq, int16_t on);

// Handlers, each called by an interrupt entry with the port and its base.
void noop_handler(ComPort* port, uint16_t base);          // does nothing
void line_status_handler(ComPort* port, uint16_t base);   // LSR into last_lsr; drops RBR
void rx_handler(ComPort* port, uint16_t base);            // one byte into the receive ring
void tx_handler(ComPort* port, uint16_t base);            // one byte out of the transmit ring
void rx_restart_handler(ComPort* port, uint16_t base);    // rx_handler, then re-arm THRE
void modem_status_handler(ComPort* port, uint16_t base);  // MSR; CTS/DSR output holds

// Byte-level methods: direct UART versions (polled) and ring versions (installed buffers).
int16_t uart_rx_ready(ComPort* port);               // LSR data ready
int16_t uart_tx_ready_8250(ComPort* port);          // LSR transmit holding register empty
int16_t uart_read(ComPort* port);                   // RBR
void uart_write_8250(ComPort* port, int16_t byte);  // THR
int16_t ring_rx_ready(ComPort* port);               // 1 when the receive ring holds a byte
int16_t ring_read(ComPort* port);                // next byte of the receive ring (call when ready)
int16_t ring_tx_ready(ComPort* port);            // 1 when the transmit ring has room
void queued_write(ComPort* port, int16_t byte);  // direct when idle, else into the ring

namespace comm_detail {

// A shared field read or written as one atomic access; acquire/release order the ring bytes
// against the pointer that publishes them.
template <typename T>
inline T load(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
template <typename T>
inline void store(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}
inline void set_bits(uint16_t& field, uint16_t bits) {
    std::atomic_ref<uint16_t>(field).fetch_or(bits, std::memory_order_acq_rel);
}
inline void clear_bits(uint16_t& field, uint16_t bits) {
    std::atomic_ref<uint16_t>(field).fetch_and(static_cast<uint16_t>(~bits),
                                               std::memory_order_acq_rel);
}

// The position after p in the ring [start, last].
inline uint8_t* step(uint8_t* p, uint8_t* start, uint8_t* last) {
    return p == last ? start : p + 1;
}

// Cells of the transmit ring (it holds one fewer byte than that).
inline ptrdiff_t tx_ring_size(const ComPort* port) { return port->tx_last - port->tx_start + 1; }

// Receive-ring fill test of the flow control. With head beyond tail the fill is compared with
// the marks directly; when the data wraps, the gap tail - head is compared with the opposite
// marks (so a 2048-byte ring holds above 1632 bytes, or 1640 when wrapped, and releases below
// 408, or 416 when wrapped). An empty ring neither holds nor releases.
inline bool rx_must_hold(uint8_t* head, uint8_t* tail, const ComPort* port) {
    if (head > tail) return head - tail > port->rx_high;
    if (head < tail) return tail - head < port->rx_low;
    return false;
}
inline bool rx_may_release(uint8_t* head, uint8_t* tail, const ComPort* port) {
    if (head > tail) return head - tail < port->rx_low;
    if (head < tail) return tail - head > port->rx_high;
    return false;
}

// Reads the receive fill test from the main program's side.
inline bool rx_must_hold(ComPort* port) {
    return rx_must_hold(load(port->rx_head), load(port->rx_tail), port);
}
inline bool rx_may_release(ComPort* port) {
    return rx_may_release(load(port->rx_head), load(port->rx_tail), port);
}

// Read-modify-write of one UART register bit.
inline void reg_bit(uint16_t reg, uint8_t bit, bool on) {
    uint8_t v = inportb(reg);
    outportb(reg, on ? static_cast<uint8_t>(v | bit) : static_cast<uint8_t>(v & ~bit));
}

// The key waiting at the BIOS keyboard, consumed, or -1 (INT 16h functions 01h then 00h).
int key_poll_bios();

// Tells the stand-in's idle throttle whether a poll of the receive ring found a byte: a run of
// empty polls lets it sleep a millisecond, a byte found starts the count again, so a reading
// loop keeps up with a fast line while an idle one does not burn a core.
void ring_polled(bool found);

// Waits until the handler has taken every byte out of the transmit ring (the last one is then
// in the UART). Sleeps until then: the handler's side wakes it once, when the ring is empty.
void wait_tx_ring_empty(ComPort* port);
// Sleeps until the transmit ring has room for want bytes (true) or clock_ms() reaches
// deadline_ms (false), woken once when the room is there, not for every byte sent.
bool wait_tx_room_until(ComPort* port, ptrdiff_t want, uint64_t deadline_ms);
// Sleeps until the transmit ring has room for want bytes or a key waits at the BIOS keyboard
// (typed on the terminal or pushed): a loop that watches an abort key needs no periodic look.
void wait_tx_room_or_key(ComPort* port, ptrdiff_t want);
// A port with a receive ring: sleeps until a byte is in it (true) or clock_ms() reaches
// deadline_ms (false), telling the line what the caller expects (port_expect). Any other port:
// returns at once (false), its caller polls.
bool wait_rx_until(ComPort* port, uint64_t deadline_ms);

// The BIOS tick count as the 16-bit word the waits compare.
uint16_t tick_word();

// Number of tick changes a wait of ms lasts: ms / 55, at least 1.
inline uint16_t wait_ticks(uint16_t ms) {
    uint16_t t = ms / 55;
    return t ? t : 1;
}

// Plugs the machine's line into the UART at base: true, or false with a message for the user.
bool connect_line(uint16_t base, char* message, size_t size);
// Unplugs the line connect_line plugged in.
void disconnect_line(uint16_t base);

// Interrupt entry of slot k (slots 0-3).
void serve_slot(int k);

}  // namespace comm_detail
