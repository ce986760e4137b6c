// The master 8259 interrupt controller: IRQ line levels, mask, in-service bits, the end of
// interrupt command, and the register reads a PC program may make at ports 20h and 21h.
#include "pc/pic8259.h"

#include <mutex>

#include "pc/interrupts.h"
#include "pc/ports.h"

namespace {

constexpr uint8_t ICW1_INIT = 0x10;          // command bit: start of the initialisation sequence
constexpr uint8_t ICW1_NEED_ICW4 = 0x01;     // ICW1 bit: an ICW4 follows
constexpr uint8_t ICW1_SINGLE = 0x02;        // ICW1 bit: no cascade, so no ICW3
constexpr uint8_t OCW3_MARK = 0x08;          // command bits 4-3 = 01: OCW3
constexpr uint8_t OCW3_READ = 0x02;          // OCW3: the read register select is valid
constexpr uint8_t OCW3_READ_ISR = 0x01;      // OCW3: port 20h reads give ISR (else IRR)
constexpr uint8_t OCW2_EOI = 0x20;           // OCW2 bit: end of interrupt
constexpr uint8_t OCW2_SPECIFIC = 0x40;      // OCW2 bit: the EOI names its level (bits 0-2)
constexpr uint8_t RESET_VECTOR_BASE = 0x08;  // vector of IRQ 0 on the PC

struct Pic {
    std::mutex lock;                          // guards the fields below
    uint8_t lines = 0;                        // IRR: bit n = IRQ n held active by its device
    uint8_t mask = PIC_RESET_MASK;            // IMR: bit n = IRQ n masked
    uint8_t in_service = 0;                   // ISR: bit n = IRQ n being served
    uint8_t vector_base = RESET_VECTOR_BASE;  // vector of IRQ 0
    bool read_isr = false;                    // port 20h reads ISR (OCW3) instead of IRR
    int init_step = 0;                        // ICW expected next at port 21h: 0 none, 2, 3, 4
    bool need_icw3 = false;                   // the sequence has an ICW3
    bool need_icw4 = false;                   // the sequence has an ICW4
};

Pic& pic() {
    static Pic state;
    return state;
}

// IRQ to deliver now: active, unmasked, and no IRQ of equal or higher priority in service.
int deliverable_locked(const Pic& p) {
    uint8_t want = p.lines & static_cast<uint8_t>(~p.mask);
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (p.in_service & bit) return -1;  // this or a higher priority is being served
        if (want & bit) return irq;
    }
    return -1;
}

void command(Pic& p, uint8_t value) {
    if (value & ICW1_INIT) {
        p.init_step = 2;
        p.need_icw3 = !(value & ICW1_SINGLE);
        p.need_icw4 = value & ICW1_NEED_ICW4;
        p.mask = 0;
        p.in_service = 0;
        p.read_isr = false;
        return;
    }
    if ((value & 0x18) == OCW3_MARK) {
        if (value & OCW3_READ) p.read_isr = value & OCW3_READ_ISR;
        return;
    }
    if (value & OCW2_EOI) {
        if (value & OCW2_SPECIFIC) {
            p.in_service &= static_cast<uint8_t>(~(1u << (value & 7)));
            return;
        }
        for (int irq = 0; irq < 8; ++irq) {  // non-specific: the highest priority in service
            uint8_t bit = static_cast<uint8_t>(1u << irq);
            if (p.in_service & bit) {
                p.in_service &= static_cast<uint8_t>(~bit);
                return;
            }
        }
    }
}

void data(Pic& p, uint8_t value) {
    switch (p.init_step) {
    case 2:
        p.vector_base = value & 0xF8;
        p.init_step = p.need_icw3 ? 3 : p.need_icw4 ? 4 : 0;
        return;
    case 3: p.init_step = p.need_icw4 ? 4 : 0; return;
    case 4: p.init_step = 0; return;
    default: p.mask = value;
    }
}

struct PicDevice : PortDevice {
    uint8_t port_in(uint16_t port) override {
        Pic& p = pic();
        std::lock_guard<std::mutex> guard(p.lock);
        if (port == PIC_MASK) return p.mask;
        return p.read_isr ? p.in_service : p.lines;
    }
    void port_out(uint16_t port, uint8_t value) override {
        {
            Pic& p = pic();
            std::lock_guard<std::mutex> guard(p.lock);
            if (port == PIC_MASK)
                data(p, value);
            else
                command(p, value);
        }
        interrupts_kick();
    }
};

}  // namespace

void pic_attach() {
    static PicDevice device;
    static std::once_flag once;
    std::call_once(once, [] { port_bus_attach(PIC_COMMAND, 2, &device); });
}

void pic_set_line(int irq, bool active) {
    if (irq < 0 || irq > 7) return;
    pic_attach();
    {
        Pic& p = pic();
        std::lock_guard<std::mutex> guard(p.lock);
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        uint8_t before = p.lines;
        if (active)
            p.lines |= bit;
        else
            p.lines &= static_cast<uint8_t>(~bit);
        if (before == p.lines) return;
    }
    interrupts_kick();
}

int pic_deliverable() {
    pic_attach();
    Pic& p = pic();
    std::lock_guard<std::mutex> guard(p.lock);
    return deliverable_locked(p);
}

int pic_acknowledge() {
    pic_attach();
    Pic& p = pic();
    std::lock_guard<std::mutex> guard(p.lock);
    int irq = deliverable_locked(p);
    if (irq >= 0) p.in_service |= static_cast<uint8_t>(1u << irq);
    return irq;
}

uint8_t pic_vector_base() {
    Pic& p = pic();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.vector_base;
}

uint8_t pic_mask() {
    pic_attach();
    Pic& p = pic();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.mask;
}

uint8_t pic_in_service() {
    Pic& p = pic();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.in_service;
}

uint8_t pic_requests() {
    Pic& p = pic();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.lines;
}

void pic_reset() {
    pic_attach();
    {
        Pic& p = pic();
        std::lock_guard<std::mutex> guard(p.lock);
        p.mask = PIC_RESET_MASK;
        p.in_service = 0;
        p.vector_base = RESET_VECTOR_BASE;
        p.read_isr = false;
        p.init_step = 0;
    }
    interrupts_kick();
}
