// The idle nap of polling loops on the host clock: a loop that finds nothing naps instead of
// spinning, and its nap ends as soon as what it waits for happens (a key pushed, the wake
// descriptor readable, a device's clock_wake) or the tick count changes, well before the
// nap's bound.
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "test_uart_util.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool key_waiting() {  // INT 16h 01h, which reports its poll to the nap as the BIOS service does
    REGS r{};
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    return !(r.x.flags & FLAG_ZF);
}

uint32_t ticks() {  // INT 1Ah 00h
    REGS r{};
    r.h.ah = 0x00;
    int86(0x1A, &r, &r);
    return uint32_t(r.x.cx) << 16 | r.x.dx;
}

class Nap : public ::testing::Test {
protected:
    void SetUp() override {
        clock_set_manual(false);
        kbd_clear();
        ASSERT_EQ(pipe(fds), 0);
    }
    void TearDown() override {
        clock_set_wake_fd(-1);
        close(fds[0]);
        close(fds[1]);
        kbd_clear();
    }
    int fds[2];
};

// Each source, in the middle of a nap (125 ms after the loop began waiting, naps lasting 50 ms):
// the loop sees it within a small fraction of the nap's bound (the best of three rounds, so a
// loaded machine's scheduling does not decide), and it polled only a few times meanwhile.
TEST_F(Nap, EndsOnEachWakeSource) {
    static std::atomic<bool> flag{false};
    struct Case {
        const char* source;
        std::function<void()> arm;    // another thread: makes the thing happen
        std::function<bool()> found;  // the loop's poll
    } cases[] = {
        {"key pushed", [] { kbd_push(0x1E61); }, [] { return key_waiting(); }},
        {"wake descriptor readable", [this] { ASSERT_EQ(write(fds[1], "k", 1), 1); },
         [this] {
             pollfd p = {fds[0], POLLIN, 0};
             bool ready = poll(&p, 1, 0) > 0;
             clock_poll(ready);
             return ready;
         }},
        {"device wake",
         [] {
             flag = true;
             clock_wake();
         },
         [] {
             bool set = flag.load();
             clock_poll(set);
             return set;
         }},
    };
    clock_set_wake_fd(fds[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<double> lags;
        int most_polls = 0;
        for (int round = 0; round < 3; ++round) {
            kbd_clear();
            flag = false;
            char drain[8];
            pollfd p = {fds[0], POLLIN, 0};
            if (poll(&p, 1, 0) > 0) {
                ASSERT_GT(read(fds[0], drain, sizeof drain), 0);
            }
            Clock::time_point armed{};
            std::atomic<bool> done{false};
            std::thread t([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100 + NAP_MAX_MS / 2));
                armed = Clock::now();
                c.arm();
                done = true;
            });
            int polls = 0;
            while (!c.found()) ++polls;
            Clock::time_point seen = Clock::now();
            t.join();
            ASSERT_TRUE(done.load());
            lags.push_back(std::chrono::duration<double, std::milli>(seen - armed).count());
            most_polls = std::max(most_polls, polls);
        }
        std::sort(lags.begin(), lags.end());
        EXPECT_LT(lags[0], NAP_MAX_MS / 4.0) << "woken by the source, not by the nap's bound";
        EXPECT_LT(most_polls, 60) << "125 ms of waiting is a few naps, not a spin";
    }
}

// A loop waiting for the tick count to change sees each change within a few milliseconds,
// though it naps in between.
TEST_F(Nap, TickWatchingLoopSeesTheChangeOnTime) {
    std::vector<double> lags;
    int most_polls = 0;
    for (int round = 0; round < 3; ++round) {
        uint32_t start = ticks();
        int polls = 0;
        uint32_t now;
        while ((now = ticks()) == start) ++polls;
        uint64_t at = clock_ms();
        uint64_t due = (uint64_t(now) * 65536000ull + 1193181ull) / 1193182ull;  // its first ms
        lags.push_back(double(at) - double(due));
        most_polls = std::max(most_polls, polls);
    }
    std::sort(lags.begin(), lags.end());
    EXPECT_LT(lags[0], 10.0) << "the best of three rounds";
    EXPECT_LT(most_polls, 60) << "a tick of waiting is a nap or two, not a spin";
}

}  // namespace

