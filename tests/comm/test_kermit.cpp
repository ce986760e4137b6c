// Tests of the Kermit sender and receiver on the in-memory line, each against a scripted
// other side that runs in a thread of its own on the line's far end: the whole exchange of a
// file, resends after a NAK and after damage, an implied acknowledgement, time-outs and the
// give-up with its E packet, and what the receiver leaves on disk (the announced name made
// safe, an existing file kept, nothing under the final name after a give-up).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/kermit.h"
#include "host/syscalls.h"
#include "pc/dos.h"
#include "pc/line_fault.h"
#include "test_fixture.h"

namespace {

constexpr uint16_t COM1 = COM1_BASE;

struct Packet {
    bool ok = false;  // a whole packet with a good check arrived
    uint8_t type = 0;
    int seq = -1;
    std::string data;
    std::string raw;  // as it came off the line
};

// The far end of the line playing a Kermit partner, packet by packet.
class Partner {
public:
    explicit Partner(LinePair& line) : line_(line) {
        EXPECT_EQ(kermit_prepare(&codec_, nullptr), 0);
        codec_.remote.rept = '~';
        codec_.remote.qbin = 0;  // as PARTNER_INIT negotiates with a line without parity
    }
    ~Partner() { kermit_free(&codec_); }

    // The next packet the library sends, within timeout_ms (ok false on time-out or damage).
    Packet read(int timeout_ms = 5000) {
        Packet p;
        uint8_t c;
        do {
            if (line_.peer_read(&c, 1, timeout_ms) != 1) return p;
        } while (c != KERMIT_SOH);
        p.raw += static_cast<char>(c);
        std::string rest = line_.peer_read_exactly(1, timeout_ms);
        if (rest.size() != 1) return p;
        int len = kermit_unchar(static_cast<uint8_t>(rest[0]));
        if (len == 0) return read_long(p, rest, timeout_ms);
        rest += line_.peer_read_exactly(static_cast<size_t>(len), timeout_ms);
        p.raw += rest;
        if (static_cast<int>(rest.size()) != len + 1) return p;
        auto* u = reinterpret_cast<const uint8_t*>(rest.data());
        p.ok = kermit_check1(u, u + len) == u[len];
        p.seq = kermit_unchar(u[1]);
        p.type = u[2];
        p.data = rest.substr(3, static_cast<size_t>(len - 3));
        return p;
    }
    // The rest of a long packet after MARK and a blank LEN: SEQ, TYPE, LENX1, LENX2, HCHECK and
    // LENX characters of data and 6-bit check.
    Packet read_long(Packet& p, std::string& rest, int timeout_ms) {
        rest += line_.peer_read_exactly(5, timeout_ms);
        if (rest.size() != 6) return p;
        auto* u = reinterpret_cast<const uint8_t*>(rest.data());
        int lenx = kermit_unchar(u[3]) * 95 + kermit_unchar(u[4]);
        rest += line_.peer_read_exactly(static_cast<size_t>(lenx), timeout_ms);
        p.raw += rest;
        if (lenx < 1 || static_cast<int>(rest.size()) != 6 + lenx) return p;
        u = reinterpret_cast<const uint8_t*>(rest.data());
        p.ok = kermit_check1(u, u + 5) == u[5] && kermit_check1(u, u + 5 + lenx) == u[5 + lenx];
        p.seq = kermit_unchar(u[1]);
        p.type = u[2];
        p.data = rest.substr(6, static_cast<size_t>(lenx - 1));
        return p;
    }
    // The next whole packet, passing over damaged ones (a busy machine can overrun the line)
    // and waiting up to four times timeout_ms in all; ok false when none came.
    Packet next(int timeout_ms = 5000) {
        for (int i = 0; i < 4; ++i) {
            Packet p = read(timeout_ms);
            if (p.ok) return p;
        }
        return Packet{};
    }
    // Sends a packet of type and seq with data (already encoded).
    void send(uint8_t type, int seq, const std::string& data = "") {
        codec_.sequence = static_cast<uint16_t>(seq);
        int n = kermit_build_packet(&codec_, reinterpret_cast<const uint8_t*>(data.data()),
                                    static_cast<int>(data.size()), type);
        line_.peer_write(codec_.tx_packet + codec_.tx_start, static_cast<size_t>(n));
    }
    // Decodes a data field with the partner's prefixes (repeat '~', no 8-bit prefix).
    std::string decode(const std::string& field) {
        std::string out;
        kermit_decode(
            &codec_, reinterpret_cast<const uint8_t*>(field.data()), static_cast<int>(field.size()),
            [](void* c, uint8_t b) {
                *static_cast<std::string*>(c) += static_cast<char>(b);
                return true;
            },
            &out);
        return out;
    }
    // Encodes bytes into data fields of at most space characters.
    std::vector<std::string> encode(const std::string& bytes, int space = 91) {
        struct Src {
            const std::string* s;
            size_t at = 0;
            static int16_t next(void* c) {
                auto* x = static_cast<Src*>(c);
                return x->at < x->s->size() ? static_cast<uint8_t>((*x->s)[x->at++]) : -1;
            }
        } src{&bytes};
        KermitState& k = codec_;
        k.read_pos = k.end_pos = 0;
        k.lookahead = -1;
        k.source_done = 0;
        k.data_space = static_cast<uint16_t>(space);
        std::vector<std::string> fields;
        for (;;) {
            kermit_refill(&k, Src::next, &src);
            int n = kermit_fill_data(&k);
            if (n == 0) break;
            fields.emplace_back(reinterpret_cast<char*>(k.tx_packet + KERMIT_DATA_AT),
                                static_cast<size_t>(n));
        }
        return fields;
    }

private:
    LinePair& line_;
    KermitState codec_{};
};

// The send-init the partner announces: MAXL 94, TIME 3, no padding, EOL CR, '#', 8-bit 'Y',
// check 1, repeat '~'.
const std::string PARTNER_INIT = "~# @-#Y1~";

std::string sample_file(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        switch (rng() % 4) {
        case 0: s += "line of text\r\n"; break;
        case 1: s.append(rng() % 200, static_cast<char>(rng() % 256)); break;  // runs
        default: s += static_cast<char>(rng() % 256);
        }
    }
    s.resize(n);
    return s;
}

