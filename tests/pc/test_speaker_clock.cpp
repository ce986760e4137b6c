// The speaker ports and the tick clock: a tone programmed as the PC does it, timed by busy-polling
// the BIOS tick on the manual clock, and the idle nap that keeps polls from spinning.
#include "pc/bios.h"

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/speaker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

namespace {

uint32_t ticks() {
    REGS r{};
    r.h.ah = 0x00;
    int86(0x1A, &r, &r);
    return uint32_t(r.x.cx) << 16 | r.x.dx;
}

// The tone routine of the window library, as the PC did it: timer 2 square wave, gate on, wait.
void tone(unsigned hz, double seconds) {
    outportb(0x43, 0xB6);
    unsigned divisor = 1193182 / hz;
    outportb(0x42, uint8_t(divisor));
    outportb(0x42, uint8_t(divisor >> 8));
    outportb(0x61, inportb(0x61) | 0x03);
    uint32_t until = ticks() + uint32_t(seconds * 18.206481934);
    while (ticks() < until) {
    }
    outportb(0x61, inportb(0x61) & ~0x03);
    outportb(0x42, 0);
    outportb(0x42, 0);
}

class Speaker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pc_start(pc_test_config()), 0);
        speaker_clear_log();
    }
    void TearDown() override { pc_stop(); }
};

TEST_F(Speaker, QuarterSecondToneLastsFourOrFiveTicks) {
    pc_advance_ms(30);  // start between two ticks
    tone(1175, 0.25);
    auto log = speaker_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].divisor, 1193182 / 1175);
    EXPECT_EQ(log[0].hz, 1175u);
    // 0.25 s x 18.2 = 4.55: the tick count moves on by 4 while it sounds, which takes between
    // three and four tick periods depending on where in a tick it starts.
    auto tick_at = [](uint64_t ms) { return ms * 1193182 / 65536000; };
    EXPECT_EQ(tick_at(log[0].end_ms) - tick_at(log[0].start_ms), 4u);
    uint64_t ms = log[0].end_ms - log[0].start_ms;
    EXPECT_GT(ms, 3 * 1000 / 18.2065);
    EXPECT_LE(ms, 4 * 1000 / 18.2065 + 1);
    EXPECT_FALSE(speaker_sounding()) << "switched off afterwards";
}

TEST_F(Speaker, SoundsOnlyWithBothGateBitsAndADivisor) {
    outportb(0x43, 0xB6);
    outportb(0x42, 0xA9);
    outportb(0x42, 0x04);  // 1193
    outportb(0x61, 0x01);
    EXPECT_FALSE(speaker_sounding()) << "bit 1 still off";
    outportb(0x61, 0x03);
    EXPECT_TRUE(speaker_sounding());
    EXPECT_EQ(speaker_log().back().hz, 1000u);
    EXPECT_EQ(inportb(0x61) & 0x03, 0x03);
    outportb(0x61, 0x00);
    EXPECT_FALSE(speaker_sounding());
    EXPECT_EQ(speaker_log().size(), 1u);
}

TEST_F(Speaker, TeletypeBellIsLogged) {
    REGS r{};
    r.h.ah = 0x0E;
    r.h.al = 0x07;
    int86(0x10, &r, &r);
    ASSERT_EQ(speaker_log().size(), 1u);
    EXPECT_EQ(pc_cell(0, 0).ch, ' ') << "BEL is not printed";
}

TEST(Clock, EmptyPollsSleepInsteadOfSpinning) {
    clock_set_manual(true, 0);
    for (int i = 0; i < 40; ++i) clock_poll(false);
    EXPECT_EQ(clock_ms(), 40u / IDLE_POLLS_BEFORE_SLEEP) << "one virtual ms every few empty polls";
    clock_poll(true);
    for (int i = 0; i < IDLE_POLLS_BEFORE_SLEEP - 1; ++i) clock_poll(false);
    EXPECT_EQ(clock_ms(), 10u) << "a poll that found something restarts the count";
    clock_set_manual(false);
    auto t0 = std::chrono::steady_clock::now();
    rusage r0{};
    getrusage(RUSAGE_THREAD, &r0);
    constexpr int NAPS = 5;
    for (int i = 0; i < NAPS * IDLE_POLLS_BEFORE_SLEEP; ++i) {
        clock_poll(false);
        (void)
            clock_ms();  // a loop that looks at the time may have a deadline: its naps are bounded
    }
    auto wall = std::chrono::steady_clock::now() - t0;
    rusage r1{};
    getrusage(RUSAGE_THREAD, &r1);
    EXPECT_GE(wall, std::chrono::milliseconds(4 * NAP_MAX_MS))
        << "with nothing to wake it, a nap lasts its bound on the host clock";
    // A nap that sleeps gives the processor up (a voluntary switch) at least once; a spin never.
    EXPECT_GE(r1.ru_nvcsw - r0.ru_nvcsw, NAPS) << "sleeping, not spinning";
}

}  // namespace
