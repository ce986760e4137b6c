// Tests of the Kermit packet layer: packet layout and check, the prefix encoding with each
// prefix on and off, cutting encoded text into packets without splitting a prefix group, the
// send-init negotiation, and reading packets off the in-memory line (noise, damage, time-out).
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "comm/kermit.h"
#include "test_fixture.h"

namespace {

constexpr uint16_t COM1 = COM1_BASE;

// Takes an explicit length, so zero bytes inside the data are kept and a field that has no
// terminator can be compared.
std::string str(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}
// Stops at the first zero byte, so it is only for fields that the code under test has terminated.
// Used on rx_packet, it also checks that the reader put a zero right behind the data.
std::string str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p)); }

// A state with buffers and no port, its prefixes in use set as given (0: off).
struct PacketState {
    KermitState s{};
    // The prefixes are set after kermit_prepare, so whatever it stored in those two fields is
    // replaced. The check is an EXPECT because a fatal ASSERT returns from the function, which a
    // constructor does not allow.
    PacketState(uint8_t qbin = 0, uint8_t rept = '~') {
        EXPECT_EQ(kermit_prepare(&s, nullptr), 0);
        s.remote.qbin = qbin;
        s.remote.rept = rept;
    }
    ~PacketState() { kermit_free(&s); }
};

// Feeds a vector to the encoder through its callback interface. It keeps a pointer and no copy, so
// the vector must outlive it. Encoding the same input again needs a new VectorSource, because the
// position only moves forward.
struct VectorSource {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    // Returns 0 to 255 for a byte and -1 at the end. The signed 16-bit result keeps the byte 0xFF
    // (255) apart from the end mark, and calls after the end go on returning -1.
    static int16_t next(void* c) {
        auto* v = static_cast<VectorSource*>(c);
        return v->at < v->bytes->size() ? (*v->bytes)[v->at++] : -1;
    }
};

// Appends without clearing, so decoding several packets into one vector joins their data in order.
bool collect(void* c, uint8_t b) {
    static_cast<std::vector<uint8_t>*>(c)->push_back(b);
    return true;
}

// Calls such as bytes(x).data() point into a temporary, which lives until the end of the full
// expression. The pointer may be used by the call it is passed to, but must not be stored.
std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Encodes all of input and returns the encoded text.
std::string encode_all(KermitState* s, const std::vector<uint8_t>& input) {
    VectorSource src{&input};
    std::string out;
    // Empties the text buffer and forgets any byte read ahead (-1 means none is held), so text
    // from an earlier run cannot get into this one.
    s->read_pos = s->end_pos = 0;
    s->source_done = 0;
    s->lookahead = -1;
    // Both conditions are needed. To find the end of a run the encoder reads one byte ahead, so
    // the source can be finished while its last byte still waits in lookahead.
    while (!s->source_done || s->lookahead >= 0) {
        kermit_encode(s, VectorSource::next, &src);
        out += str(s->data, s->end_pos);
        // The text has been copied out, so the next call can write from the start of the buffer
        // again and long input does not fill it.
        s->end_pos = 0;
    }
    return out;
}

