// The waits a program makes on the stand-in, through the interfaces it uses: a wait for a count
// of bytes in the receive ring (the clock's event wait, and port_flush_input), the deadlines of
// port_wait_byte and port_flush_input, a key typed on the terminal during a wait for the line or
// a key, and what a burst leaves when it comes faster than the program reads (the ring's room,
// the UART's grace and its overrun). The far end is the in-memory line or a pty; the deadline
// cases run on the manual clock, fed by the idle hook at set moments of it, so they are exact.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/bios.h"
#include "support/line_pty.h"
#include "support/paced_link.h"
#include "test_fixture.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr uint16_t COM1 = COM1_BASE;
constexpr int GRACE_MS = 50;  // the UART's grace before an unread RBR is overrun (RX_GRACE)

std::string pattern(size_t n, unsigned seed) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('!' + (i * 7 + seed) % 90));
    return s;
}

// Bytes waiting in p's receive ring, read as the library's own waits read it (atomics only).
size_t ring_fill(ComPort* p) {
    ptrdiff_t n = shared(p->rx_head) - shared(p->rx_tail);
    if (n < 0) n += p->rx_last - p->rx_start + 1;
    return static_cast<size_t>(n);
}

// Waits on the host clock for cond, without touching the manual clock (an idle hook may call
// it); false after ms.
bool host_wait(const std::function<bool()>& cond, int ms) {
    auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (SteadyClock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The far end of the paced cable, raw and non-blocking; -1 when it cannot be opened.
int open_far_end(const PacedLink& link) {
    int far = open(link.path_b().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (far >= 0 && tcgetattr(far, &t) == 0) {
        cfmakeraw(&t);
        if (tcsetattr(far, TCSANOW, &t) == 0) return far;
    }
    if (far >= 0) close(far);
    return -1;
}

// The idle hook of the program's thread, run before each of its naps and sleeps: it stands for
// the machine, which reads the terminal there. Counts its runs.
std::atomic<int> hook_runs{0};
std::function<void()> hook_body;  // touched by the program's thread only
void idle_hook() {
    ++hook_runs;
    if (hook_body) hook_body();
}

class Waits : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        clock_set_wake_fd(-1);
        hook_runs = 0;
        hook_body = nullptr;
        clock_set_idle_hook(idle_hook);
    }
    void TearDown() override {
        clock_set_idle_hook(nullptr);
        hook_body = nullptr;
        clock_set_wake_fd(-1);
        CommTest::TearDown();
        unsetenv("KAVIM_COM1");
    }
    // A pipe stands for the terminal: each byte written to fds[1] is a key (Esc), which the
    // idle hook reads into the key queue as the machine does; its read end wakes the sleeps.
    bool key_pipe(int fds[2]) {
        if (pipe2(fds, O_NONBLOCK) != 0) return false;
        clock_set_wake_fd(fds[0]);
        int in = fds[0];
        hook_body = [in] {
            char k;
            while (read(in, &k, 1) == 1) kbd_push(KEY_ESC);
        };
        return true;
    }
    // COM1 at 115200 8N1 with a receive ring only, on the test line or on the pty at tty.
    ComPort* open_rx(const std::string& tty = "") {
        if (!tty.empty()) {
            uart_connect_line(COM1, nullptr);
            setenv("KAVIM_COM1", tty.c_str(), 1);
        }
        return open_port(COM1, 115200, rx, nullptr);
    }
    // On the manual clock: from the idle hook, each burst goes on the line when the clock has
    // reached its moment, and the hook returns once the burst is in the ring, so the program
    // sees the whole burst appear at that moment of its clock.
    struct Burst {
        uint64_t at_ms;     // manual clock
        std::string bytes;  // what the far end sends then
    };
    void feed_at(ComPort* p, std::vector<Burst> bursts) {
        auto next = std::make_shared<size_t>(0);
        hook_body = [this, p, bursts, next] {
            if (*next >= bursts.size() || clock_device_ms() < bursts[*next].at_ms) return;
            const std::string& b = bursts[(*next)++].bytes;
            size_t before = ring_fill(p);
            com1.peer_write(b);
            ASSERT_TRUE(host_wait([&] { return ring_fill(p) == before + b.size(); }, 5000));
        };
    }
    // Takes n bytes from the ring as they are (port_getc); what was there.
    static std::string take(ComPort* p, size_t n) {
        std::string got;
        for (int c; got.size() < n && (c = port_getc(p)) >= 0;) got.push_back(static_cast<char>(c));
        return got;
    }
    uint8_t rx[2048];
};

struct FillWait {
    ComPort* port;
    size_t want;  // bytes in the ring
};

bool fill_reached(const void* arg) {
    const FillWait* w = static_cast<const FillWait*>(arg);
    return ring_fill(w->port) >= w->want;
}

// A wait for 100 bytes in the ring while they come in bursts of 30, on the test line and on a
// pty (whose line thread takes a burst in batches): the wait sleeps once, through the three
// bursts that leave it short (its idle hook, run before each sleep, runs once), and the fourth
// burst ends it with its count there. The waker evaluates the condition for each wake-up of
// the line thread, so a wait woken per burst, or per character, shows as more sleeps; a lost
// wake as a wait that runs to its deadline.
TEST_F(Waits, ACountWaitSleepsThroughShortBurstsAndWakesForItsCount) {
    PtyPeer pty;
    ASSERT_TRUE(pty.ok());
    struct Case {
        const char* line;
        std::string tty;  // "" for the test line
    } cases[] = {{"test line", ""}, {"pty line", pty.slave_path()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ComPort* p = open_rx(c.tty);
        ASSERT_TRUE(p->is_open);
        const std::string data = pattern(120, 3);
        hook_runs = 0;
        std::atomic<bool> ended{false};
        std::vector<int> sleeps_after_burst;
        std::thread far_end([&] {
            ASSERT_TRUE(host_wait([] { return hook_runs.load() >= 1; }, 5000)) << "never slept";
            for (size_t k = 0; k < 4; ++k) {
                std::string burst = data.substr(30 * k, 30);
                if (c.tty.empty())
                    com1.peer_write(burst);
                else
                    ASSERT_EQ(pty.write(burst.data(), burst.size()), burst.size());
                if (k == 3) break;
                ASSERT_TRUE(host_wait([&] { return ring_fill(p) == 30 * (k + 1); }, 5000));
                interrupts_wait_idle(500);
                sleeps_after_burst.push_back(hook_runs.load());
                EXPECT_FALSE(ended.load()) << "woken with " << 30 * (k + 1) << " of 100";
            }
        });
        FillWait w{p, 100};
        bool held = clock_wait(fill_reached, &w, clock_ms() + 20000);  // bound against a hang
        size_t fill_at_end = ring_fill(p);
        int sleeps = hook_runs.load();
        ended = true;
        far_end.join();
        EXPECT_TRUE(held) << "the fourth burst ends the wait, not its deadline";
        EXPECT_GE(fill_at_end, 100u) << "not with fewer than its count";
        EXPECT_EQ(sleeps, 1) << "one sleep: the short bursts did not wake the wait";
        EXPECT_EQ(sleeps_after_burst, (std::vector<int>{1, 1, 1}));
        ASSERT_TRUE(host_wait([&] { return ring_fill(p) == 120; }, 5000));
        EXPECT_EQ(take(p, 120), data) << "every byte of the bursts, in order";
        port_close(p);
        port_release(p);
        unsetenv("KAVIM_COM1");
        uart_connect_line(COM1, com1.uart_end());
    }
}

// port_flush_input(count) on the manual clock, with bursts of 7, 5 and 9 bytes at 100, 400 and
// 800 ms: a count of 15 takes exactly 15, returning with the burst that completes it (at 800 ms,
// long before a byte's time-out) and leaving the other 6 in the ring. A count of 10 with only
// those 6 coming takes them and then ends with one time-out: -1 at the time-out of the first
// missing byte, not a time-out for each of the four missing. A wait after it is a fresh one: a
// byte that comes after the time-out is not lost but ends the next wait, and a wait on the
// silent line after that lasts its own full time from its own start.
TEST_F(Waits, ACountTakesExactlyItsBytesAndADeadlineEndsItOnce) {
    ComPort* p = open_rx();
    p->rx_char_timeout = 1000;  // 18 ticks
    const std::string data = pattern(21, 5);
    clock_set_manual(true, 0);
    feed_at(p, {{100, data.substr(0, 7)}, {400, data.substr(7, 5)}, {800, data.substr(12, 9)}});
    EXPECT_EQ(port_flush_input(p, 15), 0);
    uint64_t took = clock_ms();
    EXPECT_GE(took, 800u) << "not before the burst that completes the count";
    EXPECT_LT(took, 800u + 55) << "ended by that burst, well within a byte's time-out";
    EXPECT_EQ(ring_fill(p), 6u) << "the bytes beyond the count stay in the ring";

    uint64_t one_timeout = clock_tick_deadline_ms(18);  // the six are there: no time passes
    EXPECT_EQ(port_flush_input(p, 10), -1);
    uint64_t ended = clock_ms();
    EXPECT_GE(ended, one_timeout) << "not before the deadline";
    EXPECT_LE(ended, one_timeout + 1) << "the first missing byte's time-out ends the count";
    EXPECT_EQ(ring_fill(p), 0u) << "the six were taken";

    feed_at(p, {{ended + 300, "Z"}});
    EXPECT_EQ(port_wait_byte(p, -1, 1000), 'Z') << "the late byte ends the next wait";
    uint64_t got_late = clock_ms();
    EXPECT_GE(got_late, ended + 300);
    EXPECT_LT(got_late, ended + 18 * 55) << "before that wait's own deadline";

    uint64_t fresh = clock_tick_deadline_ms(10);
    EXPECT_EQ(port_wait_byte(p, -1, 550), -1);
    EXPECT_GE(clock_ms(), fresh) << "a fresh wait lasts its own 10 ticks";
    EXPECT_LE(clock_ms(), fresh + 1);
    clock_set_manual(false);
}

// A key typed on the terminal (the wake descriptor; the idle hook takes it into the BIOS queue,
// as the machine does) while the program waits on a silent line. A loop that waits for the line
// or a key ends on it, whether it never reads the time (terminal mode: its naps have grown long
// by then) or watches a deadline of its own (it ends long before it). A wait for the line alone
// (port_wait_byte) is not ended by the key: the hook takes the key at once while the wait goes
// on, and the line's next byte ends the wait with that byte, the key still there to be read.
TEST_F(Waits, AKeyTypedOnTheTerminalEndsAnIdleWaitForTheLineOrAKey) {
    int fds[2];
    ASSERT_TRUE(key_pipe(fds));
    ComPort* p = open_rx();
    auto type_key_when_idle = [&](int naps) {
        return std::thread([&, naps] {
            ASSERT_TRUE(host_wait([&] { return hook_runs.load() >= naps; }, 20000));
            ASSERT_EQ(write(fds[1], "k", 1), 1);
        });
    };
    struct Case {
        const char* loop;
        bool reads_time;
    } cases[] = {{"never reads the time", false}, {"watches a deadline", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        hook_runs = 0;
        std::thread typist = type_key_when_idle(2);
        uint64_t deadline = clock_ms() + 20000;
        auto give_up = SteadyClock::now() + std::chrono::seconds(30);  // against a hang only
        int key = -1, byte = -1;
        while (key < 0 && byte < 0 && SteadyClock::now() < give_up) {
            if (c.reads_time && clock_ms() >= deadline) break;
            byte = port_getc(p);
            key = comm_detail::key_poll_bios();
        }
        typist.join();
        EXPECT_EQ(key, KEY_ESC) << "ended by the key";
        EXPECT_EQ(byte, -1);
        if (c.reads_time) {
            EXPECT_LT(clock_ms(), deadline) << "well before its deadline";
        }
    }

    hook_runs = 0;
    std::atomic<bool> waiting{true};
    std::thread far_end([&] {
        ASSERT_TRUE(host_wait([] { return hook_runs.load() >= 1; }, 5000));
        ASSERT_EQ(write(fds[1], "k", 1), 1);
        ASSERT_TRUE(host_wait([] { return kbd_count() == 1; }, 5000)) << "the key is taken";
        EXPECT_TRUE(waiting.load()) << "the key did not end the wait for the line";
        com1.peer_write("x");
    });
    int16_t got = port_wait_byte(p, -1, 30000);  // long enough not to end by itself
    waiting = false;
    far_end.join();
    EXPECT_EQ(got, 'x') << "the line's byte, not a time-out";
    EXPECT_LT(hook_runs.load(), 10) << "the wait slept on after taking the key, without spinning";
    EXPECT_EQ(comm_detail::key_poll_bios(), KEY_ESC) << "the key waits for the program";
    clock_set_wake_fd(-1);
    close(fds[0]);
    close(fds[1]);
}

// Bursts that come faster than the program reads, into the interrupt-driven ring: the ring keeps
// every byte it has room for (size - 1) and, once full, loses only what arrives while it is
// full; the program's reads in between make room for that many of the next burst. The handler
// keeps up meanwhile, so the UART itself never overruns (LSR OE, sticky until LSR is read,
// stays clear). Each step lets its burst settle before the reads, so what is kept is exact.
TEST_F(Waits, TheRingKeepsWhatItHasRoomForWhileTheProgramFallsBehind) {
    ComPort* p = open_rx();
    struct Step {
        size_t burst;  // bytes the far end sends at once
        size_t reads;  // bytes the program takes after it has arrived
    } steps[] = {{600, 100}, {900, 0}, {700, 150}, {400, 2047}, {300, 300}};
    const size_t room = sizeof rx - 1;
    std::string model;  // what the ring holds by its rule
    std::string sent_all, read_all, model_read;
    unsigned seed = 1;
    for (const Step& s : steps) {
        std::string burst = pattern(s.burst, seed++);
        sent_all += burst;
        model += burst.substr(0, std::min(burst.size(), room - model.size()));
        com1.peer_write(burst);
        // The UART takes the burst off the wire ahead of its receiver: the burst's line time
        // (and a margin for the host) lets every character of it reach the ring or be lost.
        std::this_thread::sleep_for(std::chrono::microseconds(s.burst * 87 + 100000));
        ASSERT_TRUE(host_wait([&] { return com1.peer_wire_pending() == 0; }, 5000));
        ASSERT_TRUE(host_wait([&] { return ring_fill(p) == model.size(); }, 5000))
            << ring_fill(p) << " bytes in the ring, by its rule " << model.size();
        interrupts_wait_idle(500);
        ASSERT_EQ(ring_fill(p), model.size());
        size_t n = std::min(s.reads, model.size());
        read_all += take(p, n);
        model_read += model.substr(0, n);
        model.erase(0, n);
    }
    EXPECT_EQ(read_all, model_read) << "the bytes kept are the ones the ring had room for";
    EXPECT_LT(read_all.size(), sent_all.size()) << "the steps do overfill the ring";
    EXPECT_EQ(inportb(COM1 + UART_LSR) & LSR_OE, 0) << "the UART never overran";
}

// A polled UART at 115200 (a character every 87 us) and a burst of 300. A reader twenty times
// slower than the line (one character a millisecond, well within the grace the model gives an
// unread RBR) loses none and never sees OE: the characters behind RBR wait on the wire. A reader
// that stops for 400 ms loses, as the 8250 would, the characters replaced in RBR: one per grace
// while it is away, the run that starts with the one unread in RBR as it stopped; OE shows once,
// at its first LSR read after the pause; everything after arrives intact and in order.
TEST_F(Waits, ASlowReaderLosesNothingAndOnlyAPauseOverrunsRbr) {
    ComPort* p = open_port(COM1, 115200, nullptr, nullptr);
    ASSERT_TRUE(p->is_open);
    const std::string data = pattern(300, 9);
    struct Read {
        std::string got;
        int oe_seen = 0;  // LSR reads that showed OE
        double pause_ms = 0;
    };
    // Reads until the line has been quiet for 200 ms; after `before` characters it stops for
    // pause_ms, every read after sleeping gap.
    auto read_line = [&](size_t before, int pause_ms, std::chrono::microseconds gap) {
        Read r;
        auto quiet_since = SteadyClock::now();
        auto last_read = quiet_since;
        while (SteadyClock::now() - quiet_since < std::chrono::milliseconds(200)) {
            if (pause_ms > 0 && r.got.size() == before && r.pause_ms == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
                r.pause_ms =
                    std::chrono::duration<double, std::milli>(SteadyClock::now() - last_read)
                        .count();
            }
            uint8_t lsr = inportb(COM1 + UART_LSR);
            if (lsr & LSR_OE) ++r.oe_seen;
            if (lsr & LSR_DR) {
                r.got.push_back(static_cast<char>(inportb(COM1 + UART_RBR)));
                quiet_since = last_read = SteadyClock::now();
                std::this_thread::sleep_for(gap);
            }
        }
        return r;
    };
    com1.peer_write(data);
    Read slow = read_line(0, 0, std::chrono::microseconds(1000));
    EXPECT_EQ(slow.got, data) << "a reader within the grace loses nothing";
    EXPECT_EQ(slow.oe_seen, 0);

    com1.peer_write(data);
    Read paused = read_line(10, 400, std::chrono::microseconds(0));
    ASSERT_GT(paused.got.size(), 10u);
    ASSERT_LT(paused.got.size(), data.size()) << "the pause overran RBR";
    size_t lost = data.size() - paused.got.size();
    EXPECT_EQ(paused.got, data.substr(0, 10) + data.substr(10 + lost))
        << "the run from the character in RBR as the reader stopped is gone, no more";
    EXPECT_EQ(paused.oe_seen, 1) << "OE at the first LSR read after the pause, cleared by it";
    EXPECT_LE(static_cast<double>(lost), paused.pause_ms / GRACE_MS + 1)
        << "one character replaced per grace at most, over " << paused.pause_ms << " ms";
}

// A send towards a paced pty cable (a wire of its own) while the program sleeps in a wait for
// room: the line thread hands the characters over ahead of their time, and the far end gets
// every one in order; yet TEMT, the line falling quiet, comes no earlier than the line's time
// for all of them, so a program that waits for it before changing the rate or hanging up loses
// nothing. With XON/XOFF on, a stop from the far end takes hold within a few characters, as
// with the chip's transmitter: no more than a short run was handed over ahead of it.
TEST_F(Waits, ASendAheadOfTheLineKeepsTemtAndAStopFromTheFarEnd) {
    PacedLink link(9600, 10, false);
    ASSERT_TRUE(link.ok()) << link.error();
    int far = open_far_end(link);
    ASSERT_GE(far, 0);
    std::mutex got_lock;
    std::string got;  // what the far end received
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) {
            pollfd pfd{far, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) continue;
            char buf[256];
            ssize_t k = read(far, buf, sizeof buf);
            std::lock_guard<std::mutex> g(got_lock);
            if (k > 0) got.append(buf, static_cast<size_t>(k));
        }
    });
    auto received = [&] {
        std::lock_guard<std::mutex> g(got_lock);
        return got.size();
    };
    uart_connect_line(COM1, nullptr);
    setenv("KAVIM_COM1", link.path_a().c_str(), 1);
    uint8_t tx[1024];
    ComPort* p = open_port(COM1, 9600, rx, tx);
    ASSERT_TRUE(p->is_open);
    const auto char_time = std::chrono::microseconds(1000000 * 10 / 9600);
    const ptrdiff_t ring_room = static_cast<ptrdiff_t>(sizeof tx) - 1;
    auto send = [&](const std::string& s) {
        ASSERT_EQ(port_write_block(p, static_cast<int32_t>(s.size()),
                                   reinterpret_cast<const uint8_t*>(s.data())),
                  static_cast<int32_t>(s.size()));
    };

    const std::string data = pattern(600, 11), more = pattern(400, 12);
    auto start = SteadyClock::now();
    send(data);
    EXPECT_TRUE(comm_detail::wait_tx_room_until(p, ring_room, clock_ms() + 20000));
    ASSERT_TRUE(uart_at(COM1)->wait_transmit_empty(20000));
    auto quiet = SteadyClock::now();
    EXPECT_GE(quiet - start, (data.size() - 1) * char_time)
        << "TEMT not before the line's time for the characters";
    ASSERT_TRUE(host_wait([&] { return received() >= data.size(); }, 5000));

    p->flow_mode = FLOW_XON;
    send(more);
    size_t at_stop = 0, after_stop = 0;
    std::thread stopper([&] {
        // XOFF once 100 more have come; what comes after it is what was on its way.
        ASSERT_TRUE(host_wait([&] { return received() >= data.size() + 100; }, 10000));
        ASSERT_EQ(write(far, "\x13", 1), 1);
        at_stop = received();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        after_stop = received();
        ASSERT_EQ(write(far, "\x11", 1), 1);
    });
    comm_detail::wait_tx_room_until(p, ring_room, clock_ms() + 20000);
    stopper.join();
    EXPECT_LE(after_stop - at_stop, 24u) << "the stop took hold within a short run";
    EXPECT_LT(after_stop, data.size() + more.size()) << "output stopped";
    ASSERT_TRUE(host_wait([&] { return received() >= data.size() + more.size(); }, 10000));
    reading = false;
    reader.join();
    EXPECT_EQ(got, data + more) << "every character in order, and output resumed on XON";
    port_close(p);
    port_release(p);
    close(far);
    uart_connect_line(COM1, com1.uart_end());
}

