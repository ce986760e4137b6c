// The file transfer frame and the plain ASCII send, on real files in a scratch directory and
// the in-memory line: the send list from DOS patterns, loads and refills under a small memory
// budget, every result of transfer_send, the two forms of the ASCII send and their events.
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/dos.h"
#include "test_fixture.h"

namespace {

constexpr uint16_t COM1 = COM1_BASE;

using Event = std::pair<int16_t, int32_t>;
std::vector<Event> events;  // what the status callback was told, in order (main program only)

void record(ComPort*, int16_t event, int32_t value) { events.emplace_back(event, value); }

std::string bytes(size_t n, unsigned seed = 5) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed + i / 977) % 256);
    return s;
}

class TransferTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        ASSERT_TRUE(scratch_.enter("kavim-xfer"));
        events.clear();
    }
    void TearDown() override {
        while (t.files) transfer_end_file(&t);
        dos_set_memory_limit(-1);
        ASSERT_TRUE(scratch_.leave());
        CommTest::TearDown();
    }
    // The shell's port: both rings, so the transmit interrupt source is on.
    ComPort* shell_port(int32_t baud = 115200) { return open_port(COM1, baud, rx, tx); }
    // A port with a receive ring only: every byte goes out through port_putc.
    ComPort* ringless_port(int32_t baud = 115200) { return open_port(COM1, baud, rx, nullptr); }
    // Memory budget that leaves room bytes for a load's buffer.
    static void budget(int64_t room) { dos_set_memory_limit(room + TRANSFER_KEEP_FREE); }

    FileTransfer t{};
    uint8_t rx[2048];
    uint8_t tx[1024];
    ScratchDir scratch_;
};

// --- The send list ------------------------------------------------------------------------------

TEST_F(TransferTest, PatternAddsEveryMatchInDirectoryOrder) {
    make("C.H", "c");
    make("a.h", "aa");
    make("B.H", "bbb");
    make("notes.s", "x");
    ASSERT_EQ(transfer_add_files(&t, "*.H"), 0);
    EXPECT_EQ(t.file_count, 3);
    std::vector<std::string> names;
    TransferFile* prev = nullptr;
    for (TransferFile* f = t.files; f; f = f->next) {
        names.push_back(f->find->name);
        EXPECT_EQ(f->prev, prev) << "the list is linked both ways";
        EXPECT_STREQ(f->pattern, "*.H");
        EXPECT_EQ(f->sent, 0);
        prev = f;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.h", "B.H", "C.H"}));
    EXPECT_EQ(t.files->find->size, 2u);
    // A second pattern appends behind the first list.
    ASSERT_EQ(transfer_add_files(&t, "NOTES.S"), 0);
    EXPECT_EQ(t.file_count, 4);
    EXPECT_STREQ(prev->next->find->name, "notes.s");
}

TEST_F(TransferTest, PatternMatchingNothingLeavesTheListEmptyAndTheSendFindsNoFile) {
    make("PROG.S", "x");
    EXPECT_EQ(transfer_add_files(&t, "*.H"), ADD_NO_MATCH);
    EXPECT_EQ(t.files, nullptr);
    EXPECT_EQ(t.file_count, 0);
    ComPort* p = shell_port();
    EXPECT_EQ(transfer_send(p, &t, PROTO_ASCII, record), XFER_NO_FILE);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(transfer_end_file(&t), -1) << "nothing to end on an empty list";
    // A pattern longer than a node keeps would open a file elsewhere: it matches nothing.
    std::string deep = std::string(40, 'd') + "/" + std::string(40, 'e') + "/*.S";
    ASSERT_EQ(system(("mkdir -p " + deep.substr(0, deep.size() - 4)).c_str()), 0);
    make(deep.substr(0, deep.size() - 3) + "X.S", "x");
    EXPECT_EQ(transfer_add_files(&t, ("././" + deep).c_str()), 0) << "89 characters fit";
    transfer_end_file(&t);
    EXPECT_EQ(transfer_add_files(&t, ("././/" + deep).c_str()), ADD_NO_MATCH) << "90 do not";
    EXPECT_EQ(t.files, nullptr);
}

TEST_F(TransferTest, FileFoundInAnotherDirectoryIsOpenedThere) {
    ASSERT_EQ(mkdir("sub", 0755), 0);
    make("sub/PROG.H", "from sub");
    make("PROG.H", "from here");
    ASSERT_EQ(transfer_add_files(&t, "sub/*.H"), 0);
    ASSERT_EQ(transfer_load_file(&t), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.buffer), t.count), "from sub");
}

// --- Load and refill ----------------------------------------------------------------------------

