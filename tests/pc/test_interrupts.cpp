// Interrupt delivery end to end: UART cause -> OUT2 -> 8259 -> interrupt flag -> vector table ->
// entry on the interrupt thread -> end of interrupt. Entries are plain functions, so what they
// see goes through atomics and a locked buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "pc/interrupts.h"
#include "pc/pic8259.h"
#include "pc/ports.h"
#include "pc/uart8250.h"
#include "test_uart_util.h"

namespace {

constexpr int WAIT_MS = 3000;
constexpr int TEST_VECTOR = 0x08 + TEST_IRQ;  // 0Dh

std::atomic<int> entries{0};                  // entry calls so far
std::atomic<bool> saw_interrupt_ctx{true};    // every entry ran with in_interrupt() true
std::atomic<uint16_t> entry_base{TEST_BASE};  // the UART the test entry serves
std::mutex got_lock;
std::string got;  // bytes the entries took, in order

void take(char c) {
    std::lock_guard<std::mutex> guard(got_lock);
    got.push_back(c);
}

std::string received() {
    std::lock_guard<std::mutex> guard(got_lock);
    return got;
}

// Serves every pending cause of the UART, then ends the interrupt, as the comm entries do.
void serving_entry() {
    if (!in_interrupt()) saw_interrupt_ctx = false;
    uint16_t base = entry_base;
    for (;;) {
        uint8_t iir = inportb(base + UART_IIR);
        if (iir & IIR_NONE) break;
        if (iir == IIR_RDA) take(static_cast<char>(inportb(base + UART_RBR)));
        if (iir == IIR_RLS) inportb(base + UART_LSR);
        if (iir == IIR_MS) inportb(base + UART_MSR);
    }
    outportb(PIC_COMMAND, PIC_EOI);
    ++entries;
}

// Takes one byte and leaves the interrupt in service (no EOI).
void no_eoi_entry() {
    take(static_cast<char>(inportb(entry_base + UART_RBR)));
    ++entries;
}

std::atomic<bool> slow_entry_done{false};
std::atomic<bool> slow_entry_started{false};
// Tries to re-enable interrupts inside the entry (step 1 of the comm entries), then dawdles.
void slow_entry() {
    slow_entry_started = true;
    enable();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    inportb(entry_base + UART_RBR);
    slow_entry_done = true;
    outportb(PIC_COMMAND, PIC_EOI);
}

struct InterruptTest : ::testing::Test {
    Uart8250 uart{TEST_BASE, TEST_IRQ};
    Regs r{uart};
    LinePair pair;

    void SetUp() override {
        interrupts_reset();
        pic_reset();
        entries = 0;
        saw_interrupt_ctx = true;
        entry_base = TEST_BASE;
        {
            std::lock_guard<std::mutex> guard(got_lock);
            got.clear();
        }
        uart.attach();
        uart.connect_borrowed(pair.uart_end());
        r.divisor(1);
    }
    void TearDown() override {
        outportb(PIC_MASK, PIC_RESET_MASK);
        r.out(UART_IER, 0);
        uart.connect_borrowed(nullptr);
        interrupts_wait_idle(WAIT_MS);
        interrupts_reset();
        pic_reset();
    }
    void arm(InterruptEntry entry, uint8_t ier) {
        setvect(TEST_VECTOR, entry);
        r.out(UART_IER, ier);
        r.out(UART_MCR, MCR_OUT2 | MCR_DTR | MCR_RTS);
        outportb(PIC_MASK, static_cast<uint8_t>(inportb(PIC_MASK) & ~(1u << TEST_IRQ)));
    }
};

TEST(VectorTable, GetAndSet) {
    interrupts_reset();
    for (int v = 0; v < 256; ++v) ASSERT_EQ(getvect(v), nullptr);
    setvect(0x0C, serving_entry);
    EXPECT_EQ(getvect(0x0C), serving_entry);
    EXPECT_EQ(getvect(0x0B), nullptr);
    setvect(0x0C, nullptr);
    EXPECT_EQ(getvect(0x0C), nullptr);
}

TEST(InterruptFlag, DisableIsALockHeldUntilEnable) {
    EXPECT_TRUE(interrupts_enabled());
    disable();
    disable();  // CLI twice is still one CLI
    EXPECT_FALSE(interrupts_enabled());
    enable();
    EXPECT_TRUE(interrupts_enabled());
    enable();  // STI with interrupts on does nothing
    EXPECT_TRUE(interrupts_enabled());
}

TEST_F(InterruptTest, ReceivedBytesReachTheEntryInOrder) {
    arm(serving_entry, IER_RDA | IER_RLS);
    r.divisor(3);  // 38400: 260 us a character
    std::string text;
    for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>(i));
    pair.peer_write(text);
    ASSERT_TRUE(wait_until([] { return received().size() >= 256; }, WAIT_MS));
    EXPECT_EQ(received(), text) << "no byte lost or reordered";
    EXPECT_TRUE(saw_interrupt_ctx);
    ASSERT_TRUE(interrupts_wait_idle(WAIT_MS));
    EXPECT_EQ(pic_in_service(), 0);
}

