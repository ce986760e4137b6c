// The ISA I/O port bus of the PC stand-in. Device models (the UART, the 8259, the speaker's
// timer channel and port 61h, the CGA/MDA/CRT registers) attach themselves to a range of port
// addresses; inportb/outportb reach whichever device owns the address, as IN and OUT did.
//
// Contract:
//   port_bus_attach  - claims [first, first+count) for dev; a later attach of the same range wins.
//   port_bus_detach  - removes every range of dev.
//   inportb          - the device's byte, or FFh for an address no device owns (an empty ISA bus).
//   outportb         - hands the byte to the owning device; a write to an empty address is dropped.
// The bus itself is thread-safe; a device is called with the bus lock released, so device
// reads with side effects (IIR, LSR, RBR) run under the device's own locking.
//   port_bus_program_sleeps - the program's thread is about to sleep on a wait that counts the
//                  characters of the device at that address (see PortDevice::program_sleeps).
#pragma once
#include <cstdint>

struct PortDevice {
    virtual ~PortDevice() = default;
    virtual uint8_t port_in(uint16_t port) = 0;               // read at an address of the range
    virtual void port_out(uint16_t port, uint8_t value) = 0;  // write at an address of the range
    // The program's thread is about to sleep on a wait that counts this device's characters
    // (pc/clock.h, clock_wait). A device with a thread of its own may do here, on the program's
    // thread, what that thread would do next (as the one processor of the PC ran both the program
    // and its interrupts), so that it does not wait for its thread to get a core. It may return
    // a host descriptor for the sleep to watch as well (its line), which its own thread leaves
    // alone meanwhile, so that what comes there wakes the program's thread alone; -1 for none.
    // Default: nothing, -1.
    virtual int program_sleeps() { return -1; }
    // The sleep that watched program_sleeps' descriptor has ended, ready: the descriptor was
    // ready. The device takes what came, on the program's thread, and gives its own thread the
    // descriptor back. Default: nothing.
    virtual void program_woke(bool ready) { (void)ready; }
};

void port_bus_attach(uint16_t first, uint16_t count, PortDevice* dev);
void port_bus_detach(PortDevice* dev);
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
int port_bus_program_sleeps(uint16_t port);  // the device at port's program_sleeps; -1 if none
void port_bus_program_woke(uint16_t port, bool ready);  // the device at port's program_woke
