// The BIOS keyboard through INT 16h on the headless machine: polls that never block, the Insert
// toggle, Ctrl-C as a key, the scripted queue running out, the full buffer.
#include "pc/bios.h"

#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/speaker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Runs one INT 16h call with AH as the function number and the other registers zero. The same REGS
// block is input and output, so the caller gets AX and the flags together.
REGS kb(uint8_t ah) {
    REGS r{};
    r.h.ah = ah;
    int86(0x16, &r, &r);
    return r;
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pc_start(pc_test_config()), 0); }
    // The handler is cleared before the machine stops, so count_break is not left installed after
    // the test that set it.
    void TearDown() override {
        dos_set_break_handler(nullptr);
        pc_stop();
    }
};

TEST_F(Keyboard, PollDoesNotBlockOrConsume) {
    REGS r = kb(0x01);
    EXPECT_TRUE(r.x.flags & FLAG_ZF) << "no key: ZF set at once";
    pc_push_key(0x1C0D);
    r = kb(0x01);
    EXPECT_FALSE(r.x.flags & FLAG_ZF);
    EXPECT_EQ(r.x.ax, 0x1C0D);
    EXPECT_EQ(kb(0x01).x.ax, 0x1C0D) << "still there";
    EXPECT_EQ(kb(0x00).x.ax, 0x1C0D);
    EXPECT_TRUE(kb(0x01).x.flags & FLAG_ZF);
}

TEST_F(Keyboard, StoreKeyPutsItInTheBuffer) {
    REGS r{};
    r.h.ah = 0x05;
    // CX holds the key to store, scan code in CH and character in CL: 4800h is Up, with character
    // 0. AL = 0 on return means there was room.
    r.x.cx = 0x4800;
    int86(0x16, &r, &r);
    EXPECT_EQ(r.h.al, 0);
    EXPECT_EQ(kb(0x10).x.ax, 0x4800) << "enhanced read answers as 00h";
}

TEST_F(Keyboard, ScriptedKeysComeInOrder) {
    pc_push_text("Ab ");
    pc_push_bytes("\x1b[1;5D\x1bOP");
    pc_push_keys({0x011B});
    // "Ab " gives the first three codes, the two escape sequences decode to Ctrl-Left (7300h) and
    // F1 (3B00h), and 011Bh was pushed as a finished code.
    const uint16_t want[] = {0x1E41, 0x3062, 0x3920, 0x7300, 0x3B00, 0x011B};
    for (uint16_t w : want) EXPECT_EQ(kb(0x00).x.ax, w);
}

TEST_F(Keyboard, InsToggleTheInsertBit) {
    EXPECT_EQ(kb(0x02).h.al & 0x80, 0);
    pc_push_key(0x5200);
    EXPECT_EQ(kb(0x02).h.al & 0x80, 0x80) << "toggled when struck, before it is read";
    EXPECT_EQ(peekb(0x40, 0x17) & 0x80, 0x80);
    EXPECT_EQ(kb(0x00).x.ax, 0x5200);
    pc_push_bytes("\x1b[2~");
    // The second Ins, this time from terminal bytes, turns bit 7 off again although nobody has
    // read it.
    EXPECT_EQ(kb(0x02).h.al & 0x80, 0);
}

int breaks = 0;
void count_break() { ++breaks; }

TEST_F(Keyboard, CtrlCIsAKeyStandingInForCtrlBreak) {
    breaks = 0;
    dos_set_break_handler(count_break);
    pc_push_bytes("\x03");
    // The handler has run by the time the push returns, before any read, and the key still reaches
    // the buffer.
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(kb(0x00).x.ax, 0x2E03);
}

TEST_F(Keyboard, WaitWithAnEmptyScriptThrowsInsteadOfHanging) {
    EXPECT_THROW(kb(0x00), KeysExhausted);
    // The fixture has already started a machine, so it must be stopped before a start with another
    // configuration; TearDown stops the second one.
    pc_stop();
    MachineConfig c = pc_test_config();
    int asked = 0;
    c.on_keys_exhausted = [&asked] {
        // Returning true makes the read look again instead of throwing. The first two calls add
        // nothing, the third supplies the key, so asked ends at 3.
        if (++asked == 3) pc_push_key(0x3920);
        return true;
    };
    ASSERT_EQ(pc_start(c), 0);
    EXPECT_EQ(kb(0x00).x.ax, 0x3920);
    EXPECT_EQ(asked, 3);
}

TEST_F(Keyboard, KeyFromAnotherThread) {
    pc_stop();
    MachineConfig c = pc_test_config();
    c.manual_clock = false;
    c.on_keys_exhausted = [] { return true; };
    ASSERT_EQ(pc_start(c), 0);
    std::thread t([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pc_push_key(0x011B);
    });
    EXPECT_EQ(kb(0x00).x.ax, 0x011B);
    t.join();
}

TEST_F(Keyboard, FullBufferDropsAndBeeps) {
    speaker_clear_log();
    // Two pushes more than the queue holds: both extra keys are lost, and each leaves one entry in
    // the speaker log, which was emptied first.
    for (size_t i = 0; i < KBD_QUEUE_SIZE + 2; ++i) pc_push_key(0x1E61);
    EXPECT_EQ(kbd_count(), KBD_QUEUE_SIZE);
    EXPECT_EQ(speaker_log().size(), 2u);
}

}  // namespace