// A loop waiting for the line to carry the end of a send sleeps until the transmit ring has
// emptied, not once for each byte the handler moves (its idle hook runs before each sleep), and
// a key ends the sleep early, with the rest still queued.
TEST_F(Waits, AWaitForTheRingToEmptySleepsThroughTheSendAndAKeyEndsIt) {
    PacedLink link(9600, 10, false);
    ASSERT_TRUE(link.ok()) << link.error();
    uart_connect_line(COM1, nullptr);
    setenv("KAVIM_COM1", link.path_a().c_str(), 1);
    int fds[2];
    ASSERT_TRUE(key_pipe(fds));
    uint8_t tx[1024];
    ComPort* p = open_port(COM1, 9600, rx, tx);
    ASSERT_TRUE(p->is_open);
    const std::string data = pattern(200, 21);
    auto send = [&] {
        ASSERT_EQ(port_write_block(p, static_cast<int32_t>(data.size()),
                                   reinterpret_cast<const uint8_t*>(data.data())),
                  static_cast<int32_t>(data.size()));
    };

    send();  // about 0.2 s of line time
    hook_runs = 0;
    port_wait_ring_empty_or_key(p);
    EXPECT_LE(port_tx_pending(p), 2) << "only the UART's last bytes are left";
    EXPECT_LE(hook_runs.load(), 3) << "slept through the send, not woken for each byte";
    ASSERT_TRUE(uart_at(COM1)->wait_transmit_empty(5000));

    send();
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(write(fds[1], "k", 1), 1);
    });
    port_wait_ring_empty_or_key(p);
    typist.join();
    EXPECT_GT(port_tx_pending(p), 50) << "ended by the key, well before the send's end";
    EXPECT_EQ(comm_detail::key_poll_bios(), KEY_ESC);
    port_drop_output(p);
    port_close(p);
    port_release(p);
    clock_set_wake_fd(-1);
    close(fds[0]);
    close(fds[1]);
    uart_connect_line(COM1, com1.uart_end());
}