TEST_F(TransferTest, LoadTakesTheFirstUnsentFileAndEndsTheLoadedOneFirst) {
    make("A.H", "first");
    make("B.H", "second");
    make("C.H", "third");
    ASSERT_EQ(transfer_add_files(&t, "*.H"), 0);
    t.files->sent = 1;
    ASSERT_EQ(transfer_load_file(&t), 0);
    EXPECT_EQ(t.buffer_mode, BUFFER_WHOLE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.buffer), t.count), "second");
    EXPECT_GT(t.file, 0);
    // Loading again ends the loaded file, which takes the first node (A.H) off the list.
    ASSERT_EQ(transfer_load_file(&t), 0);
    EXPECT_STREQ(t.files->find->name, "B.H");
    EXPECT_EQ(t.files->prev, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.buffer), t.count), "second");
    ASSERT_EQ(transfer_end_file(&t), 0);
    EXPECT_EQ(t.buffer, nullptr);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.file, 0);
    EXPECT_STREQ(t.files->find->name, "C.H");
}

// Every byte once and in order across the refills, for sizes around the buffer's capacity; at
// each byte the TRANSFER_OVERLAP bytes before it (once that many were taken) stay in the buffer
// in front of the cursor, which a protocol stepping back one block relies on.
TEST_F(TransferTest, FileLargerThanMemoryComesOnceAndInOrderAcrossRefills) {
    constexpr int32_t room = 3000;
    struct Case {
        size_t size;
        int16_t mode;
        const char* note;
    } cases[] = {
        {room - 1, BUFFER_WHOLE, "fits: one pass"},
        {room, BUFFER_PART, "exactly the room: part mode, the refill finds only the overlap"},
        {room + 1, BUFFER_PART, "one byte for the first refill"},
        {2 * room - TRANSFER_OVERLAP, BUFFER_PART, "first refill ends exactly at its capacity"},
        {10000, BUFFER_PART, "several refills"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        std::string content = bytes(c.size, static_cast<unsigned>(c.size));
        make("BIG.H", content);
        budget(room);
        ASSERT_EQ(transfer_add_files(&t, "BIG.H"), 0);
        ASSERT_EQ(transfer_load_file(&t), 0);
        EXPECT_EQ(t.buffer_mode, c.mode);
        std::string got;
        bool overlap_ok = true;
        for (int16_t b; (b = transfer_next_byte(&t)) >= 0;) {
            got += static_cast<char>(b);
            if (got.size() > static_cast<size_t>(TRANSFER_OVERLAP) &&
                t.cursor - t.buffer >= TRANSFER_OVERLAP + 1) {
                std::string before(reinterpret_cast<char*>(t.cursor - 1 - TRANSFER_OVERLAP),
                                   TRANSFER_OVERLAP);
                overlap_ok &=
                    before == got.substr(got.size() - 1 - TRANSFER_OVERLAP, TRANSFER_OVERLAP);
            }
        }
        EXPECT_EQ(got.size(), content.size());
        EXPECT_TRUE(got == content) << "bytes lost, repeated or out of order";
        EXPECT_TRUE(overlap_ok);
        EXPECT_EQ(transfer_next_byte(&t), -1) << "the end stays the end";
        transfer_end_file(&t);
    }
}

TEST_F(TransferTest, FileLargerThanMemoryArrivesWholeOverTheLine) {
    std::string content = bytes(6000);
    make("BIG.H", content);
    budget(2500);
    ComPort* p = shell_port();
    ASSERT_EQ(transfer_add_files(&t, "BIG.H"), 0);
    EXPECT_EQ(transfer_send(p, &t, PROTO_ASCII, record), XFER_OK);
    std::string got = com1.peer_read_exactly(content.size(), 5000);
    EXPECT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == content);
    // A part buffer goes byte by byte even on the shell's port: progress every 256 bytes.
    std::vector<Event> want;
    for (int32_t n = 0; n < 6000; n += ASCII_PROGRESS_EVERY) want.emplace_back(EVENT_PROGRESS, n);
    want.emplace_back(XFER_OK, 0);
    EXPECT_EQ(events, want);
}

TEST_F(TransferTest, FileThatCannotBeReadBackAtARefillIsNotReportedSent) {
    std::string content = bytes(8000);
    make("BIG.H", content);
    budget(3000);
    ComPort* p = ringless_port();
    ASSERT_EQ(transfer_add_files(&t, "BIG.H"), 0);
    ASSERT_EQ(transfer_load_file(&t), 0);
    ASSERT_EQ(truncate("BIG.H", 100), 0);  // the file shrinks under the send
    p->transfer = &t;
    EXPECT_EQ(ascii_send(p), XFER_SHORT_FILE);
    EXPECT_EQ(com1.peer_read_exactly(3000, 5000).size(), 3000u) << "what was loaded went out";
}

