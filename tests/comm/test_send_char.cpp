// The character sender with the port's send options, seen at the far end of the in-memory line:
// translation, 8-bit skip, case, the eight line modes, echoes, the echo wait and pacing, and
// the numbered option interface.
#include <string>
#include <vector>

#include "test_fixture.h"

namespace {

// Owns the ring storage that the tests hand to open_port by pointer, so a port must not be used
// once its fixture is gone.
class SendCharTest : public CommTest {
protected:
    // The send options act only while tx_cooked is non-zero; a port opened without this step sends
    // its text unchanged, whatever the other fields say.
    ComPort* cooked_port() {
        ComPort* p = open_port(COM1_BASE, 115200, rx, tx);
        p->tx_cooked = 1;
        return p;
    }
    // What the far end got after text was sent (waits a little for stragglers).
    std::string line(size_t expected) {
        // Surplus bytes are appended rather than discarded, so output that is too long fails the
        // caller's comparison instead of turning up in the next case.
        std::string got = com1.peer_read_exactly(expected, 2000);
        uint8_t extra[64];
        size_t n = com1.peer_read(extra, sizeof extra, 20);
        return got + std::string(reinterpret_cast<char*>(extra), n);
    }
    uint8_t rx[2048];
    uint8_t tx[1024];
};

TEST_F(SendCharTest, LineModesTurnLineEndsIntoTheirForm) {
    // A CR LF pair, a lone LF, a lone CR, and a CR at the very end of the text.
    const char* text = "A\r\nB\nC\rD\r";
    // The four line ends show which neighbour each mode looks at. TX_LINE_DROP_LF removes the LF
    // of the CR LF pair but keeps the lone one after B; TX_LINE_ADD_CR puts a CR before that lone
    // LF but adds none to the pair. Mode 0 and the unassigned 9 both pass the text through.
    struct Case {
        uint16_t mode;
        std::string out;
    } cases[] = {
        {0, "A\r\nB\nC\rD\r"},
        {TX_LINE_CR, "A\rB\rC\rD\r"},
        {TX_LINE_CRLF, "A\r\nB\r\nC\r\nD\r\n"},
        {TX_LINE_LF, "A\nB\nC\nD\n"},
        {TX_LINE_DROP_LF, "A\rB\nC\rD\r"},
        {TX_LINE_LF_TO_CR, "A\r\nB\rC\rD\r"},
        {TX_LINE_ADD_CR, "A\r\nB\r\nC\rD\r"},
        {TX_LINE_SPACE, "A B C D "},
        {TX_LINE_NONE, "ABCD"},
        {9, "A\r\nB\nC\rD\r"},
    };
    ComPort* p = cooked_port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        p->tx_line_mode = c.mode;
        // The text ends in CR, so the case before leaves a CR here as the previous character;
        // clearing it starts each mode from the same state.
        p->tx_last_char = 0;
        EXPECT_EQ(port_send_string(p, text), 0);
        EXPECT_EQ(line(c.out.size()), c.out);
        EXPECT_EQ(p->tx_eol_pending, 0) << "the string's end sends a held line end";
    }
}

TEST_F(SendCharTest, HeldLineEndWaitsForTheNextCharacterOrTheFlush) {
    ComPort* p = cooked_port();
    // In this mode a CR and a CR LF pair both come out as one CR LF, so the sender cannot finish a
    // CR until it knows what follows it.
    p->tx_line_mode = TX_LINE_CRLF;
    EXPECT_EQ(port_send_char(p, '\r'), 0);
    EXPECT_EQ(p->tx_eol_pending, 1);
    uint8_t b;
    EXPECT_EQ(com1.peer_read(&b, 1, 30), 0u) << "the CR is held";
    EXPECT_EQ(port_send_char(p, 'x'), 0) << "a printable character after it sends it first";
    EXPECT_EQ(line(3), "\r\nx");
    EXPECT_EQ(port_send_char(p, '\r'), 0);
    EXPECT_EQ(port_send_flush(p), 0);
    EXPECT_EQ(line(2), "\r\n");
    EXPECT_EQ(port_send_flush(p), 0);
    EXPECT_EQ(line(0), "") << "a second flush has nothing to send";
}

