// Ring tests with real interrupts: bytes from the in-memory line enter the UART model at the
// programmed rate and the line thread raises the IRQ that runs the library's handlers. Covers
// the receive ring's capacity and overflow, timed waits, block sends through the transmit ring,
// XON/XOFF handled by the interrupt side, and a polling loop that naps on a silent line.
#include <algorithm>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "test_fixture.h"

namespace {

constexpr uint16_t COM1 = COM1_BASE;

std::vector<uint8_t> pattern(size_t n, unsigned seed = 7) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * 31 + seed) % 251);  // no XON/XOFF issue: flow off
    return v;
}

std::string drain(ComPort* p) {
    std::string got;
    for (int c; (c = port_getc(p)) >= 0;) got += static_cast<char>(c);
    return got;
}

class RingTest : public CommTest {
protected:
    // Opens COM1 at 115200 with the shell's ring sizes.
    ComPort* open_rings(bool with_tx = true, uint16_t flow_mode = 0) {
        ComPort* p = new_port();
        p->flow_mode = flow_mode;
        EXPECT_EQ(port_open(p, COM1, 115200, 8, 0, 1, rx, with_tx ? tx : nullptr), 0);
        return p;
    }
    // Bytes waiting in p's receive ring.
    size_t fill(ComPort* p) {
        ptrdiff_t n = shared(p->rx_head) - shared(p->rx_tail);
        size_t size = static_cast<size_t>(p->rx_last - p->rx_start + 1);
        return n >= 0 ? static_cast<size_t>(n) : static_cast<size_t>(n) + size;
    }
    // Waits until p's receive ring holds expected bytes and the line has gone quiet.
    void settle(ComPort* p, size_t expected) {
        ASSERT_TRUE(eventually([&] { return fill(p) == expected; }, 5000))
            << fill(p) << " of " << expected;
        clock_sleep_ms(20);  // some 230 character times: anything still on its way has arrived
        interrupts_wait_idle(500);
        ASSERT_EQ(fill(p), expected);
    }
    uint8_t rx[2048];
    uint8_t tx[1024];
};

TEST_F(RingTest, ReceiveRingHolds2047BytesAndLosesTheNext) {
    ComPort* p = open_rings(false);
    std::vector<uint8_t> data = pattern(2050);
    com1.peer_write(data.data(), 2047);
    settle(p, 2047);
    EXPECT_EQ(port_getc(p), data[0]);
    // One read made room for one byte; the next three arrive into a full ring.
    com1.peer_write(data.data() + 2047, 3);
    settle(p, 2047);
    std::string got = drain(p);
    std::string want(data.begin() + 1, data.begin() + 2048);
    ASSERT_EQ(got.size(), 2047u) << "ring keeps size - 1 bytes";
    EXPECT_EQ(got, want) << "the ring's contents survive; only the late bytes are lost";
    // After a read the ring takes bytes again.
    com1.peer_write("ok");
    EXPECT_EQ(port_wait_byte(p, -1, 1000), 'o');
    EXPECT_EQ(port_wait_byte(p, -1, 1000), 'k');
}

TEST_F(RingTest, WaitByteDropsOtherBytesUntilTheWantedOne) {
    ComPort* p = open_rings();
    const uint8_t bytes[] = {1, 2, 6, 7};
    com1.peer_write(bytes, sizeof bytes);
    EXPECT_EQ(port_wait_byte(p, 6, 1000), 6);
    EXPECT_EQ(port_wait_byte(p, -1, 1000), 7) << "bytes after the wanted one stay";
    EXPECT_EQ(port_getc(p), -1) << "1 and 2 were dropped";
}

TEST_F(RingTest, WaitByteTimesOutAfterItsTickCount) {
    ComPort* p = open_rings();
    struct Case {
        uint16_t ms;
        int ticks;  // ms / 55, at least one
    } cases[] = {{0, 1}, {54, 1}, {100, 1}, {110, 2}, {300, 5}};
    for (const Case& c : cases) {
        clock_set_manual(true, 0);  // at a tick change; moves 1 ms per idle poll
        EXPECT_EQ(port_wait_byte(p, -1, c.ms), -1) << c.ms;
        uint64_t took = clock_ms();
        EXPECT_GE(took, static_cast<uint64_t>(c.ticks * 55 - 2)) << c.ms;
        EXPECT_LE(took, static_cast<uint64_t>(c.ticks * 55 + 1)) << c.ms;
    }
}