namespace {

std::atomic<int> count{0};  // what the waits below wait on: moved by another thread

bool count_reached(const void* want) { return count.load() >= *static_cast<const int*>(want); }

}  // namespace

// A wait for a count wakes when the count is reached and not before: the waker signals every
// step, but the wait ends only on the last one, and soon after it.
TEST_F(Nap, AWaitForACountEndsOnTheCountAndNotBefore) {
    count = 0;
    const int want = 5;
    std::atomic<bool> ended{false};
    std::atomic<int> seen_at_end{-1};
    std::thread waiter([&] {
        EXPECT_TRUE(clock_wait(count_reached, &want, CLOCK_NO_DEADLINE));
        seen_at_end = count.load();
        ended = true;
    });
    for (int i = 1; i < want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        count = i;
        clock_wake();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ended.load()) << "one short of the count: still waiting";
    Clock::time_point last = Clock::now();
    count = want;
    clock_wake();
    ASSERT_TRUE(wait_until([&] { return ended.load(); }, 2000));
    waiter.join();
    EXPECT_EQ(seen_at_end.load(), want);
    double lag_ms = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
    EXPECT_LT(lag_ms, 500.0);
}

// What a device thread is told of the program's sleep (clock_program_sleep): a clock_wait
// shows itself asleep until its deadline, with the device its condition counts and the count
// it still needs taken afresh at each ask (a count fixed when the wait began would have a
// device gather for characters already handed over); a nap of a loop that never reads the time
// shows as a display; awake, on the manual clock, nothing.
TEST_F(Nap, ADeviceIsToldOfTheSleepAndWhatItStillNeeds) {
    count = 0;
    const int want = 1;
    static std::atomic<uint32_t> short_of{40};
    ClockNeed need{0x3F8, [](const void*) { return short_of.load(); }, nullptr, nullptr};
    EXPECT_FALSE(clock_program_sleep().asleep) << "nobody sleeps yet";
    uint64_t deadline = clock_ms() + 5000;
    std::thread waiter([&] { EXPECT_TRUE(clock_wait(count_reached, &want, deadline, need)); });
    ASSERT_TRUE(wait_until([] { return clock_program_sleep().asleep; }, 2000));
    ClockSleep s = clock_program_sleep();
    EXPECT_EQ(s.device, 0x3F8);
    EXPECT_EQ(s.received, 40u);
    EXPECT_EQ(s.sent, 0u) << "nothing to send was counted";
    EXPECT_FALSE(s.display) << "a wait with a deadline is timed";
    EXPECT_GT(s.until, Clock::now() + std::chrono::milliseconds(1000))
        << "it sleeps to its deadline";
    EXPECT_LE(s.until, Clock::now() + std::chrono::milliseconds(5000));
    short_of = 3;  // the device handed characters over: the next ask sees what is left
    EXPECT_EQ(clock_program_sleep().received, 3u);
    count = want;
    clock_wake();
    waiter.join();
    EXPECT_FALSE(clock_program_sleep().asleep) << "awake again";

    std::atomic<bool> stop{false};
    std::thread display([&] {
        while (!stop.load()) clock_poll(false);  // never reads the time
    });
    EXPECT_TRUE(wait_until([] { return clock_program_sleep().display; }, 2000));
    stop = true;
    clock_wake();
    display.join();

    clock_set_manual(true, 100);
    std::thread manual([&] {
        for (int i = 0; i < 50; ++i) clock_poll(false);
    });
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(clock_program_sleep().asleep) << "manual clock";
    manual.join();
    clock_set_manual(false);
}