std::string slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KermitTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        ASSERT_TRUE(scratch_.enter("kavim-kermit"));
        // 57600: a character every 174 us leaves the interrupt room on a busy machine (a
        // sanitizer build among others), where 115200 can overrun and spoil a scripted exchange.
        port = open_port(COM1, 57600, rx, tx);
        ASSERT_EQ(kermit_init(port, &t, &k), 0);
    }
    void TearDown() override {
        if (partner_.joinable()) partner_.join();
        kermit_free(&k);
        while (t.files) transfer_end_file(&t);
        CommTest::TearDown();
        ASSERT_TRUE(scratch_.leave());
    }
    // Runs script as the far end while the library works in this thread.
    void partner(std::function<void(Partner&)> script) {
        partner_ = std::thread([this, script] {
            Partner p(com1);
            script(p);
        });
    }
    // Runs a receiving far end: each whole packet the library sends goes to answer, until none
    // comes or answer returns false (the script is done).
    void answer_each(std::function<bool(Partner&, const Packet&)> answer) {
        partner([answer](Partner& p) {
            for (Packet pk = p.next(); pk.ok; pk = p.next())
                if (!answer(p, pk)) return;
        });
    }
    void join() { partner_.join(); }
    int16_t send(const std::string& name) {
        EXPECT_EQ(transfer_add_files(&t, name.c_str()), 0);
        return transfer_send(port, &t, PROTO_KERMIT, nullptr);
    }
    int16_t receive() { return transfer_receive(port, &t, PROTO_KERMIT, 4096, nullptr); }
    static std::vector<std::string> files() {
        std::vector<std::string> v;
        for (auto& e : std::filesystem::directory_iterator("."))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

    uint8_t rx[2048];
    uint8_t tx[1024];
    ComPort* port = nullptr;
    FileTransfer t{};
    KermitState k{};
    ScratchDir scratch_;
    std::thread partner_;
};

// --- Sender -------------------------------------------------------------------------------------

TEST_F(KermitTest, SenderGoesThroughSFDZBAndTheDataDecodesToTheFile) {
    const std::string body = sample_file(5000, 1);
    make("DATA.BIN", body);
    std::string got, name;
    std::vector<int> seqs;
    std::vector<uint8_t> types;
    size_t longest = 0;
    answer_each([&](Partner& p, const Packet& pk) {
        seqs.push_back(pk.seq);
        types.push_back(pk.type);
        longest = std::max(longest, pk.raw.size());
        if (pk.type == KPT_SEND_INIT)
            p.send(KPT_ACK, pk.seq, PARTNER_INIT);
        else
            p.send(KPT_ACK, pk.seq);
        if (pk.type == KPT_FILE) name = p.decode(pk.data);
        if (pk.type == KPT_DATA) got += p.decode(pk.data);
        return pk.type != KPT_BREAK;
    });
    EXPECT_EQ(send("DATA.BIN"), XFER_OK) << kermit_reason(&k);
    join();
    EXPECT_EQ(name, "DATA.BIN");
    EXPECT_EQ(got, body);
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types.front(), KPT_SEND_INIT);
    EXPECT_EQ(types[1], KPT_FILE);
    EXPECT_EQ(types[types.size() - 2], KPT_EOF);
    EXPECT_EQ(types.back(), KPT_BREAK);
    for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], static_cast<int>(i % 64)) << i;
    EXPECT_LE(longest, 96u) << "MARK, LEN and a LEN of at most 94";
    EXPECT_GE(longest, 92u);
    EXPECT_STREQ(kermit_reason(&k), "");
}

TEST_F(KermitTest, SenderResendsOnNakAndTakesANakOfTheNextAsAnAck) {
    const std::string body = std::string(300, 'x') + "tail";
    make("A.TXT", body);
    std::vector<Packet> data_packets;
    std::string got;
    int naks = 0;
    answer_each([&](Partner& p, const Packet& pk) {
        if (pk.type == KPT_SEND_INIT) {
            p.send(KPT_ACK, 0, "~# @-#Y1 ");  // no repeat prefixing: several D packets
            return true;
        }
        if (pk.type == KPT_DATA) {
            data_packets.push_back(pk);
            if (naks++ == 0) {
                p.send(KPT_NAK, pk.seq);  // the first one again, please
                return true;
            }
            got += p.decode(pk.data);
            if (naks == 3) {
                p.send(KPT_ACK, (pk.seq + 63) % 64);  // stale: must not cause a resend
                p.send(KPT_NAK, (pk.seq + 1) % 64);   // N of the next = Y of this one
                return true;
            }
        }
        p.send(KPT_ACK, pk.seq);
        return pk.type != KPT_BREAK;
    });
    EXPECT_EQ(send("A.TXT"), XFER_OK) << kermit_reason(&k);
    join();
    ASSERT_GE(data_packets.size(), 4u);
    EXPECT_EQ(data_packets[1].seq, data_packets[0].seq) << "the NAKed packet is sent again";
    EXPECT_EQ(data_packets[0].data.size(), 91u);
    EXPECT_EQ(data_packets[1].data, data_packets[0].data)
        << "resent unchanged: an N may be stale, and the receiver may have taken the packet";
    EXPECT_EQ(data_packets[2].data.size(), 60u)
        << "the packets after a refused one get a quarter of the room, but no less than 60";
    EXPECT_NE(data_packets[2].seq, data_packets[3].seq) << "the implied ACK moved on";
    EXPECT_EQ(got, body) << "each byte once, in order";
}

