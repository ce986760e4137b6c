// The BIOS keyboard: the queue of 16-bit key codes that INT 16h reads, and the shift-state byte
// (0040:0017) with the Insert toggle. The machine fills the queue from the terminal (decoded by
// pc/keydecode.h) or, in tests, from a script pushed through pc/machine.h.
//
// Contract:
//   kbd_push        - appends a key code; a full queue (KBD_QUEUE_SIZE) drops it and beeps, as
//                     the BIOS did. The Ins key (5200h) also toggles the Insert bit (80h).
//                     Thread-safe (a test thread may push).
//   kbd_peek        - the first key code without removing it, or -1 when the queue is empty.
//   kbd_pop         - removes and returns the first key code, or -1 when empty. Never blocks.
//   kbd_shift_state - the shift-state byte (bit 7 Insert active); kbd_set_shift_state sets it.
//   kbd_clear       - empties the queue and clears the shift state (machine start).
// The waiting reads of INT 16h live in pc/bios.cpp; this file never waits.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t KBD_QUEUE_SIZE = 64;   // keys the queue holds (the BIOS held 15; paste needs more)
constexpr uint8_t SHIFT_INSERT = 0x80;  // shift-state bit: Insert toggle active
constexpr uint16_t KEY_INS = 0x5200;    // the Ins key, which flips SHIFT_INSERT

void kbd_push(uint16_t code);
int kbd_peek();
int kbd_pop();
uint8_t kbd_shift_state();
void kbd_set_shift_state(uint8_t state);
void kbd_clear();
size_t kbd_count();
