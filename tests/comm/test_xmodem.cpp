// XMODEM and YMODEM over the in-memory line: the block checks, the blocks the sender puts on
// the line (layout, padding, resend, give-up), the receiver against a scripted sender (repeated
// blocks, a YMODEM header with a size, a cancel, noise), and announced names made safe.
#include <sys/stat.h>
#include <algorithm>

#include "xfer_fixture.h"

namespace {

using namespace xmodem_script;

// Reads from the line until needle has come (or timeout_ms passed); returns all it read.
std::string read_until(LinePair& line, const std::string& needle, int timeout_ms) {
    std::string got;
    uint64_t end = clock_ms() + static_cast<uint64_t>(timeout_ms);
    // The search covers all that has been gathered so far, so a needle split across two reads is
    // still found. Reads come in chunks of up to 64 bytes, so the result can run on past the
    // needle, and after a time-out it holds whatever came without it.
    while (got.find(needle) == std::string::npos && clock_ms() < end) {
        uint8_t b[64];
        size_t n = line.peer_read(b, sizeof b, 20);
        got.append(reinterpret_cast<char*>(b), n);
    }
    return got;
}

// Runs the library's own CRC step over the string from a start value of 0. The cast keeps a byte
// such as 0xC3 from being widened as a negative number where char is signed. Since expect_block
// takes its CRC from here, the fixed values in CrcAndChecksumValues are what tie both to the
// standard.
uint16_t crc_of(const std::string& s) {
    uint16_t acc = 0;
    for (char c : s) acc = xmodem_crc16_add(acc, static_cast<uint8_t>(c));
    return acc;
}

// A block as the line must carry it, built here independently of the library.
// Data blocks are padded with SUB and zeros, a YMODEM block 0 (number 0) with zeros only.
std::string expect_block(char start, uint8_t number, const std::string& data, size_t size,
                         bool crc) {
    std::string body = data;
    // A full block gets no SUB at all. With 44 bytes for a 128-byte block, SUB makes 45 and the
    // resize adds 83 zeros; with no data the body is SUB and 127 zeros.
    if (body.size() < size) {
        if (number != 0) body += SUB;
        body.resize(size, '\0');
    }
    // The number and its complement add up to 255, so block 3 carries 3 and 252, and block 255
    // carries 255 and 0.
    std::string b{start, static_cast<char>(number), static_cast<char>(255 - number)};
    b += body;
    if (crc) {
        // The CRC covers the padded body but not the three header bytes, and travels high byte
        // first: 0x31C3 goes out as 0x31, 0xC3.
        uint16_t c = crc_of(body);
        b += static_cast<char>(c >> 8);
        b += static_cast<char>(c & 0xFF);
    } else {
        // The sum is taken over unsigned bytes, padding included, and cut to its low byte, which
        // makes a checksum block one byte shorter than a CRC block.
        unsigned sum = 0;
        for (char ch : body) sum += static_cast<uint8_t>(ch);
        b += static_cast<char>(sum & 0xFF);
    }
    return b;
}

TEST(BlockCheck, CrcAndChecksumValues) {
    struct {
        const char* text;
        uint16_t crc;
        const char* what;
    } cases[] = {{"123456789", 0x31C3, "the published check value"},
                 {"", 0x0000, "no bytes"},
                 {"A", 0x58E5, "one byte"}};
    for (auto& c : cases) EXPECT_EQ(crc_of(c.text), c.crc) << c.what;
    uint16_t sum = 0;
    // Three times 0xFF is 765, or 0x2FD, so the low byte is 0xFD. The mask in the check leaves
    // open whether the adder keeps the carry in the upper byte.
    for (int i = 0; i < 3; ++i) sum = xmodem_checksum_add(sum, 0xFF);
    EXPECT_EQ(sum & 0xFF, 0xFD) << "the checksum is the low byte of the sum";
}

TEST(BlockCheck, BuiltBlockMatchesTheLineLayout) {
    std::string data = test_bytes(44);
    // Room for the largest block: 3 header bytes, 1024 of data and 2 of CRC.
    uint8_t out[1029];
    size_t n = xmodem_build_block(out, SOH, 3, reinterpret_cast<const uint8_t*>(data.data()), 44,
                                  128, false);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), expect_block(SOH, 3, data, 128, false));
    // The other extreme: the highest block number and no data, so the whole 1 KB body is SUB and
    // 1023 zeros. Comparing strings of length n checks the returned length as well as the bytes.
    n = xmodem_build_block(out, STX, 255, reinterpret_cast<const uint8_t*>(data.data()), 0, 1024,
                           true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), expect_block(STX, 255, "", 1024, true));
}