TEST_F(KermitTest, SenderHonoursASmallMaxlAndTakesMaxlFiveAs80) {
    make("A.TXT", sample_file(2000, 2));
    struct Case {
        std::string init;
        size_t longest;  // MARK + LEN + LEN
    } cases[] = {{"5# @-#Y1~", 2 + 21}, {"%# @-#Y1~", 2 + 80}};
    for (const Case& c : cases) {
        size_t longest = 0;
        answer_each([&](Partner& p, const Packet& pk) {
            longest = std::max(longest, pk.raw.size());
            p.send(KPT_ACK, pk.seq, pk.type == KPT_SEND_INIT ? c.init : "");
            return pk.type != KPT_BREAK;
        });
        EXPECT_EQ(send("A.TXT"), XFER_OK) << kermit_reason(&k);
        join();
        EXPECT_LE(longest, c.longest) << c.init;
        EXPECT_GE(longest, c.longest - 4) << c.init << ": fields are filled up to a whole group";
    }
}

TEST_F(KermitTest, SenderGivesUpAfterTheRetryLimitAndSaysSoWithAnEPacket) {
    clock_set_manual(true, 1000);
    make("A.TXT", "abc");
    std::vector<Packet> seen;
    partner([&](Partner& p) {
        for (;;) {
            Packet pk = p.read(3000);
            if (!pk.ok) return;
            seen.push_back(pk);
            if (pk.type == KPT_ERROR) return;
        }
    });
    EXPECT_EQ(send("A.TXT"), KERMIT_ABANDONED);
    join();
    clock_set_manual(false);
    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(seen[i].raw, seen[0].raw) << "five identical S packets";
    EXPECT_EQ(seen[5].type, KPT_ERROR);
    EXPECT_EQ(seen[5].data, "no answer to packet 0 after 5 tries");
    EXPECT_STREQ(kermit_reason(&k), "no answer to packet 0 after 5 tries");
}

TEST_F(KermitTest, SenderStopsAtTheReceiversErrorPacket) {
    make("A.TXT", "abc");
    partner([&](Partner& p) {
        Packet pk = p.read();
        p.send(KPT_ACK, 0, PARTNER_INIT);
        pk = p.read();
        p.send(KPT_ERROR, pk.seq, "disk full");
    });
    EXPECT_EQ(send("A.TXT"), XFER_CANCELLED);
    join();
    EXPECT_STREQ(kermit_reason(&k), "the receiver stopped: disk full");
}

TEST_F(KermitTest, SenderSendsEveryListedFileInOneSession) {
    make("A.TXT", "alpha\n");
    make("B.BIN", sample_file(700, 8));
    make("C.TXT", "");
    std::vector<std::pair<std::string, std::string>> got;
    std::string types;
    answer_each([&](Partner& p, const Packet& pk) {
        types += static_cast<char>(pk.type);
        p.send(KPT_ACK, pk.seq, pk.type == KPT_SEND_INIT ? PARTNER_INIT : "");
        if (pk.type == KPT_FILE) got.emplace_back(p.decode(pk.data), "");
        if (pk.type == KPT_DATA) got.back().second += p.decode(pk.data);
        return pk.type != KPT_BREAK;
    });
    for (const char* f : {"A.TXT", "B.BIN", "C.TXT"}) ASSERT_EQ(transfer_add_files(&t, f), 0);
    EXPECT_EQ(transfer_send(port, &t, PROTO_KERMIT, nullptr), XFER_OK) << kermit_reason(&k);
    join();
    types.erase(std::unique(types.begin(), types.end(),
                            [](char a, char b) { return a == 'D' && b == 'D'; }),
                types.end());
    EXPECT_EQ(types, "SFDZFDZFZB") << "one S and one B around the three files (runs of D as one)";
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(std::string("A.TXT"), std::string("alpha\n")));
    EXPECT_EQ(got[1], std::make_pair(std::string("B.BIN"), slurp("B.BIN")));
    EXPECT_EQ(got[2], std::make_pair(std::string("C.TXT"), std::string()));
}

// The partner's send-init with long packets of up to 1000 (capabilities: long packets, window
// 1, 10 x 95 + 50) and one-second waits.
const std::string LONG_INIT = "~! @-#Y1~\"!*R";

