// The receive frame over the in-memory line: the cooked character receiver and its line modes,
// the numbered receive options, the ASCII capture with its buffer flushes, and a failed write
// that leaves no file behind.
#include <cerrno>

#include "host/syscalls.h"
#include "xfer_fixture.h"

namespace {

using Receive = XferTest;

// Characters waiting in p's receive ring.
size_t in_ring(ComPort* p) {
    ptrdiff_t n = shared(p->rx_head) - shared(p->rx_tail);
    return static_cast<size_t>(n >= 0 ? n : n + (p->rx_last - p->rx_start + 1));
}

// Puts text on the line and waits until all of it is in p's receive ring: on a loaded machine
// the line thread may deliver the last character well after the wire has emptied.
void arrive(ComPort* p, LinePair& line, const std::string& text) {
    size_t before = in_ring(p);
    line.peer_write(text);
    EXPECT_TRUE(eventually([&] { return in_ring(p) >= before + text.size(); }));
}

// What port_recv_char delivers for text arriving on a cooked port set up by options.
std::string cooked(ComPort* p, LinePair& line, const std::string& text) {
    arrive(p, line, text);
    std::string out;
    for (size_t i = 0; i < text.size() + 4; ++i) {
        int16_t c = port_recv_char(p);
        if (c >= 0) out += static_cast<char>(c);
    }
    return out;
}

TEST_F(Receive, LineModesCaseStripAndTable) {
    static uint16_t to_z[256];
    for (int i = 0; i < 256; ++i) to_z[i] = static_cast<uint16_t>(i == 'A' ? 'Z' : i);
    struct {
        int16_t option, value;
        const char* in;
        const char* out;
        const char* what;
    } cases[] = {
        {6, 1, "A\rB", "A\nB", "mode 1: CR as LF"},
        {6, 2, "A\rB", "A\r\nB", "mode 2: CR as CR LF (the LF held for the next call)"},
        {6, 3, "A\r\nB", "A\nB", "mode 3: CR LF as LF"},
        {6, 3, "A\r\tB", "A\r\tB", "mode 3: a CR before another control character comes back"},
        {6, 3, "A\rB", "A\rB", "mode 3: a bare CR before a printable character is not lost"},
        {6, 4, "A\r\nB", "A\rB", "mode 4: CR LF as CR"},
        {6, 5, "A\nB", "A\rB", "mode 5: LF as CR"},
        {6, 6, "A\nB", "A\r\nB", "mode 6: LF as CR LF"},
        {6, 7, "A\r\nB", "A B", "mode 7: a line end as one blank"},
        {6, 8, "A\r\nB", "AB", "mode 8: line ends dropped"},
        {8, 1,
         "A\xC1"
         "B",
         "AB", "bit 7 set: taken, not delivered"},
        {7, 21, "aB", "AB", "upper case"},
        {7, 22, "aB", "ab", "lower case"},
    };
    for (const auto& c : cases) {
        ComPort* p = port_on(COM1_BASE);
        ASSERT_EQ(port_set_rx_option(p, 5, 1), 0);
        ASSERT_EQ(port_set_rx_option(p, c.option, c.value), 0);
        EXPECT_EQ(cooked(p, com1, c.in), c.out) << c.what;
        port_close(p);
        port_release(p);
    }
    // Case comes before the table: "a" is upper-cased to "A", which the table turns into "Z".
    ComPort* p = port_on(COM1_BASE);
    port_set_rx_option(p, 5, 1);
    port_set_rx_option(p, 7, 21);
    p->rx_table = to_z;
    EXPECT_EQ(cooked(p, com1, "ab"), "ZB");
}

TEST_F(Receive, EchoBackAndReadTextWithAHeldCharacter) {
    ComPort* p = port_on(COM1_BASE);
    port_set_rx_option(p, 5, 1);
    port_set_rx_option(p, 2, 1);
    port_set_rx_option(p, 6, 6);
    arrive(p, com1, "AB\n");
    char text[16];
    EXPECT_EQ(port_read_text(p, text, 10), 3) << "three characters read, the held LF added";
    EXPECT_STREQ(text, "AB\r\n");
    EXPECT_EQ(com1.peer_read_exactly(3, 1000), "AB\n")
        << "each character taken is echoed back as it came";
    EXPECT_EQ(port_take_held(p), -1);
}

TEST_F(Receive, NumberedOptions) {
    ComPort* p = port_on(COM1_BASE);
    EXPECT_EQ(port_set_rx_option(p, 13, 0x20), 0);
    EXPECT_EQ(port_set_rx_option(p, 13, 0x10), 0);
    EXPECT_EQ(p->flow_mode, 0x30) << "flow bits are added";
    EXPECT_EQ(port_set_rx_option(p, 13, 0), 0);
    EXPECT_EQ(p->flow_mode, 0) << "0 clears them";
    EXPECT_EQ(port_set_rx_option(p, 9, 2000), 0);
    EXPECT_EQ(port_get_rx_option(p, 9), 2000);
    EXPECT_EQ(port_set_rx_option(p, 21, 1), 0);
    EXPECT_EQ(p->flow_polled, 1);
    EXPECT_EQ(port_get_rx_option(p, 21), -1) << "21 is set only";
    EXPECT_EQ(port_set_rx_option(p, 10, 1), -1);
    EXPECT_EQ(port_get_rx_option(p, 12), -1);
}

TEST_F(Receive, AsciiCaptureFlushesAcrossTheSmallestBuffer) {
    // A 100-byte request gets the 2048-byte buffer, written out past 1024 bytes: 5000 bytes
    // cross four flushes and all arrive once, in order.
    std::string data = test_bytes(5000);
    ComPort* p = port_on(COM1_BASE);
    port_set_rx_option(p, 5, 1);
    port_set_rx_option(p, 9, 300);
    std::vector<XferEvent> got_events;
    static std::vector<XferEvent>* sink;
    sink = &got_events;
    std::thread peer([&] { com1.peer_write(data); });
    int16_t r = transfer_receive(p, &rt, PROTO_ASCII, 100,
                                 [](ComPort*, int16_t e, int32_t v) { sink->emplace_back(e, v); });
    peer.join();
    EXPECT_EQ(r, RX_CAPTURE_END) << "the normal end: the data stopped";
    EXPECT_EQ(read_file("in/out.bin"), data);
    EXPECT_EQ(files_in("in"), std::vector<std::string>{"out.bin"});
    ASSERT_FALSE(got_events.empty());
    EXPECT_EQ(got_events.front(), (XferEvent{6, 0}));
    EXPECT_EQ(got_events.back(), (XferEvent{6, 4864})) << "every 256th character";
    EXPECT_EQ(rt.buffer, nullptr) << "the buffer is freed";
}

TEST_F(Receive, RawCaptureEndsWhenTheRingIsEmpty) {
    // Three characters in the ring and a hundred more on their way at 1200 bit/s (8 ms each):
    // the capture takes what is there and stops at the first empty poll.
    ComPort* p = port_on(COM1_BASE, 1200);
    arrive(p, com1, "ABC");
    com1.peer_write(test_bytes(100));
    EXPECT_EQ(transfer_receive(p, &rt, PROTO_ASCII, 4096, nullptr), RX_CAPTURE_END);
    std::string got = read_file("in/out.bin");
    EXPECT_EQ(got.substr(0, 3), "ABC");
    EXPECT_LT(got.size(), 103u) << "without rx_cooked nothing waits for a byte";
}

TEST_F(Receive, WriteErrorGivesUpAndLeavesNoFile) {
    ComPort* p = port_on(COM1_BASE);
    port_set_rx_option(p, 5, 1);
    port_set_rx_option(p, 9, 300);
    sys_fail_from(SYS_WRITE, 1, ENOSPC);
    std::thread peer([&] { com1.peer_write(test_bytes(3000)); });
    int16_t r = transfer_receive(p, &rt, PROTO_ASCII, 2048, nullptr);
    peer.join();
    sys_reset();
    EXPECT_EQ(r, RX_WRITE_ERROR);
    EXPECT_GE(transfer_stats.write_errors, 1);
    EXPECT_NE(target.error.find("disk is full"), std::string::npos) << target.error;
    EXPECT_TRUE(files_in("in").empty()) << "neither the temporary nor a partial file";
}

// A temporary put in place of a named file: an older file of that name gives way; a folder of
// that name does not, and then the temporary goes and the folder stays.
TEST_F(Receive, ATemporaryReplacesTheNamedFileOrIsDeleted) {
    std::ofstream("in/out.bin") << "older";
    ASSERT_EQ(transfer_open_temp(&rt), 0);
    ASSERT_EQ(dos_write(rt.file, "newer", 5), 5);
    EXPECT_EQ(transfer_replace_file(&rt), 0);
    EXPECT_EQ(read_file("in/out.bin"), "newer");
    EXPECT_EQ(files_in("in"), std::vector<std::string>{"out.bin"}) << "no temporary left";
    EXPECT_EQ(rt.file, 0);

    ASSERT_EQ(mkdir("in/taken.h", 0755), 0);
    target.name = "taken.h";
    ASSERT_EQ(transfer_open_temp(&rt), 0);
    EXPECT_EQ(transfer_replace_file(&rt), RX_WRITE_ERROR);
    EXPECT_NE(target.error.find("in place of in/taken.h"), std::string::npos) << target.error;
    EXPECT_TRUE(target.temp.empty());
    EXPECT_EQ(files_in("in"), std::vector<std::string>{"out.bin"}) << "the temporary is deleted";
}

}  // namespace