// The expected packets are written out in full, with checks worked out by hand, so an error shared
// by the builder and the reader cannot hide here as it could in a round trip.
TEST(KermitPacket, BuildLaysOutLenSeqTypeDataCheckAndEol) {
    PacketState ps;
    KermitState& s = ps.s;
    struct Case {
        uint16_t sequence;
        std::string data;
        uint8_t type;
        std::string packet;  // as sent
        const char* note;
    } cases[] = {
        // LEN tochar(5) '%', SEQ tochar(0) ' ', check: 37+32+68+65+66 = 268 -> 12 -> ','
        {0, "AB", 'D', "\x01% DAB,\r", "data AB at sequence 0"},
        // sum 35+32+89 = 156: 156 + (128 / 64) = 158 -> 30 -> '>'
        {0, "", 'Y', "\x01# Y>\r", "an empty acknowledgement"},
        // sequence 65 is sent as 1 ('!'): 35+33+90 = 158 -> 160 & 63 = 32 -> '@'
        {65, "", 'Z', "\x01#!Z@\r", "the sequence goes modulo 64"},
    };
    for (const Case& c : cases) {
        s.sequence = c.sequence;
        int n =
            kermit_build_packet(&s, bytes(c.data).data(), static_cast<int>(c.data.size()), c.type);
        // The packet begins at tx_start, not at the start of the buffer, because the header goes
        // in front of a data field that may already be in place. n counts from MARK through EOL.
        EXPECT_EQ(str(s.tx_packet + s.tx_start, static_cast<size_t>(n)), c.packet) << c.note;
        // A zero follows the packet but is not part of the returned length.
        EXPECT_EQ(s.tx_packet[s.tx_start + n], 0) << c.note;
    }
    // A null data keeps the field already in the buffer (the send-init data).
    int len = kermit_make_init(&s, false);
    s.sequence = 0;
    // The null pointer works only because kermit_make_init has just left its text in the buffer;
    // another build in between could overwrite it. LEN '0' is 48 - 32 = 16: SEQ, TYPE, 13 data
    // characters and one check character.
    int n = kermit_build_packet(&s, nullptr, len, 'S');
    // The 17 characters compared are MARK, LEN, SEQ, TYPE and the 13 of data; check and EOL are
    // left out. The literal is split after \x01 because a hex escape would otherwise take in the
    // '0' that follows.
    EXPECT_EQ(str(s.tx_packet + s.tx_start, static_cast<size_t>(n)).substr(0, 17),
              "\x01"
              "0 S~# @-#Y3~&0J*")
        << "CRC asked for; long packets and windows (capabilities 6), window 16, packets of up to "
           "4000 (42 x 95 + 10)";
}

// A group is written in the order repeat prefix, count, 8-bit prefix, control prefix, character.
// Counts are sent plus 32, so 3 becomes '#' and 94 becomes '~', the last printable character,
// which is why longer runs are split. Control characters are XORed with 64: CR 13 becomes 77, 'M'.
// Three 0xFF bytes give "~#&#?": a count of 3, bit 7 moved into '&', and DEL 127 turned into 63,
// '?'.
TEST(KermitPacket, EncodingOfEachKindOfByte) {
    struct Case {
        std::string input;
        uint8_t qbin, rept;  // prefixes in use, 0 off
        std::string encoded;
        const char* note;
        int16_t cautious = 0;  // the other side is a full Kermit
    } cases[] = {
        {"\r", 0, '~', "#M", "CR is a control character"},
        {"#", 0, '~', "##", "the control prefix itself"},
        {std::string(100, 'a'), 0, '~', "~~a~&a", "a run of 100 is a run of 94 and one of 6"},
        {std::string(100, 'a'), 0, 0, std::string(100, 'a'), "no repeat prefixing"},
        {"aa", 0, '~', "aa", "a run of two is sent as it is"},
        {"aaa", 0, '~', "~#a", "a run of three is prefixed"},
        {"\r\r\r\r\r", 0, '~', "~%#M", "a run of a control character"},
        {"~", 0, '~', "#~", "the repeat prefix is quoted while it is in use"},
        {"~", 0, 0, "~", "and plain when it is not"},
        {"&", '&', 0, "#&", "the 8-bit prefix is quoted while it is in use"},
        {"&", 0, 0, "&", "and plain when it is not"},
        {"\x7f", 0, 0, "#?", "DEL"},
        {"\x81", '&', 0, "&#A", "8-bit control with 8-bit prefixing"},
        {"\x81", 0, 0, "#\xc1", "8-bit control without: bit 7 stays"},
        {"\xe1", '&', 0, "&a", "8-bit letter"},
        {"\xa3", 0, 0, "#\xa3", "8-bit form of the control prefix"},
        {"\xff\xff\xff", '&', '~', "~#&#?", "a run of 8-bit DEL with both prefixes"},
        // To a full Kermit, control characters no line acts on go as they are.
        {"a\tb\n\f\b", 0, '~', "a\tb\n\f\b", "cautious: TAB, LF, FF, BS unprefixed", 1},
        {std::string("\r\x01\x11\x13\x1b\x00\x7f\x83\x8d", 9), 0, '~', "#M#A#Q#S#[#@#?#\xc3#\xcd",
         "cautious: CR, MARK, XON, XOFF, ESC, NUL, DEL, ^C and CR with bit 7 stay prefixed", 1},
    };
    // A row is checked in both directions with the same state: the text must match exactly, and
    // decoding that text must give back the input. The decoder's result is the number of bytes it
    // delivered, so a run counts at its full length.
    for (const Case& c : cases) {
        PacketState ps(c.qbin, c.rept);
        ps.s.cautious = c.cautious;
        EXPECT_EQ(encode_all(&ps.s, bytes(c.input)), c.encoded) << c.note;
        std::vector<uint8_t> back;
        EXPECT_EQ(kermit_decode(&ps.s, bytes(c.encoded).data(), static_cast<int>(c.encoded.size()),
                                collect, &back),
                  static_cast<int32_t>(c.input.size()))
            << c.note;
        EXPECT_EQ(back, bytes(c.input)) << c.note;
    }
}