TEST_F(KermitTest, SenderShortensNewPacketsAfterATroubledOneAndLengthensThemAgain) {
    // The third D packet goes wrong at its first sending; every other packet gets its Y.
    std::mt19937 rng(14);
    std::string body(12000, '\0');
    for (char& b : body) b = static_cast<char>(rng());  // no runs: the packets carry it all
    make("L.BIN", body);
    struct Case {
        const char* trouble;
        std::function<void(Partner&, const Packet&)> answer;
    } cases[] = {
        {"an N of it", [](Partner& p, const Packet& pk) { p.send(KPT_NAK, pk.seq); }},
        {"a damaged answer",
         [this](Partner&, const Packet&) { com1.peer_write("\x01#$Y!"); }},  // check B
        {"no answer", [](Partner&, const Packet&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trouble);
        std::vector<Packet> data_packets;
        std::string got;
        int want = 0;
        answer_each([&](Partner& p, const Packet& pk) {
            if (pk.type == KPT_DATA) data_packets.push_back(pk);
            if (pk.type == KPT_DATA && data_packets.size() == 3) {
                c.answer(p, pk);
                return true;
            }
            if (pk.seq == want) {
                if (pk.type == KPT_DATA) got += p.decode(pk.data);
                want = (want + 1) % 64;
            }
            p.send(KPT_ACK, pk.seq, pk.type == KPT_SEND_INIT ? LONG_INIT : "");
            return pk.type != KPT_BREAK;
        });
        EXPECT_EQ(send("L.BIN"), XFER_OK) << kermit_reason(&k);
        join();
        while (t.files) transfer_end_file(&t);
        EXPECT_EQ(got, body);
        ASSERT_GE(data_packets.size(), 40u) << ::testing::PrintToString([&] {
            std::vector<size_t> v;
            for (auto& d : data_packets) v.push_back(d.data.size());
            return v;
        }());
        std::vector<size_t> sizes;
        for (const Packet& d : data_packets) sizes.push_back(d.data.size());
        EXPECT_LE(sizes[0], 250u) << "a session starts with short packets";
        EXPECT_GE(sizes[0], 247u);
        EXPECT_EQ(data_packets[3].seq, data_packets[2].seq);
        EXPECT_EQ(data_packets[3].raw, data_packets[2].raw)
            << "the packet that went wrong goes again unchanged";
        EXPECT_LE(sizes[4], 62u) << "the next one has a quarter of the room";
        EXPECT_GE(sizes[4], 59u);
        size_t longest_after = *std::max_element(sizes.begin() + 4, sizes.end() - 1);
        EXPECT_GE(longest_after, 990u) << "clean packets in a row bring the whole room back (993)";
        EXPECT_LE(longest_after, 993u);
        for (size_t i = 5; i + 1 < sizes.size(); ++i)
            EXPECT_GE(sizes[i] + 3, sizes[i - 1]) << i << ": on a clean line the packets only grow";
    }
}

TEST_F(KermitTest, SenderAsksForNoWindowSoThatAnNOfTheNextIsAnAcknowledgement) {
    // A receiver that runs a window when the S asks for one, as C-Kermit does: for a damaged
    // copy of the packet it waits for it NAKs the one after, and goes on asking for the missing
    // one. Without a window it keeps to stop and wait: an N of the next packet once D 4 arrived.
    const std::string body = sample_file(3000, 15);
    make("W.BIN", body);
    std::string got;
    bool asked_window = true;
    int want = 0, copies_of_4 = 0;
    answer_each([&](Partner& p, const Packet& pk) {
        if (pk.type == KPT_SEND_INIT) {
            asked_window =
                pk.data.size() > 10 && (kermit_unchar(static_cast<uint8_t>(pk.data[9])) & 4);
            p.send(KPT_ACK, 0, asked_window ? "~! @-#Y1~$$" : "~! @-#Y1~");
            want = 1;
            return true;
        }
        if (pk.seq == 4 && want == 4 && copies_of_4++ < 2) {
            // Two damaged copies: N 4, then N 5 with a window.
            p.send(KPT_NAK, copies_of_4 == 2 && asked_window ? 5 : 4);
            return true;
        }
        if (pk.seq != want) {
            if (pk.seq == (want + 63) % 64)
                p.send(KPT_ACK, pk.seq);
            else if (++copies_of_4 > 12)
                return false;  // a sender that never comes back
            else
                p.send(KPT_NAK, want);
            return true;
        }
        if (pk.type == KPT_DATA) got += p.decode(pk.data);
        if (pk.seq == 4)
            p.send(KPT_NAK, 5);  // taken; the Y is an N of the next
        else
            p.send(KPT_ACK, pk.seq);
        want = (want + 1) % 64;
        return pk.type != KPT_BREAK;
    });
    EXPECT_EQ(send("W.BIN"), XFER_OK) << kermit_reason(&k);
    join();
    EXPECT_FALSE(asked_window) << "a sender that waits for each answer announces no window";
    EXPECT_EQ(got, body);
}

TEST_F(KermitTest, SenderWaitsForALostAnswerAFewRoundTripsNotTheWholeTime) {
    // The receiver asks for 6-second waits and answers at once, but the answer to D 5 is lost.
    make("T.BIN", sample_file(3000, 16));
    using Clock = std::chrono::steady_clock;
    Clock::time_point first, again;
    bool lost = false;
    answer_each([&](Partner& p, const Packet& pk) {
        if (pk.type == KPT_DATA && pk.seq == 5 && !lost) {
            lost = true;
            first = Clock::now();
            return true;
        }
        if (pk.type == KPT_DATA && pk.seq == 5 && again == Clock::time_point{})
            again = Clock::now();
        p.send(KPT_ACK, pk.seq, pk.type == KPT_SEND_INIT ? "~& @-#Y1~" : "");
        return pk.type != KPT_BREAK;
    });
    EXPECT_EQ(send("T.BIN"), XFER_OK) << kermit_reason(&k);
    join();
    ASSERT_NE(again, Clock::time_point{});
    double waited = std::chrono::duration<double>(again - first).count();
    EXPECT_GE(waited, 0.9) << "at least a second";
    EXPECT_LT(waited, 4.0) << "well short of the 6 s the receiver asked for";
}

std::vector<int16_t> kermit_events;
void record_kermit_event(ComPort*, int16_t event, int32_t) { kermit_events.push_back(event); }

TEST_F(KermitTest, SenderWhoseEndOfBatchGoesUnansweredSucceedsOnlyAfterEveryFile) {
    // A receiver that falls silent at one packet type, as one that has left does.
    struct Case {
        uint8_t silent_at;
        int16_t result;
        bool unanswered_end;  // the caller is told the end of the batch went unanswered
    } cases[] = {{KPT_BREAK, XFER_OK, true}, {KPT_EOF, KERMIT_ABANDONED, false}};
    make("E.BIN", sample_file(500, 17));
    k.retry_limit = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.silent_at));
        partner([&](Partner& p) {
            for (;;) {
                Packet pk = p.read(5000);
                if (!pk.ok || pk.type == KPT_ERROR) return;
                if (pk.type == c.silent_at) {
                    while (p.read(1500).ok) {
                    }
                    return;
                }
                p.send(KPT_ACK, pk.seq, pk.type == KPT_SEND_INIT ? "~! @-#Y1~" : "");
            }
        });
        kermit_events.clear();
        ASSERT_EQ(transfer_add_files(&t, "E.BIN"), 0);
        EXPECT_EQ(transfer_send(port, &t, PROTO_KERMIT, record_kermit_event), c.result)
            << kermit_reason(&k);
        join();
        while (t.files) transfer_end_file(&t);
        bool told =
            std::count(kermit_events.begin(), kermit_events.end(), EVENT_BATCH_END_UNANSWERED) > 0;
        EXPECT_EQ(told, c.unanswered_end);
        EXPECT_EQ(std::string(kermit_reason(&k)).empty(), c.result == XFER_OK) << kermit_reason(&k);
    }
}