using XmodemSend = XferTest;

// The peer as a receiver: sends start, reads blocks, answers each by the script.
struct ScriptedReceiver {
    LinePair& line;
    size_t block_len;
    std::vector<std::string> blocks;  // every block read, resends included
    std::string tail;                 // what came after the last block
};

TEST_F(XmodemSend, ThreeHundredBytesInThreeChecksumBlocksThenEot) {
    std::string data = test_bytes(300);
    make("F300.BIN", data);
    ComPort* p = port_on(COM1_BASE);
    ASSERT_EQ(transfer_add_files(&st, "F300.BIN"), 0);
    std::vector<std::string> blocks;
    std::string eot;
    // The peer plays the receiver on its own thread because transfer_send holds the test's thread
    // until the transfer ends. Each read has a time limit, so a sender that falls silent fails the
    // comparisons below instead of hanging the test.
    std::thread peer([&] {
        // NAK as the start character asks for checksum blocks, 132 bytes each: 3 of header, 128 of
        // data, 1 of checksum. The C sent in the CRC tests makes them 133.
        com1.peer_write(std::string(1, NAK));
        for (int i = 0; i < 3; ++i) {
            blocks.push_back(com1.peer_read_exactly(132, 3000));
            com1.peer_write(std::string(1, ACK));
        }
        eot = com1.peer_read_exactly(1, 3000);
        com1.peer_write(std::string(1, ACK));
    });
    // The event list is global and record only appends to it, so events of an earlier transfer
    // would satisfy saw() if they were left in.
    events.clear();
    EXPECT_EQ(transfer_send(p, &st, PROTO_XMODEM, record), XFER_OK);
    // The join must come before the checks: the peer thread fills blocks and eot without a lock.
    peer.join();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], expect_block(SOH, 1, data.substr(0, 128), 128, false));
    EXPECT_EQ(blocks[1], expect_block(SOH, 2, data.substr(128, 128), 128, false));
    EXPECT_EQ(blocks[2], expect_block(SOH, 3, data.substr(256), 128, false))
        << "44 bytes, SUB, 83 zeros";
    EXPECT_EQ(eot, std::string(1, EOT));
    EXPECT_TRUE(saw(32)) << "the receiver asked for checksum";
    EXPECT_TRUE(saw(-1));
    EXPECT_TRUE(saw(4));
}

TEST_F(XmodemSend, ExactMultipleEndsWithAPaddingBlock) {
    std::string data = test_bytes(256);
    make("F256.BIN", data);
    ComPort* p = port_on(COM1_BASE);
    ASSERT_EQ(transfer_add_files(&st, "F256.BIN"), 0);
    std::vector<std::string> blocks;
    std::thread peer([&] {
        com1.peer_write("C");
        // 256 bytes fill two blocks exactly, yet the peer reads three: the last one holds nothing
        // but padding, which marks where the data ends.
        for (int i = 0; i < 3; ++i) {
            blocks.push_back(com1.peer_read_exactly(133, 3000));
            com1.peer_write(std::string(1, ACK));
        }
        com1.peer_read_exactly(1, 3000);
        com1.peer_write(std::string(1, ACK));
    });
    EXPECT_EQ(transfer_send(p, &st, PROTO_XMODEM_CRC, nullptr), XFER_OK);
    peer.join();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1], expect_block(SOH, 2, data.substr(128), 128, true));
    EXPECT_EQ(blocks[2], expect_block(SOH, 3, "", 128, true)) << "SUB and 127 zeros";
}