TEST(KermitPacket, EveryByteSurvivesEncodingIntoPacketsAndDecoding) {
    // All 256 values, runs of every length around the limits, and random data, cut into
    // packets of several sizes: each packet must decode alone (no group split between two).
    std::vector<uint8_t> input;
    for (int b = 0; b < 256; ++b) input.push_back(static_cast<uint8_t>(b));
    // The lengths lie on both sides of the limits: 2 and 3, where prefixing starts to pay, 94 and
    // 95, where a second group is needed, and 188 and 189, where a third is. Using the length as
    // the byte value keeps neighbouring runs from merging.
    for (int run : {1, 2, 3, 93, 94, 95, 188, 189})
        input.insert(input.end(), run, static_cast<uint8_t>(run));
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    // One byte in three is taken from 0 to 3, which gives many control characters among the random
    // bytes and so groups of mixed lengths at the packet ends.
    for (int i = 0; i < 9000; ++i) input.push_back(static_cast<uint8_t>(rng() % (i % 3 ? 256 : 4)));

    struct Prefixes {
        uint8_t qbin, rept;
        int16_t cautious;
    } modes[] = {{0, 0, 0}, {'&', 0, 0}, {0, '~', 0}, {'&', '~', 0}, {0, '~', 1}, {'&', '~', 1}};
    for (const Prefixes& m : modes) {
        // 91 is the field of a 94-character packet with a one-character check. The longest group
        // has five characters, so 10 holds just two of them and 7 holds one with a little left
        // over, which puts a cut near a group very often.
        for (int space : {91, 10, 7}) {
            PacketState ps(m.qbin, m.rept);
            KermitState& s = ps.s;
            s.cautious = m.cautious;
            s.data_space = static_cast<uint16_t>(space);
            VectorSource src{&input};
            std::vector<uint8_t> out;
            int packets = 0;
            while (true) {
                // The refill comes first in each round: it tops up the encoded text from which
                // kermit_fill_data then cuts the next field. Without it the loop would end as soon
                // as the text on hand was used up.
                kermit_refill(&s, VectorSource::next, &src);
                int n = kermit_fill_data(&s);
                // Zero means there is no text left to send. If it came too early, out would be
                // shorter than input and the comparison below would fail.
                if (n == 0) break;
                // Fatal checks are used inside the loop so that one bad cut ends the test instead
                // of repeating its message for the packets that follow.
                ASSERT_LE(n, space);
                // Decodes the field on its own, straight from the transmit buffer and before the
                // next round overwrites it. A group split between two packets would show here as a
                // negative result, even if the joined text were right.
                ASSERT_GE(kermit_decode(&s, s.tx_packet + KERMIT_DATA_AT, n, collect, &out), 0)
                    << "packet " << packets << " ends inside a prefix group";
                ++packets;
            }
            EXPECT_EQ(out, input) << "qbin " << int(m.qbin) << " rept " << int(m.rept) << " space "
                                  << space;
        }
    }
}