// --- Receiver -----------------------------------------------------------------------------------

// The partner as a sender of files: S, then for each file F, D..., Z, then B; every packet is
// sent until its Y arrives. hook may act before a packet goes: Send it, Skip it (it sent
// something else instead) or Quit the script.
enum class Hook { Send, Skip, Quit };
struct Sent {
    std::vector<Packet> answers;  // every packet the library sent
};
void send_files(Partner& p, const std::vector<std::pair<std::string, std::string>>& files,
                Sent* log, std::function<Hook(int seq, uint8_t type, int attempt)> hook = nullptr) {
    int seq = 0;
    auto exchange = [&](uint8_t type, const std::string& data) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            Hook h = hook ? hook(seq, type, attempt) : Hook::Send;
            if (h == Hook::Quit) return false;
            if (h == Hook::Send) p.send(type, seq, data);
            Packet a = p.read(4000);
            log->answers.push_back(a);
            // A repeated answer to the packet before: wait for the one to this packet.
            while (a.ok && a.type == KPT_ACK && a.seq == (seq + 63) % 64) {
                a = p.read(4000);
                log->answers.push_back(a);
            }
            if (a.ok && a.type == KPT_ACK && a.seq == seq) {
                seq = (seq + 1) % 64;
                return true;
            }
            if (a.ok && a.type == KPT_ERROR) return false;
        }
        return false;
    };
    if (!exchange(KPT_SEND_INIT, PARTNER_INIT)) return;
    for (auto& [name, body] : files) {
        if (!exchange(KPT_FILE, name)) return;
        for (const std::string& field : p.encode(body))
            if (!exchange(KPT_DATA, field)) return;
        if (!exchange(KPT_EOF, "")) return;
    }
    exchange(KPT_BREAK, "");
}

TEST_F(KermitTest, ReceiverStoresEachFileUnderItsNameAndLeavesNoTemporaryFile) {
    const std::string one = sample_file(9000, 3), two = "short\n";
    Sent log;
    partner([&](Partner& p) { send_files(p, {{"ONE.BIN", one}, {"TWO.TXT", two}}, &log); });
    EXPECT_EQ(receive(), KERMIT_COMPLETE) << kermit_reason(&k);
    join();
    EXPECT_EQ(files(), (std::vector<std::string>{"ONE.BIN", "TWO.TXT"}));
    EXPECT_EQ(slurp("ONE.BIN"), one);
    EXPECT_EQ(slurp("TWO.TXT"), two);
    ASSERT_FALSE(log.answers.empty());
    // The answer to S carries the receiver's own send-init data.
    EXPECT_EQ(log.answers[0].data, "~% @-#N1~ !J*")
        << "TIME 5 (a window on its way at 57600); no 8-bit prefixing, no CRC, no long packets";
}

TEST_F(KermitTest, ReceiverNaksDamageAndAnswersARepeatedPacketAgainKeepingOneCopy) {
    const std::string body = sample_file(3000, 4);
    Sent log;
    int spoiled_seq = -1;
    partner([&](Partner& p) {
        send_files(p, {{"F.BIN", body}}, &log, [&](int seq, uint8_t type, int attempt) {
            if (type == KPT_DATA && seq == 4 && attempt == 0) {
                com1.peer_write("\x01"
                                "5$Dgarbage-with-a-bad-check");  // damaged: NAK 4
                spoiled_seq = seq;
                return Hook::Skip;
            }
            if (type == KPT_DATA && seq == 6 && attempt == 0)
                p.send(KPT_DATA, 5, "repeat");  // packet 5 again, as if its Y was lost
            return Hook::Send;
        });
    });
    EXPECT_EQ(receive(), KERMIT_COMPLETE) << kermit_reason(&k);
    join();
    EXPECT_EQ(slurp("F.BIN"), body) << "the repeated packet 5 was not stored twice";
    bool nak4 = false;
    for (const Packet& a : log.answers) nak4 |= a.ok && a.type == KPT_NAK && a.seq == 4;
    EXPECT_TRUE(nak4);
    EXPECT_EQ(spoiled_seq, 4);
}