TEST_F(InterruptTest, DisabledInterruptsHoldTheEntryOff) {
    arm(serving_entry, IER_RDA);
    disable();
    pair.peer_write("a");
    ASSERT_TRUE(wait_until([&] { return uart.irq_output(); }, WAIT_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entries, 0);
    enable();
    ASSERT_TRUE(wait_until([] { return received() == "a"; }, WAIT_MS));
}

std::atomic<std::thread::id> entry_thread{};
void thread_noting_entry() {
    entry_thread = std::this_thread::get_id();
    serving_entry();
}

// As the processor took a pending interrupt right after STI: what the program itself raised
// between disable() and enable() (THR empty, from its IER write) has run when enable() returns,
// on the program's own thread, with no hand-over to the interrupt thread.
TEST_F(InterruptTest, WhatTheProgramRaisedWithInterruptsOffRunsInItsEnable) {
    arm(thread_noting_entry, 0);
    ASSERT_TRUE(interrupts_wait_idle(WAIT_MS));
    disable();
    r.out(UART_IER, IER_THRE);  // THR is empty: the cause is raised at once
    EXPECT_TRUE(uart.irq_output());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entries, 0);
    enable();
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(entry_thread.load(), std::this_thread::get_id());
    EXPECT_TRUE(saw_interrupt_ctx);
    EXPECT_FALSE(uart.irq_output());
}

TEST_F(InterruptTest, InServiceIrqWaitsForEndOfInterrupt) {
    arm(no_eoi_entry, IER_RDA);
    pair.peer_write("xy");
    ASSERT_TRUE(wait_until([] { return entries == 1; }, WAIT_MS));
    ASSERT_TRUE(
        wait_until([&] { return pair.peer_wire_pending() == 0 && uart.irq_output(); }, WAIT_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entries, 1) << "the second byte waits while IRQ is in service";
    outportb(PIC_COMMAND, PIC_EOI);
    ASSERT_TRUE(wait_until([] { return entries == 2; }, WAIT_MS));
    EXPECT_EQ(received(), "xy");
}

TEST_F(InterruptTest, MaskedIrqWaitsForUnmask) {
    arm(serving_entry, IER_RDA);
    outportb(PIC_MASK, inportb(PIC_MASK) | (1u << TEST_IRQ));
    pair.peer_write("m");
    ASSERT_TRUE(wait_until([&] { return uart.irq_output(); }, WAIT_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entries, 0);
    outportb(PIC_MASK, static_cast<uint8_t>(inportb(PIC_MASK) & ~(1u << TEST_IRQ)));
    ASSERT_TRUE(wait_until([] { return received() == "m"; }, WAIT_MS));
}

TEST_F(InterruptTest, EmptyVectorMasksTheIrqLikeTheBios) {
    arm(nullptr, IER_THRE);  // THR empty: the cause is there at once and never goes away
    ASSERT_TRUE(wait_until([] { return (pic_mask() & (1u << TEST_IRQ)) != 0; }, WAIT_MS));
    ASSERT_TRUE(interrupts_wait_idle(WAIT_MS));
    EXPECT_EQ(pic_in_service(), 0);
    EXPECT_TRUE(uart.irq_output()) << "the cause is still pending, only masked";
}

TEST_F(InterruptTest, EntryKeepsTheFlagUntilItReturns) {
    slow_entry_done = false;
    slow_entry_started = false;
    arm(slow_entry, IER_RDA);
    pair.peer_write("s");
    ASSERT_TRUE(wait_until([] { return slow_entry_started.load(); }, WAIT_MS));
    disable();  // must wait for the entry, its enable() notwithstanding
    EXPECT_TRUE(slow_entry_done);
    enable();
}

// The machine's two ports, each with its own entry on its own vector.
std::atomic<int> com1_entries{0}, com2_entries{0};
std::atomic<int> com1_byte{-1}, com2_byte{-1};
void com1_entry() {
    ++com1_entries;
    while (!(inportb(COM1_BASE + UART_IIR) & IIR_NONE)) com1_byte = inportb(COM1_BASE);
    outportb(PIC_COMMAND, PIC_EOI);
}
void com2_entry() {
    ++com2_entries;
    while (!(inportb(COM2_BASE + UART_IIR) & IIR_NONE)) com2_byte = inportb(COM2_BASE);
    outportb(PIC_COMMAND, PIC_EOI);
}

TEST(MachinePorts, Com1AndCom2EachOnTheirOwnVector) {
    interrupts_reset();
    pic_reset();
    LinePair line1, line2;
    ASSERT_EQ(uart_connect_line(COM1_BASE, line1.uart_end()), UART_OK);
    ASSERT_EQ(uart_connect_line(COM2_BASE, line2.uart_end()), UART_OK);
    setvect(0x0C, com1_entry);
    setvect(0x0B, com2_entry);
    for (uint16_t base : {COM1_BASE, COM2_BASE}) {
        Regs r{*uart_at(base)};
        r.divisor(1);
        r.out(UART_IER, IER_RDA);
        r.out(UART_MCR, MCR_OUT2);
    }
    outportb(PIC_MASK, inportb(PIC_MASK) & ~0x18);
    line1.peer_write("1");
    line2.peer_write("2");
    EXPECT_TRUE(wait_until([] { return com1_byte == '1' && com2_byte == '2'; }, WAIT_MS));
    EXPECT_EQ(com1_entries, 1);
    EXPECT_EQ(com2_entries, 1);
    outportb(PIC_MASK, PIC_RESET_MASK);
    uart_reset_all();
    interrupts_wait_idle(WAIT_MS);
    interrupts_reset();
    pic_reset();
}

}  // namespace