// --- transfer_send results ----------------------------------------------------------------------

// Every result transfer_send produces by itself (the XMODEM results come from its protocol).
// The first node is removed whatever the result, and nothing reaches the line unless sent.
TEST_F(TransferTest, EveryResultCodeOfTheSend) {
    struct Case {
        const char* note;
        int16_t code;
        std::function<void()> setup;  // after the list is built
        int16_t result;
        bool bytes_out;
    } cases[] = {
        {"plain ASCII sends", PROTO_ASCII, [] {}, XFER_OK, true},
        {"unknown code 37", 37, [] {}, 0, false},
        {"Kermit without a state from kermit_init sends nothing", PROTO_KERMIT, [] {}, 0, false},
        {"XMODEM: the receiver cancels before the start", PROTO_XMODEM,
         [this] { com1.peer_write(std::string(1, '\x18')); }, XFER_CANCELLED, false},
        {"file gone before the send", PROTO_ASCII, [] { unlink("PROG.H"); }, XFER_OPEN_FAILED,
         false},
        {"file gone, XMODEM loads first", PROTO_XMODEM_1K, [] { unlink("PROG.H"); },
         XFER_OPEN_FAILED, false},
        {"below 2048 bytes of room", PROTO_ASCII, [] { budget(TRANSFER_MIN_BUFFER - 1); },
         XFER_NO_MEMORY, false},
        {"exactly 2048 bytes of room", PROTO_ASCII, [] { budget(TRANSFER_MIN_BUFFER); }, XFER_OK,
         true},
        {"file shorter than its directory size", PROTO_ASCII, [] { truncate("PROG.H", 3); },
         XFER_SHORT_FILE, false},
        {"Kermit still loads the file", PROTO_KERMIT, [] { unlink("PROG.H"); }, XFER_OPEN_FAILED,
         false},
    };
    const std::string content = ":10000000DEADBEEF\r\n:00000001FF\r\n";
    ComPort* p = shell_port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        make("PROG.H", content);
        make("NEXT.H", "n");
        ASSERT_EQ(transfer_add_files(&t, "PROG.H"), 0);
        ASSERT_EQ(transfer_add_files(&t, "NEXT.H"), 0);
        c.setup();
        events.clear();
        EXPECT_EQ(transfer_send(p, &t, c.code, record), c.result);
        EXPECT_EQ(p->transfer, &t);
        EXPECT_EQ(t.protocol, c.code);
        EXPECT_EQ(t.stats, &transfer_stats);
        EXPECT_EQ(t.timeout_ms, TRANSFER_DEFAULT_TIMEOUT);
        ASSERT_NE(t.files, nullptr);
        EXPECT_STREQ(t.files->find->name, "NEXT.H") << "the first node is removed";
        EXPECT_EQ(t.files->sent, 0);
        EXPECT_EQ(t.buffer, nullptr);
        EXPECT_EQ(t.file, 0) << "nothing stays open";
        std::string got =
            com1.peer_read_exactly(c.bytes_out ? content.size() : 1, c.bytes_out ? 2000 : 30);
        EXPECT_EQ(got, c.bytes_out ? content : "");
        transfer_end_file(&t);
        dos_set_memory_limit(-1);
        t.timeout_ms = 0;
    }
}

TEST_F(TransferTest, SendPreparesTheXmodemFieldsByCode) {
    struct Case {
        int16_t code;
        int16_t block_size, block_start;
        bool loads;  // the frame loads the file (the batch codes load their own)
    } cases[] = {
        {PROTO_XMODEM, 128, 1, true},     {PROTO_XMODEM_CRC, 128, 1, true},
        {PROTO_XMODEM_1K, 1024, 2, true}, {PROTO_YMODEM, 1024, 2, false},
        {PROTO_YMODEM_G, 1024, 2, false},
    };
    ComPort* p = shell_port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        t = FileTransfer{};
        t.retries = c.code == PROTO_XMODEM ? 3 : 0;
        t.timeout_ms = 500;
        // A missing file tells whether the frame loaded before the protocol ran.
        make("GONE.H", "x");
        ASSERT_EQ(transfer_add_files(&t, "GONE.H"), 0);
        unlink("GONE.H");
        // A batch sender waits for its receiver first: a cancel ends it before it loads.
        if (!c.loads) com1.peer_write(std::string(1, '\x18'));
        EXPECT_EQ(transfer_send(p, &t, c.code, nullptr),
                  c.loads ? XFER_OPEN_FAILED : XFER_CANCELLED);
        EXPECT_EQ(t.block_size, c.block_size);
        EXPECT_EQ(t.block_start, c.block_start);
        EXPECT_EQ(t.retries, c.code == PROTO_XMODEM ? 3 : TRANSFER_DEFAULT_RETRIES);
        EXPECT_EQ(t.timeout_ms, 500) << "a caller's time-out is kept";
        EXPECT_EQ(t.files, nullptr);
    }
}