TEST_F(KermitTest, ReceiverMakesTheAnnouncedNameSafeAndKeepsAnExistingFile) {
    make("KEEP.TXT", "old");
    Sent log;
    partner([&](Partner& p) {
        send_files(p, {{"KEEP.TXT", "new"}, {"../../etc/EVIL.TXT", "evil"}}, &log);
    });
    EXPECT_EQ(receive(), KERMIT_COMPLETE) << kermit_reason(&k);
    join();
    EXPECT_EQ(slurp("KEEP.TXT"), "old") << "never replaced";
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    EXPECT_EQ(slurp("EVIL.TXT"), "evil") << "stored here, under its plain name";
    std::string other;
    for (auto& n : names)
        if (n != "KEEP.TXT" && n != "EVIL.TXT") other = n;
    EXPECT_EQ(slurp(other), "new") << other;
    EXPECT_FALSE(std::filesystem::exists(scratch_.path + "/../../etc/EVIL.TXT") &&
                 slurp(scratch_.path + "/../../etc/EVIL.TXT") == "evil");
}

TEST_F(KermitTest, ReceiverThatGivesUpLeavesNoFileAndSendsItsReason) {
    k.retry_limit = 3;
    Sent log;
    partner([&](Partner& p) {
        // S (asking for 1-second waits), F and one data packet, then the sender falls silent.
        p.send(KPT_SEND_INIT, 0, "~! @-#Y1~");
        log.answers.push_back(p.read());
        p.send(KPT_FILE, 1, "PART.BIN");
        log.answers.push_back(p.read());
        p.send(KPT_DATA, 2, "aaaa");
        for (;;) {
            Packet a = p.read(3000);
            if (!a.ok) return;
            log.answers.push_back(a);
            if (a.type == KPT_ERROR) return;
        }
    });
    uint64_t start = clock_ms();
    EXPECT_EQ(receive(), KERMIT_ABANDONED);
    uint64_t took = clock_ms() - start;
    join();
    EXPECT_GE(took, 2600u) << "three waits of the second the sender asked for (in whole ticks)";
    EXPECT_LE(took, 4000u);
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
    ASSERT_FALSE(log.answers.empty());
    const Packet& last = log.answers.back();
    EXPECT_EQ(last.type, KPT_ERROR);
    EXPECT_EQ(last.data, "no good packet 3 from the sender after 3 tries");
    int naks = 0;
    for (const Packet& a : log.answers) naks += a.ok && a.type == KPT_NAK && a.seq == 3;
    EXPECT_EQ(naks, 2) << "a NAK after each silent wait but the last";
}

TEST_F(KermitTest, ReceiverStopsAtTheSendersErrorPacketAndRemovesThePart) {
    Sent log;
    partner([&](Partner& p) {
        send_files(p, {{"GONE.BIN", sample_file(2000, 5)}}, &log, [&](int seq, uint8_t type, int) {
            if (type == KPT_DATA && seq == 5) {
                p.send(KPT_ERROR, seq, "cancelled by the user");
                return Hook::Quit;
            }
            return Hook::Send;
        });
    });
    EXPECT_EQ(receive(), KERMIT_CANCELLED);
    join();
    EXPECT_STREQ(kermit_reason(&k), "the sender stopped: cancelled by the user");
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
}

TEST_F(KermitTest, ReceiverWithAWindowKeepsPacketsAheadOfAMissingOne) {
    // A sender with a window of 4 (capabilities: windows) sends D 2, D 4, D 5 (D 3 lost), then D 3.
    const std::string body = "first second third fourth ";
    k.local.window = 4;  // as this side takes at a faster rate
    std::vector<Packet> answers;
    partner([&](Partner& p) {
        p.send(KPT_SEND_INIT, 0, "~# @-#Y1~$$");
        answers.push_back(p.read());
        p.send(KPT_FILE, 1, "WIN.TXT");
        answers.push_back(p.read());
        p.send(KPT_DATA, 2, "first ");
        answers.push_back(p.read());
        p.send(KPT_DATA, 4, "third ");
        answers.push_back(p.read());  // Y 4
        answers.push_back(p.read());  // N 3
        p.send(KPT_DATA, 5, "fourth ");
        answers.push_back(p.read());  // Y 5, and no second N 3 for the same gap
        p.send(KPT_DATA, 3, "second ");
        answers.push_back(p.read());  // Y 3
        p.send(KPT_EOF, 6);
        answers.push_back(p.read());
        p.send(KPT_BREAK, 7);
        answers.push_back(p.read());
    });
    EXPECT_EQ(receive(), KERMIT_COMPLETE) << kermit_reason(&k);
    join();
    EXPECT_EQ(slurp("WIN.TXT"), body) << "in sequence order, not arrival order";
    ASSERT_EQ(answers.size(), 9u);
    EXPECT_EQ(answers[0].data.substr(9, 2), "$$") << "windows agreed, window 4";
    // One N per gap: a sender resends for each N, and every copy would cost it a try.
    const char* expected[] = {"Y0", "Y1", "Y2", "Y4", "N3", "Y5", "Y3", "Y6", "Y7"};
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(
            std::string(1, static_cast<char>(answers[i].type)) + std::to_string(answers[i].seq),
            expected[i])
            << i;
}

