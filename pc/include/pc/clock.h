// The tick clock of the stand-in: monotonic milliseconds since start-up, and the BIOS tick count
// derived from them (18.2065 ticks a second). Tests switch it to a manual clock that moves only
// when told to (or by the idle sleep below), so timing-dependent code runs deterministically.
//
// How this works: every service that a program polls in a loop (key available, tick count, UART
// status ...) reports each poll through clock_poll(found). After a few empty polls in a row the
// polling thread naps: it runs the idle hook (the machine presents the screen and reads the
// terminal there), then sleeps until something the loop may be waiting for happens. The devices
// say so with clock_wake() (an interrupt entry ran, a UART took or sent a character or saw its
// modem lines change, a key was pushed); the terminal's input descriptor (clock_set_wake_fd)
// wakes it too. A loop that watches the tick count (clock_poll_tick) is woken when the count
// changes. A loop that read the time during its run of empty polls may be timing something, so
// its nap ends after NAP_MAX_MS at the latest; one that never looked at the time (a menu
// waiting for a key, a terminal waiting for the line) has no deadline to overrun: its naps
// grow from NAP_MAX_MS to IDLE_NAP_MAX_MS while nothing happens, and an event ends them. The idle hook may
// bound a nap further (clock_limit_nap: a pending Esc, a present that falls due). The stand-in's
// own devices read the time with clock_device_ms, which does not count as the loop's.
// A wait that knows what it waits for says so instead: clock_wait blocks until a condition
// holds or a deadline passes, and a waker (clock_wake) evaluates that condition and signals
// only when it holds, so a wait for half a ring of room, or for the first byte of a reply, wakes
// once and not for every character. On the manual clock a nap advances it 1 ms.
// While the program's thread sleeps (a nap or a clock_wait) it looks at no device, so a device
// thread may hand over together the events that fall due meanwhile, in one wake-up, as long as
// the sleeper gets what it needs when it is due. clock_program_sleep tells a device how long the
// sleeper can wait and what it waits for; the rule each device follows is in its header
// (pc/uart8250.h): a wait that counts the events it needs gets the last of them when it is due,
// a display loop (a nap of a loop that never reads the time) takes them up to DISPLAY_GATHER
// late, since a person cannot see it, and nothing is held past the end of the sleep.
#pragma once
#include <chrono>
#include <cstdint>

constexpr double BIOS_TICKS_PER_SECOND = 18.2065;  // 1193182 / 65536
constexpr int IDLE_POLLS_BEFORE_SLEEP = 4;         // empty polls in a row before a nap
constexpr uint64_t NAP_MAX_MS = 50;                // longest nap of a loop that reads the time
constexpr uint64_t IDLE_NAP_MAX_MS = 2000;         // longest nap of one that never does

constexpr uint64_t CLOCK_NO_DEADLINE = UINT64_MAX;  // clock_wait without a deadline
// Longest a device holds events back from a display loop's nap (see above): one frame of a
// 60 Hz screen, the pace the machine presents at while output flows.
constexpr auto DISPLAY_GATHER = std::chrono::milliseconds(16);

// A count a clock_wait's condition needs, evaluated on a device's thread: reads atomics only.
using ClockCount = uint32_t (*)(const void* arg);
// What a clock_wait's condition needs from one device before it can hold: the condition cannot
// become true before received(arg) more characters have come in from the device at I/O address
// `device`, or sent(arg) more have left it. The counts are taken afresh each time a device asks
// (clock_program_sleep), so they stay right while the device moves characters; nullptr: any one
// event may make the condition true.
struct ClockNeed {
    uint16_t device = 0;            // I/O base of the device counted; 0 none
    ClockCount received = nullptr;  // characters it must yet receive (into its receive register)
    ClockCount sent = nullptr;      // characters it must yet send (from THR to the shift register)
    const void* arg = nullptr;      // their argument
    // Characters queued behind the device's transmitter now (a ring its THR-empty handler
    // empties) that it may send ahead of their time while the program sleeps: the handler puts
    // them into THR without the program; nullptr: none known.
    ClockCount queued = nullptr;
    // At most this many characters may be sent ahead of their time at any moment (a port with
    // output flow control, so that a stop from the far end takes hold within them); 0: as many
    // as are queued.
    uint32_t ahead_cap = 0;
};