// --- The ASCII send -------------------------------------------------------------------------------

TEST_F(TransferTest, WholeFileOnTheShellsPortGoesAsOneBlockWithOnlyTheFinalEvent) {
    const std::string content = "0123456789";
    make("TEN.H", content);
    ComPort* p = shell_port(1200);
    ASSERT_EQ(transfer_add_files(&t, "TEN.H"), 0);
    kbd_push(KEY_ESC);  // a file the ring takes at once makes no keyboard check: the key stays
    EXPECT_EQ(transfer_send(p, &t, PROTO_ASCII, record), XFER_OK);
    EXPECT_GT(port_tx_pending(p), 0) << "it returns while the ring still empties by interrupt";
    EXPECT_EQ(events, (std::vector<Event>{{XFER_OK, 0}}));
    EXPECT_EQ(t.files, nullptr);
    EXPECT_EQ(kbd_pop(), KEY_ESC);
    EXPECT_EQ(com1.peer_read_exactly(10, 2000), content);
    EXPECT_TRUE(eventually([&] { return port_tx_pending(p) == 0; }));
}

// A whole file five times the ring at 9600: the abort key stops it half-way through, the ring is
// dropped (nothing after the bytes the UART held reaches the line) and another key is only
// consumed.
TEST_F(TransferTest, AbortKeyStopsAWholeFileAndTheLineGoesQuiet) {
    const std::string content = bytes(5000);
    make("LONG.H", content);
    ComPort* p = shell_port(9600);
    ASSERT_EQ(transfer_add_files(&t, "LONG.H"), 0);
    kbd_push(0x1E61);  // not the abort key: taken by the first wait for room, nothing more
    std::thread typist([this] {  // once more than the ring holds has reached the far end
        EXPECT_TRUE(eventually([this] { return com1.peer_available() >= 1100; }, 10000));
        kbd_push(KEY_ESC);
    });
    EXPECT_EQ(transfer_send(p, &t, PROTO_ASCII, record), XFER_ABORTED);
    typist.join();
    EXPECT_EQ(events, (std::vector<Event>{{XFER_ABORTED, 0}, {XFER_ABORTED, 0}}));
    EXPECT_TRUE(eventually([&] { return port_tx_pending(p) == 0; }, 100))
        << "the ring is dropped: only what the UART holds still goes";
    std::string got;
    char buf[6000];
    size_t n;
    while ((n = com1.peer_read(reinterpret_cast<uint8_t*>(buf), sizeof buf, 200)) > 0)
        got.append(buf, n);
    EXPECT_GT(got.size(), 1024u) << "the other key did not abort";
    EXPECT_LT(got.size(), 3000u);
    EXPECT_EQ(got, content.substr(0, got.size())) << "what went is the file's start, in order";
    EXPECT_EQ(kbd_pop(), -1) << "both keys were taken";
}

TEST_F(TransferTest, WholeFileOnAPortWithoutTransmitRingGoesByteByByte) {
    const std::string content = "0123456789";
    make("TEN.H", content);
    ComPort* p = ringless_port();
    int puts = 0;
    static int* counter;
    counter = &puts;
    p->tx_echo_monitor = 1;
    p->monitor = [](ComPort*, int16_t) { ++*counter; };
    ASSERT_EQ(transfer_add_files(&t, "TEN.H"), 0);
    EXPECT_EQ(transfer_send(p, &t, PROTO_ASCII, record), XFER_OK);
    EXPECT_EQ(puts, 10) << "one port_putc per byte";
    EXPECT_EQ(events, (std::vector<Event>{{EVENT_PROGRESS, 0}, {XFER_OK, 0}}));
    EXPECT_EQ(com1.peer_read_exactly(10, 2000), content);
}