// --- Peers that misbehave ------------------------------------------------------------------------

TEST_F(KermitTest, SenderNeverChangesAPacketUnderItsNumber) {
    // A receiver that took D 2 whole but whose stale N 2 (sent before D 2 arrived) comes before
    // its Y 2, and whose stale N 2 comes again while D 3 is awaited. The packet that goes again is
    // the same one; an N of an earlier packet does not send the awaited one again.
    const std::string body = sample_file(1500, 12);
    make("S.BIN", body);
    std::string got;
    std::vector<Packet> data_packets;
    int want = 0;
    answer_each([&](Partner& p, const Packet& pk) {
        if (pk.type == KPT_DATA) data_packets.push_back(pk);
        if (pk.seq != want) {  // a copy of the packet taken last
            p.send(KPT_ACK, pk.seq);
            return true;
        }
        if (pk.type == KPT_DATA) got += p.decode(pk.data);
        if (pk.type == KPT_DATA && pk.seq == 2) p.send(KPT_NAK, 2);  // stale
        if (pk.type == KPT_DATA && pk.seq == 3) p.send(KPT_NAK, 2);  // stale, of an earlier one
        p.send(KPT_ACK, pk.seq, pk.type == KPT_SEND_INIT ? "~# @-#Y1 " : "");
        want = (want + 1) % 64;
        return pk.type != KPT_BREAK;
    });
    EXPECT_EQ(send("S.BIN"), XFER_OK) << kermit_reason(&k);
    join();
    EXPECT_EQ(got, body)
        << "each byte once: what the receiver took is never sent again under a new number";
    std::vector<int> seqs;
    for (const Packet& d : data_packets) seqs.push_back(d.seq);
    ASSERT_GE(seqs.size(), 4u);
    EXPECT_EQ(seqs[0], 2);
    EXPECT_EQ(seqs[1], 2) << "the N 2 sends D 2 again";
    EXPECT_EQ(data_packets[1].data, data_packets[0].data) << "unchanged";
    EXPECT_EQ(seqs[2], 3);
    EXPECT_EQ(seqs[3], 4) << "an N of an earlier packet is no answer to D 3";
}

TEST_F(KermitTest, ReceiverTakesCopiesOfAPacketAsNoFailure) {
    // Eight copies of D 2 (as if its Y were lost each time) with a retry limit of 5.
    const std::string body = sample_file(2000, 13);
    Sent log;
    partner([&](Partner& p) {
        send_files(p, {{"DUP.BIN", body}}, &log, [&](int seq, uint8_t type, int attempt) {
            if (type == KPT_DATA && seq == 3 && attempt == 0)
                for (int i = 0; i < 8; ++i) p.send(KPT_DATA, 2, "copy");
            return Hook::Send;
        });
    });
    EXPECT_EQ(receive(), KERMIT_COMPLETE) << kermit_reason(&k);
    join();
    EXPECT_EQ(slurp("DUP.BIN"), body) << "the copies are answered, not stored";
}

TEST_F(KermitTest, ReceiverRefusesWhatNoSenderMayMeanAndSaysWhy) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, std::string>> packets;  // after S and F
        int16_t result;
        const char* reason;  // a part of the reason
    } cases[] = {
        {"a repeat count above 94",
         {{KPT_DATA, "ab~\xFFz"}, {KPT_EOF, ""}, {KPT_BREAK, ""}},
         KERMIT_ABANDONED,
         "repeat count"},
        {"a repeat count of 0",
         {{KPT_DATA, "~ z"}, {KPT_EOF, ""}, {KPT_BREAK, ""}},
         KERMIT_ABANDONED,
         "repeat count"},
        {"a file its sender discarded",
         {{KPT_DATA, "abc"}, {KPT_EOF, "D"}, {KPT_BREAK, ""}},
         KERMIT_CANCELLED,
         "discarded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        partner([&](Partner& p) {
            int seq = 0;
            p.send(KPT_SEND_INIT, seq++, PARTNER_INIT);
            p.read();
            p.send(KPT_FILE, seq++, "BAD.BIN");
            p.read();
            for (const auto& [type, data] : c.packets) {
                p.send(type, seq++, data);
                Packet a = p.read(1500);
                if (!a.ok || a.type == KPT_ERROR) return;
            }
        });
        EXPECT_EQ(receive(), c.result);
        join();
        EXPECT_NE(std::string(kermit_reason(&k)).find(c.reason), std::string::npos)
            << kermit_reason(&k);
        EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
    }
}

TEST_F(KermitTest, ReceiverFindsAFreeNameBesideALongNameOrAFolder) {
    const std::string long_name = std::string(251, 'n') + ".bin";  // 255 characters
    make(long_name, "old");
    ASSERT_EQ(mkdir("SUBDIR", 0755), 0);
    Sent log;
    partner([&](Partner& p) {
        send_files(p, {{long_name, "new long"}, {"SUBDIR", "new sub"}}, &log);
    });
    EXPECT_EQ(receive(), KERMIT_COMPLETE) << kermit_reason(&k);
    join();
    EXPECT_EQ(slurp(long_name), "old");
    EXPECT_EQ(slurp(std::string(249, 'n') + "-1.bin"), "new long")
        << "the stem gives way to the suffix";
    EXPECT_TRUE(std::filesystem::is_directory("SUBDIR"));
    EXPECT_EQ(slurp("SUBDIR-1"), "new sub") << "a folder's name is taken like a file's";
}