// The program's sleep as a device thread sees it (clock_program_sleep).
struct ClockSleep {
    bool asleep = false;  // the program's thread sleeps now and looks at no device
    std::chrono::steady_clock::time_point until{};  // it wakes by then at the latest (asleep)
    bool display = false;                           // a nap of a loop that never reads the time
    uint16_t device = 0;    // the device a clock_wait's condition counts (0: none known)
    uint32_t received = 0;  // characters it must yet receive for the condition (ClockNeed), now
    uint32_t sent = 0;      // characters it must yet send, now
    uint32_t queued = 0;    // characters queued behind its transmitter, now (0: none known)
    uint32_t ahead_cap = 0;  // at most this many characters ahead of their time (0: no cap)
};

// Milliseconds since clock start-up (host monotonic clock, or the manual clock's value).
uint64_t clock_ms();
// The end of the millisecond of clock_ms that t (host monotonic time) falls in: a program reads
// the same clock_ms, and so the same tick count, at every moment before it, so it cannot tell
// apart device events anywhere in that millisecond. On the manual clock, t itself.
std::chrono::steady_clock::time_point clock_step_end(std::chrono::steady_clock::time_point t);
// The first moment of that millisecond (on the manual clock, t itself).
std::chrono::steady_clock::time_point clock_step_begin(std::chrono::steady_clock::time_point t);
// clock_ms for the stand-in's devices and services: does not mark the caller's loop as timed.
uint64_t clock_device_ms();
// The clock_ms() value at which the tick count will have changed ticks times from now.
uint64_t clock_tick_deadline_ms(unsigned ticks);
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
// empty polls in a row, runs the idle hook and naps (see above; manual clock: advances 1 ms).
void clock_poll(bool found);
// clock_poll for a poll of the tick count: the nap of this run of empty polls also ends when
// the tick count changes.
void clock_poll_tick(bool found);
// Something a polling loop may wait for has happened: ends the current nap (of any thread) at
// once, and the next one before it starts; ends a clock_wait whose condition now holds. Any
// thread; cheap when nobody naps. The caller may hold its own locks: a clock_wait condition
// must therefore read only atomics, never a device.
void clock_wake();
// A condition of clock_wait, evaluated on the waker's thread: reads atomics only.
using ClockReady = bool (*)(const void* arg);
// Blocks the calling thread until ready(arg) holds (true) or clock_ms() reaches deadline_ms
// (false; CLOCK_NO_DEADLINE: none). Runs the idle hook before each sleep and honours its
// clock_limit_nap; terminal input ends a sleep so the hook can take it. One thread waits this
// way at a time; a second one, and any on the manual clock, polls with clock_poll instead.
// need says what the condition needs (see ClockNeed), so a device may gather that much first.
bool clock_wait(ClockReady ready, const void* arg, uint64_t deadline_ms, ClockNeed need = {});
// The program's sleep now (see above): not asleep on the manual clock, nor while two threads
// sleep at once (which of them the events are for is not known). Any thread; takes a short lock.
ClockSleep clock_program_sleep();
// A descriptor whose readability ends a nap (the terminal's input); -1 for none.
void clock_set_wake_fd(int fd);
// The next nap of the calling thread lasts at most ms (the idle hook uses it for a pending Esc
// or a present that falls due).
void clock_limit_nap(uint64_t ms);
// Sleeps ms milliseconds (manual clock: advances it). Runs the idle hook first.
void clock_sleep_ms(uint64_t ms);
// Hook run before each idle sleep of the calling thread only (the machine presents the screen
// and reads the terminal there); other threads' sleeps do not run it.
void clock_set_idle_hook(void (*hook)());