TEST_F(XmodemSend, NakResendsTheSameBlockAndTenNaksGiveUp) {
    std::string data = test_bytes(700);
    make("F700.BIN", data);
    ComPort* p = port_on(COM1_BASE);
    // One NAK for block 5: the same block again, then on to the end.
    ASSERT_EQ(transfer_add_files(&st, "F700.BIN"), 0);
    std::vector<std::string> blocks;
    std::thread peer([&] {
        com1.peer_write("C");
        // 700 bytes are five full blocks and one of 60 bytes, so six blocks plus one resend make
        // seven reads. The read with i equal to 4 is block 5; after its NAK, i equal to 5 is the
        // resend and i equal to 6 is block 6.
        for (int i = 0; i < 7; ++i) {
            blocks.push_back(com1.peer_read_exactly(133, 3000));
            com1.peer_write(std::string(1, i == 4 ? NAK : ACK));
        }
        com1.peer_read_exactly(1, 3000);
        com1.peer_write(std::string(1, ACK));
    });
    events.clear();
    EXPECT_EQ(transfer_send(p, &st, PROTO_XMODEM_CRC, record), XFER_OK);
    peer.join();
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks[4], expect_block(SOH, 5, data.substr(512, 128), 128, true));
    EXPECT_EQ(blocks[5], blocks[4]) << "block 5 resent unchanged";
    EXPECT_EQ(blocks[6], expect_block(SOH, 6, data.substr(640), 128, true));
    EXPECT_TRUE(saw(52));

    // Ten NAKs in a row for block 1: CAN CAN and 24.
    ASSERT_EQ(transfer_add_files(&st, "F700.BIN"), 0);
    std::string after;
    std::thread nagger([&] {
        com1.peer_write("C");
        // Each of the ten reads must bring block 1 again. After the tenth NAK the next bytes on
        // the line are the two CANs, not an eleventh copy, which is why the peer then reads just
        // two bytes.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(com1.peer_read_exactly(133, 3000),
                      expect_block(SOH, 1, data.substr(0, 128), 128, true));
            com1.peer_write(std::string(1, NAK));
        }
        after = com1.peer_read_exactly(2, 3000);
    });
    EXPECT_EQ(transfer_send(p, &st, PROTO_XMODEM_CRC, nullptr), XFER_CANCELLED);
    nagger.join();
    EXPECT_EQ(after, std::string(2, CAN));
}

TEST_F(XmodemSend, NoiseAndALoneCanAreNotAnAnswer) {
    make("F10.BIN", "0123456789");
    ComPort* p = port_on(COM1_BASE);
    ASSERT_EQ(transfer_add_files(&st, "F10.BIN"), 0);
    st.timeout_ms = 400;
    int blocks = 0;
    std::thread peer([&] {
        com1.peer_write("C");
        com1.peer_read_exactly(133, 3000);
        ++blocks;
        // The CAN stands between two noise bytes, so it is never one of two in a row, the form
        // that cancels a transfer. The ACK follows at once, well inside the 400 ms set above.
        com1.peer_write(std::string("x\x18y", 3));  // noise and a lone CAN: wait on
        com1.peer_write(std::string(1, ACK));
        com1.peer_read_exactly(1, 3000);       // EOT
        com1.peer_write(std::string(1, NAK));  // checked once: the EOT comes again at once
        com1.peer_read_exactly(1, 300);
        com1.peer_write(std::string(1, ACK));
    });
    EXPECT_EQ(transfer_send(p, &st, PROTO_XMODEM_CRC, nullptr), XFER_OK);
    peer.join();
    EXPECT_EQ(blocks, 1) << "no resend: the ACK came within the wait";
}

