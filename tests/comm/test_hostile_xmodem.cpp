// XMODEM and YMODEM against scripted peers that do what a bad line or a careless program does:
// an EOT with garbage before the second one, a block 0 sent to a plain XMODEM receive, intact
// copies of a block whose ACK was lost, a file shorter than its announced size, a streaming
// (YMODEM-G) sender, a stray "G" before the receiver's start, and a receiver that exits without
// answering the end of the batch. In every case a result of success means the file is stored
// intact under the name it should have; anything else leaves no file.
#include <algorithm>

#include "xfer_fixture.h"

namespace {

using namespace xmodem_script;

// A block as the line carries it, CRC form (number 0: zero padding only).
std::string block(char start, uint8_t number, const std::string& data) {
    size_t size = start == STX ? 1024 : 128;
    std::string body = data;
    if (body.size() < size) {
        if (number != 0) body += SUB;
        body.resize(size, '\0');
    }
    uint16_t crc = 0;
    for (char c : body) crc = crc16_add(crc, static_cast<uint8_t>(c));
    return std::string{start, static_cast<char>(number), static_cast<char>(255 - number)} + body +
           static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

std::string one(char c) { return std::string(1, c); }

using HostileSender = XferTest;

// A sender's script: each step is written, then the answers it draws are read before the next
// step goes (so a purge of the receiver never eats the next step, however slow the machine);
// what comes after the last step is read until the line is quiet.
struct Step {
    std::string write;
    size_t answers;  // bytes the receiver sends in answer
};

struct SenderCase {
    const char* what;
    int16_t code;
    std::vector<Step> steps;         // after the receiver's first start character
    int16_t result;                  // the receive's result
    std::string answers;             // every byte the receiver sent after its first start
    std::string stored;              // the file stored ("" none)
    std::string content;             // its bytes
};

std::string answers_until_quiet(LinePair& line) {
    std::string got;
    uint8_t b[2048];
    for (size_t n; (n = line.peer_read(b, sizeof b, 250)) > 0;) got.append(reinterpret_cast<char*>(b), n);
    return got;
}

TEST_F(HostileSender, ResultAndFileFollowTheLine) {
    const std::string d = test_bytes(2048, 9);
    const std::string hdr_short = std::string("SHORT.BIN\0" "5000", 14);
    const std::string hdr_ok = std::string("GOOD.BIN\0" "2048", 13);
    std::string damaged = block(STX, 1, d.substr(0, 1024));
    damaged[500] ^= 0x10;
    const std::string can2(2, CAN);
    std::vector<SenderCase> cases = {
        {"EOT, garbage, EOT with no block is not an empty file", PROTO_XMODEM_CRC,
         {{one(EOT), 1}, {"\x55", 1}, {one(EOT), 1}, {can2, 2}}, RX_CANCELLED, {NAK, 'C', NAK, CAN, CAN}, "", ""},
        {"a YMODEM EOT before any header is noise", PROTO_YMODEM,
         {{one(EOT), 1}, {one(EOT), 1}, {can2, 2}}, RX_CANCELLED, {'C', 'C', CAN, CAN}, "", ""},
        {"a block 0 does not make a plain XMODEM receive a batch", PROTO_XMODEM_CRC,
         {{block(SOH, 0, std::string("OTHER.TXT\0" "5", 11)), 1}, {can2, 2}}, RX_CANCELLED, {NAK, CAN, CAN}, "", ""},
        {"eleven intact copies of a block whose ACK was lost are no failure", PROTO_XMODEM_CRC,
         [&] {
             std::vector<Step> s(12, {block(SOH, 1, d.substr(0, 128)), 1});
             s.insert(s.end(), {{block(SOH, 2, d.substr(128, 128)), 1}, {one(EOT), 1}, {one(EOT), 1}});
             return s;
         }(),
         XFER_OK, std::string(13, ACK) + NAK + ACK, "in/out.bin", d.substr(0, 256)},
        {"a YMODEM file shorter than its announced size is refused", PROTO_YMODEM,
         {{block(STX, 0, hdr_short), 2}, {block(STX, 1, d.substr(0, 1024)), 1}, {one(EOT), 1}, {one(EOT), 2}},
         RX_BAD_DATA, {ACK, 'C', ACK, NAK, CAN, CAN}, "", ""},
        {"a YMODEM EOT repeated after its ACK was lost is answered again, not stored", PROTO_YMODEM,
         {{block(STX, 0, hdr_ok), 2}, {block(STX, 1, d.substr(0, 1024)), 1}, {block(STX, 2, d.substr(1024)), 1},
          {one(EOT), 1}, {one(EOT), 2}, {one(EOT), 2}, {block(SOH, 0, ""), 1}},
         XFER_OK, {ACK, 'C', ACK, ACK, NAK, ACK, 'C', ACK, 'C', ACK}, "in/GOOD.BIN", d},
        {"YMODEM-G: block 0 and the EOT are answered, the data blocks are not", PROTO_YMODEM_G,
         {{block(STX, 0, hdr_ok), 2}, {block(STX, 1, d.substr(0, 1024)), 0}, {block(STX, 2, d.substr(1024)), 0},
          {one(EOT), 1}, {one(EOT), 2}, {block(SOH, 0, ""), 1}},
         XFER_OK, {ACK, 'G', NAK, ACK, 'G', ACK}, "in/GOOD.BIN", d},
        {"YMODEM-G: a damaged streamed block ends the receive", PROTO_YMODEM_G,
         {{block(STX, 0, hdr_ok), 2}, {damaged, 2}}, RX_BAD_DATA, {ACK, 'G', CAN, CAN}, "", ""},
    };
    ComPort* p = port_on(COM1_BASE);
    for (const SenderCase& c : cases) {
        SCOPED_TRACE(c.what);
        target.stored.clear();
        std::string answers;
        std::thread peer([&] {
            com1.peer_read_exactly(1, 5000);  // the receiver's start
            for (const Step& s : c.steps) {
                com1.peer_write(s.write);
                if (s.answers) answers += com1.peer_read_exactly(s.answers, 20000);
            }
            answers += answers_until_quiet(com1);
        });
        int16_t r = transfer_receive(p, &rt, c.code, 8192, nullptr);
        peer.join();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(answers, c.answers);
        if (c.stored.empty()) {
            EXPECT_TRUE(files_in("in").empty()) << "nothing stored, no temporary left";
        } else {
            EXPECT_EQ(files_in("in").size(), 1u);
            EXPECT_EQ(read_file(c.stored), c.content);
        }
        ASSERT_EQ(std::system("rm -f in/*"), 0);
    }
}

using HostileReceiver = XferTest;

TEST_F(HostileReceiver, AStrayGBeforeTheStartLeavesXmodemAnXmodemSend) {
    std::string data = test_bytes(200);
    make("F200.BIN", data);
    ComPort* p = port_on(COM1_BASE);
    ASSERT_EQ(transfer_add_files(&st, "F200.BIN"), 0);
    std::vector<std::string> blocks;
    std::thread peer([&] {
        com1.peer_write("G");  // noise that looks like a streaming batch start
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        com1.peer_write("C");
        for (int i = 0; i < 2; ++i) {
            blocks.push_back(com1.peer_read_exactly(133, 3000));
            com1.peer_write(one(ACK));
        }
        com1.peer_read_exactly(1, 3000);  // EOT
        com1.peer_write(one(ACK));
    });
    EXPECT_EQ(transfer_send(p, &st, PROTO_XMODEM_CRC, nullptr), XFER_OK);
    peer.join();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], block(SOH, 1, data.substr(0, 128))) << "block 1 of the file, not a batch header";
    EXPECT_EQ(blocks[1], block(SOH, 2, data.substr(128)));
}