// A wait for one byte (an answer) on a line with a wire of its own watches the line on the
// program's own thread while the UART's thread leaves it alone. Once the wait has ended, that
// thread takes the line back by itself: what comes while the program does something else still
// reaches the ring through the receive interrupt, with no call into the port.
TEST_F(Waits, AfterAnAnswerWaitTheLineThreadTakesTheLineBack) {
    PacedLink link(115200, 10, false);
    ASSERT_TRUE(link.ok()) << link.error();
    int far = open_far_end(link);
    ASSERT_GE(far, 0);
    ComPort* p = open_rx(link.path_a());
    ASSERT_TRUE(p->is_open);
    for (char answer : std::string("ABC")) {
        std::thread far_end([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(write(far, &answer, 1), 1);
        });
        EXPECT_EQ(port_wait_byte(p, -1, 5000), answer);
        far_end.join();
        // Not waiting on the port now: the line thread alone can take these.
        ASSERT_EQ(write(far, "xyz", 3), 3);
        EXPECT_TRUE(host_wait([&] { return ring_fill(p) == 3; }, 2000))
            << "bytes that came after the wait reached the ring: " << ring_fill(p);
        EXPECT_EQ(take(p, 3), "xyz");
    }
    port_close(p);
    port_release(p);
    close(far);
    uart_connect_line(COM1, com1.uart_end());
}

}  // namespace
