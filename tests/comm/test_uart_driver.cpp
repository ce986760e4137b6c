// Register-level tests of the 8250 driver against the UART model: what each method writes into
// LCR, MCR and the divisor latch, what the close method puts back, and how the interrupt entries
// dispatch the causes IIR reports.
#include <chrono>
#include <string>
#include <thread>

#include "test_fixture.h"

namespace {

constexpr uint16_t COM1 = COM1_BASE;
constexpr uint16_t COM2 = COM2_BASE;

// Each divisor is 115200 divided by the rate, so 9600 gives 12 and 115200 gives 1. The value is
// checked from three sides: the latch registers, the driver's own read-back and the divisor seen
// by the far end of the line.
TEST_F(CommTest, BaudRatesProgramTheirDivisorsAndReadBack) {
    struct Case {
        int32_t rate;
        uint16_t divisor;
    } cases[] = {
        {9600, 12}, {4800, 24}, {2400, 48}, {1200, 96}, {115200, 1},  // the shell's rates; the top
    };
    ComPort* p = open_port(COM1, 9600, nullptr, nullptr);
    for (const Case& c : cases) {
        // Reaching the divisor latch means setting DLAB in LCR. If it stayed set, later accesses
        // to the data and interrupt enable registers would land in the latch instead, so LCR has
        // to come back exactly as it was.
        uint8_t lcr_before = reg(COM1, UART_LCR);
        EXPECT_EQ(port_set_baud(p, c.rate), 0);
        EXPECT_EQ(divisor(COM1), c.divisor) << c.rate;
        EXPECT_EQ(port_get_baud(p), c.rate);
        EXPECT_EQ(p->baud, c.rate);
        EXPECT_EQ(reg(COM1, UART_LCR), lcr_before) << "DLAB left set after " << c.rate;
        EXPECT_EQ(com1.peer_settings().divisor, c.divisor);
    }
}

TEST_F(CommTest, GetBaudOfAZeroDivisorIsMinusOne) {
    ComPort* p = open_port(COM1, 9600, nullptr, nullptr);
    // With DLAB set, offsets 0 and 1 address the divisor latch, so the next two writes store a
    // divisor of 0 behind the driver's back. A rate computed from it would divide by zero, hence
    // the -1.
    outportb(COM1 + UART_LCR, LCR_DLAB | 0x03);
    outportb(COM1 + UART_DLL, 0);
    outportb(COM1 + UART_DLM, 0);
    outportb(COM1 + UART_LCR, 0x03);
    EXPECT_EQ(port_get_baud(p), -1);
}

TEST_F(CommTest, ParityCodesAndInvalidOnesLeaveLcrAlone) {
    ComPort* p = open_port(COM1, 9600, nullptr, nullptr);
    struct Case {
        int16_t code;
        int16_t result;
        uint8_t lcr_bits;  // LCR bits 3-5 afterwards (0xFF: unchanged)
    } cases[] = {
        {0, 0, 0x00},  {1, 0, 0x08},  {3, 0, 0x18},  {5, 0, 0x28},  {7, 0, 0x38},
        {2, -1, 0xFF}, {4, -1, 0xFF}, {6, -1, 0xFF}, {8, -1, 0xFF}, {-1, -1, 0xFF},
    };
    // A valid code is the bit pattern of LCR bits 3-5 itself: 5 shifted left by 3 is 0x28. The
    // accepted codes are 0 and the odd ones up to 7; a nonzero even code would set parity options
    // with the parity enable bit clear.
    for (const Case& c : cases) {
        port_set_parity(p, 3);  // a known starting point: even parity
        uint8_t before = reg(COM1, UART_LCR);
        EXPECT_EQ(port_set_parity(p, c.code), c.result) << c.code;
        uint8_t after = reg(COM1, UART_LCR);
        // 0xFF cannot clash with a real expectation, because those lie within the mask 0x38.
        if (c.lcr_bits == 0xFF) {
            EXPECT_EQ(after, before) << "invalid parity " << c.code << " changed LCR";
        } else {
            EXPECT_EQ(after & 0x38, c.lcr_bits) << c.code;
            EXPECT_EQ(after & ~0x38, before & ~0x38) << "other LCR bits changed";
            EXPECT_EQ(port_get_parity(p), c.lcr_bits >> 3);
        }
    }
}

TEST_F(CommTest, StopBitsAndWordLengths) {
    ComPort* p = open_port(COM1, 9600, nullptr, nullptr);
    struct Case {
        int16_t count;
        int16_t result;
        int16_t read_back;  // get_stop_bits afterwards
    } stops[] = {{2, 0, 2}, {1, 0, 1}, {15, 0, 2}, {0, -1, 2}, {3, -1, 2}};
    for (const Case& c : stops) {
        // The refused counts start from two stop bits, so reading back 2 shows that the refusal
        // changed nothing. Count 15 is accepted and sets the same LCR bit as 2, which is why it
        // also reads back as 2.
        if (c.result != 0) port_set_stop_bits(p, 2);
        EXPECT_EQ(port_set_stop_bits(p, c.count), c.result) << c.count;
        EXPECT_EQ(port_get_stop_bits(p), c.read_back) << c.count;
        EXPECT_EQ((reg(COM1, UART_LCR) & LCR_STB) != 0, c.read_back == 2);
    }
    // Word length: the code, not the number of bits; 4 and 9 are refused.
    struct WordCase {
        int16_t bits;
        int16_t result;
        int16_t code;
    } words[] = {{5, 0, 0}, {6, 0, 1}, {7, 0, 2}, {8, 0, 3}, {4, -1, 3}, {9, -1, 3}};
    for (const WordCase& c : words) {
        // Start the refused lengths from 8 bits, whose code is 3; the same code afterwards shows
        // that LCR was left alone.
        if (c.result != 0) port_set_word_length(p, 8, 1);
        EXPECT_EQ(port_set_word_length(p, c.bits, 1), c.result) << c.bits;
        EXPECT_EQ(port_get_word_length(p), c.code) << c.bits;
    }
    port_set_word_length(p, 7, 2);
    EXPECT_EQ(p->word_length2, 7);
    EXPECT_EQ(com1.peer_settings().data_bits, 7);
}

TEST_F(CommTest, ModemControlLevels) {
    ComPort* p = open_port(COM1, 9600, nullptr, nullptr);
    // port_open raises DTR and RTS; get_rts gives the MCR bit in place.
    EXPECT_EQ(port_get_dtr(p), 1);
    EXPECT_EQ(port_get_rts(p), 2);
    EXPECT_TRUE(com1.peer_settings().dtr);
    EXPECT_TRUE(com1.peer_settings().rts);
    port_set_rts(p, 0);
    port_set_dtr(p, 0);
    EXPECT_EQ(port_get_rts(p), 0);
    EXPECT_EQ(port_get_dtr(p), 0);
    EXPECT_EQ(p->rts, 0);
    EXPECT_FALSE(com1.peer_settings().rts);

    // The two input patterns are complements, so each of the four lines is seen both high and low.
    // The test polls for one line that goes high and then reads the others once, which relies on
    // the four changing together.
    com1.peer_set_inputs({.cts = true, .dsr = false, .ri = true, .dcd = false});
    EXPECT_TRUE(eventually([&] { return port_get_cts(p) == 1; }));
    EXPECT_EQ(port_get_dsr(p), 0);
    EXPECT_EQ(port_get_ri(p), 1);
    EXPECT_EQ(port_get_dcd(p), 0);
    com1.peer_set_inputs({.cts = false, .dsr = true, .ri = false, .dcd = true});
    EXPECT_TRUE(eventually([&] { return port_get_dsr(p) == 1; }));
    EXPECT_EQ(port_get_cts(p), 0);
    EXPECT_EQ(port_get_dcd(p), 1);
    EXPECT_EQ(port_get_ri(p), 0);
}

TEST_F(CommTest, LineBreakHoldsTheLineAndRestoresLcr) {
    ComPort* p = open_port(COM1, 115200, nullptr, nullptr);
    uint8_t lcr = reg(COM1, UART_LCR);
    // The manual clock starts at 0, so the reading after the call is the time the break waited. It
    // must be read before the real clock is switched back on.
    clock_set_manual(true, 0);
    EXPECT_EQ(port_line_break(p), 0);
    EXPECT_GE(clock_ms(), 5u * 55) << "300 ms is five tick changes";
    clock_set_manual(false);
    EXPECT_EQ(reg(COM1, UART_LCR), lcr);
    // An LCR that matches afterwards would also be seen if no break had been sent, so the far
    // end's count is needed as well.
    EXPECT_EQ(com1.peer_breaks(), 1u);
}

TEST_F(CommTest, ReleaseRestoresTheRegistersFoundAtOpen) {
    // Leave the UART as another program might: 7E2 at 1200 baud, DTR up, OUT1 up.
    outportb(COM1 + UART_LCR, LCR_DLAB);
    outportb(COM1 + UART_DLL, 96);
    outportb(COM1 + UART_DLM, 0);
    // 0x1E is 7 data bits (binary 10), the two-stop-bit flag and even parity (11 in bits 3-4). The
    // write also clears DLAB, without which the IER write below would go into the high divisor
    // byte.
    outportb(COM1 + UART_LCR, 0x1E);
    outportb(COM1 + UART_MCR, MCR_DTR | MCR_OUT1);
    outportb(COM1 + UART_IER, 0);
    uint8_t ier = reg(COM1, UART_IER), lcr = reg(COM1, UART_LCR), mcr = reg(COM1, UART_MCR);

    uint8_t rx[256], tx[256];
    // The ring sizes must be in the record before port_open, since installing a ring of size 0 is
    // refused.
    ComPort* p = new_port();
    p->rx_size = sizeof rx;
    p->tx_size = sizeof tx;
    ASSERT_EQ(port_open(p, COM1, 115200, 8, 0, 1, rx, tx), 0);
    EXPECT_EQ(p->saved_baud, 1200);
    // These checks show that the open really changed the registers; otherwise the comparisons
    // after the release could pass with nothing restored.
    EXPECT_NE(reg(COM1, UART_IER), ier);
    EXPECT_NE(reg(COM1, UART_MCR), mcr);
    EXPECT_EQ(divisor(COM1), 1);

    EXPECT_EQ(port_close(p), 0);
    EXPECT_EQ(port_release(p), 0);
    EXPECT_EQ(reg(COM1, UART_IER), ier);
    EXPECT_EQ(reg(COM1, UART_LCR), lcr);
    EXPECT_EQ(reg(COM1, UART_MCR), mcr);
    EXPECT_EQ(divisor(COM1), 96);
    EXPECT_EQ(p->slot, -1);
    EXPECT_EQ(p->is_open, 0);
}

TEST_F(CommTest, CloseTurnsOffSourcesMasksTheIrqAndRestoresTheVector) {
    // A lambda without captures converts to a plain function pointer, which gives the vector a
    // recognisable earlier owner. Vector 0x0C is IRQ 4 on the master controller, whose lines start
    // at vector 8.
    auto previous = [] {};
    setvect(0x0C, previous);
    uint8_t rx[64];
    ComPort* p = new_port();
    p->rx_size = sizeof rx;
    ASSERT_EQ(port_open(p, COM1, 115200, 8, 0, 1, rx, nullptr), 0);
    EXPECT_EQ(getvect(0x0C), slot_entry[0]);
    // A set bit in the controller's mask blocks its line, so 0x10 (bit 4) must be clear while the
    // port is open and set after the close.
    EXPECT_EQ(pic_mask() & 0x10, 0) << "IRQ 4 unmasked";
    EXPECT_EQ(reg(COM1, UART_IER), IER_RDA);
    EXPECT_EQ(p->rx_int_on, 1);

    for (int i = 0; i < 2; ++i) {  // twice is the same as once
        EXPECT_EQ(port_close(p), 0);
        EXPECT_EQ(reg(COM1, UART_IER), 0);
        EXPECT_EQ(pic_mask() & 0x10, 0x10) << "IRQ 4 masked";
        EXPECT_EQ(getvect(0x0C), static_cast<InterruptEntry>(previous));
        EXPECT_EQ(p->rx_int_on, 0);
        EXPECT_EQ(p->is_open, 1) << "close keeps the slot";
        EXPECT_EQ(open_count, 1);
    }
    // Between close and release nothing is received by interrupt.
    com1.peer_write("x");
    EXPECT_TRUE(eventually([&] { return (reg(COM1, UART_LSR) & LSR_DR) != 0; }));
    // The byte is waiting in the UART, yet port_getc finds nothing: it looks in the ring, and no
    // handler has moved the byte there.
    EXPECT_EQ(port_getc(p), -1);
}

// The install that comes last decides on_rx_data: a transmit install replaces the receive handler
// already there, and a later receive install puts its own in. The transmit side ends up the same
// in either order.
TEST_F(CommTest, InstallOrderDecidesTheReceiveHandler) {
    struct Case {
        int16_t first, second;
        PortHandler rx_expected;
    } cases[] = {
        {KIND_RX, KIND_TX, rx_restart_handler},  // a transmit ring needs the restarting form
        {KIND_TX, KIND_RX, rx_handler},
    };
    for (const Case& c : cases) {
        uint8_t rx[32], tx[32];
        ComPort* p = open_port(COM1, 115200, nullptr, nullptr);
        p->rx_size = sizeof rx;
        p->tx_size = sizeof tx;
        EXPECT_EQ(port_install_handler(p, c.first == KIND_RX ? rx : tx, c.first, nullptr), 0);
        EXPECT_EQ(port_install_handler(p, c.second == KIND_RX ? rx : tx, c.second, nullptr), 0);
        EXPECT_EQ(p->on_rx_data, c.rx_expected);
        EXPECT_EQ(p->on_tx_empty, tx_handler);
        EXPECT_EQ(p->rx_ready, ring_rx_ready);
        EXPECT_EQ(p->write_byte, queued_write);
        // write_byte now goes through the ring, while uart_write still reaches the chip directly.
        EXPECT_EQ(p->uart_write, uart_write_8250) << "the direct write is kept";
        port_close(p);
        port_release(p);
    }
}

TEST_F(CommTest, InstallHandlerRefusesZeroSizeAndUnknownKinds) {
    ComPort* p = open_port(COM1, 115200, nullptr, nullptr);
    uint8_t buf[16];
    EXPECT_EQ(port_install_handler(p, buf, KIND_RX, nullptr), -1) << "rx_size 0";
    EXPECT_EQ(port_install_handler(p, buf, KIND_TX, nullptr), -1) << "tx_size 0";
    EXPECT_EQ(port_install_handler(p, buf, 3, nullptr), -2);
    EXPECT_EQ(port_install_handler(p, buf, 16, nullptr), -2);
    // A refused install must leave the port polled: no handler, no interrupt source enabled and no
    // water mark computed from the size.
    EXPECT_EQ(p->on_rx_data, noop_handler);
    EXPECT_EQ(p->on_tx_empty, noop_handler);
    EXPECT_EQ(p->rx_ready, uart_rx_ready);
    EXPECT_EQ(reg(COM1, UART_IER), 0);
    EXPECT_EQ(p->rx_high, 0);
}

// A mark of 0 means unset and gets a default of eight or two tenths of the size. The division
// comes first: 2048 / 10 is 204, giving 1632 and 408, where multiplying first would give 1638 and
// 409.
TEST_F(CommTest, ReceiveInstallSetsDefaultWaterMarks) {
    struct Case {
        uint16_t size, high_in, low_in, high, low;
    } cases[] = {
        {2048, 0, 0, 1632, 408},  // integer division first
        {1000, 0, 0, 800, 200},
        {2048, 1000, 100, 1000, 100},  // caller's marks survive
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rx(c.size);
        ComPort* p = new_port();
        p->rx_size = c.size;
        p->rx_high = c.high_in;
        p->rx_low = c.low_in;
        ASSERT_EQ(port_open(p, COM1, 115200, 8, 0, 1, rx.data(), nullptr), 0);
        EXPECT_EQ(p->rx_high, c.high);
        EXPECT_EQ(p->rx_low, c.low);
        // rx_last points at the final byte of the ring, not one past it.
        EXPECT_EQ(p->rx_last, rx.data() + c.size - 1);
        // The port must let go of the ring before the vector holding it is destroyed at the end of
        // the pass.
        port_close(p);
        port_release(p);
    }
}

TEST_F(CommTest, PicIrqMasksAndUnmasksLinesOfTheMasterOnly) {
    uint8_t mask = pic_mask();
    EXPECT_EQ(pic_irq(8, 1), -1);
    EXPECT_EQ(pic_mask(), mask);
    EXPECT_EQ(pic_irq(3, 1), 0);
    EXPECT_EQ(pic_mask(), mask & ~0x08);
    EXPECT_EQ(pic_irq(3, 0), 0);
    EXPECT_EQ(pic_mask(), mask | 0x08);
}

// Recording handlers for the dispatch tests; written on the interrupt thread, read under lock.
std::string served;
int entries = 0;
// Reading RBR is what clears the received-data cause. Without it IIR would go on reporting the
// same byte and the dispatch could not move on to the next cause.
void record_rx(ComPort*, uint16_t base) {
    inportb(base + UART_RBR);
    served += 'R';
}
void record_tx(ComPort*, uint16_t) { served += 'T'; }
// Counts interrupts rather than causes, then passes control to the driver's entry for slot 0, so
// it fits a port opened first.
void counting_entry() {
    ++entries;
    slot_entry[0]();
}

TEST_F(CommTest, TwoCausesInOneInterruptAreServedInIirOrder) {
    ComPort* p = open_port(COM1, 115200, nullptr, nullptr);
    uint8_t rx[16], tx[16];
    p->rx_size = sizeof rx;
    p->tx_size = sizeof tx;
    // Transmit kind first, so the recording receive handler stays in place.
    ASSERT_EQ(port_install_handler(p, tx, KIND_TX, record_tx), 0);
    ASSERT_EQ(port_install_handler(p, rx, KIND_RX, record_rx), 0);
    // Enabling the transmit source with THR already empty can raise an interrupt at once, so a T
    // may have been recorded by now. The reset happens with interrupts off because the handlers
    // write these variables on another thread.
    disable();
    served.clear();
    entries = 0;
    enable();
    ASSERT_EQ(hook_vector(p, counting_entry), 0);

    // With interrupts off, make both causes pending: a byte in RBR and THR emptied.
    disable();
    outportb(COM1 + UART_THR, 'x');
    com1.peer_write("a");
    bool both = eventually([&] {
        // Polling LSR leaves both causes pending: reading it clears error bits, but neither data
        // ready nor transmitter empty.
        uint8_t lsr = reg(COM1, UART_LSR);
        return (lsr & LSR_DR) && (lsr & LSR_THRE);
    });
    // Interrupts go back on before the assertion, because a failing ASSERT_TRUE returns from the
    // test and would leave them disabled.
    enable();
    ASSERT_TRUE(both);
    EXPECT_TRUE(eventually([&] { return under_lock(served).size() >= 2; }));
    // Waiting for idle after the second cause gives a surplus one time to show up in the string or
    // the count.
    interrupts_wait_idle(500);
    EXPECT_EQ(under_lock(served), "RT") << "received data outranks transmitter empty";
    EXPECT_EQ(under_lock(entries), 1) << "both causes in one interrupt";
}

TEST_F(CommTest, TwoPortsInSlotsZeroAndOneAreEachServedWithTheirOwnPort) {
    uint8_t rx1[64], rx2[64];
    ComPort* a = new_port();
    ComPort* b = new_port();
    a->rx_size = b->rx_size = 64;
    ASSERT_EQ(port_open(a, COM1, 115200, 8, 0, 1, rx1, nullptr), 0);
    ASSERT_EQ(port_open(b, COM2, 115200, 8, 0, 1, rx2, nullptr), 0);
    // Slots follow the order of opening, and the vectors follow the IRQ lines: 4 gives 0x0C and 3
    // gives 0x0B.
    EXPECT_EQ(a->slot, 0);
    EXPECT_EQ(b->slot, 1);
    EXPECT_EQ(a->vector, 0x0C);
    EXPECT_EQ(b->vector, 0x0B);
    EXPECT_EQ(getvect(0x0C), slot_entry[0]);
    EXPECT_EQ(getvect(0x0B), slot_entry[1]);

    // Different texts on the two lines make a byte delivered to the wrong port visible, and the
    // final empty reads rule out extra ones.
    com1.peer_write("one");
    com2.peer_write("two");
    std::string got_a, got_b;
    for (int i = 0; i < 3; ++i) got_a += static_cast<char>(port_wait_byte(a, -1, 1000));
    for (int i = 0; i < 3; ++i) got_b += static_cast<char>(port_wait_byte(b, -1, 1000));
    EXPECT_EQ(got_a, "one");
    EXPECT_EQ(got_b, "two");
    EXPECT_EQ(port_getc(a), -1);
    EXPECT_EQ(port_getc(b), -1);
}

TEST_F(CommTest, LineStatusHandlerRecordsLsrAndDropsTheByte) {
    uint8_t rx[64];
    ComPort* p = new_port();
    p->rx_size = sizeof rx;
    ASSERT_EQ(port_open(p, COM1, 115200, 8, 0, 1, rx, nullptr), 0);
    ASSERT_EQ(port_install_handler(p, nullptr, KIND_LINE, nullptr), 0);
    EXPECT_EQ(p->on_line_status, line_status_handler);
    com1.peer_write_flagged({'p', LINE_PARITY_ERROR});
    // Reading LSR clears its error bits, so the test looks at the copy the handler stored instead
    // of the register.
    EXPECT_TRUE(eventually([&] { return (shared(p->regs->last_lsr) & LSR_PE) != 0; }));
    interrupts_wait_idle(500);
    EXPECT_EQ(port_getc(p), -1) << "the bad byte was dropped by the line-status handler";
    // A good byte afterwards shows that reception carries on after the error.
    com1.peer_write("k");
    EXPECT_EQ(port_wait_byte(p, -1, 1000), 'k');
}

// A character the line brought before the port was opened (a receiver's first "C", sent as
// soon as it started) is in RBR when the receive interrupt is enabled: the driver's clearing of
// stale causes hands it to the receive handler instead of reading it away, so the ring has it.
TEST_F(CommTest, ACharacterInRbrBeforeTheOpenReachesTheRing) {
    com1.peer_write("C");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reading LSR does not take the byte out of RBR, so this wait leaves it there for the open.
    // The deadline keeps a lost byte from hanging the test.
    while (!(inportb(COM1 + UART_LSR) & LSR_DR) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inportb(COM1 + UART_LSR) & LSR_DR) << "the character is waiting in RBR";
    uint8_t rx[256];
    ComPort* p = open_port(COM1, 9600, rx, nullptr);
    ASSERT_TRUE(p->is_open);
    EXPECT_EQ(port_getc(p), 'C');
    EXPECT_EQ(port_getc(p), -1) << "once";
}

}  // namespace