// The fields end after a control prefix, an 8-bit prefix, a repeat prefix without a count, a count
// without its character, and an 8-bit prefix followed by a control prefix. In "ab~#" the '#' is
// the count 3, not a control prefix.
TEST(KermitPacket, DecodingStopsAtAFieldCutInsideAGroup) {
    PacketState ps('&', '~');
    for (std::string field : {"ab#", "ab&", "ab~", "ab~#", "ab&#"}) {
        std::vector<uint8_t> out;
        EXPECT_EQ(kermit_decode(&ps.s, bytes(field).data(), static_cast<int>(field.size()), collect,
                                &out),
                  KERMIT_MALFORMED)
            << field;
    }
}

// The fields are read by position: MAXL, TIME, NPAD, PADC, EOL, QCTL, QBIN, CHKT, REPT. Numbers
// are sent plus 32 and PADC is XORed with 64. In "~# @-#Y1~", '~' gives MAXL 94, '#' TIME 3, the
// blank NPAD 0, '@' PADC 0 and '-' EOL 13. A string that ends early leaves the remaining fields at
// their defaults.
TEST(KermitPacket, TakeInitFieldsDefaultsAndNegotiation) {
    struct Case {
        std::string init;  // the other side's send-init data
        // Decides whether our side needs the 8-bit prefix. The same 'Y' from the other side gives
        // no prefix with parity 0 and '&' with parity 3, since a parity bit leaves no room for bit
        // 7.
        int16_t parity;    // our line's parity code
        int maxl, time, npad, padc, eol;
        uint8_t qctl, qbin, rept;
        const char* note;
    } cases[] = {
        {"~# @-#Y1~", 0, 94, 3, 0, 0, 13, '#', 0, '~', "C-Kermit's usual: repeat on, no 8-bit"},
        {"%", 0, 80, 5, 0, 0, 13, '#', 0, 0, "MAXL 5 is taken as 80, the rest defaults"},
        {"", 0, 80, 5, 0, 0, 13, '#', 0, 0, "nothing at all"},
        {"~ ", 0, 94, 5, 0, 0, 13, '#', 0, 0, "TIME 0 is taken as 5"},
        {"~#\"J-#Y1~", 0, 94, 3, 2, 10, 13, '#', 0, '~', "padding: NPAD 2 of LF (ctl J)"},
        {"~# @H#Y1~", 0, 94, 3, 0, 0, 13, '#', 0, '~', "EOL 40 is out of range: CR"},
        {"~# @.!Y1~", 0, 94, 3, 0, 0, 14, '!', 0, '~', "another EOL and control prefix"},
        {"~# @- Y1~", 0, 94, 3, 0, 0, 13, '#', 0, '~', "a blank control prefix keeps '#'"},
        {"~# @-#&1~", 0, 94, 3, 0, 0, 13, '#', '&', '~', "they ask for '&': we agree"},
        {"~# @-#Y1~", 3, 94, 3, 0, 0, 13, '#', '&', '~', "with parity we ask, they agree"},
        {"~# @-#N1~", 3, 94, 3, 0, 0, 13, '#', 0, '~', "they refuse"},
        {"~# @-##1~", 0, 94, 3, 0, 0, 13, '#', 0, '~',
         "an 8-bit prefix equal to QCTL is not taken"},
        {"~# @-#Y1 ", 0, 94, 3, 0, 0, 13, '#', 0, 0, "they do not repeat"},
        {"~# @-#Y1*", 0, 94, 3, 0, 0, 13, '#', 0, 0, "another repeat prefix than ours"},
        {"~# @-#Y3~", 0, 94, 3, 0, 0, 13, '#', 0, '~', "a request for block check 3"},
    };
    for (const Case& c : cases) {
        PacketState ps;
        KermitState& s = ps.s;
        // Must be set before kermit_take_init, which uses it to settle the 8-bit prefix.
        s.parity = c.parity;
        std::memcpy(s.rx_packet, c.init.data(), c.init.size());
        kermit_take_init(&s, static_cast<int>(c.init.size()));
        EXPECT_EQ(s.remote.maxl, c.maxl) << c.note;
        // CHKT is the eighth character, so a shorter string asks for nothing and the one-character
        // check stays.
        int check = c.init.size() > 7 && c.init[7] == '3' ? '3' : '1';  // both must want CRC
        EXPECT_EQ(s.remote.chkt, check) << c.note;
        // LEN counts SEQ, TYPE, the data and the check, so these come off MAXL: 94 - 2 - 1 = 91
        // with the simple check, 94 - 2 - 3 = 89 with the CRC.
        EXPECT_EQ(s.data_space, c.maxl - 2 - (check - '0')) << c.note;
        EXPECT_EQ(s.remote.time, c.time) << c.note;
        EXPECT_EQ(s.remote.npad, c.npad) << c.note;
        EXPECT_EQ(s.remote.padc, c.padc) << c.note;
        EXPECT_EQ(s.remote.eol, c.eol) << c.note;
        EXPECT_EQ(s.remote.qctl, c.qctl) << c.note;
        EXPECT_EQ(s.remote.qbin, c.qbin) << c.note;
        EXPECT_EQ(s.remote.rept, c.rept) << c.note;
    }
}