TEST_F(TransferTest, AbortKeyDuringAByteByByteSend) {
    make("LONG.H", bytes(2000));
    ComPort* p = ringless_port(9600);
    ASSERT_EQ(transfer_add_files(&t, "LONG.H"), 0);
    kbd_push(0x1E61);  // another key does not abort and is consumed by the poll
    kbd_push(KEY_ESC);
    EXPECT_EQ(transfer_send(p, &t, PROTO_ASCII, record), XFER_ABORTED);
    EXPECT_EQ(events,
              (std::vector<Event>{{EVENT_PROGRESS, 0}, {XFER_ABORTED, 0}, {XFER_ABORTED, 0}}));
    EXPECT_EQ(t.files, nullptr) << "the node goes even when the send failed";
    EXPECT_EQ(com1.peer_read_exactly(2, 500).size(), 2u) << "two bytes went before the abort";
}

TEST_F(TransferTest, AbortWhileOutputIsHeldByFlowControl) {
    make("LONG.H", bytes(500));
    ComPort* p = ringless_port();
    p->tx_cooked = 1;
    p->flow_mode = FLOW_XON;
    ASSERT_EQ(transfer_add_files(&t, "LONG.H"), 0);
    const uint8_t xoff = XOFF;
    com1.peer_write(&xoff, 1);
    ASSERT_TRUE(eventually([&] { return shared(p->out_hold) != 0; }));
    kbd_push(KEY_ESC);
    EXPECT_EQ(transfer_send(p, &t, PROTO_ASCII, record), XFER_ABORTED);
    EXPECT_EQ(events, (std::vector<Event>{{XFER_ABORTED, 0}, {XFER_ABORTED, 0}}));
}

TEST_F(TransferTest, EmptyFileSendsNothingAndSucceeds) {
    make("EMPTY.H", "");
    ComPort* ports_[] = {shell_port(), open_port(COM2_BASE, 115200, nullptr, nullptr)};
    LinePair* lines[] = {&com1, &com2};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "block path" : "byte path");
        events.clear();
        ASSERT_EQ(transfer_add_files(&t, "EMPTY.H"), 0);
        ASSERT_EQ(transfer_load_file(&t), 0);
        EXPECT_EQ(t.count, 0);
        EXPECT_EQ(t.buffer_mode, BUFFER_WHOLE);
        transfer_end_file(&t);
        ASSERT_EQ(transfer_add_files(&t, "EMPTY.H"), 0);
        EXPECT_EQ(transfer_send(ports_[i], &t, PROTO_ASCII, record), XFER_OK);
        EXPECT_EQ(events, (std::vector<Event>{{XFER_OK, 0}}));
        uint8_t b;
        EXPECT_EQ(lines[i]->peer_read(&b, 1, 30), 0u);
    }
}

TEST_F(TransferTest, CallbackAbsentKeepsTheOneInTheRecord) {
    make("A.H", "a");
    ComPort* p = shell_port();
    t.status_callback = record;
    ASSERT_EQ(transfer_add_files(&t, "A.H"), 0);
    EXPECT_EQ(transfer_send(p, &t, PROTO_ASCII, nullptr), XFER_OK);
    EXPECT_EQ(events, (std::vector<Event>{{XFER_OK, 0}}));
}

// port_tx_pending counts down as the bytes leave the line, not as they enter the ring: at every
// moment it is no less than what the far end is still to get, and at most one more.
TEST_F(TransferTest, PendingCountFollowsTheLineNotTheRing) {
    ComPort* p = shell_port(9600);
    EXPECT_EQ(port_tx_pending(p), 0);
    constexpr int32_t total = 500;  // half a second at 9600
    std::string data = bytes(total);
    port_write_block(p, total, reinterpret_cast<const uint8_t*>(data.data()));
    EXPECT_GT(port_tx_pending(p), total / 2) << "the block is in the ring, not yet on the line";
    int32_t arrived = 0;
    auto take = [&] {
        uint8_t buf[600];
        arrived += static_cast<int32_t>(com1.peer_read(buf, sizeof buf, 0));
    };
    int samples = 0;
    while (arrived < total) {
        take();
        int32_t before = arrived;
        int32_t pending = port_tx_pending(p);
        take();
        EXPECT_GE(pending, total - arrived) << "a byte counted as gone before it arrived";
        EXPECT_LE(pending, total - before + 1);
        ++samples;
        clock_sleep_ms(20);
    }
    EXPECT_GE(samples, 5);
    EXPECT_TRUE(eventually([&] { return port_tx_pending(p) == 0; }));
    // A polled port has no ring: only the UART counts.
    ComPort* polled = open_port(COM2_BASE, 9600, nullptr, nullptr);
    port_putc(polled, 'x');
    EXPECT_GE(port_tx_pending(polled), 1);
    EXPECT_EQ(com2.peer_read_exactly(1, 1000), "x");
    EXPECT_TRUE(eventually([&] { return port_tx_pending(polled) == 0; }));
}

}  // namespace
