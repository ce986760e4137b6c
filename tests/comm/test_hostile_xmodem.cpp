// XMODEM and YMODEM against scripted peers that do what a bad line or a careless program does:
// an EOT with garbage before the second one, a block 0 sent to a plain XMODEM receive, intact
// copies of a block whose ACK was lost, a file shorter than its announced size, a streaming
// (YMODEM-G) sender, blocks of both sizes in one file, a stray "G" before the receiver's start,
// a receiver whose errors make a 1K sender fall back to 128-byte blocks, and a receiver that
// exits without answering the end of the batch. In every case a result of success means the file is stored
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
    for (char c : body) crc = xmodem_crc16_add(crc, static_cast<uint8_t>(c));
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
    std::vector<Step> steps;  // after the receiver's first start character
    int16_t result;           // the receive's result
    std::string answers;      // every byte the receiver sent after its first start
    std::string stored;       // the file stored ("" none)
    std::string content;      // its bytes
};

std::string answers_until_quiet(LinePair& line) {
    std::string got;
    uint8_t b[2048];
    for (size_t n; (n = line.peer_read(b, sizeof b, 250)) > 0;)
        got.append(reinterpret_cast<char*>(b), n);
    return got;
}

TEST_F(HostileSender, ResultAndFileFollowTheLine) {
    const std::string d = test_bytes(2048, 9);
    const std::string hdr_short = std::string("SHORT.BIN\0"
                                              "5000",
                                              14);
    const std::string hdr_ok = std::string("GOOD.BIN\0"
                                           "2048",
                                           13);
    const std::string hdr_mixed = std::string("MIXED.BIN\0"
                                              "2000",
                                              14);
    const std::string m = test_bytes(2304, 5);  // 1K, 128, 128, 1K
    std::string damaged = block(STX, 1, d.substr(0, 1024));
    damaged[500] ^= 0x10;
    const std::string can2(2, CAN);
    std::vector<SenderCase> cases = {
        {"EOT, garbage, EOT with no block is not an empty file",
         PROTO_XMODEM_CRC,
         {{one(EOT), 1}, {"\x55", 1}, {one(EOT), 1}, {can2, 2}},
         RX_CANCELLED,
         {NAK, 'C', NAK, CAN, CAN},
         "",
         ""},
        {"EOT, garbage after the start character, EOT: still no empty file",
         PROTO_XMODEM_CRC,
         {{one(EOT), 1}, {"", 1}, {"\x55", 1}, {one(EOT), 1}, {can2, 0}},
         RX_CANCELLED,
         {NAK, 'C', 'C', NAK, CAN, CAN},
         "",
         ""},
        {"a sender that lost an ACK and waits is asked again with a NAK",
         PROTO_XMODEM_CRC,
         {{block(SOH, 1, d.substr(0, 128)), 1},
          {block(SOH, 2, d.substr(128, 128)), 1},
          {"", 1},
          {block(SOH, 2, d.substr(128, 128)), 1},
          {one(EOT), 1},
          {one(EOT), 1}},
         XFER_OK,
         {ACK, ACK, NAK, ACK, NAK, ACK},
         "in/out.bin",
         d.substr(0, 256)},
        {"a YMODEM EOT before any header is noise",
         PROTO_YMODEM,
         {{one(EOT), 1}, {one(EOT), 1}, {can2, 2}},
         RX_CANCELLED,
         {'C', 'C', CAN, CAN},
         "",
         ""},
        {"a block 0 does not make a plain XMODEM receive a batch",
         PROTO_XMODEM_CRC,
         {{block(SOH, 0,
                 std::string("OTHER.TXT\0"
                             "5",
                             11)),
           1},
          {can2, 2}},
         RX_CANCELLED,
         {NAK, CAN, CAN},
         "",
         ""},
        {"eleven intact copies of a block whose ACK was lost are no failure", PROTO_XMODEM_CRC,
         [&] {
             std::vector<Step> s(12, {block(SOH, 1, d.substr(0, 128)), 1});
             s.insert(s.end(),
                      {{block(SOH, 2, d.substr(128, 128)), 1}, {one(EOT), 1}, {one(EOT), 1}});
             return s;
         }(),
         XFER_OK, std::string(13, ACK) + NAK + ACK, "in/out.bin", d.substr(0, 256)},
        {"a YMODEM file shorter than its announced size is refused",
         PROTO_YMODEM,
         {{block(STX, 0, hdr_short), 2},
          {block(STX, 1, d.substr(0, 1024)), 1},
          {one(EOT), 1},
          {one(EOT), 2}},
         RX_BAD_DATA,
         {ACK, 'C', ACK, NAK, CAN, CAN},
         "",
         ""},
        {"a YMODEM EOT repeated after its ACK was lost is answered again, not stored",
         PROTO_YMODEM,
         {{block(STX, 0, hdr_ok), 2},
          {block(STX, 1, d.substr(0, 1024)), 1},
          {block(STX, 2, d.substr(1024)), 1},
          {one(EOT), 1},
          {one(EOT), 2},
          {one(EOT), 2},
          {block(SOH, 0, ""), 1}},
         XFER_OK,
         {ACK, 'C', ACK, ACK, NAK, ACK, 'C', ACK, 'C', ACK},
         "in/GOOD.BIN",
         d},
        {"XMODEM-1K: 1K and 128-byte blocks mixed in one file are stored byte for byte",
         PROTO_XMODEM_1K,
         {{block(STX, 1, m.substr(0, 1024)), 1},
          {block(SOH, 2, m.substr(1024, 128)), 1},
          {block(SOH, 3, m.substr(1152, 128)), 1},
          {block(STX, 4, m.substr(1280, 1024)), 1},
          {one(EOT), 1},
          {one(EOT), 1}},
         XFER_OK,
         {ACK, ACK, ACK, ACK, NAK, ACK},
         "in/out.bin",
         m},
        {"YMODEM: a 128-byte header, mixed data blocks, the size cuts the 1K padding",
         PROTO_YMODEM,
         {{block(SOH, 0, hdr_mixed), 2},
          {block(STX, 1, d.substr(0, 1024)), 1},
          {block(SOH, 2, d.substr(1024, 128)), 1},
          {block(STX, 3, d.substr(1152)), 1},
          {one(EOT), 1},
          {one(EOT), 2},
          {block(SOH, 0, ""), 1}},
         XFER_OK,
         {ACK, 'C', ACK, ACK, ACK, NAK, ACK, 'C', ACK},
         "in/MIXED.BIN",
         d.substr(0, 2000)},
        {"YMODEM-G: block 0 and the EOT are answered, the data blocks are not",
         PROTO_YMODEM_G,
         {{block(STX, 0, hdr_ok), 2},
          {block(STX, 1, d.substr(0, 1024)), 0},
          {block(STX, 2, d.substr(1024)), 0},
          {one(EOT), 1},
          {one(EOT), 2},
          {block(SOH, 0, ""), 1}},
         XFER_OK,
         {ACK, 'G', NAK, ACK, 'G', ACK},
         "in/GOOD.BIN",
         d},
        {"YMODEM-G: a damaged streamed block ends the receive",
         PROTO_YMODEM_G,
         {{block(STX, 0, hdr_ok), 2}, {damaged, 2}},
         RX_BAD_DATA,
         {ACK, 'G', CAN, CAN},
         "",
         ""},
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
    EXPECT_EQ(blocks[0], block(SOH, 1, data.substr(0, 128)))
        << "block 1 of the file, not a batch header";
    EXPECT_EQ(blocks[1], block(SOH, 2, data.substr(128)));
}

// What a 1K sender puts on the line: XMODEM-1K starts with 128-byte blocks; when the receiver
// refuses a block, the refused block goes again unchanged (the receiver may hold it already),
// then 128-byte blocks follow, and 1K blocks again once a run of 128-byte ones went through at
// the first sending. "N" in answers refuses the block read,
// anything else takes it; sizes lists each block read, "H" a header.
struct FallbackCase {
    const char* what;
    int16_t code;
    size_t file_size;
    std::string answers;        // one per block read
    std::vector<size_t> sizes;  // the data size of each block read, in order
};

TEST_F(HostileReceiver, A1KSenderFallsBackTo128ByteBlocksAfterErrorsAndReturns) {
    const size_t run = 32;  // 128-byte blocks taken at once before the sender goes back to 1K
    auto repeat = [](size_t n, size_t v) { return std::vector<size_t>(n, v); };
    auto join = [](std::initializer_list<std::vector<size_t>> parts) {
        std::vector<size_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    std::vector<FallbackCase> cases = {
        {"XMODEM-1K: 128-byte blocks first, 1K once a run went through at once", PROTO_XMODEM_1K,
         run * 128 + 1024 + 500, std::string(run + 2, 'A'),
         join({repeat(run, 128), {1024, 1024}})},
        {"XMODEM-1K: a refused 1K block goes again in 1K, then 128-byte blocks", PROTO_XMODEM_1K,
         run * 128 + 1024 + run * 128 + 1024 + 500, std::string(run, 'A') + "NA" +
         std::string(run + 2, 'A'),
         join({repeat(run, 128), {1024, 1024}, repeat(run, 128), {1024, 1024}})},
        {"XMODEM-1K: a refusal in the 128-byte run starts the run again", PROTO_XMODEM_1K,
         (run + 4) * 128 + 300, "AAANA" + std::string(run + 1, 'A'),
         join({repeat(run + 5, 128), {1024}})},
        {"YMODEM: a refused header goes again in 128 bytes, and so do the data blocks",
         PROTO_YMODEM, 1000, "NA" + std::string(8, 'A'), join({{0, 0}, repeat(8, 128)})},
    };
    ComPort* p = port_on(COM1_BASE);
    st.timeout_ms = 1000;
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string data = test_bytes(c.file_size, 11);
        make("FALL.BIN", data);
        ASSERT_EQ(transfer_add_files(&st, "FALL.BIN"), 0);
        bool batch = c.code == PROTO_YMODEM;
        std::vector<std::string> got;  // blocks as read
        std::thread peer([&] {
            com1.peer_write("C");
            for (char a : c.answers) {
                std::string b = com1.peer_read_exactly(1, 5000);
                if (b.empty()) return;
                b += com1.peer_read_exactly(b[0] == STX ? 1028 : 132, 5000);
                got.push_back(b);
                bool header = b.size() > 1 && b[1] == 0;
                com1.peer_write(one(a == 'N' ? NAK : ACK));
                if (header && a != 'N' && !b.compare(3, 4, "FALL")) com1.peer_write("C");
            }
            com1.peer_read_exactly(1, 5000);  // EOT
            com1.peer_write(one(NAK));
            com1.peer_read_exactly(1, 5000);
            com1.peer_write(batch ? std::string{ACK, 'C'} : one(ACK));
            if (batch) {  // the end of the batch
                std::string b = com1.peer_read_exactly(1, 5000);
                got.push_back(b + com1.peer_read_exactly(b == one(STX) ? 1028 : 132, 5000));
                com1.peer_write(one(ACK));
            }
        });
        EXPECT_EQ(transfer_send(p, &st, c.code, nullptr), XFER_OK);
        peer.join();
        // Rebuild what the receiver took: each block's size and data follow the expected list.
        std::string header =
            batch ? std::string("FALL.BIN\0", 9) + std::to_string(c.file_size) : "";
        ASSERT_EQ(got.size(), c.sizes.size() + (batch ? 1 : 0));
        size_t at = 0;
        uint8_t number = batch ? 0 : 1;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            SCOPED_TRACE("block " + std::to_string(i));
            bool refused = i < c.answers.size() && c.answers[i] == 'N';
            size_t size = c.sizes[i];
            if (size == 0) {  // a header: 1K first, 128 bytes once refused
                char start = i == 0 ? STX : SOH;
                EXPECT_EQ(got[i], block(start, 0, header));
            } else {
                std::string part = data.substr(at, size);
                EXPECT_EQ(got[i], block(size == 1024 ? STX : SOH, number, part));
            }
            if (!refused) {
                if (size) at += size;
                ++number;
            }
        }
        if (batch) {
            EXPECT_EQ(got.back(), block(SOH, 0, "")) << "the end block keeps the small size";
        }
        EXPECT_GE(at, data.size()) << "every byte of the file went in an acknowledged block";
        ASSERT_EQ(std::system("rm -f FALL.BIN"), 0);
    }
}