TEST_F(KermitTest, AReasonKeepsALongPathWhole) {
    const std::string name = std::string(200, 'r') + ".txt";
    ReceiveTarget target;
    t.target = &target;
    sys_fail_from(SYS_RENAME, 1, EIO);
    Sent log;
    partner([&](Partner& p) { send_files(p, {{name, "data"}}, &log); });
    EXPECT_EQ(receive(), KERMIT_ABANDONED);
    join();
    sys_reset();
    t.target = nullptr;
    EXPECT_NE(std::string(kermit_reason(&k)).find(name + ": "), std::string::npos)
        << kermit_reason(&k);
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
}

// --- A line that spoils bytes -------------------------------------------------------------------

// Which runs must deliver, and which may instead give up cleanly.
struct FaultCase {
    const char* faults;
    bool must_deliver;
};
const FaultCase FAULT_CASES[] = {
    {"corrupt=0.001,seed=3", true},
    {"corrupt=0.01,seed=5", false},
    {"corrupt=0.01,seed=11", false},
    {"noise=700:40,seed=2", true},
};

// COM1 behind a fault-injecting line; the partner stands on its far side.
class KermitFaultTest : public KermitTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        LineFaults f;
        std::string error;
        ASSERT_TRUE(line_faults_parse(GetParam().faults, &f, &error)) << error;
        KermitTest::SetUp();
        fault = std::make_unique<FaultLine>(com1.uart_end(), f);
        uart_connect_line(COM1, fault.get());
    }
    void TearDown() override {
        KermitTest::TearDown();
        fault.reset();
    }
    std::unique_ptr<FaultLine> fault;
};

TEST_P(KermitFaultTest, SenderDeliversIntactOrGivesUpWithAReason) {
    const FaultCase& c = GetParam();
    {
        const std::string body = sample_file(3000, 6);
        make("F.BIN", body);
        std::string got;
        bool complete = false;
        partner([&](Partner& p) {
            int want = 0, quiet = 0;
            while (quiet < 12) {
                Packet pk = p.read(1500);
                if (!pk.ok) {
                    ++quiet;
                    p.send(KPT_NAK, want);
                    continue;
                }
                quiet = 0;
                if (pk.type == KPT_ERROR) return;
                if (pk.seq == (want + 63) % 64) {  // our Y was spoiled: again
                    p.send(KPT_ACK, pk.seq, pk.type == KPT_SEND_INIT ? "~! @-#Y1~" : "");
                    continue;
                }
                if (pk.seq != want) continue;
                p.send(KPT_ACK, want, pk.type == KPT_SEND_INIT ? "~! @-#Y1~" : "");
                want = (want + 1) % 64;
                if (pk.type == KPT_DATA) got += p.decode(pk.data);
                if (pk.type == KPT_BREAK) {
                    complete = true;
                    return;
                }
            }
        });
        int16_t r = send("F.BIN");
        join();
        if (r == XFER_OK) {
            EXPECT_TRUE(complete);
            EXPECT_EQ(got, body);
        } else {
            EXPECT_FALSE(c.must_deliver) << kermit_reason(&k);
            EXPECT_EQ(r, KERMIT_ABANDONED);
            EXPECT_STRNE(kermit_reason(&k), "");
        }
        RecordProperty("outcome",
                       r == XFER_OK || r == KERMIT_COMPLETE ? "delivered" : kermit_reason(&k));
    }
}

TEST_P(KermitFaultTest, ReceiverDeliversIntactOrLeavesNoFile) {
    const FaultCase& c = GetParam();
    {
        const std::string body = sample_file(3000, 7);
        Sent log;
        partner([&](Partner& p) {
            // The same script as a clean line, with a one-second wait asked for: packets whose
            // start was spoiled cost a second each.
            int seq = 0;
            auto exchange = [&](uint8_t type, const std::string& data) {
                for (int attempt = 0; attempt < 6; ++attempt) {
                    p.send(type, seq, type == KPT_SEND_INIT ? "~! @-#Y1~" : data);
                    Packet a = p.read(1200);
                    while (a.ok && a.type == KPT_ACK && a.seq == (seq + 63) % 64) a = p.read(1200);
                    if (a.ok && a.type == KPT_ERROR) return false;
                    if (a.ok && a.type == KPT_ACK && a.seq == seq) {
                        seq = (seq + 1) % 64;
                        return true;
                    }
                    if (a.ok && a.type == KPT_NAK && a.seq == (seq + 1) % 64) {
                        seq = (seq + 1) % 64;
                        return true;
                    }
                }
                return false;
            };
            if (!exchange(KPT_SEND_INIT, "") || !exchange(KPT_FILE, "F.BIN")) return;
            for (const std::string& field : p.encode(body))
                if (!exchange(KPT_DATA, field)) return;
            if (exchange(KPT_EOF, "")) exchange(KPT_BREAK, "");
        });
        int16_t r = receive();
        join();
        if (r == KERMIT_COMPLETE) {
            EXPECT_EQ(files(), std::vector<std::string>{"F.BIN"});
            EXPECT_EQ(slurp("F.BIN"), body);
        } else {
            EXPECT_FALSE(c.must_deliver) << kermit_reason(&k);
            EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
            EXPECT_STRNE(kermit_reason(&k), "");
        }
        RecordProperty("outcome",
                       r == XFER_OK || r == KERMIT_COMPLETE ? "delivered" : kermit_reason(&k));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, KermitFaultTest, ::testing::ValuesIn(FAULT_CASES),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             return "case" + std::to_string(param.index);
                         });

}  // namespace
