// Pacing of the in-memory line: characters move at the programmed rate in both directions,
// so a transfer takes as long as on a real line, and a reader that keeps up loses nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pc/line.h"
#include "pc/uart8250.h"
#include "test_uart_util.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double CATCH_UP = 0.005;  // seconds a stalled line thread may make up for

struct Pace {
    uint16_t divisor;  // divisor latch
    uint8_t lcr;       // framing
    int chars;         // characters sent
    const char* what;
};

const Pace PACES[] = {
    {48, 0x03, 20, "2400 8N1: 4.17 ms a character"},
    {96, 0x1A, 12, "1200 7E1: 8.33 ms a character"},
    {12, 0x07, 40, "9600 8N2: 11 bits, 1.15 ms"},
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double char_seconds(Uart8250& u) {
    return std::chrono::duration<double>(line_char_time(u.settings())).count();
}

struct Measured {
    double took = -1;  // seconds from the first to the last character, -1 if some were missing
    double one = 0;    // one character time at the settings
};

// The program polls THR empty and writes; the time is when each character reached the peer.
Measured transmit(const Pace& p) {
    Uart8250 uart{TEST_BASE, TEST_IRQ};
    Regs r{uart};
    LinePair pair;
    uart.connect_borrowed(pair.uart_end());
    r.out(UART_LCR, p.lcr);
    r.divisor(p.divisor);
    std::thread writer([&] {
        for (int i = 0; i < p.chars; ++i) {
            while (!(r.in(UART_LSR)&LSR_THRE))
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            r.out(UART_THR, static_cast<uint8_t>('A' + i % 26));
        }
    });
    std::vector<Clock::time_point> at;
    uint8_t c;
    Clock::time_point when;
    while (static_cast<int>(at.size()) < p.chars && pair.peer_read_timed(&c, &when, 1, 2000) == 1)
        at.push_back(when);
    writer.join();
    uart.connect_borrowed(nullptr);
    if (static_cast<int>(at.size()) != p.chars) return {};
    return {seconds(at.back() - at.front()), char_seconds(uart)};
}

// The peer writes everything at once; the program polls LSR and reads RBR.
Measured receive(const Pace& p) {
    Uart8250 uart{TEST_BASE, TEST_IRQ};
    Regs r{uart};
    LinePair pair;
    uart.connect_borrowed(pair.uart_end());
    r.out(UART_LCR, p.lcr);
    r.divisor(p.divisor);
    double one = char_seconds(uart);
    Clock::time_point sent = Clock::now();
    pair.peer_write(std::string(static_cast<size_t>(p.chars), 'r'));
    std::vector<Clock::time_point> at;
    uint8_t seen = 0;
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (static_cast<int>(at.size()) < p.chars && Clock::now() < deadline) {
        uint8_t lsr = r.in(UART_LSR);
        seen |= lsr;
        if (lsr & LSR_DR) {
            r.in(UART_RBR);
            at.push_back(Clock::now());
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    uart.connect_borrowed(nullptr);
    EXPECT_EQ(seen & LSR_OE, 0) << p.what << ": a reader that keeps up loses nothing";
    if (static_cast<int>(at.size()) != p.chars) return {};
    EXPECT_GE(seconds(at.front() - sent), one * 0.9)
        << p.what << ": the first takes a character time";
    return {seconds(at.back() - at.front()), one};
}

// Never faster than the line allows (after a stall the line thread makes up for up to 5 ms, or
// the one character in the receive buffer). A
// scheduling delay of the test can only make a run slower, so the best of three runs must also
// be close to the line's time; the exact character time is checked in the timing table.
void expect_paced(Measured (*run)(const Pace&), const Pace& p) {
    double best = 1e9;
    double expect = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Measured m = run(p);
        ASSERT_GE(m.took, 0) << p.what << ": characters missing";
        expect = (p.chars - 1) * m.one;
        EXPECT_GE(m.took, (expect - std::max(m.one, CATCH_UP)) * 0.98) << p.what;
        best = std::min(best, m.took);
        if (best <= expect * 1.5 + 0.01) break;
    }
    EXPECT_LE(best, expect * 1.5 + 0.01) << p.what;
}

TEST(LinePairPacing, TransmitMovesAtTheProgrammedRate) {
    for (const Pace& p : PACES) expect_paced(transmit, p);
}

TEST(LinePairPacing, ReceiveMovesAtTheProgrammedRate) {
    for (const Pace& p : PACES) expect_paced(receive, p);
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