TEST_F(HostileReceiver, AHeaderTooLongFor128BytesStays1KAfterTheFallback) {
    // The first file's refused header makes the sender fall back; the second file's name and
    // size do not fit a 128-byte block 0, so its header is sent whole in 1K, never cut.
    make("A.BIN", test_bytes(100, 4));
    const std::string long_name = std::string(150, 'L') + ".BIN";
    make(long_name, test_bytes(10, 5));
    ComPort* p = port_on(COM1_BASE);
    ASSERT_EQ(transfer_add_files(&st, "A.BIN"), 0);
    ASSERT_EQ(transfer_add_path(&st, long_name, long_name), 0);
    st.timeout_ms = 1000;
    std::string second;
    std::thread peer([&] {
        com1.peer_write("C");
        com1.peer_read_exactly(1029, 5000);  // header 1 in 1K: refused
        com1.peer_write(one(NAK));
        com1.peer_read_exactly(133, 5000);  // header 1 again in 128 bytes
        com1.peer_write(std::string{ACK, 'C'});
        com1.peer_read_exactly(133, 5000);  // the data
        com1.peer_write(one(ACK));
        com1.peer_read_exactly(1, 5000);  // EOT
        com1.peer_write(one(NAK));
        com1.peer_read_exactly(1, 5000);
        com1.peer_write(std::string{ACK, 'C'});
        std::string start = com1.peer_read_exactly(1, 5000);
        second = start + com1.peer_read_exactly(start == one(STX) ? 1028 : 132, 5000);
        com1.peer_write(std::string(2, CAN));
    });
    EXPECT_EQ(transfer_send(p, &st, PROTO_YMODEM, nullptr), XFER_CANCELLED);
    peer.join();
    EXPECT_EQ(second, block(STX, 0, long_name + '\0' + "10"));
}