TEST(KermitPacket, AnswerToASendInitStatesThePrefixesInUse) {
    PacketState ps;
    KermitState& s = ps.s;
    // This string stops at REPT and offers no capabilities. The answer therefore has a blank (0)
    // for capabilities and '!' (1) for the window, where our own send-init asks with '&' and '0'.
    std::string theirs = "~# @-#&1~";
    std::memcpy(s.rx_packet, theirs.data(), theirs.size());
    kermit_take_init(&s, static_cast<int>(theirs.size()));
    int n = kermit_make_init(&s, true);
    EXPECT_EQ(str(s.tx_packet + KERMIT_DATA_AT, static_cast<size_t>(n)), "~# @-#&1~ !J*");
    // The second negotiation runs on the same state on purpose: '&' and '~' from the first must be
    // replaced by no prefix at all, and the answer says so with 'N' and a blank.
    theirs = "~# @-#N1 ";
    std::memcpy(s.rx_packet, theirs.data(), theirs.size());
    kermit_take_init(&s, static_cast<int>(theirs.size()));
    n = kermit_make_init(&s, true);
    EXPECT_EQ(str(s.tx_packet + KERMIT_DATA_AT, static_cast<size_t>(n)), "~# @-#N1  !J*");
}

// Gives the tests a Kermit state on an open port, with com1 as the far end of the line. The base
// class is set up first and torn down last, so the port's surroundings exist as long as the state
// that uses them.
class KermitLineTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        port = open_port(COM1, 115200, rx, tx);
        ASSERT_EQ(kermit_prepare(&s, port), 0);
    }
    void TearDown() override {
        kermit_free(&s);
        CommTest::TearDown();
    }
    // The tests write a whole packet before reading any of it. The longest has 1511 characters,
    // which fits; a longer test packet would need a larger buffer here.
    uint8_t rx[2048];
    uint8_t tx[1024];
    ComPort* port = nullptr;
    KermitState s{};
};

// LEN, not the line end, tells the reader where a packet stops, so the case with \x05 is complete
// without a CR. Its check is 37+32+68+65+5 = 207, plus 192/64 = 210, and 210 & 63 = 18, sent as
// '2'.
TEST_F(KermitLineTest, ReadPacketSkipsNoiseAndRestartsAtAMark) {
    struct Case {
        std::string wire;
        int result;
        uint8_t type;
        int seq;
        std::string data;
        const char* note;
    } cases[] = {
        {"\x01% DAB,\r", 2, 'D', 0, "AB", "a plain packet"},
        {"xyz\r\n\x01% DAB,\r", 2, 'D', 0, "AB", "noise before the mark is dropped"},
        {"\x01% D\x01% DAB,\r", 2, 'D', 0, "AB", "a packet cut short by a new mark"},
        {"\x01% DAB-\r", -1, 0, 0, "", "a wrong check"},
        {"\x01% DA\x05"
         "2",
         2, 'D', 0, "A\x05", "an unprefixed control character is data"},
        {"\x01% DA\rB,\r", -1, 0, 0, "", "a packet cut short (check mismatch)"},
        {"\x01\" D\r", -1, 0, 0, "", "LEN below 3"},
        {"\x01\x1f D\r", -1, 0, 0, "", "LEN of a control character"},
    };
    for (const Case& c : cases) {
        com1.peer_write(c.wire);
        EXPECT_EQ(kermit_read_packet(&s), c.result) << c.note;
        // A refused packet promises nothing about type, sequence or data, so they are compared
        // only after a success.
        if (c.result >= 0) {
            EXPECT_EQ(s.received_type, c.type) << c.note;
            EXPECT_EQ(s.received_seq, c.seq) << c.note;
            EXPECT_EQ(str(s.rx_packet), c.data) << c.note;
        }
        // Waits for characters still on their way, such as the CR behind the check, and then drops
        // them, so the next case starts with an empty line.
        clock_sleep_ms(5);
        port_flush_input(port, 0);
    }
}

