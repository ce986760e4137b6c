// The 8250/16450 UART driver: the twenty methods of PortMethods programmed through the UART's
// I/O registers, handler installation, the interrupt sources, the vector hook and 8259 masking,
// the interrupt entries of slots 0-3 and the close method that puts a UART back as it was found.
#include "comm/comm.h"
#include "comm_internal.h"
#include "pc/interrupts.h"
#include "pc/ports.h"
#include "uart_regs.h"

using namespace comm_detail;

namespace {

constexpr uint8_t PARITY_BITS[8] = {0x00, 0x08, 0xFF, 0x18, 0xFF, 0x28, 0xFF, 0x38};  // FF invalid

uint16_t lcr(ComPort* p) { return p->regs->lcr_port; }
uint16_t mcr(ComPort* p) { return p->regs->mcr_port; }
uint16_t msr(ComPort* p) { return p->regs->msr_port; }

int16_t m_set_word_length(ComPort* p, int16_t bits, int16_t /*selector: one UART word length*/) {
    if (bits < 5 || bits > 8) return -1;
    uint8_t v = inportb(lcr(p));
    outportb(lcr(p), static_cast<uint8_t>((v & ~LCR_WLS_MASK) | (bits - 5)));
    return 0;
}

int16_t m_get_word_length(ComPort* p) { return inportb(lcr(p)) & LCR_WLS_MASK; }

int16_t m_set_parity(ComPort* p, int16_t code) {
    if (code < 0 || code > 7 || PARITY_BITS[code] == 0xFF) return -1;
    uint8_t v = inportb(lcr(p));
    outportb(lcr(p), static_cast<uint8_t>((v & ~LCR_PARITY_MASK) | PARITY_BITS[code]));
    return 0;
}

int16_t m_get_parity(ComPort* p) { return (inportb(lcr(p)) & LCR_PARITY_MASK) >> LCR_PARITY_SHIFT; }

int16_t m_set_stop_bits(ComPort* p, int16_t count) {
    if (count == 1) {
        reg_bit(lcr(p), LCR_STB, false);
    } else if (count == 2 || count == 15) {  // 15: one and a half, which the UART gives as two
        reg_bit(lcr(p), LCR_STB, true);
    } else {
        return -1;
    }
    return 0;
}

int16_t m_get_stop_bits(ComPort* p) { return (inportb(lcr(p)) & LCR_STB) ? 2 : 1; }

// While LCR's DLAB bit is set, offsets 0 and 1 are the divisor latch, not RBR/THR and IER: an
// interrupt handler that ran then would read the divisor as a received byte and write a
// transmitted byte (or its IER change) into the divisor, losing the byte and stalling the
// transmitter. The divisor is therefore reached with interrupts disabled; a caller that has
// them disabled already keeps them so.
class DivisorWindow {
public:
    DivisorWindow() : was_enabled_(interrupts_enabled()) {
        if (was_enabled_) disable();
    }
    ~DivisorWindow() {
        if (was_enabled_) enable();
    }
    DivisorWindow(const DivisorWindow&) = delete;
    DivisorWindow& operator=(const DivisorWindow&) = delete;

private:
    bool was_enabled_;
};

int16_t m_set_baud(ComPort* p, int32_t rate) {
    p->baud = rate;
    // A rate of 0 or above 115200 has no divisor; 0 would divide by zero, so it programs the
    // divisor 0 that port_get_baud reports as -1.
    uint32_t divisor = rate > 0 ? UART_CLOCK / (16u * static_cast<uint32_t>(rate)) : 0;
    DivisorWindow window;
    uint8_t v = inportb(lcr(p));
    outportb(lcr(p), v | LCR_DLAB);
    outportb(p->base + UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
    outportb(p->base + UART_DLM, static_cast<uint8_t>((divisor >> 8) & 0xFF));
    outportb(lcr(p), v & ~LCR_DLAB);
    return 0;
}

int32_t m_get_baud(ComPort* p) {
    uint16_t divisor = 0;
    {
        DivisorWindow window;
        uint8_t v = inportb(lcr(p));
        outportb(lcr(p), v | LCR_DLAB);
        divisor = static_cast<uint16_t>(inportb(p->base + UART_DLM) << 8);
        divisor |= inportb(p->base + UART_DLL);
        outportb(lcr(p), v & ~LCR_DLAB);
    }
    if (divisor == 0) return -1;
    return static_cast<int32_t>(UART_CLOCK / 16 / divisor);
}

int16_t m_set_dtr(ComPort* p, int16_t level) {
    reg_bit(mcr(p), MCR_DTR, level != 0);
    return 0;
}
int16_t m_get_dtr(ComPort* p) { return (inportb(mcr(p)) & MCR_DTR) ? 1 : 0; }
int16_t m_set_rts(ComPort* p, int16_t level) {
    reg_bit(mcr(p), MCR_RTS, level != 0);
    return 0;
}
int16_t m_get_rts(ComPort* p) { return inportb(mcr(p)) & MCR_RTS; }  // the bit in place: 0 / 2
int16_t m_get_cts(ComPort* p) { return (inportb(msr(p)) & MSR_CTS) ? 1 : 0; }
int16_t m_get_dsr(ComPort* p) { return (inportb(msr(p)) & MSR_DSR) ? 1 : 0; }
int16_t m_get_dcd(ComPort* p) { return (inportb(msr(p)) & MSR_DCD) ? 1 : 0; }
int16_t m_get_ri(ComPort* p) { return (inportb(msr(p)) & MSR_RI) ? 1 : 0; }

int16_t m_line_break(ComPort* p) {
    uint8_t v = inportb(lcr(p));
    outportb(lcr(p), v | LCR_BREAK);
    port_delay_ms(300);
    outportb(lcr(p), v & ~LCR_BREAK);
    return 0;
}

int16_t m_install_handler(ComPort* p, uint8_t* buffer, int16_t kind, PortHandler handler) {
    disable();
    switch (kind) {
    case KIND_RX:
        if (p->rx_size == 0) {
            enable();
            return -1;
        }
        p->on_rx_data = handler ? handler : rx_handler;
        p->rx_start = buffer;
        store(p->rx_head, buffer);
        store(p->rx_tail, buffer);
        p->rx_last = buffer + p->rx_size - 1;
        if (p->rx_high == 0) p->rx_high = static_cast<uint16_t>(p->rx_size / 10 * 8);
        if (p->rx_low == 0) p->rx_low = static_cast<uint16_t>(p->rx_size / 10 * 2);
        p->read_byte = ring_read;
        p->rx_ready = ring_rx_ready;
        break;
    case KIND_TX:
        if (p->tx_size == 0) {
            enable();
            return -1;
        }
        p->on_tx_empty = handler ? handler : tx_handler;
        p->tx_start = buffer;
        store(p->tx_head, buffer);
        store(p->tx_tail, buffer);
        p->tx_last = buffer + p->tx_size - 1;
        p->uart_write = p->write_byte;
        p->uart_tx_ready = p->tx_ready;
        p->write_byte = queued_write;
        p->tx_ready = ring_tx_ready;
        // With a transmit ring, every received byte may have to restart a held transmitter.
        p->on_rx_data = rx_restart_handler;
        break;
    case KIND_LINE: p->on_line_status = handler ? handler : line_status_handler; break;
    case KIND_MODEM: p->on_modem_status = handler ? handler : modem_status_handler; break;
    default: enable(); return -2;
    }
    enable();
    enable_sources(p, kind, 1);
    if (p->slot >= 0 && p->slot < MAX_SLOTS) store(slot_port[p->slot], p);
    return 0;
}

int16_t m_remove_handlers(ComPort* p) { return port_close(p); }

int16_t m_close(ComPort* p) {
    port_close(p);
    bool changed = false;
    disable();
    PortHandler* slots[] = {&p->on_modem_status, &p->on_tx_empty, &p->on_rx_data,
                            &p->on_line_status};
    for (PortHandler* h : slots) {
        if (*h != noop_handler) {
            *h = noop_handler;
            changed = true;
        }
    }
    enable();
    if (changed) port_set_out2(p, 0);
    UartRegs* r = p->regs;
    outportb(r->ier_port, r->saved_ier);
    outportb(r->lcr_port, r->saved_lcr);
    outportb(r->mcr_port, r->saved_mcr);
    outportb(r->lsr_port, r->saved_lsr);
    outportb(r->msr_port, r->saved_msr);
    p->methods.set_baud(p, p->saved_baud);
    return 0;
}

// The method table in PortMethods order.
constexpr PortMethods METHODS_8250 = {
    m_set_word_length, m_get_word_length, m_set_parity,      m_get_parity,      m_set_stop_bits,
    m_get_stop_bits,   m_set_baud,        m_get_baud,        m_set_dtr,         m_get_dtr,
    m_set_rts,         m_get_rts,         m_get_cts,         m_get_dsr,         m_get_dcd,
    m_get_ri,          m_line_break,      m_install_handler, m_remove_handlers, m_close,
};

// Interrupt entries of slots 0-3: each serves the ComPort its slot records.
void entry0() { serve_slot(0); }
void entry1() { serve_slot(1); }
void entry2() { serve_slot(2); }
void entry3() { serve_slot(3); }

}  // namespace

InterruptEntry slot_entry[MAX_SLOTS] = {entry0, entry1, entry2, entry3};

namespace comm_detail {

// One interrupt on the IRQ of slot k's port. The stand-in delivers an interrupt with the
// processor interrupt flag cleared (the line thread holds the interrupt lock) and no other
// device preempts it, so the entry leaves the flag alone: the handlers then never overlap a
// main-program section between disable() and enable(). Every pending cause is served, in the
// UART's own priority order, before the end of interrupt re-arms the IRQ.
void serve_slot(int k) {
    ComPort* p = load(slot_port[k]);
    if (p != nullptr) {
        uint16_t base = p->base;
        uint16_t iir_port = static_cast<uint16_t>(base + UART_IIR);
        for (;;) {
            uint8_t iir = inportb(iir_port);  // reading IIR clears a transmitter-empty cause
            if (iir & IIR_NONE) break;
            switch (iir & IIR_ID_MASK) {
            case IIR_MS: p->on_modem_status(p, base); break;
            case IIR_THRE: p->on_tx_empty(p, base); break;
            case IIR_RDA: p->on_rx_data(p, base); break;
            case IIR_RLS: p->on_line_status(p, base); break;
            }
        }
    }
    outportb(PIC_COMMAND, PIC_EOI);
}

}  // namespace comm_detail

void noop_handler(ComPort*, uint16_t) {}

void line_status_handler(ComPort* port, uint16_t base) {
    uint8_t lsr = inportb(base + UART_LSR);  // reading LSR clears its error bits
    store(port->regs->last_lsr, lsr);
    if (lsr & LSR_DR) inportb(base + UART_RBR);
}

int16_t driver_init_8250(ComPort* port) {
    port->methods = METHODS_8250;
    UartRegs* r = port->regs;
    r->saved_ier = inportb(r->ier_port);
    r->saved_lcr = inportb(r->lcr_port);
    r->saved_mcr = inportb(r->mcr_port);
    r->saved_lsr = inportb(r->lsr_port);  // reading LSR clears its error bits, as on the 8250
    r->saved_msr = inportb(r->msr_port);
    port->on_modem_status = noop_handler;
    port->on_tx_empty = noop_handler;
    port->on_rx_data = noop_handler;
    port->on_line_status = noop_handler;
    port_set_out1(port, port->out1);
    port_set_out2(port, port->out2);
    return 0;
}

int16_t port_set_out1(ComPort* port, int16_t level) {
    reg_bit(port->regs->mcr_port, MCR_OUT1, level != 0);
    return 0;
}

int16_t port_set_out2(ComPort* port, int16_t level) {
    reg_bit(port->regs->mcr_port, MCR_OUT2, level != 0);
    return 0;
}

int16_t enable_sources(ComPort* port, int16_t kinds, int16_t on) {
    UartRegs* r = port->regs;
    uint8_t ier = inportb(r->ier_port);
    if (on) {
        if (kinds & KIND_RX) port->rx_int_on = 1;
        if (kinds & KIND_TX) port->tx_int_on = 1;
        outportb(r->ier_port, static_cast<uint8_t>(ier | kinds));
        port_set_out2(port, 1);
        // Clear whatever is pending now, so that the first interrupt comes from a new event. A
        // character already in RBR is no stale cause for a port that takes received data: the
        // line may have brought it since it was plugged in (a receiver's first "C" waiting on
        // the device before the port opened), so the receive handler stores it.
        // RBR is read only when LSR showed a character there: one that arrives between the two
        // reads would be lost (the receive interrupt takes it instead).
        disable();
        do {
            bool data = inportb(r->lsr_port) & LSR_DR;
            if (data && port->rx_int_on && port->on_rx_data != noop_handler)
                port->on_rx_data(port, port->base);
            else if (data)
                inportb(port->base + UART_RBR);
            inportb(r->msr_port);
        } while (!(inportb(r->iir_port) & IIR_NONE));
        enable();
    } else {
        if (kinds & KIND_RX) port->rx_int_on = 0;
        if (kinds & KIND_TX) port->tx_int_on = 0;
        outportb(r->ier_port, static_cast<uint8_t>(ier & ~kinds));
    }
    return 0;
}

int16_t hook_vector(ComPort* port, InterruptEntry entry) {
    port->saved_vector = getvect(port->vector);
    port->isr_entry = entry ? entry : slot_entry[port->slot];
    setvect(port->vector, port->isr_entry);
    pic_irq(static_cast<int16_t>(port->vector - 8), 1);
    return 0;
}

int16_t pic_irq(int16_t irq, int16_t on) {
    if (irq < 0 || irq > 7) return -1;
    uint8_t mask = inportb(PIC_MASK);
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    outportb(PIC_MASK, on ? static_cast<uint8_t>(mask & ~bit) : static_cast<uint8_t>(mask | bit));
    outportb(PIC_COMMAND, PIC_EOI);
    return 0;
}