TEST_F(RingTest, WaitByteReturnsWithinATickOnTheHostClock) {
    ComPort* p = open_rings();
    uint64_t start = clock_ms();
    EXPECT_EQ(port_wait_byte(p, -1, 100), -1);
    EXPECT_LT(clock_ms() - start, 110u) << "100 ms is one tick: the first change of the counter";
}

TEST_F(RingTest, WriteBlockSendsMoreThanTheRingWholeAndInOrder) {
    ComPort* p = open_rings();
    std::vector<uint8_t> data = pattern(3000, 3);
    EXPECT_EQ(port_write_block(p, 3000, data.data()), 3000);
    std::string got = com1.peer_read_exactly(3000, 5000);
    ASSERT_EQ(got.size(), 3000u);
    EXPECT_EQ(got, std::string(data.begin(), data.end()));
    // A second block right behind the first, whose last chunk may still be in flight.
    std::vector<uint8_t> more = pattern(1500, 9);
    EXPECT_EQ(port_write_block(p, 1500, more.data()), 1500);
    EXPECT_EQ(port_write_block(p, 10, more.data()), 10);
    std::string got2 = com1.peer_read_exactly(1510, 5000);
    EXPECT_EQ(got2,
              std::string(more.begin(), more.end()) + std::string(more.begin(), more.begin() + 10));
}

// Reprogramming the rate (as a protocol does when it puts the port's settings back) while the
// interrupt handlers move bytes both ways: DLAB turns THR and RBR into the divisor latch, so a
// handler let in then would lose a byte sent, read the divisor as a byte received, and stall
// the transmitter. Every byte arrives intact either way and the divisor stays.
TEST_F(RingTest, RateReprogrammedWhileBytesMoveLosesNone) {
    ComPort* p = open_rings();
    std::vector<uint8_t> out = pattern(1000, 5), in = pattern(1500, 6);
    com1.peer_write(in.data(), in.size());
    EXPECT_EQ(port_write_block(p, static_cast<int32_t>(out.size()), out.data()), 1000);
    std::string sent, got;
    uint64_t end = clock_ms() + 5000;
    while ((sent.size() < out.size() || got.size() < in.size()) && clock_ms() < end) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(port_set_baud(p, 115200), 0);
            EXPECT_EQ(port_get_baud(p), 115200);
        }
        uint8_t buf[256];
        size_t n = com1.peer_read(buf, sizeof buf, 0);
        sent.append(reinterpret_cast<char*>(buf), n);
        for (int c; (c = port_getc(p)) >= 0;) got += static_cast<char>(c);
    }
    ASSERT_EQ(sent.size(), out.size()) << "the transmitter stalled";
    EXPECT_TRUE(sent == std::string(out.begin(), out.end())) << "bytes sent were lost or changed";
    ASSERT_EQ(got.size(), in.size());
    EXPECT_TRUE(got == std::string(in.begin(), in.end())) << "bytes received were lost or invented";
    EXPECT_EQ(divisor(COM1), 1);
}

TEST_F(RingTest, PutcThroughTheRingAndDirect) {
    ComPort* p = open_rings();
    std::string text = "The quick brown fox jumps over the lazy dog";
    for (char c : text) port_putc(p, c);
    port_putc_direct(p, '!');
    // The direct byte may overtake the ring; all of them arrive.
    std::string got = com1.peer_read_exactly(text.size() + 1, 2000);
    ASSERT_EQ(got.size(), text.size() + 1);
    std::string without = got;
    without.erase(without.find('!'), 1);
    EXPECT_EQ(without, text);
}

TEST_F(RingTest, FlushInputZeroEmptiesTheRingAtOnce) {
    ComPort* p = open_rings();
    com1.peer_write("garbage");
    settle(p, 7);
    clock_set_manual(true, 0);
    EXPECT_EQ(port_flush_input(p, 0), 0);
    EXPECT_EQ(clock_ms(), 0u) << "no waiting";
    EXPECT_EQ(port_getc(p), -1);
    clock_set_manual(false);

    com1.peer_write("abc");
    settle(p, 3);
    p->rx_char_timeout = 100;
    EXPECT_EQ(port_flush_input(p, 2), 0);
    EXPECT_EQ(port_getc(p), 'c');
    EXPECT_EQ(port_flush_input(p, 1), -1) << "nothing left: the wait times out";
}