TEST_F(HostileReceiver, ABatchWhoseEndBlockIsNeverAnsweredStillSucceeds) {
    std::string data = test_bytes(100);
    make("F100.BIN", data);
    ComPort* p = port_on(COM1_BASE);
    ASSERT_EQ(transfer_add_files(&st, "F100.BIN"), 0);
    st.timeout_ms = 300;
    std::string after;
    std::atomic<bool> sent{false};  // transfer_send has returned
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
        // The receiver stores the file and exits: the end block gets no answer, however long
        // the sender tries.
        eventually([&] { return sent.load(); }, 30000);
        after = answers_until_quiet(com1);
    });
    events.clear();
    int16_t r = transfer_send(p, &st, PROTO_YMODEM, record);
    sent = true;
    EXPECT_EQ(r, XFER_OK);
    peer.join();
    EXPECT_TRUE(saw(EVENT_BATCH_END_UNANSWERED)) << "the caller is told the end went unanswered";
    EXPECT_EQ(after.find(std::string(2, CAN)), std::string::npos)
        << "no cancel after a complete batch";
    // Copies of the end block only: 1K, then 128 bytes once it went unanswered.
    std::string rest = after;
    for (const std::string& end : {block(STX, 0, ""), block(SOH, 0, "")})
        while (rest.compare(0, end.size(), end) == 0) rest.erase(0, end.size());
    EXPECT_EQ(rest, "") << "only copies of the end block";
}

}  // namespace