using XmodemReceive = XferTest;

TEST_F(XmodemReceive, RepeatedBlockIsKeptOnceAndAcknowledged) {
    std::string data = test_bytes(512);
    ComPort* p = port_on(COM1_BASE);
    std::string answers;
    std::thread peer([&] {
        EXPECT_EQ(com1.peer_read_exactly(1, 5000), "C");
        // Block 3 comes twice with the same number and data, as it would from a sender that missed
        // the ACK. A receiver that stored the repeat would leave 640 bytes instead of 512.
        int order[] = {1, 2, 3, 3, 4};
        for (int n : order) {
            com1.peer_write(expect_block(SOH, static_cast<uint8_t>(n),
                                         data.substr((n - 1) * 128, 128), 128, true));
            answers += com1.peer_read_exactly(1, 3000);
        }
        // The end takes two EOTs: the receiver answers the first with NAK, to rule out a stray
        // byte, and the second with ACK. With the five block answers this makes seven.
        com1.peer_write(std::string(1, EOT));
        answers += com1.peer_read_exactly(1, 3000);
        com1.peer_write(std::string(1, EOT));
        answers += com1.peer_read_exactly(1, 3000);
    });
    int16_t r = transfer_receive(p, &rt, PROTO_XMODEM_CRC, 4096, nullptr);
    peer.join();
    EXPECT_EQ(r, 6);
    EXPECT_EQ(answers, (std::string{ACK, ACK, ACK, ACK, ACK, NAK, ACK}))
        << "the repeat of block 3 is answered ACK; the first EOT is checked with NAK";
    // The data fills four blocks exactly, so the stored file has no padding and can be compared
    // whole.
    EXPECT_EQ(read_file("in/out.bin"), data);
    EXPECT_EQ(files_in("in"), std::vector<std::string>{"out.bin"}) << "no temporary left";
}

// One YMODEM file of `size` announced bytes sent in 1 KB blocks, then the empty header.
void send_ymodem(LinePair& line, const std::string& header_text, const std::string& data,
                 std::string* answers) {
    *answers += line.peer_read_exactly(1, 5000);  // C
    // Script and receiver move in lockstep: each answer is read before the next write, and all are
    // gathered in order. One data block gives C, ACK C, ACK, NAK, ACK C, ACK, eight characters in
    // all.
    std::string h = header_text;
    line.peer_write(expect_block(STX, 0, h, 1024, true));
    *answers += line.peer_read_exactly(2, 3000);  // ACK C
    // Data blocks count from 1 because the header took number 0. The tests' 1000 bytes fit in one
    // block, padded with SUB and 23 zeros.
    for (size_t i = 0, n = 1; i < data.size(); i += 1024, ++n) {
        line.peer_write(
            expect_block(STX, static_cast<uint8_t>(n), data.substr(i, 1024), 1024, true));
        *answers += line.peer_read_exactly(1, 3000);
    }
    line.peer_write(std::string(1, EOT));
    *answers += line.peer_read_exactly(1, 3000);
    line.peer_write(std::string(1, EOT));
    *answers += line.peer_read_exactly(2, 3000);  // ACK C
    // A block 0 without a name ends the batch. The receiver asked for it with the C after its last
    // ACK, since another file could have followed.
    line.peer_write(expect_block(SOH, 0, "", 128, true));
    *answers += line.peer_read_exactly(1, 3000);
}