// What waited is counted and gone, for a ring that is empty, part full, full and wrapped round;
// the ring then takes new bytes as before.
TEST_F(RingTest, DropInputCountsAndDiscardsWhatWaited) {
    ComPort* p = open_rings();
    struct Case {
        size_t read_first;  // bytes written and read before, to move the ring's ends
        size_t waiting;     // bytes waiting when the drop comes
        const char* note;
    };
    const Case cases[] = {
        {0, 0, "empty"},
        {0, 7, "a few"},
        {0, 2047, "full: the ring holds size - 1"},
        {1500, 1000, "wrapped round the end of the buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        std::vector<uint8_t> before = pattern(c.read_first);
        com1.peer_write(before.data(), before.size());
        settle(p, c.read_first);
        EXPECT_EQ(drain(p).size(), c.read_first);
        std::vector<uint8_t> data = pattern(c.waiting, 3);
        com1.peer_write(data.data(), data.size());
        settle(p, c.waiting);
        EXPECT_EQ(port_drop_input(p), static_cast<int32_t>(c.waiting));
        EXPECT_EQ(port_getc(p), -1);
        com1.peer_write("new");
        settle(p, 3);
        EXPECT_EQ(drain(p), "new");
    }
}

TEST_F(RingTest, DropInputOfAPolledPortTakesTheUartsByte) {
    ComPort* p = new_port();
    ASSERT_EQ(port_open(p, COM1, 115200, 8, 0, 1, nullptr, nullptr), 0);
    com1.peer_write("z");
    ASSERT_TRUE(eventually([&] { return p->rx_ready(p) != 0; }));
    EXPECT_EQ(port_drop_input(p), 1);
    EXPECT_EQ(port_getc(p), -1);
}

// A dropped ring stops the line after the bytes the UART held; the ring works again after.
TEST_F(RingTest, DropOutputLeavesOnlyTheUartsBytes) {
    ComPort* p = new_port();
    ASSERT_EQ(port_open(p, COM1, 9600, 8, 0, 1, rx, tx), 0);
    EXPECT_EQ(port_drop_output(p), 0) << "nothing to drop";
    std::vector<uint8_t> data = pattern(800);
    EXPECT_EQ(port_write_block(p, 800, data.data()), 800);
    EXPECT_LT(port_tx_room(p), 1023 - 700);
    int32_t dropped = port_drop_output(p);
    EXPECT_GT(dropped, 700);
    EXPECT_EQ(port_tx_room(p), 1023);
    ASSERT_TRUE(eventually([&] { return port_tx_pending(p) == 0; }, 100));
    std::vector<uint8_t> got(1000);
    size_t n = 0, k;
    while ((k = com1.peer_read(got.data() + n, got.size() - n, 100)) > 0) n += k;
    got.resize(n);
    EXPECT_EQ(static_cast<int32_t>(n) + dropped, 800) << "every byte either went or was dropped";
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    EXPECT_EQ(port_write_block(p, 3, reinterpret_cast<const uint8_t*>("abc")), 3);
    EXPECT_EQ(com1.peer_read_exactly(3, 500), "abc");
}

TEST_F(RingTest, XoffStopsTheTransmitterUntilXonAndNeitherIsStored) {
    ComPort* p = open_rings(true, FLOW_XON);
    const uint8_t xoff = XOFF, xon = XON;
    com1.peer_write(&xoff, 1);
    ASSERT_TRUE(eventually([&] { return (shared(p->out_hold) & FLOW_XON) != 0; }));

    std::vector<uint8_t> data = pattern(200, 5);
    EXPECT_EQ(port_write_block(p, 200, data.data()), 200);
    // The chunk's first byte goes out directly; the handler sends nothing more while held.
    std::string first = com1.peer_read_exactly(1, 1000);
    clock_sleep_ms(30);  // 30 ms is some 300 characters at 115200
    EXPECT_EQ(com1.peer_available(), 0u) << "tx_handler kept sending under XOFF";
    EXPECT_EQ(first, std::string(1, static_cast<char>(data[0])));

    com1.peer_write(&xon, 1);
    std::string rest = com1.peer_read_exactly(199, 2000);
    EXPECT_EQ(first + rest, std::string(data.begin(), data.end()));
    EXPECT_EQ(shared(p->out_hold), 0);
    EXPECT_EQ(port_getc(p), -1) << "XON and XOFF never enter the receive ring";
}

TEST_F(RingTest, FlowOffPassesXonXoffAsData) {
    ComPort* p = open_rings(true, 0);
    const uint8_t bytes[] = {XOFF, 'a', XON};
    com1.peer_write(bytes, sizeof bytes);
    EXPECT_EQ(port_wait_byte(p, -1, 1000), XOFF);
    EXPECT_EQ(port_wait_byte(p, -1, 1000), 'a');
    EXPECT_EQ(port_wait_byte(p, -1, 1000), XON);
    EXPECT_EQ(shared(p->out_hold), 0);
}

TEST_F(RingTest, RtsDropsAboveTheHighMarkAndRisesBelowTheLow) {
    ComPort* p = open_rings(true, FLOW_RTS);
    p->flow_polled = 0;
    std::vector<uint8_t> data = pattern(1700);
    // The hold test runs on the fill before each byte: 1633 bytes reach 1632 + 1 without a hold
    // being due until the byte after the 1633rd.
    com1.peer_write(data.data(), 1633);
    settle(p, 1633);
    EXPECT_EQ(shared(p->in_hold), 0);
    EXPECT_TRUE(com1.peer_settings().rts);
    com1.peer_write(data.data() + 1633, 1);
    settle(p, 1634);
    EXPECT_EQ(shared(p->in_hold), FLOW_RTS);
    EXPECT_FALSE(com1.peer_settings().rts) << "RTS dropped by the receive handler";

    // Reading alone never releases; flow_check_input does once the fill is below 408.
    for (int i = 0; i < 1634 - 408; ++i) port_getc(p);
    flow_check_input(p, 'x');
    EXPECT_EQ(shared(p->in_hold), FLOW_RTS) << "408 left: not below the low mark";
    port_getc(p);
    flow_check_input(p, 'x');
    EXPECT_EQ(shared(p->in_hold), 0);
    EXPECT_TRUE(com1.peer_settings().rts);
}

TEST_F(RingTest, ReceiveHandlerSendsXoffAboveTheMarkAndXonComesBelowTheLow) {
    ComPort* p = open_rings(true, FLOW_XON);
    std::vector<uint8_t> data(1700, 'd');
    com1.peer_write(data.data(), data.size());
    settle(p, 1700);
    EXPECT_EQ(shared(p->in_hold), FLOW_XON);
    EXPECT_EQ(com1.peer_read_exactly(1, 1000), std::string(1, XOFF));
    EXPECT_EQ(com1.peer_available(), 0u) << "one XOFF, not one per byte";
    for (int i = 0; i < 1700 - 407; ++i) EXPECT_EQ(port_getc(p), 'd');
    flow_check_input(p, 'd');
    EXPECT_EQ(shared(p->in_hold), 0);
    EXPECT_EQ(com1.peer_read_exactly(1, 1000), std::string(1, XON));
}

TEST_F(RingTest, PolledFlowCheckHoldsInputByTheLines) {
    struct Case {
        uint16_t mode;
        bool rts, dtr;  // line levels after the hold
    } cases[] = {{FLOW_RTS, false, true}, {FLOW_DTR, true, false}};
    for (const Case& c : cases) {
        ComPort* p = open_rings(true, 0);  // no hold by the handler while the data arrives
        std::vector<uint8_t> data(1700, 'd');
        com1.peer_write(data.data(), data.size());
        settle(p, 1700);
        disable();  // the handlers read flow_mode
        p->flow_mode = c.mode;
        p->flow_polled = 1;
        enable();
        flow_check_input(p, 'd');
        EXPECT_EQ(shared(p->in_hold), c.mode);
        EXPECT_EQ(com1.peer_settings().rts, c.rts);
        EXPECT_EQ(com1.peer_settings().dtr, c.dtr);
        port_flush_input(p, 0);
        flow_check_input(p, 'd');
        EXPECT_EQ(shared(p->in_hold), c.mode) << "an empty ring does not release";
        port_close(p);
        port_release(p);
    }
}

TEST_F(RingTest, ModemStatusHandlerHoldsOutputOnTheWatchedLine) {
    struct Case {
        uint16_t mode;
        ModemInputs low;  // the inputs that hold output
        uint16_t hold;    // out_hold while they are low
    } cases[] = {
        {FLOW_RTS, {.cts = false, .dsr = true, .ri = false, .dcd = true}, FLOW_RTS},
        {FLOW_DTR, {.cts = true, .dsr = false, .ri = false, .dcd = true}, FLOW_DTR},
        {FLOW_RTS, {.cts = true, .dsr = false, .ri = false, .dcd = true}, 0},  // DSR not watched
        {FLOW_WATCH, {.cts = false, .dsr = false, .ri = false, .dcd = true}, FLOW_RTS | FLOW_DTR},
    };
    const ModemInputs high{.cts = true, .dsr = true, .ri = false, .dcd = true};
    for (const Case& c : cases) {
        com1.peer_set_inputs(high);
        ComPort* p = open_rings(true, c.mode);
        ASSERT_EQ(port_install_handler(p, nullptr, KIND_MODEM, nullptr), 0);
        EXPECT_EQ(p->on_modem_status, modem_status_handler);
        com1.peer_set_inputs(c.low);
        // DCD stays high, so a status of 0 means the handler has not run yet.
        uint8_t seen = static_cast<uint8_t>(0x80 | (c.low.cts ? 0x10 : 0) | (c.low.dsr ? 0x20 : 0));
        EXPECT_TRUE(eventually([&] { return (shared(p->modem_status) & 0xF0) == seen; }));
        interrupts_wait_idle(500);
        EXPECT_EQ(shared(p->out_hold), c.hold) << c.mode;
        com1.peer_set_inputs(high);
        EXPECT_TRUE(eventually([&] { return shared(p->out_hold) == 0; })) << c.mode;
        port_close(p);
        port_release(p);
    }
}

TEST_F(RingTest, FlowWaitOutputPolledWaitsForCtsAndDsr) {
    struct Case {
        uint16_t mode;
        ModemInputs low;
    } cases[] = {
        {FLOW_RTS, {.cts = false, .dsr = true, .ri = false, .dcd = true}},
        {FLOW_DTR, {.cts = true, .dsr = false, .ri = false, .dcd = true}},
    };
    for (const Case& c : cases) {
        com1.peer_set_inputs(c.low);
        ComPort* p = open_rings(true, 0);
        disable();
        p->flow_mode = c.mode;
        p->flow_polled = 1;
        enable();
        ASSERT_TRUE(eventually(
            [&] { return port_get_cts(p) == c.low.cts && port_get_dsr(p) == c.low.dsr; }));
        kbd_push(0x011B);
        EXPECT_EQ(flow_wait_output(p), 49) << "the line stays low; Esc aborts";
        EXPECT_EQ(shared(p->out_hold), c.mode);
        port_set_rts(p, 0);
        port_set_dtr(p, 0);
        com1.peer_set_inputs({.cts = true, .dsr = true, .ri = false, .dcd = true});
        ASSERT_TRUE(eventually([&] { return port_get_cts(p) == 1 && port_get_dsr(p) == 1; }));
        EXPECT_EQ(flow_wait_output(p), 0);
        EXPECT_EQ(shared(p->out_hold), 0);
        // Released, the output's own line is raised again.
        EXPECT_EQ(com1.peer_settings().rts, c.mode == FLOW_RTS);
        EXPECT_EQ(com1.peer_settings().dtr, c.mode == FLOW_DTR);
        port_close(p);
        port_release(p);
    }
}

// Echo sink recording what the byte operations pass to the monitor.
std::string echoed;
void record_monitor(ComPort*, int16_t ch) { echoed += static_cast<char>(ch); }

TEST_F(RingTest, EchoOptionsPassBytesToTheMonitor) {
    ComPort* p = new_port();
    p->monitor = record_monitor;
    ASSERT_EQ(port_open(p, COM1, 115200, 8, 0, 1, rx, tx), 0);
    EXPECT_EQ(p->monitor, record_monitor) << "a caller's monitor is kept";
    echoed.clear();
    com1.peer_write("ab");
    EXPECT_EQ(port_wait_byte(p, 'b', 1000), 'b');
    EXPECT_EQ(echoed, "") << "echo off";
    p->rx_echo_monitor = 1;
    p->tx_echo_monitor = 1;
    com1.peer_write("cd");
    EXPECT_EQ(port_wait_byte(p, 'd', 1000), 'd');  // the dropped c is not echoed
    com1.peer_write("e");
    EXPECT_EQ(port_wait_byte(p, -1, 1000), 'e');
    port_putc(p, 'f');
    EXPECT_EQ(port_write_block(p, 2, reinterpret_cast<const uint8_t*>("gh")), 2);
    com1.peer_write("i");
    ASSERT_TRUE(eventually([&] { return port_getc(p) == 'i' || echoed.size() > 10; }));
    EXPECT_EQ(echoed, "defghi");
    EXPECT_EQ(com1.peer_read_exactly(3, 1000), "fgh");
}

TEST_F(RingTest, FlowWaitOutputReturns49OnTheAbortKey) {
    ComPort* p = open_rings(true, FLOW_XON);
    EXPECT_EQ(flow_wait_output(p), 0) << "nothing held";
    const uint8_t xoff = XOFF;
    com1.peer_write(&xoff, 1);
    ASSERT_TRUE(eventually([&] { return shared(p->out_hold) != 0; }));
    kbd_push(0x3920);  // another key does not abort
    kbd_push(0x011B);
    EXPECT_EQ(flow_wait_output(p), 49);
    EXPECT_EQ(kbd_peek(), -1);
}

TEST_F(RingTest, FlowWaitOutputPolledReadsXoffThenXon) {
    ComPort* p = open_rings(true, 0);  // the handler stores XON/XOFF as data
    const uint8_t bytes[] = {XOFF, 'n', XON, 'a'};
    com1.peer_write(bytes, sizeof bytes);
    settle(p, sizeof bytes);
    disable();
    p->flow_mode = FLOW_XON;
    p->flow_polled = 1;
    enable();
    EXPECT_EQ(flow_wait_output(p), 0) << "XOFF read, then everything up to XON";
    EXPECT_EQ(shared(p->out_hold), 0);
    EXPECT_EQ(flow_wait_output(p), 0) << "a first byte that is not XOFF is dropped";
    EXPECT_EQ(port_getc(p), -1);
}

// A loop like terminal mode's (port, then keyboard, over and over) on the shell's ring at 9600:
// on the silent line it naps instead of spinning, and when a burst comes it takes each byte as
// it arrives (woken by the receive interrupt, not by the nap's bound), losing none.
TEST_F(RingTest, PollingLoopNapsOnASilentLineAndTakesEachByteAsItArrives) {
    ComPort* p = new_port();
    ASSERT_EQ(port_open(p, COM1, 9600, 8, 0, 1, rx, tx), 0);
    auto key_poll = [] {
        REGS r{};
        r.h.ah = 0x01;
        int86(0x16, &r, &r);
        return !(r.x.flags & FLAG_ZF);
    };
    // Silence: 200 ms of polling.
    int polls = 0;
    for (uint64_t end = clock_ms() + 200; clock_ms() < end; ++polls) {
        EXPECT_EQ(port_getc(p), -1);
        EXPECT_FALSE(key_poll());
    }
    EXPECT_LT(polls, 100) << "the silent line is waited on in naps";
    // A burst of 600 bytes (0.6 s at 9600). Taken as they come, each byte finds the ring
    // (nearly) empty behind it; a loop woken only by the nap's bound would find dozens waiting.
    constexpr size_t n = 600;
    std::vector<uint8_t> data = pattern(n, 11);
    com1.peer_write(data.data(), n);
    std::string got;
    std::vector<size_t> behind;  // bytes still in the ring after each byte taken
    uint64_t give_up = clock_ms() + 5000;
    while (got.size() < n && clock_ms() < give_up) {
        int b = port_getc(p);
        key_poll();
        if (b < 0) continue;
        behind.push_back(fill(p));
        got += static_cast<char>(b);
    }
    ASSERT_EQ(got.size(), n) << "bytes lost";
    EXPECT_EQ(got, std::string(data.begin(), data.end()));
    std::sort(behind.begin(), behind.end());
    EXPECT_LT(behind[n / 2], 3u) << "bytes are taken as they come, not a nap's worth at a time";
}

}  // namespace