// The field holds prefix groups and must come back as the same text: reading a packet checks and
// unpacks it, but leaves the prefixes for kermit_decode. 63 is the highest sequence number before
// the count returns to 0.
TEST_F(KermitLineTest, ABuiltPacketReadsBack) {
    std::string data = "#M~~a&#A";
    s.sequence = 63;
    int n = kermit_build_packet(&s, bytes(data).data(), static_cast<int>(data.size()), 'D');
    com1.peer_write(s.tx_packet + s.tx_start, static_cast<size_t>(n));
    EXPECT_EQ(kermit_read_packet(&s), static_cast<int>(data.size()));
    EXPECT_EQ(s.received_seq, 63);
    EXPECT_EQ(str(s.rx_packet), data);
}

TEST_F(KermitLineTest, ReadPacketTimesOutAfterTheRemoteTime) {
    clock_set_manual(true, 1000);
    // In seconds, while clock_ms counts milliseconds, so the wait should be 2000; the limits below
    // allow 100 either way.
    s.remote.time = 2;
    uint64_t start = clock_ms();
    EXPECT_EQ(kermit_read_packet(&s), -1);
    uint64_t waited = clock_ms() - start;
    EXPECT_GE(waited, 1900u);
    EXPECT_LE(waited, 2100u);
    // Returns to the real clock for the tests that follow. The checks above are EXPECTs, so this
    // line is reached even when one of them fails.
    clock_set_manual(false);
}

TEST_F(KermitLineTest, SendPacketPadsAndEndsAsAsked) {
    s.remote.npad = 2;
    s.remote.padc = 0;
    // Must be set before the packet is built, since kermit_build_packet writes the EOL into it.
    // The padding is added when the packet is sent.
    s.remote.eol = 10;
    kermit_build_packet(&s, nullptr, 0, 'Y');
    kermit_send_packet(&s);
    // The explicit length of 8 is needed because the expected text begins with the two NULs of the
    // padding.
    EXPECT_EQ(com1.peer_read_exactly(8, 1000), std::string("\0\0\x01# Y>\n", 8));
}

// At ten bits a character, 9600 baud is 960 characters a second, which is the packet length
// expected there. The windows fit two seconds of the line: 23040 / 4000 gives 5 and 1920 / 960
// gives 2. At 1200 baud, 240 / 188 gives only 1, yet 2 is expected. 188 is twice 94.
TEST(KermitPacket, PacketLengthWindowAndTimeFollowTheLineRate) {
    struct Case {
        int32_t baud;
        int maxlx, window, time;
        const char* note;
    } cases[] = {
        {115200, 4000, 5, 5, "4000-character packets, 5 of them in 1.7 s"},
        {9600, 960, 2, 5, "a packet is a second of the line"},
        {1200, 188, 2, 7, "never below two short packets' worth"},
    };
    for (const Case& c : cases) {
        // The port is never opened; only its rate is filled in for kermit_prepare to work from.
        ComPort port{};
        port.baud = c.baud;
        KermitState s{};
        ASSERT_EQ(kermit_prepare(&s, &port), 0);
        EXPECT_EQ(s.local.maxlx, c.maxlx) << c.note;
        EXPECT_EQ(s.local.window, c.window) << c.note;
        EXPECT_EQ(s.local.time, c.time) << c.note;
        kermit_free(&s);
    }
}