TEST_F(XmodemReceive, YmodemHeaderSizeCutsThePadding) {
    struct {
        // The header text has a zero inside, so its length is given explicitly. The literals are
        // split after that zero because digits directly behind it would be read as part of the
        // octal escape.
        std::string header;
        const char* stored;
        size_t size;
        const char* what;
    } cases[] = {
        {std::string("data.txt\0"
                     "1000 14723041365 100644 0 1 1000",
                     41),
         "in/data.txt", 1000, "size ends at the first non-digit (date and mode follow)"},
        {std::string("a-long-linux-file-name.tar.gz\0"
                     "1000",
                     34),
         "in/a-long-linux-file-name.tar.gz", 1000, "a name of 13 characters or more is a name"},
        {std::string("../../etc/passwd\0"
                     "1000",
                     21),
         "in/passwd", 1000, "an announced path stays in the target folder"},
        {std::string("data.txt\0"
                     "1000",
                     13),
         "in/data.txt", 1000, "name, zero, digits"},
        {std::string("noname\0", 7), "in/noname", 1024, "no size: the padding stays"},
    };
    std::string data = test_bytes(1000);
    ComPort* p = port_on(COM1_BASE);
    for (const auto& c : cases) {
        target.stored.clear();
        std::string answers;
        std::thread peer([&] { send_ymodem(com1, c.header, data, &answers); });
        events.clear();
        EXPECT_EQ(transfer_receive(p, &rt, PROTO_YMODEM, 8192, record), 6) << c.what;
        peer.join();
        EXPECT_EQ(answers, (std::string{'C', ACK, 'C', ACK, NAK, ACK, 'C', ACK})) << c.what;
        std::string got = read_file(c.stored);
        EXPECT_EQ(got.size(), c.size) << c.what;
        // The first 1000 bytes are compared apart from the size, so the same check serves the case
        // without a size, where SUB and 23 zeros follow the data.
        EXPECT_EQ(got.substr(0, 1000), data) << c.what;
        ASSERT_EQ(target.stored.size(), 1u) << c.what;
        EXPECT_EQ(target.stored[0].stored, c.stored);
        // The same record serves all the cases, so a count of 1 each time means that files are
        // counted per receive.
        EXPECT_EQ(rt.file_count, 1);
        EXPECT_TRUE(saw(35));
        // Two cases store data.txt. Were the first file left in place, the later one would be
        // stored under another free name and the check on its path would fail.
        ASSERT_EQ(std::system("rm -f in/*"), 0);
    }
}

TEST_F(XmodemReceive, ExistingFileIsKeptAndTheNewOneGetsAFreeName) {
    make("in/out.bin", "old");
    make("in/out-1.bin", "older");
    std::string data = test_bytes(128);
    ComPort* p = port_on(COM1_BASE);
    std::thread peer([&] {
        com1.peer_read_exactly(1, 5000);
        // A receive started as PROTO_XMODEM uses checksum blocks, hence the false here. The 128
        // bytes fill the block, so the stored file equals data without any padding.
        com1.peer_write(expect_block(SOH, 1, data, 128, false));
        com1.peer_read_exactly(1, 3000);
        for (int i = 0; i < 2; ++i) {
            com1.peer_write(std::string(1, EOT));
            com1.peer_read_exactly(1, 3000);
        }
    });
    EXPECT_EQ(transfer_receive(p, &rt, PROTO_XMODEM, 4096, nullptr), 6);
    peer.join();
    EXPECT_EQ(read_file("in/out.bin"), "old");
    EXPECT_EQ(read_file("in/out-1.bin"), "older");
    EXPECT_EQ(read_file("in/out-2.bin"), data);
    ASSERT_EQ(target.stored.size(), 1u);
    EXPECT_TRUE(target.stored[0].renamed);
    EXPECT_EQ(target.stored[0].stored, "in/out-2.bin");
}

