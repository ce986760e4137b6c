// The tick clock: host monotonic milliseconds or a manual clock, the BIOS tick count derived
// from them, and the sleep that keeps polling loops from burning a core.
#include "pc/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> manual{false};                 // manual clock active
std::atomic<uint64_t> manual_ms{0};              // manual clock value
std::atomic<std::chrono::steady_clock::time_point> origin{std::chrono::steady_clock::now()};
thread_local int empty_polls = 0;                // empty polls in a row on this thread
std::atomic<void (*)()> idle_hook{nullptr};      // run before an idle sleep
std::atomic<std::thread::id> hook_thread{};      // the thread that set it (the program's)
thread_local bool in_hook = false;               // the hook itself polls: no recursion

void run_hook() {
    void (*hook)() = idle_hook.load();
    // Only the program's own thread presents; a device thread that sleeps just sleeps.
    if (!hook || in_hook || std::this_thread::get_id() != hook_thread.load()) return;
    in_hook = true;
    hook();
    in_hook = false;
}

}  // namespace

uint64_t clock_ms() {
    if (manual.load()) return manual_ms.load();
    auto d = std::chrono::steady_clock::now() - origin.load();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

uint32_t clock_ticks() {
    // ms * 18.2065 / 1000 = ms * 1193182 / 65536000, in integers so ticks land exactly.
    uint64_t ms = clock_ms();
    return uint32_t(ms * 1193182ull / 65536000ull);
}

void clock_set_manual(bool on, uint64_t start_ms) {
    manual_ms.store(start_ms);
    manual.store(on);
    if (!on) origin.store(std::chrono::steady_clock::now());
}

bool clock_is_manual() { return manual.load(); }

void clock_advance_ms(uint64_t ms) {
    if (manual.load()) manual_ms.fetch_add(ms);
}

void clock_set_ms(uint64_t ms) {
    if (manual.load()) manual_ms.store(ms);
}

void clock_sleep_ms(uint64_t ms) {
    run_hook();
    if (manual.load())
        manual_ms.fetch_add(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void clock_poll(bool found) {
    if (found) {
        empty_polls = 0;
        return;
    }
    if (++empty_polls < IDLE_POLLS_BEFORE_SLEEP) return;
    empty_polls = 0;
    clock_sleep_ms(1);
}

void clock_set_idle_hook(void (*hook)()) {
    hook_thread.store(std::this_thread::get_id());
    idle_hook.store(hook);
}