// Ties the CRC to the standard value. The read-back tests alone would also pass if builder and
// reader shared the same wrong CRC.
TEST(KermitPacket, CrcOfTheCheckStringIsItsPublishedValue) {
    const uint8_t digits[] = "123456789";
    // The end pointer is exclusive, so the nine digits are summed and the literal's closing zero
    // is not.
    EXPECT_EQ(kermit_crc16(digits, digits + 9), 0x2189);
}

TEST_F(KermitLineTest, LongPacketsWithCrcReadBack) {
    // A long packet (blank LEN, LENX1, LENX2, header check) with the 3-character CRC.
    s.check = 3;
    std::string data;
    // Gives the characters '!' to 'z' in turn, with no MARK or other control character among them.
    for (int i = 0; i < 1500; ++i) data += static_cast<char>('!' + i % 90);
    s.sequence = 9;
    int n = kermit_build_packet(&s, bytes(data).data(), static_cast<int>(data.size()), 'D');
    // Seven characters of header (MARK, blank LEN, SEQ, TYPE, LENX1, LENX2, header check), the
    // data, three of CRC and the EOL.
    EXPECT_EQ(n, 7 + 1500 + 3 + 1);
    // ')' is sequence 9, '/' is 15 and 'n' is 78. The extended length covers the 1500 characters
    // of data and the 3 of the CRC, but not the header.
    EXPECT_EQ(str(s.tx_packet + s.tx_start, 6), "\x01 )D/n") << "LENX 1503 = 15 x 95 + 78";
    com1.peer_write(s.tx_packet + s.tx_start, static_cast<size_t>(n));
    EXPECT_EQ(kermit_read_packet(&s), 1500);
    EXPECT_EQ(s.received_seq, 9);
    EXPECT_EQ(str(s.rx_packet), data);
    // One bit wrong anywhere in it: refused.
    s.tx_packet[s.tx_start + 700] ^= 0x04;
    // The packet is still in the transmit buffer, now with the data character '`' turned into 'd'.
    // Both are printable and the header is intact, so only the CRC can tell. The first packet's
    // EOL, if still unread, comes before the new mark and is skipped.
    com1.peer_write(s.tx_packet + s.tx_start, static_cast<size_t>(n));
    EXPECT_EQ(kermit_read_packet(&s), -1);
}