TEST_F(SendCharTest, TranslationSkipAndCase) {
    // The port is given a bare pointer to this table, which being static outlives it. Only two
    // entries differ from identity: 'a' becomes 'b' and LF becomes CR.
    static uint16_t rot[256];
    for (int i = 0; i < 256; ++i) rot[i] = static_cast<uint16_t>(i);
    rot['a'] = 'b';
    rot['\n'] = '\r';
    struct Case {
        const char* note;
        uint16_t* table;
        uint16_t skip8, tx_case, line_mode;
        std::string in, out;
    } cases[] = {
        {"plain", nullptr, 0, 0, 0, "ab\x80z", "ab\x80z"},
        {"table", rot, 0, 0, 0, "abc", "bbc"},
        {"skip 8-bit", nullptr, 1, 0, 0, "a\x80\xffz", "az"},
        {"upper", nullptr, 0, TX_CASE_UPPER, 0, "aZ1\xe9", "AZ1\xe9"},
        {"lower", nullptr, 0, TX_CASE_LOWER, 0, "aZ1", "az1"},
        {"table before skip", rot, 1, 0, 0, "a\x80", "b"},
        // The line mode sees the translated character; "previous" is the one passed in.
        {"table before line mode", rot, 0, 0, TX_LINE_NONE, "a\nb", "bb"},
    };
    ComPort* p = cooked_port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        p->tx_table = c.table;
        p->tx_skip8 = c.skip8;
        p->tx_case = c.tx_case;
        p->tx_line_mode = c.line_mode;
        EXPECT_EQ(port_send_string(p, c.in.c_str()), 0);
        EXPECT_EQ(line(c.out.size()), c.out);
        // The previous character is recorded as passed in, even when it is translated or skipped:
        // "a\x80" with skip8 sends only "b" yet leaves 0x80 here. The cast keeps a signed char
        // from comparing as a negative number.
        EXPECT_EQ(p->tx_last_char, static_cast<uint8_t>(c.in.back()));
    }
}

TEST_F(SendCharTest, UncookedPortIgnoresEveryOption) {
    ComPort* p = open_port(COM1_BASE, 115200, rx, tx);
    // On a cooked port these settings would drop the line end and the 0x90 and send 'A'. The echo
    // wait would also fail the call, since the far end never answers, so the 0 returned shows that
    // it is bypassed too.
    p->tx_line_mode = TX_LINE_NONE;
    p->tx_skip8 = 1;
    p->tx_case = TX_CASE_UPPER;
    p->tx_echo_wait = 1000;
    EXPECT_EQ(port_send_string(p, "a\r\n\x90"), 0);
    EXPECT_EQ(line(4), "a\r\n\x90");
}

// The monitor lambdas capture nothing and so record here; the list outlives a single case and must
// be cleared before each send.
std::vector<std::pair<int, int16_t>> seen;  // (monitor number, character)

