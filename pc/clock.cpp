// The tick clock: host monotonic milliseconds or a manual clock, the BIOS tick count derived
// from them, and the nap that keeps polling loops from burning a core while they wait.
#include "pc/clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "host/thread_timing.h"
#include "pc/ports.h"

namespace {

std::atomic<bool> manual{false};     // manual clock active
std::atomic<uint64_t> manual_ms{0};  // manual clock value
std::atomic<std::chrono::steady_clock::time_point> origin{std::chrono::steady_clock::now()};
thread_local int empty_polls = 0;            // empty polls in a row on this thread
std::atomic<void (*)()> idle_hook{nullptr};  // run before an idle sleep
std::atomic<std::thread::id> hook_thread{};  // the thread that set it (the program's)
thread_local bool in_hook = false;           // the hook itself polls: no recursion

void run_hook() {
    void (*hook)() = idle_hook.load();
    // Only the program's own thread presents; a device thread that sleeps just sleeps.
    if (!hook || in_hook || std::this_thread::get_id() != hook_thread.load()) return;
    in_hook = true;
    hook();
    in_hook = false;
}

// The nap. A waker counts activity, then signals the eventfd if someone naps; a napper counts
// itself in, then naps only if no activity came since its run of empty polls began. With both
// steps sequentially consistent, one of the two always sees the other: no wake is lost.
std::atomic<uint64_t> activity{0};            // clock_wake() calls so far
std::atomic<int> nappers{0};                  // threads inside a nap
std::atomic<int> wake_fd{-1};                 // extra descriptor (terminal input), -1 none
thread_local uint64_t run_activity = 0;       // activity when this run of empty polls began
thread_local bool run_watches_ticks = false;  // the run polled the tick count
constexpr uint64_t NO_LIMIT = UINT64_MAX;
thread_local uint64_t nap_limit_ms = NO_LIMIT;  // bound of the next nap (clock_limit_nap)
thread_local bool run_reads_clock = false;      // the run of empty polls read the time
thread_local int untimed_naps = 0;              // naps in a row of runs that never read the time
thread_local bool in_service_clock = false;     // clock_device_ms: a device's read, not the loop's
// A loop that never reads the time (a terminal showing a stream) is woken at most once per
// STREAM_WAKE_GAP by the devices while their events keep coming: it then finds several
// characters at each look instead of one. Terminal input still ends its wait at once. (The UART
// gathers a stream for such a loop itself, a look every DISPLAY_GATHER; this bounds any other.)
constexpr auto STREAM_WAKE_GAP = std::chrono::milliseconds(4);
thread_local std::chrono::steady_clock::time_point
    last_event_nap_end{};  // a nap last ended by an event

// The one waiter of clock_wait: its condition, which a waker evaluates before it signals.
std::mutex waiter_lock;             // guards the three fields below
bool waiter_claimed = false;        // a thread is inside clock_wait
ClockReady waiter_ready = nullptr;  // its condition while it sleeps, else nullptr
const void* waiter_arg = nullptr;   // its argument

// The program's sleep as the devices see it (clock_program_sleep): what the one sleeping thread
// published when it went to sleep. With two asleep at once nobody counts as asleep, and when one
// of two wakes, the other counts as awake until it sleeps again.
std::mutex sleep_lock;  // guards the three fields below
int sleepers = 0;       // threads inside a nap's or a clock_wait's sleep
ClockSleep sleep_info;  // what the sleeper published (asleep false: none, or not known)
ClockNeed sleep_need;   // its clock_wait's counts, taken when a device asks

// Marks the calling thread asleep until `until` (display: a nap of an untimed loop) for the
// length of its scope.
class Asleep {
public:
    Asleep(std::chrono::steady_clock::time_point until, bool display, ClockNeed need) {
        std::lock_guard<std::mutex> guard(sleep_lock);
        ++sleepers;
        sleep_info = {};
        sleep_need = {};
        if (sleepers == 1) {
            sleep_info = {true, until, display, need.device, 0, 0};
            sleep_need = need;
        }
    }
    ~Asleep() {
        std::lock_guard<std::mutex> guard(sleep_lock);
        --sleepers;
        sleep_info = {};
        sleep_need = {};
    }
    Asleep(const Asleep&) = delete;
    Asleep& operator=(const Asleep&) = delete;
};

std::chrono::steady_clock::time_point after_ms(uint64_t ms) {
    if (ms >= static_cast<uint64_t>(INT32_MAX)) return std::chrono::steady_clock::time_point::max();
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

int wait_event_fd() {
    static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void drain(int fd) {
    uint64_t drained;
    ssize_t ignored = read(fd, &drained, sizeof drained);
    (void)ignored;
}

int nap_event_fd() {
    static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

// Milliseconds from now until the tick count next changes (host clock).
uint64_t ms_to_next_tick() {
    uint64_t now = clock_ms();
    uint64_t next_tick = now * 1193182ull / 65536000ull + 1;
    uint64_t at = (next_tick * 65536000ull + 1193181ull) / 1193182ull;  // first ms of that tick
    return at > now ? at - now : 0;
}

void nap() {
    run_hook();
    // A loop that never looked at the time has no deadline that a nap could overrun: an event
    // ends its wait, and its naps grow (NAP_MAX_MS, twice that, ... up to IDLE_NAP_MAX_MS) while
    // nothing happens; a loop that counts its polls still goes on now and then.
    uint64_t bound = NAP_MAX_MS;
    if (run_reads_clock)
        untimed_naps = 0;
    else
        bound = std::min<uint64_t>(NAP_MAX_MS << std::min(untimed_naps++, 16), IDLE_NAP_MAX_MS);
    uint64_t limit = std::min(nap_limit_ms, bound);
    nap_limit_ms = NO_LIMIT;
    if (manual.load()) {
        manual_ms.fetch_add(1);
        return;
    }
    if (run_watches_ticks) limit = std::min(limit, ms_to_next_tick());
    auto now = std::chrono::steady_clock::now();
    bool display = !run_reads_clock && !run_watches_ticks;
    Asleep asleep(limit == NO_LIMIT ? std::chrono::steady_clock::time_point::max()
                                    : now + std::chrono::milliseconds(limit),
                  display, {});
    nappers.fetch_add(1);
    bool event = activity.load() != run_activity;  // an event ends this nap
    bool key = false;                              // terminal input ends it
    if (!event && limit > 0) {
        pollfd fds[2] = {{nap_event_fd(), POLLIN, 0}, {wake_fd.load(), POLLIN, 0}};
        int n = fds[1].fd >= 0 ? 2 : 1;
        // Straight to the host, not sys(): a nap on our own eventfds (host/syscalls.h says why).
        if (poll(fds, n, static_cast<int>(limit)) > 0) {
            if (fds[0].revents & POLLIN) {
                drain(fds[0].fd);
                event = true;
            }
            key = n == 2 && (fds[1].revents & POLLIN);
        }
    }
    nappers.fetch_sub(1);
    if (event) untimed_naps = 0;  // an event: the loop will look at something new
    if (!event || key) return;
    now = std::chrono::steady_clock::now();
    if (display && now - last_event_nap_end < STREAM_WAKE_GAP) {
        // Events are streaming to an untimed loop: let the rest of the gap pass, so that one
        // look takes what comes meanwhile. Only terminal input ends this part early.
        auto left = std::min<std::chrono::nanoseconds>(last_event_nap_end + STREAM_WAKE_GAP - now,
                                                       std::chrono::milliseconds(limit));
        pollfd keys{wake_fd.load(), POLLIN, 0};
        timespec ts{0, static_cast<long>(left.count())};
        ppoll(&keys, keys.fd >= 0 ? 1 : 0, &ts, nullptr);
        now = std::chrono::steady_clock::now();
    }
    last_event_nap_end = now;
}

void poll_result(bool found, bool tick) {
    if (found) {
        empty_polls = 0;
        untimed_naps = 0;
        return;
    }
    if (empty_polls == 0) {
        run_activity = activity.load();
        run_watches_ticks = false;
        run_reads_clock = false;
    }
    if (tick) run_watches_ticks = true;
    if (++empty_polls < IDLE_POLLS_BEFORE_SLEEP) return;
    empty_polls = 0;
    nap();
}

}  // namespace

uint64_t clock_ms() {
    if (!in_service_clock) run_reads_clock = true;
    if (manual.load()) return manual_ms.load();
    auto d = std::chrono::steady_clock::now() - origin.load();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::chrono::steady_clock::time_point clock_step_begin(std::chrono::steady_clock::time_point t) {
    if (manual.load()) return t;
    auto start = origin.load();
    if (t < start) return t;
    return start + std::chrono::duration_cast<std::chrono::milliseconds>(t - start);
}

std::chrono::steady_clock::time_point clock_step_end(std::chrono::steady_clock::time_point t) {
    if (manual.load() || t < origin.load()) return t;
    return clock_step_begin(t) + std::chrono::milliseconds(1);
}

uint64_t clock_device_ms() {
    in_service_clock = true;
    uint64_t ms = clock_ms();
    in_service_clock = false;
    return ms;
}

uint64_t clock_tick_deadline_ms(unsigned ticks) {
    uint64_t tick = clock_ms() * 1193182ull / 65536000ull + ticks;
    return (tick * 65536000ull + 1193181ull) / 1193182ull;  // first ms of that tick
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

void clock_poll(bool found) { poll_result(found, false); }

void clock_poll_tick(bool found) { poll_result(found, true); }

void clock_wake() {
    activity.fetch_add(1);
    uint64_t one = 1;
    if (nappers.load() > 0) {
        ssize_t ignored = write(nap_event_fd(), &one, sizeof one);
        (void)ignored;
    }
    std::lock_guard<std::mutex> guard(waiter_lock);
    if (waiter_ready && waiter_ready(waiter_arg)) {
        waiter_ready = nullptr;  // signalled once: the waiter looks again itself
        ssize_t ignored = write(wait_event_fd(), &one, sizeof one);
        (void)ignored;
    }
}

bool clock_wait(ClockReady ready, const void* arg, uint64_t deadline_ms, ClockNeed need) {
    auto expired = [&] {
        return deadline_ms != CLOCK_NO_DEADLINE && clock_device_ms() >= deadline_ms;
    };
    bool mine = false;
    if (!manual.load()) {
        std::lock_guard<std::mutex> guard(waiter_lock);
        mine = !waiter_claimed;
        if (mine) {
            waiter_claimed = true;
            waiter_arg = arg;  // the condition is set before each sleep
        }
    }
    if (!mine) {
        // The manual clock (or a second waiter): poll, each nap moving the manual clock on.
        for (;;) {
            if (ready(arg)) return true;
            if (expired()) return false;
            clock_poll(false);
        }
    }
    // A thread waiting on a port is the one that answers what the line brings: from its first
    // sleep to the end of the wait it asks to be run as promptly as the line's own threads
    // (host/thread_timing.h). A wait whose condition already holds asks nothing.
    std::optional<PromptWhileWaiting> prompt;
    bool held = false;
    for (;;) {
        if ((held = ready(arg)) || expired()) break;
        run_hook();
        uint64_t limit = nap_limit_ms;
        nap_limit_ms = NO_LIMIT;
        if (deadline_ms != CLOCK_NO_DEADLINE) {
            uint64_t now = clock_device_ms();
            limit = std::min(limit, deadline_ms > now ? deadline_ms - now : 0);
        }
        {
            std::lock_guard<std::mutex> guard(waiter_lock);
            waiter_ready = ready;
        }
        // Armed: a change from now on signals; one made before is seen here.
        if ((held = ready(arg))) break;
        pollfd fds[3] = {
            {wait_event_fd(), POLLIN, 0}, {wake_fd.load(), POLLIN, 0}, {-1, POLLIN, 0}};
        int n = fds[1].fd >= 0 ? 2 : 1;
        int timeout =
            limit == NO_LIMIT ? -1 : static_cast<int>(std::min<uint64_t>(limit, INT32_MAX));
        {
            Asleep asleep(timeout < 0 ? std::chrono::steady_clock::time_point::max()
                                      : after_ms(static_cast<uint64_t>(timeout)),
                          false, need);
            // The device the wait counts may move what is due now on this thread (its
            // transmitter running ahead): should that make the condition hold, the poll
            // returns at once. It may hand over its line, for this sleep to watch.
            int line = -1;
            if (need.device != 0) {
                line = port_bus_program_sleeps(need.device);
                // After it: changing the slice may hand the core to another process at once,
                // and the block program_sleeps sends is then already with the host.
                if (!prompt) prompt.emplace();
            }
            pollfd* watched = nullptr;
            if (line >= 0) {
                watched = &fds[n++];
                watched->fd = line;
            }
            // Straight to the host, as the nap above.
            int ready_fds = poll(fds, n, timeout);
            if (ready_fds > 0 && (fds[0].revents & POLLIN)) drain(fds[0].fd);
            if (watched) port_bus_program_woke(need.device, ready_fds > 0 && watched->revents);
        }
        std::lock_guard<std::mutex> guard(waiter_lock);
        waiter_ready = nullptr;
    }
    std::lock_guard<std::mutex> guard(waiter_lock);
    waiter_ready = nullptr;
    waiter_arg = nullptr;
    waiter_claimed = false;
    drain(wait_event_fd());
    empty_polls = 0;
    return held;
}

ClockSleep clock_program_sleep() {
    if (manual.load()) return {};
    std::lock_guard<std::mutex> guard(sleep_lock);
    if (sleepers != 1) return {};
    ClockSleep s = sleep_info;
    // Under the lock: the sleeper cannot leave its wait (and its counts' argument) meanwhile.
    if (sleep_need.received) s.received = sleep_need.received(sleep_need.arg);
    if (sleep_need.sent) s.sent = sleep_need.sent(sleep_need.arg);
    if (sleep_need.queued) s.queued = sleep_need.queued(sleep_need.arg);
    s.ahead_cap = sleep_need.ahead_cap;
    return s;
}

void clock_set_wake_fd(int fd) { wake_fd.store(fd); }

void clock_limit_nap(uint64_t ms) { nap_limit_ms = std::min(nap_limit_ms, ms); }

void clock_set_idle_hook(void (*hook)()) {
    hook_thread.store(std::this_thread::get_id());
    idle_hook.store(hook);
}
