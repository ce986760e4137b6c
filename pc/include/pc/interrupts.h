// The processor side of hardware interrupts in the PC stand-in: the interrupt vector table, the
// interrupt flag, and the interrupt thread that runs an interrupt entry when a device asks.
//
// How this works: devices raise their IRQ lines at the 8259 model (pc/pic8259.h). The interrupt
// thread waits until the 8259 has an IRQ that is active, unmasked and not in service, then takes
// the processor interrupt lock, marks the IRQ in service and calls the entry found in the vector
// table for it (vector = 08h + IRQ). The entry runs to its end on that thread holding the lock;
// it ends the interrupt itself by writing 20h to port 20h (non-specific end of interrupt), as
// handlers did on the PC. A vector that holds no entry behaves like the BIOS's default handler:
// the IRQ is masked and ended, so a stray interrupt cannot repeat for ever.
//
// The interrupt flag: disable() is CLI, enable() is STI. disable() takes the lock and keeps it
// until enable(), so while the main program has interrupts disabled no entry runs; the entry
// runs with the lock held, so the main program's disable() waits for a running entry to finish.
// disable() twice is the same as once (one enable() re-enables, as on the processor); enable()
// with interrupts already enabled does nothing. Inside an interrupt entry both do nothing: the
// entry always runs to its end before anything else takes the lock (no nesting).
// Thread model: "the main program" is any thread other than the interrupt thread; the lock is
// owned per thread, so a thread must enable() what it disable()d.
// A device thread (the UART's line thread) may deliver the interrupts it raises itself: it
// marks itself with interrupts_deliver_own, and its kicks then only note that an entry may be
// due, which it runs with interrupts_deliver_here before it sleeps. That saves a hand-over to the
// interrupt thread and back for every character, and lets one wake-up of the line thread carry
// a burst of characters through the handler. When the main program has interrupts disabled the
// delivery goes to the interrupt thread as before, so the device thread never waits for enable().
// The main program's own changes with interrupts disabled (a write of THR between disable() and
// enable() raises THR empty) are delivered by its enable(), on its own thread, as the processor
// took a pending interrupt right after STI; a device that runs its thread's work on the
// program's thread (pc/ports.h, program_sleeps) delivers there the same way.
#pragma once
#include <cstdint>

using InterruptEntry = void (*)();  // an interrupt entry (handler) as kept in the vector table

// Vector table: 256 entries, all empty (nullptr) at start. Safe from any thread.
InterruptEntry getvect(int vector);  // current entry of vector (0..255); nullptr if none
void setvect(int vector, InterruptEntry entry);  // installs entry (nullptr empties it)

void disable();  // CLI: takes the interrupt lock (waits while an entry runs); no-op if held
void enable();   // STI: releases the lock; pending interrupts are delivered right after
bool interrupts_enabled();  // true when this thread does not hold the lock (IF set, as it sees it)
bool in_interrupt();        // true on the interrupt thread while it runs an entry
// True on the program's own thread (not the interrupt thread) while it has interrupts disabled
// or runs an entry itself (in enable()).
bool interrupts_held_by_program();

// Called by the 8259 model whenever its lines, mask or in-service state change: wakes the
// interrupt thread (started on the first call). Never blocks on the interrupt lock.
void interrupts_kick();

// Marks the calling thread as one that delivers its own interrupts (see above), or not.
void interrupts_deliver_own(bool on);
// Runs every entry deliverable now on the calling thread while the interrupt lock is free; when
// the main program holds it, hands the rest to the interrupt thread. True when an entry ran.
bool interrupts_deliver_here();

// For tests: waits until the interrupt thread has nothing left to deliver that it can deliver
// now (no entry running, nothing deliverable) or timeout_ms passed; true when idle.
bool interrupts_wait_idle(int timeout_ms);

// For tests: empties the vector table.
void interrupts_reset();