TEST_F(SendCharTest, EchoesGoToTheChosenMonitors) {
    ComPort* p = cooked_port();
    p->monitor = [](ComPort*, int16_t ch) { seen.emplace_back(1, ch); };
    p->monitor2 = [](ComPort*, int16_t ch) { seen.emplace_back(2, ch); };
    p->monitor3 = [](ComPort*, int16_t ch) { seen.emplace_back(3, ch); };
    struct Case {
        uint16_t m1, m2, m3;
        std::vector<std::pair<int, int16_t>> want;
    } cases[] = {
        {0, 0, 0, {}},
        {1, 0, 0, {{1, 'q'}}},
        {0, 1, 1, {{2, 'q'}, {3, 'q'}}},
        {1, 1, 1, {{1, 'q'}, {2, 'q'}, {3, 'q'}}},
    };
    for (const Case& c : cases) {
        seen.clear();
        p->tx_echo_monitor = c.m1;
        p->tx_monitor2 = c.m2;
        p->tx_monitor3 = c.m3;
        EXPECT_EQ(port_send_char(p, 'q'), 0);
        EXPECT_EQ(seen, c.want);
        // Takes the 'q' off the line so that it does not pile up for later reads.
        line(1);
    }
    // A skipped character is echoed nowhere.
    seen.clear();
    // The last case left all three monitors switched on, so an empty list can only come from the
    // skip.
    p->tx_skip8 = 1;
    EXPECT_EQ(port_send_char(p, 0xC0), 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(SendCharTest, EchoWaitTimesOutWithoutAnAnswerAndTakesOne) {
    ComPort* p = cooked_port();
    p->tx_echo_wait = 60;
    // The timeout is reported after the character has gone out, so a caller that repeats the send
    // on this result would send it twice.
    EXPECT_EQ(port_send_char(p, 'a'), XFER_ECHO_TIMEOUT);
    EXPECT_EQ(line(1), "a");
    // The answer is already waiting when 'b' is sent, and it is an 'a': a byte that differs from
    // the one sent still ends the wait.
    com1.peer_write("a");
    EXPECT_EQ(port_send_char(p, 'b'), 0);
    EXPECT_EQ(port_getc(p), -1) << "the echo was taken";
    EXPECT_EQ(port_send_string(p, "cd"), XFER_ECHO_TIMEOUT) << "the string stops at the first";
    // The 'b' comes from the send before; of "cd" only the 'c' went out before the timeout stopped
    // the string.
    EXPECT_EQ(line(2), "bc");
}

TEST_F(SendCharTest, PausesAfterEachCharacterOrAfterTheLineCharacter) {
    ComPort* p = cooked_port();
    // 110 ms is 110 / 55 = 2 ticks. The first change may come at once, so only one full tick per
    // character is certain: at least 3 * 54 = 162 ms for "abc".
    p->tx_char_delay = 110;  // two tick changes: at least one whole tick each
    uint64_t start = clock_ms();
    EXPECT_EQ(port_send_string(p, "abc"), 0);
    EXPECT_GE(clock_ms() - start, 3 * 54u);
    // With the per-character pause off, only the two '\n' characters pause, which gives the lower
    // bound of 2 * 54 = 108 ms.
    p->tx_char_delay = 0;
    p->tx_line_char = '\n';
    p->tx_line_delay = 110;
    start = clock_ms();
    EXPECT_EQ(port_send_string(p, "ab\ncd\n"), 0);
    uint64_t took = clock_ms() - start;
    EXPECT_GE(took, 2 * 54u);
    EXPECT_EQ(line(9), "abcab\ncd\n");
}

TEST_F(SendCharTest, FlowWaitAbortsWithTheAbortKey) {
    ComPort* p = cooked_port();
    p->tx_line_mode = 0;
    ASSERT_EQ(port_set_tx_option(p, 13, FLOW_XON), 0);
    const uint8_t xoff = XOFF;
    com1.peer_write(&xoff, 1);
    // The XOFF takes effect on the interrupt side, so the send must wait until the hold is seen;
    // sent earlier, the 'a' could slip out.
    ASSERT_TRUE(eventually([&] { return shared(p->out_hold) != 0; }));
    // The key has to be queued first, because the send blocks this thread while output is held.
    kbd_push(KEY_ESC);
    EXPECT_EQ(port_send_char(p, 'a'), XFER_ABORTED);
    const uint8_t xon = XON;
    com1.peer_write(&xon, 1);
    ASSERT_TRUE(eventually([&] { return shared(p->out_hold) == 0; }));
    EXPECT_EQ(port_send_char(p, 'b'), 0);
    // Only 'b' arrives: the aborted 'a' was not kept for sending after the XON.
    EXPECT_EQ(line(1), "b");
}

TEST_F(SendCharTest, OptionsByNumber) {
    // Pairs each option number with the field it must reach. Option 13 is left out because it adds
    // bits instead of storing the value, and is checked at the end.
    struct Case {
        int16_t number;
        uint16_t ComPort::*field;
    } cases[] = {
        {1, &ComPort::tx_echo_monitor}, {2, &ComPort::tx_echo_wait},  {3, &ComPort::tx_monitor2},
        {4, &ComPort::tx_monitor3},     {5, &ComPort::tx_cooked},     {6, &ComPort::tx_line_mode},
        {7, &ComPort::tx_case},         {8, &ComPort::tx_skip8},      {9, &ComPort::tx_char_delay},
        {10, &ComPort::tx_line_delay},  {11, &ComPort::tx_line_char}, {17, &ComPort::xon_char},
        {18, &ComPort::abort_key},      {19, &ComPort::xoff_char},
    };
    // The option calls need only the structure, so no port is opened.
    ComPort port{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ComPort before = port;
        // 0xBEEF is above 32767, so a value passed through a signed 16-bit type on its way back
        // would compare as negative.
        EXPECT_EQ(port_set_tx_option(&port, c.number, 0xBEEF), 0);
        EXPECT_EQ(port.*c.field, 0xBEEF);
        EXPECT_EQ(port_get_tx_option(&port, c.number), 0xBEEF) << "the whole 16-bit value";
        port.*c.field = before.*c.field;
    }
    const int16_t unknown[] = {0, 12, 14, 15, 16, 20, 21, -1};
    for (int16_t n : unknown) {
        SCOPED_TRACE(n);
        EXPECT_EQ(port_set_tx_option(&port, n, 5), -1);
        EXPECT_EQ(port_get_tx_option(&port, n), -1);
    }
    // flow_mode: a non-zero value adds its bits, 0 clears them all.
    EXPECT_EQ(port_set_tx_option(&port, 13, FLOW_XON), 0);
    EXPECT_EQ(port_set_tx_option(&port, 13, FLOW_RTS), 0);
    EXPECT_EQ(port_get_tx_option(&port, 13), FLOW_XON | FLOW_RTS);
    EXPECT_EQ(port_set_tx_option(&port, 13, 0), 0);
    EXPECT_EQ(port.flow_mode, 0);
}

}  // namespace