TEST_F(KermitLineTest, ReadsCKermitsSendInitAndALongPacketWithCrc) {
    // As C-Kermit 9.0 sent them: its S (6-bit check), then, after our answer agreed to CRC and
    // long packets, its F and first D, with control characters left unprefixed.
    const std::string init = "\x01"
                             "9 S~/ @-#Y3~^>J)0___B\x22"
                             "U1A<";
    const std::string file = "\x01"
                             "*!Fg.bin$[@";
    // The blank LEN marks a long packet. The literal is cut after many hex escapes because an
    // escape goes on for as long as hex digits follow; joining the pieces would change the bytes.
    const std::string data = "\x01"
                             " \x22"
                             "D\x22"
                             "Y!\x0b"
                             "0Uz\x9f"
                             "\xc4"
                             "\xe9"
                             "#N3X}\xa2"
                             "\xc7"
                             "\xec"
                             "#Q6[\x80"
                             "\xa5"
                             "\xca"
                             "\xef"
                             "\x14"
                             "9^#\xc3"
                             "\xa8"
                             "\xcd"
                             "\xf2"
                             "\x17"
                             "<a\x86"
                             "\xab"
                             "\xd0"
                             "\xf5"
                             "#Z\x3f"
                             "d\x89"
                             "\xae"
                             "\xd3"
                             "\xf8"
                             "#]Bg\x8c"
                             "\xb1"
                             "\xd6"
                             "\xfb"
                             " Ej\x8f"
                             "\xb4"
                             "\xd9"
                             "#\xfe"
                             "##Hm\x92"
                             "\xb7"
                             "\xdc"
                             "#A&Kp#\xd5"
                             "\xba"
                             "\xdf"
                             "#D)Ns\x98"
                             "\xbd"
                             "\xe2"
                             "\x07"
                             ",Qv\x9b"
                             "\xc0"
                             "\xe5"
                             "#J/Ty#\xde"
                             "\xc3"
                             "\xe8"
                             "#M2W|\xa1"
                             "\xc6"
                             "\xeb"
                             "#P5Z\x7f"
                             "\xa4"
                             "\xc9"
                             "\xee"
                             "#S8]\x82"
                             "\xa7"
                             "\xcc"
                             "\xf1"
                             "\x16"
                             ";`\x85"
                             "\xaa"
                             "\xcf"
                             "\xf4"
                             "#Y>c\x88"
                             "\xad"
                             "\xd2"
                             "\xf7"
                             "#\x5c"
                             "Af\x8b"
                             "\xb0"
                             "\xd5"
                             "\xfa"
                             "\x1f"
                             "Di\x8e"
                             "\xb3"
                             "\xd8"
                             "\xfd"
                             "\x22"
                             "Gl#\xd1"
                             "\xb6"
                             "\xdb"
                             "#@%Jo\x94"
                             "\xb9"
                             "\xde"
                             "#C(Mr\x97"
                             "\xbc"
                             "\xe1"
                             "\x06"
                             "+Pu#\xda"
                             "\xbf"
                             "\xe4"
                             "\x09"
                             ".Sx#\xdd"
                             "\xc2"
                             "\xe7"
                             "\x0c"
                             "1V{\xa0"
                             "\xc5"
                             "\xea"
                             "#O4Y#~#\xa3"
                             "\xc8"
                             "\xed"
                             "\x12"
                             "7\x5c"
                             "#\xc1"
                             "\xa6"
                             "\xcb"
                             "\xf0"
                             "#U:_#\xc4"
                             "\xa9"
                             "\xce"
                             "text line#Jtext )\x3f"
                             "6";
    std::string original;
    // 37 is odd, so the 200 values are all different and include control characters and bytes with
    // bit 7 set.
    for (int i = 0; i < 200; ++i) original += static_cast<char>((i * 37 + 11) % 256);
    for (int i = 0; i < 3; ++i) original += "text line\n";

    // The captured packets are stored without their line end, so it is added when they are
    // written.
    com1.peer_write(init + "\r");
    int n = kermit_read_packet(&s);
    ASSERT_EQ(s.received_type, 'S');
    // Has to come before the next read, which reuses rx_packet. The type is asserted first because
    // n is a length only if the read succeeded.
    kermit_take_init(&s, n);
    EXPECT_EQ(s.remote.time, 15);
    EXPECT_EQ(s.remote.chkt, '3');
    EXPECT_EQ(s.remote.rept, '~');
    EXPECT_EQ(s.remote.qbin, 0);
    EXPECT_EQ(s.remote.maxlx, 3999) << "its longest, below ours";
    EXPECT_EQ(s.remote.window, 5) << "its 30, cut to ours: two seconds of the line at 115200";
    // The agreement in remote.chkt does not by itself change how packets are read here. The
    // send-init still has a one-character check, so the switch is made after it and before the F
    // packet, whose last three characters are the CRC.
    s.check = 3;

    com1.peer_write(file + "\r");
    n = kermit_read_packet(&s);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(str(s.rx_packet), "g.bin");

    com1.peer_write(data + "\r");
    n = kermit_read_packet(&s);
    ASSERT_EQ(s.received_type, 'D');
    std::vector<uint8_t> out;
    // Uses the prefixes just negotiated. More than 200 bytes means that decoding got past the
    // binary part and into the text; a malformed field would give a negative result and fail too.
    ASSERT_GT(kermit_decode(&s, s.rx_packet, n, collect, &out), 200);
    // This first packet holds only the beginning of the file, so the comparison covers as much of
    // the original as was decoded.
    EXPECT_EQ(str(out.data(), out.size()), original.substr(0, out.size()));
}

}  // namespace
