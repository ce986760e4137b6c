// The port object's life: port_open, port_close and port_release, the library-wide table of
// open ports, and the library functions that reach the UART method table. port_open also plugs
// the machine's line into the UART, so that a device that cannot be opened fails the open with
// a message the shell can show, instead of a port that silently sends into nothing.
#include <cstdio>
#include <cstring>
#include <new>

#include "comm/comm.h"
#include "comm_internal.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "uart_regs.h"

using namespace comm_detail;

int16_t open_count = 0;
uint8_t slot_busy[MAX_SLOTS] = {};
ComPort* slot_port[MAX_SLOTS] = {};

namespace {

char last_error[256] = "";
ComPort* slot_owner[MAX_SLOTS] = {};  // the port holding each busy slot (main program only)

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t COM1_ALT = 0x3220;  // COM1 of some PS/2-era cards, also on IRQ 4
constexpr uint8_t VECTOR_IRQ4 = 0x0C;
constexpr uint8_t VECTOR_IRQ3 = 0x0B;
constexpr uint8_t VECTOR_IRQ0 = 0x08;  // vector of IRQ 0 at the master 8259

// Default echo sink: the program's standard output (the DOS console).
void stdout_monitor(ComPort*, int16_t ch) {
    char text[2] = {static_cast<char>(ch), '\0'};
    con_write(text);
}

int lowest_free_slot() {
    for (int k = 0; k < MAX_SLOTS; ++k)
        if (!slot_busy[k]) return k;
    return -1;
}

bool base_in_use(uint16_t base) {
    for (int k = 0; k < MAX_SLOTS; ++k)
        if (slot_busy[k] && slot_owner[k] != nullptr && slot_owner[k]->base == base) return true;
    return false;
}

}  // namespace

const char* port_last_error() { return last_error; }

int16_t port_open(ComPort* port, uint16_t base, int32_t baud, int16_t data_bits, int16_t parity,
                  int16_t stop_bits, uint8_t* rx_buffer, uint8_t* tx_buffer) {
    last_error[0] = '\0';
    if (port->is_open == 1) return PORT_ALREADY_OPEN;
    if (open_count + 1 == MAX_SLOTS) return PORT_TABLE_FULL;
    // Only slots 0-3 have an interrupt entry; an interrupt-driven port in a higher slot would
    // never be served, so it is refused as a full table rather than opened deaf.
    bool interrupt_driven = rx_buffer != nullptr || tx_buffer != nullptr;
    if (interrupt_driven && lowest_free_slot() >= ENTRY_SLOTS) return PORT_TABLE_FULL;

    UartRegs* regs = new (std::nothrow) UartRegs{};
    if (regs == nullptr) return PORT_NO_MEMORY;

    // The UART's connector: the machine's host device for this base.
    if (!connect_line(base, last_error, sizeof last_error)) {
        delete regs;
        return PORT_NO_DEVICE;
    }

    port->regs = regs;
    port->base = base;
    port->data_port = base;
    regs->ier_port = static_cast<uint16_t>(base + UART_IER);
    regs->iir_port = static_cast<uint16_t>(base + UART_IIR);
    regs->lcr_port = static_cast<uint16_t>(base + UART_LCR);
    regs->mcr_port = static_cast<uint16_t>(base + UART_MCR);
    regs->lsr_port = static_cast<uint16_t>(base + UART_LSR);
    regs->msr_port = static_cast<uint16_t>(base + UART_MSR);

    port->driver_kind = 1;
    port->driver_init = driver_init_8250;
    port->rx_ready = uart_rx_ready;
    port->tx_ready = uart_tx_ready_8250;
    port->read_byte = uart_read;
    port->write_byte = uart_write_8250;
    // The direct versions also serve port_putc_direct on a port without a transmit ring.
    port->uart_tx_ready = uart_tx_ready_8250;
    port->uart_write = uart_write_8250;

    port->word_length1 = data_bits;
    port->word_length2 = data_bits;
    port->parity = parity;
    port->stop_bits = stop_bits;
    port->baud = baud;
    port->dtr = 1;
    port->rts = 1;
    port->out1 = 0;
    port->out2 = 0;
    port->abort_key = KEY_ESC;
    port->xoff_char = XOFF;
    port->xon_char = XON;

    port->driver_init(port);
    port->saved_baud = port->methods.get_baud(port);

    port_set_baud(port, port->baud);
    port_set_parity(port, port->parity);
    port_set_stop_bits(port, port->stop_bits);
    port_set_word_length(port, data_bits, 1);
    port_set_word_length(port, data_bits, 2);
    port_set_dtr(port, port->dtr);
    port_set_rts(port, port->rts);

    int k = lowest_free_slot();
    slot_busy[k] = 1;
    slot_owner[k] = port;
    port->slot = static_cast<int16_t>(k);
    port->is_open = 1;
    ++open_count;

    if (rx_buffer != nullptr && port->rx_size == 0) port->rx_size = DEFAULT_RX_SIZE;
    if (tx_buffer != nullptr && port->tx_size == 0) port->tx_size = DEFAULT_TX_SIZE;
    if (port->vector == 0)
        port->vector = (base == COM1 || base == COM1_ALT) ? VECTOR_IRQ4 : VECTOR_IRQ3;

    // The receive kind first: the transmit kind replaces the receive handler by its
    // restarting form.
    if (rx_buffer != nullptr) port_install_handler(port, rx_buffer, KIND_RX, nullptr);
    if (tx_buffer != nullptr) port_install_handler(port, tx_buffer, KIND_TX, nullptr);
    if (interrupt_driven) hook_vector(port, nullptr);

    if (port->monitor == nullptr) port->monitor = stdout_monitor;
    return 0;
}