TEST_F(XmodemReceive, GivingUpLeavesNoFile) {
    std::string data = test_bytes(128);
    struct {
        int16_t result;
        const char* what;
    } cases[] = {{50, "the sender cancels after one block"}, {57, "ten bursts of noise"}};
    for (const auto& c : cases) {
        ComPort* p = port_on(COM1_BASE);
        std::string tail;
        std::thread peer([&] {
            com1.peer_read_exactly(1, 5000);
            // The expected result also selects the script: 50 sends a good block and then cancels,
            // so a temporary with data in it has to be removed; 57 sends no valid block at all.
            if (c.result == 50) {
                com1.peer_write(expect_block(SOH, 1, data, 128, true));
                com1.peer_read_exactly(1, 3000);
                com1.peer_write(std::string(2, CAN));
            } else {
                for (int i = 0; i < 11; ++i) {
                    com1.peer_write("\x55\x66");
                    // The pause splits the noise into separate bursts; without it the receiver
                    // could meet all 22 bytes as one run.
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                }
            }
            // The receiver may have answered the noise before giving up, and those bytes are still
            // unread, so the peer searches for CAN CAN instead of expecting it next.
            tail = read_until(com1, std::string(2, CAN), 8000);
        });
        EXPECT_EQ(transfer_receive(p, &rt, PROTO_XMODEM_CRC, 4096, nullptr), c.result) << c.what;
        peer.join();
        EXPECT_NE(tail.find(std::string(2, CAN)), std::string::npos) << c.what << ": CAN CAN sent";
        EXPECT_TRUE(files_in("in").empty()) << c.what << ": neither the temporary nor a final file";
        // port_on hands out the same two ring buffers for COM1 each time, so this port has to be
        // closed and released before the next case opens its own.
        port_close(p);
        port_release(p);
    }
}

TEST(YmodemHeader, ParsesNameAndSize) {
    struct {
        std::string block;
        const char* name;
        int64_t size;
        const char* what;
    } cases[] = {
        {std::string("A.TXT\0"
                     "1234",
                     10),
         "A.TXT", 1234, "plain"},
        {std::string("a.txt\0"
                     "77 1472304 100644",
                     17),
         "a.txt", 77, "lrzsz adds date and mode"},
        {std::string("\0\0\0", 3), "", -1, "all zeros: the end of the batch"},
        {std::string("\0"
                     "0 0 0",
                     6),
         "", -1, "a zero first byte ends the batch, whatever follows"},
        {std::string("x\0", 2), "x", -1, "no size"},
        {std::string("x\0"
                     "99999999999",
                     13),
         "x", 99999999999, "a size beyond 32 bits is kept whole"},
    };
    for (const auto& c : cases) {
        // The zero-filled block stands in for the padding on the line, so a size that ends the
        // text, such as 1234, is followed by a zero.
        std::vector<uint8_t> block(128, 0);
        std::copy(c.block.begin(), c.block.end(), block.begin());
        std::string name;
        // The start value differs from all the expected sizes, so a parser that left size
        // untouched would be caught, above all where -1 is due. The return value is 0 even at the
        // end of a batch, which shows as an empty name.
        int64_t size = 5;
        EXPECT_EQ(ymodem_parse_header(block.data(), block.size(), &name, &size), 0);
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
    }
}

TEST(SafeName, AnnouncedNamesBecomePlainFileNames) {
    struct {
        const char* announced;
        const char* safe;
        const char* what;
    } cases[] = {
        {"report.txt", "report.txt", "a plain name stays"},
        {"/etc/passwd", "passwd", "absolute path"},
        {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT", "DOS path upwards"},
        {"C:CONFIG.SYS", "CONFIG.SYS", "drive letter"},
        {"..", "received", "only dots"},
        {".bashrc", "bashrc", "leading dot (a hidden file)"},
        {"a/b/", "received", "nothing after the last separator"},
        {"CON", "_CON", "device name"},
        {"lpt1.txt", "_lpt1.txt", "device name with an extension"},
        {"COM10", "COM10", "not a device"},
        {"we\x01ird|name?.s", "we_ird_name_.s", "control and forbidden characters"},
        {"name. . ", "name", "trailing dots and blanks"},
        {"", "received", "empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(transfer_safe_name(c.announced), c.safe) << c.what;
    // A name of 300 characters is cut to 255, the longest file name that common Linux file systems
    // accept.
    EXPECT_EQ(transfer_safe_name(std::string(300, 'x')).size(), 255u);
}

}  // namespace
