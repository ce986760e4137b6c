// Pacing of the in-memory line: characters move at the programmed rate in both directions,
// so a transfer takes as long as on a real line, and a reader that keeps up loses nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pc/line.h"
#include "pc/uart8250.h"
#include "tests/pc/test_uart_util.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pace {
    uint16_t divisor;  // divisor latch
    uint8_t lcr;       // framing
    int chars;         // characters sent
    const char* what;
};

const Pace PACES[] = {
    {48, 0x03, 20, "2400 8N1: 4.17 ms a character"},
    {96, 0x1A, 10, "1200 7E1: 8.33 ms a character"},
    {12, 0x07, 40, "9600 8N2: 11 bits, 1.15 ms"},
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double char_seconds(Uart8250& u) {
    return line_char_time(u.settings()).count() / 1e9;
}

TEST(LinePairPacing, TransmitMovesAtTheProgrammedRate) {
    for (const Pace& p : PACES) {
        Uart8250 uart{TEST_BASE, TEST_IRQ};
        Regs r{uart};
        LinePair pair;
        uart.connect_borrowed(pair.uart_end());
        r.out(UART_LCR, p.lcr);
        r.divisor(p.divisor);
        std::thread writer([&] {  // the program: polls THR empty, writes the next character
            for (int i = 0; i < p.chars; ++i) {
                while (!(r.in(UART_LSR) & LSR_THRE)) std::this_thread::sleep_for(std::chrono::microseconds(50));
                r.out(UART_THR, static_cast<uint8_t>('A' + i % 26));
            }
        });
        std::vector<Clock::time_point> at;
        uint8_t c;
        while (static_cast<int>(at.size()) < p.chars && pair.peer_read(&c, 1, 2000) == 1)
            at.push_back(Clock::now());
        writer.join();
        ASSERT_EQ(static_cast<int>(at.size()), p.chars) << p.what;
        double expect = (p.chars - 1) * char_seconds(uart);
        EXPECT_NEAR(seconds(at.back() - at.front()), expect, expect * 0.05 + 0.002) << p.what;
        uart.connect_borrowed(nullptr);
    }
}

TEST(LinePairPacing, ReceiveMovesAtTheProgrammedRate) {
    for (const Pace& p : PACES) {
        Uart8250 uart{TEST_BASE, TEST_IRQ};
        Regs r{uart};
        LinePair pair;
        uart.connect_borrowed(pair.uart_end());
        r.out(UART_LCR, p.lcr);
        r.divisor(p.divisor);
        std::string text(static_cast<size_t>(p.chars), 'r');
        Clock::time_point sent = Clock::now();
        pair.peer_write(text);  // all at once: the wire spaces them
        std::vector<Clock::time_point> at;
        uint8_t seen = 0;
        auto deadline = Clock::now() + std::chrono::seconds(3);
        while (static_cast<int>(at.size()) < p.chars && Clock::now() < deadline) {
            uint8_t lsr = r.in(UART_LSR);
            seen |= lsr;
            if (lsr & LSR_DR) {
                r.in(UART_RBR);
                at.push_back(Clock::now());
            }
        }
        ASSERT_EQ(static_cast<int>(at.size()), p.chars) << p.what;
        EXPECT_EQ(seen & LSR_OE, 0) << p.what << ": a reader that keeps up loses nothing";
        double one = char_seconds(uart);
        EXPECT_GE(seconds(at.front() - sent), one * 0.9) << p.what << ": the first takes a character time";
        double expect = (p.chars - 1) * one;
        EXPECT_NEAR(seconds(at.back() - at.front()), expect, expect * 0.05 + 0.002) << p.what;
        uart.connect_borrowed(nullptr);
    }
}

TEST(LinePairPacing, UnreadCharactersOverrunAfterTheGrace) {
    Uart8250 uart{TEST_BASE, TEST_IRQ};
    Regs r{uart};
    LinePair pair;
    uart.connect_borrowed(pair.uart_end());
    r.divisor(1);
    pair.peer_write("abcdefghij");
    ASSERT_TRUE(wait_until([&] { return pair.peer_wire_pending() == 0; }, 2000));
    uint8_t seen = 0;
    ASSERT_TRUE(wait_until([&] { return (seen |= r.in(UART_LSR)) & LSR_OE; }, 2000));
    // The last character is kept; those the program never read are gone, as on a line.
    ASSERT_TRUE(wait_until([&] { return r.in(UART_RBR) == 'j'; }, 2000));
    uart.connect_borrowed(nullptr);
}

}  // namespace