int16_t port_close(ComPort* port) {
    if (port->regs == nullptr) return 0;  // never opened: nothing to turn off
    int16_t kinds = 0;
    if (port->on_modem_status && port->on_modem_status != noop_handler) kinds |= KIND_MODEM;
    if (port->on_tx_empty && port->on_tx_empty != noop_handler) kinds |= KIND_TX;
    if (port->on_rx_data && port->on_rx_data != noop_handler) kinds |= KIND_RX;
    if (port->on_line_status && port->on_line_status != noop_handler) kinds |= KIND_LINE;
    enable_sources(port, kinds, 0);
    // Only a port that hooked its vector masks the IRQ and puts the vector back: a polled port
    // has no saved contents, and writing them would empty a vector another port still uses.
    if (port->isr_entry != nullptr) {
        pic_irq(static_cast<int16_t>(port->vector - VECTOR_IRQ0), 0);
        setvect(port->vector, port->saved_vector);
    }
    return 0;
}

int16_t port_release(ComPort* port) {
    if (port->is_open != 1) return PORT_NOT_OPEN;
    --open_count;
    int k = port->slot;
    slot_busy[k] = 0;
    slot_owner[k] = nullptr;
    port->slot = -1;
    port->is_open = 0;
    int16_t rc = port->methods.close(port);
    store(slot_port[k], static_cast<ComPort*>(nullptr));  // its entry serves no port now
    // The line stays plugged in while another open port still uses this UART.
    if (!base_in_use(port->base)) disconnect_line(port->base);
    return rc;
}

// --- Library functions of the method table ---------------------------------------------------

int16_t port_set_word_length(ComPort* port, int16_t bits, int16_t selector) {
    if (selector == 2)
        port->word_length2 = bits;
    else
        port->word_length1 = bits;
    return port->methods.set_word_length(port, bits, selector);
}
int16_t port_get_word_length(ComPort* port) { return port->methods.get_word_length(port); }
int16_t port_set_parity(ComPort* port, int16_t code) {
    port->parity = code;
    return port->methods.set_parity(port, code);
}
int16_t port_get_parity(ComPort* port) { return port->methods.get_parity(port); }
int16_t port_set_stop_bits(ComPort* port, int16_t count) {
    port->stop_bits = count;
    return port->methods.set_stop_bits(port, count);
}
int16_t port_get_stop_bits(ComPort* port) { return port->methods.get_stop_bits(port); }
int16_t port_set_baud(ComPort* port, int32_t rate) { return port->methods.set_baud(port, rate); }
int32_t port_get_baud(ComPort* port) { return port->methods.get_baud(port); }
int16_t port_set_dtr(ComPort* port, int16_t level) {
    port->dtr = level;
    return port->methods.set_dtr(port, level);
}
int16_t port_get_dtr(ComPort* port) { return port->methods.get_dtr(port); }
int16_t port_set_rts(ComPort* port, int16_t level) {
    port->rts = level;
    return port->methods.set_rts(port, level);
}
int16_t port_get_rts(ComPort* port) { return port->methods.get_rts(port); }
int16_t port_get_cts(ComPort* port) { return port->methods.get_cts(port); }
int16_t port_get_dsr(ComPort* port) { return port->methods.get_dsr(port); }
int16_t port_get_dcd(ComPort* port) { return port->methods.get_dcd(port); }
int16_t port_get_ri(ComPort* port) { return port->methods.get_ri(port); }
int16_t port_line_break(ComPort* port) { return port->methods.line_break(port); }
int16_t port_install_handler(ComPort* port, uint8_t* buffer, int16_t kind, PortHandler handler) {
    return port->methods.install_handler(port, buffer, kind, handler);
}
int16_t port_remove_handlers(ComPort* port) { return port->methods.remove_handlers(port); }
int16_t port_close_uart(ComPort* port) { return port->methods.close(port); }