TEST_F(HostileReceiver, ABatchWhoseEndBlockIsNeverAnsweredStillSucceeds) {
    std::string data = test_bytes(100);
    make("F100.BIN", data);
    ComPort* p = port_on(COM1_BASE);
    ASSERT_EQ(transfer_add_files(&st, "F100.BIN"), 0);
    st.timeout_ms = 300;
    std::string after;
    std::thread peer([&] {
        com1.peer_write("C");
        com1.peer_read_exactly(1029, 3000);  // header
        com1.peer_write(std::string{ACK, 'C'});
        com1.peer_read_exactly(1029, 3000);  // data
        com1.peer_write(one(ACK));
        com1.peer_read_exactly(1, 3000);  // EOT
        com1.peer_write(one(NAK));
        com1.peer_read_exactly(1, 3000);  // EOT
        com1.peer_write(std::string{ACK, 'C'});
        // The receiver stores the file and exits: the end block gets no answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        after = answers_until_quiet(com1);
    });
    events.clear();
    EXPECT_EQ(transfer_send(p, &st, PROTO_YMODEM, record), XFER_OK);
    peer.join();
    EXPECT_TRUE(saw(EVENT_BATCH_END_UNANSWERED)) << "the caller is told the end went unanswered";
    EXPECT_EQ(after.find(std::string(2, CAN)), std::string::npos) << "no cancel after a complete batch";
    EXPECT_EQ(after.size() % 1029, 0u) << "only copies of the end block";
}

}  // namespace
