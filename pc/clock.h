// The tick clock of the stand-in: monotonic milliseconds since start-up, and the BIOS tick count
// derived from them (18.2065 ticks a second). Tests switch it to a manual clock that moves only
// when told to (or by the idle sleep below), so timing-dependent code runs deterministically.
//
// How this works: every service that a program polls in a loop (key available, tick count, UART
// status ...) reports each poll through clock_poll(found). After a few empty polls in a row the
// stand-in "sleeps" about a millisecond: really on the host clock, or by advancing the manual
// clock by 1 ms. Before sleeping it runs the idle hook (the machine presents the screen there).
#pragma once
#include <cstdint>

constexpr double BIOS_TICKS_PER_SECOND = 18.2065;  // 1193182 / 65536
constexpr int IDLE_POLLS_BEFORE_SLEEP = 4;         // empty polls in a row before sleeping 1 ms

// Milliseconds since clock start-up (host monotonic clock, or the manual clock's value).
uint64_t clock_ms();
// BIOS tick count: clock_ms() x 18.2065 / 1000, truncated, wrapping at 32 bits.
uint32_t clock_ticks();
// Manual clock on (starting at start_ms) or off (back to the host clock, restarted at 0).
void clock_set_manual(bool manual, uint64_t start_ms = 0);
bool clock_is_manual();
// Advances the manual clock by ms (ignored on the host clock).
void clock_advance_ms(uint64_t ms);
// Sets the manual clock to ms (ignored on the host clock).
void clock_set_ms(uint64_t ms);
// One poll of a polled service: found = the poll had something. After IDLE_POLLS_BEFORE_SLEEP
// empty polls in a row, runs the idle hook and sleeps ~1 ms (manual clock: advances 1 ms).
void clock_poll(bool found);
// Sleeps ms milliseconds (manual clock: advances it). Runs the idle hook first.
void clock_sleep_ms(uint64_t ms);
// Hook run before each idle sleep of the calling thread only (the machine presents the screen
// and reads the terminal there); other threads' sleeps do not run it.
void clock_set_idle_hook(void (*hook)());