// A deadline ends a wait once, on time; the wake that comes after it is not kept for the next
// wait, which lasts its own time; and a condition that already holds returns at once.
TEST_F(Nap, ADeadlineEndsAWaitOnceAndLeavesNoStaleWake) {
    count = 0;
    const int never = 1000, zero = 0;
    uint64_t start = clock_ms();
    EXPECT_FALSE(clock_wait(count_reached, &never, start + 60));
    uint64_t after = clock_ms();
    EXPECT_GE(after, start + 60) << "not before the deadline";
    EXPECT_LT(after, start + 60 + 1000) << "and not long after it";
    count = never;  // came true after its wait ended: nobody is woken, nothing is kept
    clock_wake();
    count = 0;
    start = clock_ms();
    EXPECT_FALSE(clock_wait(count_reached, &never, start + 60));
    EXPECT_GE(clock_ms(), start + 60) << "the late wake did not end the next wait";
    start = clock_ms();
    EXPECT_TRUE(clock_wait(count_reached, &zero, start + 5000));
    EXPECT_LT(clock_ms(), start + 100);
}

// A loop that never reads the time (a menu waiting for a key) sleeps ever longer while nothing
// happens, so an idle second costs a handful of polls; a key still ends its wait at once.
TEST_F(Nap, AnIdleLoopWakesRarelyYetAtOnceForAKey) {
    Clock::time_point pushed{};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        pushed = Clock::now();
        kbd_push(0x1E61);
    });
    int polls = 0;
    while (!key_waiting()) ++polls;
    Clock::time_point seen = Clock::now();
    t.join();
    EXPECT_LT(polls, 60) << "1.5 s of idling is a few naps";
    double lag_ms = std::chrono::duration<double, std::milli>(seen - pushed).count();
    EXPECT_LT(lag_ms, 200.0) << "the key ends the nap, not its bound";
}

// Device events streaming to a loop that never reads the time (a terminal showing a line at
// 115200: a character every 87 us): the loop is woken in batches, a few hundred times a second
// at most, not once per event, yet it takes every event; and a key typed meanwhile is seen at
// once, not after the stream.
TEST_F(Nap, AStreamReachesAnUntimedLoopInBatchesAndAKeyAtOnce) {
    std::atomic<int> sent{0};
    std::atomic<bool> streaming{true};
    Clock::time_point typed{};
    clock_set_wake_fd(fds[0]);
    std::thread device([&] {
        Clock::time_point start = Clock::now();
        bool key = false;
        while (Clock::now() - start < std::chrono::milliseconds(400)) {
            sent.fetch_add(1);
            clock_wake();
            if (!key && Clock::now() - start > std::chrono::milliseconds(200)) {
                typed = Clock::now();
                ASSERT_EQ(write(fds[1], "k", 1), 1);
                key = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(87));
        }
        streaming = false;
        clock_wake();
    });
    int taken = 0, looks = 0;
    Clock::time_point seen{};
    while (streaming.load() || taken < sent.load()) {
        int now_sent = sent.load();
        pollfd p = {fds[0], POLLIN, 0};
        bool key = seen == Clock::time_point{} && poll(&p, 1, 0) > 0;
        if (key) {  // taken, as the terminal's reader takes it
            seen = Clock::now();
            char k;
            ASSERT_EQ(read(fds[0], &k, 1), 1);
        }
        bool found = now_sent > taken || key;
        if (now_sent > taken) {
            taken = now_sent;
            ++looks;
        }
        clock_poll(found);
    }
    device.join();
    EXPECT_EQ(taken, sent.load()) << "every event taken";
    EXPECT_LT(looks, 200) << "woken in batches, not for each of " << sent.load() << " events";
    ASSERT_TRUE(seen != Clock::time_point{}) << "the key was seen";
    double lag_ms = std::chrono::duration<double, std::milli>(seen - typed).count();
    EXPECT_LT(lag_ms, 50.0) << "the key ends the wait while the stream goes on";
}
