// The master 8259 programmable interrupt controller of the PC stand-in, answering ports 20h and
// 21h on the I/O bus.
//
// How this works: devices drive IRQ lines 0-7 with pic_set_line (level: a line is requested as
// long as the device holds it active). An IRQ is deliverable when its line is active, its mask
// bit (port 21h, bit n = IRQ n) is clear, and neither it nor a higher-priority IRQ (lower number)
// is in service. The interrupt thread (pc/interrupts.h) takes it with pic_acknowledge, which sets
// its in-service bit; the handler's non-specific end of interrupt (20h written to port 20h)
// clears the highest in-service bit and so re-arms the IRQ. Port 20h also takes OCW3 (0Ah/0Bh
// select IRR or ISR for reads of port 20h) and ICW1 (10h set: the initialisation sequence, whose
// ICW2 sets the vector base); everything else written there is ignored.
// Reset: mask B8h (IRQ 3, 4, 5 and 7 masked, as the BIOS leaves them), nothing in service,
// vector base 08h. Thread-safe; every state change calls interrupts_kick().
#pragma once
#include <cstdint>

constexpr uint16_t PIC_COMMAND = 0x20;    // command port (EOI, OCW3, ICW1)
constexpr uint16_t PIC_MASK = 0x21;       // interrupt mask register (IMR) port
constexpr uint8_t PIC_EOI = 0x20;         // non-specific end of interrupt command
constexpr uint8_t PIC_RESET_MASK = 0xB8;  // IMR after reset: IRQ 3, 4, 5, 7 masked

void pic_set_line(int irq, bool active);  // device drives IRQ line irq (0..7) active or not
int pic_deliverable();                    // highest-priority deliverable IRQ, or -1
int pic_acknowledge();                    // takes that IRQ: sets it in service; -1 if none
uint8_t pic_vector_base();                // vector of IRQ 0 (08h)
uint8_t pic_mask();                       // current IMR
uint8_t pic_in_service();                 // current ISR
uint8_t pic_requests();                   // current IRR (the active lines)
void pic_reset();                         // back to the reset state; lines keep their levels
void pic_attach();                        // puts the 8259 on the I/O bus (idempotent; the serial
                                          // attach and every function above do it too)
