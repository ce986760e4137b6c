// Register-level behaviour of the 8250 model: reset values, the divisor latch, LCR decoding,
// IIR priorities, THR-empty rules, OUT2 gating, loop-back, LSR errors and MSR deltas.
#include <gtest/gtest.h>

#include "pc/line.h"
#include "pc/pic8259.h"
#include "pc/uart8250.h"
#include "test_uart_util.h"

namespace {

constexpr int WAIT_MS = 2000;  // generous limit for anything the line thread must do

// The tests share no UART: each gets a new one, with no cable until plug() is called. Members are
// destroyed in reverse order, pair before uart, so TearDown unplugs the borrowed end while both
// still exist.
struct UartTest : ::testing::Test {
    Uart8250 uart{TEST_BASE, TEST_IRQ};
    Regs r{uart};
    LinePair pair;
    // The interrupt controller is global state, and a request left by an earlier test would show
    // up in pic_requests().
    void SetUp() override { pic_reset(); }
    // Tests that need slow characters pass a larger divisor. The divisor helper leaves DLAB clear,
    // so callers can use IER and THR straight away.
    void plug(uint16_t divisor = 1) {  // the memory line at 115200 (87 us a character)
        uart.connect_borrowed(pair.uart_end());
        r.divisor(divisor);
    }
    void TearDown() override { uart.connect_borrowed(nullptr); }
};

TEST_F(UartTest, ResetValues) {
    struct Case {
        uint16_t offset;
        uint8_t value;
        const char* what;
    } cases[] = {
        {UART_IER, 0x00, "no interrupt enabled"},
        {UART_IIR, IIR_NONE, "nothing pending"},
        {UART_LCR, 0x03, "8N1"},
        {UART_MCR, 0x00, "all outputs off"},
        {UART_LSR, LSR_THRE | LSR_TEMT, "transmitter empty, no data"},
        {UART_MSR, 0x00, "no cable: all inputs low"},
        {UART_SCR, 0x00, "scratch"},
    };
    for (const Case& c : cases) EXPECT_EQ(r.in(c.offset), c.value) << c.what;
    // DLAB turns base+0 and base+1 into the divisor latch, so this comes after the IER check
    // above.
    r.out(UART_LCR, LCR_DLAB | 0x03);
    // The shift binds tighter than the OR, so this is DLL plus DLM as the high byte. 115200 / 48 =
    // 2400.
    EXPECT_EQ(r.in(UART_DLL) | r.in(UART_DLM) << 8, 48) << "2400 bits a second";
}

TEST_F(UartTest, DivisorLatchProgrammingAndReadback) {
    // Only 0x180 needs both bytes: DLM 1 and DLL 0x80 make 384, and 115200 / 384 = 300. It stands
    // last because the check after the loop expects it to be still in the latch.
    struct Case {
        uint16_t divisor;
        double rate;
    } cases[] = {{12, 9600}, {24, 4800}, {48, 2400}, {96, 1200}, {1, 115200}, {0x180, 300}};
    // A value that none of the high divisor bytes has (they are 0 or 1), so reading base+1 shows
    // whether IER or DLM answered.
    r.out(UART_IER, IER_MS);
    for (const Case& c : cases) {
        r.divisor(c.divisor);
        r.out(UART_LCR, 0x03 | LCR_DLAB);
        EXPECT_EQ(r.in(UART_DLL), c.divisor & 0xFF);
        EXPECT_EQ(r.in(UART_DLM), c.divisor >> 8);
        r.out(UART_LCR, 0x03);
        EXPECT_EQ(r.in(UART_IER), IER_MS) << "with DLAB clear base+1 is IER again";
        EXPECT_EQ(uart.settings().divisor, c.divisor);
        EXPECT_DOUBLE_EQ(line_bit_rate(c.divisor), c.rate);
    }
    // A write to base+0 with DLAB clear is a character, not the divisor.
    r.out(UART_THR, 0x55);
    EXPECT_EQ(uart.settings().divisor, 0x180);
}

TEST_F(UartTest, LineControlDecodes) {
    // Stop bits are counted in halves, so that 3 can stand for one and a half. 0x1A is 0001 1010:
    // the low bits 10 give 7 data bits, bit 2 clear gives one stop bit, bit 3 enables parity and
    // bit 4 makes it even.
    struct Case {
        uint8_t lcr;
        uint8_t data_bits;
        Parity parity;
        uint8_t stop_half_bits;
        const char* what;
    } cases[] = {
        {0x03, 8, Parity::None, 2, "8N1"},
        {0x1A, 7, Parity::Even, 2, "7E1"},
        {0x0A, 7, Parity::Odd, 2, "7O1"},
        {0x2B, 8, Parity::Mark, 2, "stick parity, EPS clear: mark"},
        {0x3B, 8, Parity::Space, 2, "stick parity, EPS set: space"},
        {0x07, 8, Parity::None, 4, "two stop bits"},
        {0x04, 5, Parity::None, 3, "5 data bits: STB means one and a half"},
    };
    for (const Case& c : cases) {
        r.out(UART_LCR, c.lcr);
        LineSettings s = uart.settings();
        EXPECT_EQ(s.data_bits, c.data_bits) << c.what;
        EXPECT_EQ(s.parity, c.parity) << c.what;
        EXPECT_EQ(s.stop_half_bits, c.stop_half_bits) << c.what;
    }
}

// A character is one start bit, the data bits, a parity bit if there is one, and the stop bits.
// 7E2 is 1 + 7 + 1 + 2 = 11 bits; five data bits with 3 half stop bits make 1 + 5 + 1.5 = 7.5.
TEST(LineTiming, CharacterTime) {
    struct Case {
        uint32_t divisor;
        uint8_t data_bits;
        Parity parity;
        uint8_t stop_half_bits;
        double seconds;
        const char* what;
    } cases[] = {
        {12, 8, Parity::None, 2, 10 / 9600.0, "9600 8N1: 10 bits"},
        {96, 7, Parity::Even, 4, 11 / 1200.0, "1200 7E2: 11 bits"},
        {1, 5, Parity::None, 3, 7.5 / 115200.0, "5 bits and 1.5 stop bits"},
        {0, 8, Parity::None, 2, 10 / (115200.0 / 65536), "divisor 0 divides by 65536"},
    };
    for (const Case& c : cases) {
        LineSettings s;
        s.divisor = c.divisor;
        s.data_bits = c.data_bits;
        s.parity = c.parity;
        s.stop_half_bits = c.stop_half_bits;
        // The tolerance of 10 ns leaves room for a result rounded to whole clock units.
        EXPECT_NEAR(std::chrono::duration<double>(line_char_time(s)).count(), c.seconds, 1e-8)
            << c.what;
    }
}

// All four causes pending at once are reported one by one in the 8250's priority order, each
// cleared by its own action.
TEST_F(UartTest, IirReportsCausesInPriorityOrder) {
    plug();
    // OUT2 stays on to the end, so the final check that the interrupt output is low means no cause
    // is left, not that the gate is shut.
    r.out(UART_MCR, MCR_OUT2);
    r.out(UART_IER, 0x0F);
    pair.peer_set_inputs({.cts = true});
    // One flagged byte raises two causes: line status for the parity error and received data for
    // the byte itself.
    pair.peer_write_flagged({0x55, LINE_PARITY_ERROR});
    // Waiting reads IIR, which takes the THR-empty cause; an IER write raises it again.
    ASSERT_TRUE(wait_until([&] { return r.in(UART_IIR) == IIR_RLS; }, WAIT_MS));
    r.out(UART_IER, 0x0F);
    struct Step {
        uint8_t iir;
        const char* clear;
    } steps[] = {{IIR_RLS, "LSR read"},
                 {IIR_RDA, "RBR read"},
                 {IIR_THRE, "IIR read"},
                 {IIR_MS, "MSR read"},
                 {IIR_NONE, ""}};
    // IIR is read once per round. IIR_THRE has no branch below because that very read clears it.
    // Reading LSR clears only the error; the byte stays in RBR, so received data comes next.
    for (const Step& s : steps) {
        ASSERT_EQ(r.in(UART_IIR), s.iir) << "before " << s.clear;
        if (s.iir == IIR_RLS) {
            EXPECT_EQ(r.in(UART_LSR)&LSR_PE, LSR_PE);
        } else if (s.iir == IIR_RDA) {
            EXPECT_EQ(r.in(UART_RBR), 0x55);
        } else if (s.iir == IIR_MS) {
            EXPECT_EQ(r.in(UART_MSR), MSR_CTS | MSR_DCTS);
        }
    }
    EXPECT_FALSE(uart.irq_output());
}

TEST_F(UartTest, ThrEmptyCause) {
    plug(0x180);  // 300 8N1: 33 ms a character, long enough to look at
    r.out(UART_IER, IER_THRE);
    EXPECT_EQ(r.in(UART_IIR), IIR_THRE) << "enabling with THR empty raises the cause";
    EXPECT_EQ(r.in(UART_IIR), IIR_NONE) << "the IIR read that reported it cleared it";
    r.out(UART_IER, IER_THRE);
    EXPECT_EQ(r.in(UART_IIR), IIR_THRE) << "every IER write with the bit set raises it again";

    r.out(UART_THR, 'a');  // goes straight into the idle shift register: THR empty again
    // THRE without TEMT: the holding register is free again while 'a' is still being shifted out.
    EXPECT_EQ(r.in(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE);
    EXPECT_EQ(r.in(UART_IIR), IIR_THRE);
    r.out(UART_THR, 'b');  // waits in THR behind 'a'
    // Both registers are full now, so neither bit may be set until 'a' has gone.
    EXPECT_EQ(r.in(UART_LSR) & (LSR_THRE | LSR_TEMT), 0);
    EXPECT_EQ(r.in(UART_IIR), IIR_NONE);
    ASSERT_TRUE(wait_until([&] { return r.in(UART_IIR) == IIR_THRE; }, WAIT_MS))
        << "'b' moved into the shift register";
    // Depends on the slow rate: this read has to come within the 33 ms that 'b' takes to send.
    EXPECT_EQ(r.in(UART_LSR)&LSR_TEMT, 0) << "'b' still being sent";
    ASSERT_TRUE(uart.wait_transmit_empty(WAIT_MS));
    EXPECT_EQ(pair.peer_read_exactly(2, WAIT_MS), "ab");

    // A higher cause hides THR empty without clearing it.
    pair.peer_write("x");
    // Waits on LSR because received data is not enabled yet and IIR would not show it.
    ASSERT_TRUE(r.wait_lsr(LSR_DR, WAIT_MS));
    // This write raises THR empty again and enables received data, so two causes are pending. The
    // IIR read that reports received data must leave the other in place.
    r.out(UART_IER, IER_THRE | IER_RDA);
    EXPECT_EQ(r.in(UART_IIR), IIR_RDA);
    EXPECT_EQ(r.in(UART_RBR), 'x');
    EXPECT_EQ(r.in(UART_IIR), IIR_THRE);
    EXPECT_EQ(r.in(UART_IIR), IIR_NONE);
}

TEST_F(UartTest, Out2GatesTheIrqLine) {
    const uint8_t irq_bit = 1u << TEST_IRQ;
    // No cable is needed: an idle transmitter already supplies the THR-empty cause. The last row
    // follows one with the line up, so it also checks that the request is withdrawn.
    struct Case {
        uint8_t mcr;
        uint8_t ier;
        bool line;
        const char* what;
    } cases[] = {
        {0, IER_THRE, false, "cause pending, OUT2 off"},
        {MCR_OUT1 | MCR_DTR | MCR_RTS, IER_THRE, false, "other outputs do not gate"},
        {MCR_OUT2, IER_THRE, true, "OUT2 on"},
        {MCR_OUT2, 0, false, "OUT2 on, cause disabled"},
    };
    // Nothing here reads IIR, since that would take the cause away and drop the line for the wrong
    // reason.
    for (const Case& c : cases) {
        r.out(UART_MCR, c.mcr);
        r.out(UART_IER, c.ier);
        EXPECT_EQ(uart.irq_output(), c.line) << c.what;
        EXPECT_EQ((pic_requests() & irq_bit) != 0, c.line) << c.what;
    }
}

TEST_F(UartTest, LoopbackModemOutputsReadAsInputs) {
    plug();
    // The rows build on each other, because delta bits record changes since the previous MSR read.
    // In the OUT1 row, DTR and RTS go off, giving DDSR and DCTS, while RI going on sets no delta;
    // only its end does, in the next row.
    struct Case {
        uint8_t mcr;
        uint8_t msr;
        const char* what;
    } cases[] = {
        {MCR_LOOP, 0x00, "all off"},
        {MCR_LOOP | MCR_DTR, MSR_DSR | MSR_DDSR, "DTR is DSR"},
        {MCR_LOOP | MCR_DTR | MCR_RTS, MSR_DSR | MSR_CTS | MSR_DCTS, "RTS is CTS"},
        {MCR_LOOP | MCR_OUT1, MSR_RI | MSR_DDSR | MSR_DCTS, "OUT1 is RI"},
        {MCR_LOOP, MSR_TERI, "RI ending sets TERI"},
        {MCR_LOOP | MCR_OUT2, MSR_DCD | MSR_DDCD, "OUT2 is DCD"},
    };
    for (const Case& c : cases) {
        r.out(UART_MCR, c.mcr);
        EXPECT_EQ(r.in(UART_MSR), c.msr) << c.what;
    }
    // Nothing of the loop reaches the line.
    r.out(UART_MCR, MCR_LOOP | MCR_DTR | MCR_RTS);
    LineSettings s = pair.peer_settings();
    // Both bits are set in MCR, yet the far end must see them off.
    EXPECT_FALSE(s.dtr || s.rts);
}

TEST_F(UartTest, LoopbackReturnsCharactersAndIgnoresTheLine) {
    plug();
    r.out(UART_MCR, MCR_LOOP);
    pair.peer_write("z");  // arrives while the input is disconnected: lost
    // 'z' has to leave the wire while loop-back is on; otherwise it could arrive later and be
    // taken for a received character.
    ASSERT_TRUE(wait_until([&] { return pair.peer_wire_pending() == 0; }, WAIT_MS));
    r.out(UART_THR, 0xA5);
    ASSERT_TRUE(r.wait_lsr(LSR_DR, WAIT_MS));
    // This read empties RBR, so data-ready in the check below could only come from the line.
    EXPECT_EQ(r.in(UART_RBR), 0xA5);
    ASSERT_TRUE(uart.wait_transmit_empty(WAIT_MS));
    EXPECT_EQ(r.in(UART_LSR)&LSR_DR, 0) << "the line's character did not come in";
    EXPECT_EQ(pair.peer_available(), 0u) << "the looped character did not go out";

    // Leaving loop-back: the line's inputs again, and characters flow both ways.
    pair.peer_set_inputs({.cts = true, .dsr = true, .dcd = true});
    r.out(UART_MCR, MCR_DTR);
    // Polling clears the delta bits, so only the four input levels in the high half are compared.
    ASSERT_TRUE(wait_until([&] { return (r.in(UART_MSR)&0xF0) == (MSR_CTS | MSR_DSR | MSR_DCD); },
                           WAIT_MS));
    r.out(UART_THR, 'q');
    EXPECT_EQ(pair.peer_read_exactly(1, WAIT_MS), "q");
}

TEST_F(UartTest, LineStatusErrorsClearOnRead) {
    plug();
    struct Case {
        LineByte in;
        uint8_t lsr;
        uint8_t rbr;
        const char* what;
    } cases[] = {
        {{0x41, LINE_PARITY_ERROR}, LSR_PE, 0x41, "parity"},
        {{0x42, LINE_FRAMING_ERROR}, LSR_FE, 0x42, "framing"},
        {{0x00, LINE_BREAK}, LSR_BI, 0x00, "break"},
    };
    for (const Case& c : cases) {
        pair.peer_write_flagged(c.in);
        // Reading LSR clears its error bits, so the value that ended the wait is kept here; a
        // second read would show none.
        uint8_t seen = 0;
        ASSERT_TRUE(wait_until([&] { return (seen = r.in(UART_LSR)) & LSR_DR; }, WAIT_MS))
            << c.what;
        EXPECT_EQ(seen & LSR_ERRORS, c.lsr) << c.what;
        EXPECT_EQ(r.in(UART_LSR)&LSR_ERRORS, 0) << c.what << ": cleared by the read";
        EXPECT_EQ(r.in(UART_RBR), c.rbr) << c.what;
    }
    // Overrun: the second character replaces the unread first.
    pair.peer_write("12");
    uint8_t seen = 0;
    // Polling touches LSR but not RBR, so '1' stays unread and '2' is bound to overrun it.
    ASSERT_TRUE(wait_until([&] { return (seen = r.in(UART_LSR)) & LSR_OE; }, WAIT_MS));
    EXPECT_EQ(r.in(UART_LSR)&LSR_OE, 0);
    EXPECT_EQ(r.in(UART_RBR), '2');
}

TEST_F(UartTest, ModemStatusDeltas) {
    plug();
    // Each row replaces all the inputs, and those not named are off. The last row therefore drops
    // CTS and DSR while raising DCD, which makes three deltas. RI counts only when it goes off, as
    // TERI.
    struct Case {
        ModemInputs in;
        uint8_t msr;
        const char* what;
    } cases[] = {
        {{.cts = true}, MSR_CTS | MSR_DCTS, "CTS on"},
        {{.cts = true, .dsr = true}, MSR_CTS | MSR_DSR | MSR_DDSR, "DSR on, CTS unchanged"},
        {{.cts = true, .dsr = true, .ri = true}, MSR_CTS | MSR_DSR | MSR_RI, "RI rising: no delta"},
        {{.cts = true, .dsr = true}, MSR_CTS | MSR_DSR | MSR_TERI, "RI trailing edge"},
        {{.dcd = true}, MSR_DCD | MSR_DDCD | MSR_DCTS | MSR_DDSR, "three change at once"},
    };
    for (const Case& c : cases) {
        pair.peer_set_inputs(c.in);
        // Levels and deltas must appear in the same read. If a change arrived in parts, a poll in
        // between would clear some deltas and the full value would never be seen.
        ASSERT_TRUE(wait_until([&] { return r.in(UART_MSR) == c.msr; }, WAIT_MS)) << c.what;
        EXPECT_EQ(r.in(UART_MSR), c.msr & 0xF0) << c.what << ": deltas cleared by the read";
    }
}

TEST_F(UartTest, WordLengthMasksTheData) {
    plug();
    // The same masking works both ways: 0xC1 (1100 0001) leaves as 0x41 and 0xFF comes in as 0x7F.
    r.out(UART_LCR, 0x1A);  // 7E1
    r.out(UART_THR, 0xC1);
    EXPECT_EQ(pair.peer_read_exactly(1, WAIT_MS), "\x41");
    pair.peer_write("\xFF");
    ASSERT_TRUE(r.wait_lsr(LSR_DR, WAIT_MS));
    EXPECT_EQ(r.in(UART_RBR), 0x7F);
    EXPECT_EQ(pair.peer_settings().parity, Parity::Even);
}

TEST_F(UartTest, OutputsAndBreakReachTheLine) {
    plug();
    r.out(UART_MCR, MCR_DTR);
    EXPECT_TRUE(pair.peer_settings().dtr);
    EXPECT_FALSE(pair.peer_settings().rts);
    // MCR is written whole, so setting RTS alone also turns DTR off.
    r.out(UART_MCR, MCR_RTS);
    EXPECT_FALSE(pair.peer_settings().dtr);
    EXPECT_TRUE(pair.peer_settings().rts);
    r.out(UART_LCR, 0x03 | LCR_BREAK);
    EXPECT_TRUE(pair.peer_settings().break_on);
    r.out(UART_LCR, 0x03);
    EXPECT_FALSE(pair.peer_settings().break_on);
    // Setting the break bit and clearing it again counts as one break.
    EXPECT_EQ(pair.peer_breaks(), 1u);
}

TEST_F(UartTest, ScratchKeepsAndStatusWritesAreIgnored) {
    r.out(UART_SCR, 0x5A);
    EXPECT_EQ(r.in(UART_SCR), 0x5A);
    // The driver's close writes saved LSR and MSR values back; they must not fake data or deltas.
    r.out(UART_LSR, 0xFF);
    r.out(UART_MSR, 0xFF);
    // These are the reset values. Had the write of 0xFF stuck, data-ready and the error bits would
    // be set too.
    EXPECT_EQ(r.in(UART_LSR), LSR_THRE | LSR_TEMT);
    EXPECT_EQ(r.in(UART_MSR), 0x00);
}

TEST_F(UartTest, ResetPutsRegistersBack) {
    // Divisor 12 differs from the reset value of 48, so the check below can tell that reset
    // restored it.
    plug(12);
    r.out(UART_IER, 0x0F);
    r.out(UART_LCR, 0x1F);
    // OUT2 is among these bits and the THR-empty cause was enabled above, so the interrupt output
    // is up before the reset, which then has to drop it.
    r.out(UART_MCR, 0x1F);
    r.out(UART_SCR, 1);
    uart.reset();
    EXPECT_EQ(r.in(UART_IER), 0);
    EXPECT_EQ(r.in(UART_LCR), 0x03);
    EXPECT_EQ(r.in(UART_MCR), 0);
    EXPECT_EQ(r.in(UART_SCR), 0);
    EXPECT_EQ(uart.settings().divisor, 48u);
    EXPECT_FALSE(uart.irq_output());
}

}  // namespace
