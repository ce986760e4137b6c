// The library's sender against its own receiver, COM1 to COM2 over the in-memory cable: every
// XMODEM form and YMODEM deliver files of every size intact, and on a spoilt line (1% of the
// bytes corrupted, drops, a noise burst, a stalled peer) each either delivers the file intact
// or gives up with no file under any name; a seeded soak runs every protocol, Kermit too,
// through a series of transfers on a noisy line.
#include "comm/kermit.h"
#include "xfer_fixture.h"

namespace {

struct Protocol {
    int16_t code;
    const char* name;
    size_t pad;  // block padding the receiver keeps (0: YMODEM stores the announced size)
};

const Protocol PROTOCOLS[] = {
    {PROTO_XMODEM, "xmodem", 128},        {PROTO_XMODEM_CRC, "xmodem_crc", 128},
    {PROTO_XMODEM_1K, "xmodem_1k", 1024}, {PROTO_YMODEM, "ymodem", 0},
    {PROTO_YMODEM_G, "ymodem_g", 0},
};

bool padded_equal(const std::string& data, const std::string& got, size_t block) {
    if (block == 0) return got == data;
    if (got.size() < data.size() || got.size() > data.size() + block) return false;
    if (got.compare(0, data.size(), data) != 0) return false;
    return got.find_first_not_of(std::string("\x1A\0", 2), data.size()) == std::string::npos;
}

class Cable : public XferTest {
protected:
    // Sends the listed files from COM1 and receives them on COM2; returns both results.
    std::pair<int16_t, int16_t> run(int16_t code, const std::vector<std::string>& names) {
        ComPort* sender = port_on(COM1_BASE);
        ComPort* receiver = port_on(COM2_BASE);
        for (const auto& n : names) EXPECT_EQ(transfer_add_files(&st, n.c_str()), 0);
        st.timeout_ms = 1000;
        int16_t sent = -100;
        std::atomic<bool> done{false};
        std::thread t([&] {
            sent = transfer_send(sender, &st, code, nullptr);
            done = true;
        });
        int16_t got = transfer_receive(receiver, &rt, code, 8192, nullptr);
        // A sender still waiting for a start that never came is let go with its abort key.
        if (!eventually([&] { return done.load(); }, 12000)) kbd_push(KEY_ESC);
        t.join();
        return {sent, got};
    }
};

class Loopback : public Cable, public ::testing::WithParamInterface<Protocol> {};

TEST_P(Loopback, EverySizeArrivesIntact) {
    const size_t sizes[] = {0, 1, 128, 1024, 3000};
    start_cable();
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string data = test_bytes(size, static_cast<unsigned>(size));
        make("F.BIN", data);
        target.stored.clear();
        auto [sent, got] = run(GetParam().code, {"F.BIN"});
        EXPECT_EQ(sent, XFER_OK);
        EXPECT_EQ(got, XFER_OK);
        std::string path = GetParam().pad ? "in/out.bin" : "in/F.BIN";
        EXPECT_TRUE(padded_equal(data, read_file(path), GetParam().pad)) << read_file(path).size();
        ASSERT_EQ(std::system("rm -f in/*"), 0);
        for (auto& p : ports) {
            port_close(p.get());
            port_release(p.get());
        }
    }
}

struct Fault {
    const char* faults;
    const char* name;
};
const Fault FAULTS[] = {
    {"corrupt=0.01,seed=11", "corrupt_1pc"},
    {"drop=0.002,seed=5", "drops"},
    {"noise=300:300,seed=3", "noise_burst"},
    {"stall=400:1500", "stalled_peer"},
};

class SpoiltLine : public Cable,
                   public ::testing::WithParamInterface<std::tuple<Protocol, Fault>> {};

// Each protocol on each kind of bad line: the file arrives intact or no file is left. Runs of
// tens of seconds (time-outs are part of the story): left out of the ThreadSanitizer build.
TEST_P(SpoiltLine, DeliversIntactOrLeavesNoFile) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "long protocol runs; the plain and address builds cover them";
#endif
    const Protocol& protocol = std::get<0>(GetParam());
    const Fault& fault = std::get<1>(GetParam());
    std::string data = test_bytes(700);
    make("F.BIN", data);
    LineFaults f;
    ASSERT_TRUE(line_faults_parse(fault.faults, &f, nullptr));
    start_cable(&f);
    auto [sent, got] = run(protocol.code, {"F.BIN"});
    stop_cable();
    std::string path = protocol.pad ? "in/out.bin" : "in/F.BIN";
    if (got == XFER_OK) {
        EXPECT_TRUE(padded_equal(data, read_file(path), protocol.pad))
            << "a file that arrived is intact";
    } else {
        EXPECT_TRUE(got == RX_NO_START || got == RX_CANCELLED || got == RX_BAD_DATA) << got;
        EXPECT_TRUE(files_in("in").empty()) << "a receive that gave up leaves no file";
    }
    if (sent == XFER_OK) {
        EXPECT_EQ(got, XFER_OK) << "a send that succeeded delivered the file";
    }
    RecordProperty("result", got);
}

// The soak: each protocol, the library at both ends, over a line with seeded corruption and
// drops, a fixed number of transfers one after another. On every one the rule holds: a success
// of either side means the file is stored byte for byte under its name, and a receive that gave
// up before the file was whole leaves no file.
struct SoakProtocol {
    int16_t code;
    const char* name;
    size_t pad;  // as Protocol::pad
};
const SoakProtocol SOAK_PROTOCOLS[] = {
    // XMODEM with CRC: the 8-bit checksum lets one damaged block in 256 through, which a
    // soak of many blocks would meet; it is not a fault of the state machine.
    {PROTO_XMODEM_CRC, "xmodem_crc", 128}, {PROTO_XMODEM_1K, "xmodem_1k", 1024},
    {PROTO_YMODEM, "ymodem", 0},           {PROTO_YMODEM_G, "ymodem_g", 0},
    {PROTO_KERMIT, "kermit", 0},
};
constexpr int SOAK_RUNS = 6;

class Soak : public XferTest, public ::testing::WithParamInterface<SoakProtocol> {};

TEST_P(Soak, EveryTransferKeepsTheRule) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "long protocol runs; the plain and address builds cover them";
#endif
    const SoakProtocol& protocol = GetParam();
    KermitState ks{}, kr{};
    int intact = 0;
    for (int run = 1; run <= SOAK_RUNS; ++run) {
        SCOPED_TRACE(run);
        std::string data =
            test_bytes(1500 + 700 * static_cast<size_t>(run), static_cast<unsigned>(run));
        make("F.BIN", data);
        LineFaults f;
        // About one character in 2,500 spoilt: a 1 KB block then needs a second try one time
        // in three, a 128-byte one one time in twenty.
        std::string list = "corrupt=0.0004,drop=0.00005,seed=" + std::to_string(run * 31);
        ASSERT_TRUE(line_faults_parse(list, &f, nullptr));
        start_cable(&f);  // before the ports open: they set up the new line
        ComPort* sender = port_on(COM1_BASE);
        ComPort* receiver = port_on(COM2_BASE);
        target.stored.clear();
        if (protocol.code == PROTO_KERMIT) {
            ASSERT_EQ(kermit_init(sender, &st, &ks), 0);
            ASSERT_EQ(kermit_init(receiver, &rt, &kr), 0);
            ks.local.time = kr.local.time = 1;  // short waits: a lost packet costs a second
        }
        ASSERT_EQ(transfer_add_files(&st, "F.BIN"), 0);
        st.timeout_ms = 1000;
        int16_t sent = -100;
        std::atomic<bool> done{false};
        std::thread t([&] {
            sent = transfer_send(sender, &st, protocol.code, nullptr);
            done = true;
        });
        int16_t got = transfer_receive(receiver, &rt, protocol.code, 8192, nullptr);
        if (!eventually([&] { return done.load(); }, 15000)) kbd_push(KEY_ESC);
        t.join();
        stop_cable();
        if (protocol.code == PROTO_KERMIT) {
            kermit_free(&ks);
            kermit_free(&kr);
            ks = KermitState{};
            kr = KermitState{};
            st.kermit = rt.kermit = nullptr;
        }
        bool received = got == XFER_OK || (protocol.code == PROTO_KERMIT && got == KERMIT_COMPLETE);
        std::string path = protocol.pad ? "in/out.bin" : "in/F.BIN";
        // A file the receiver stored is whole (a batch may still fail after it, when its end
        // block never came); nothing else is left, no temporary either.
        bool stored = target.stored.size() == 1;
        if (stored) {
            EXPECT_TRUE(padded_equal(data, read_file(path), protocol.pad))
                << "stored intact under its name: " << read_file(path).size() << " bytes for "
                << data.size();
            EXPECT_EQ(target.stored[0].stored, path);
        }
        EXPECT_EQ(files_in("in").size(), stored ? 1u : 0u) << "result " << got;
        if (received) {
            EXPECT_TRUE(stored) << "a receive that succeeded stored the file";
            ++intact;
        }
        if (sent == XFER_OK) {
            EXPECT_TRUE(stored) << "a send that succeeded delivered the file (receiver: " << got
                                << ")";
        }
        ASSERT_EQ(std::system("rm -f in/*"), 0);
        while (st.files) transfer_end_file(&st);
        for (auto& p : ports) {
            port_close(p.get());
            port_release(p.get());
        }
    }
    RecordProperty("intact", intact);
    std::printf("soak %s: %d of %d intact\n", protocol.name, intact, SOAK_RUNS);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Soak, ::testing::ValuesIn(SOAK_PROTOCOLS),
                         [](const ::testing::TestParamInfo<SoakProtocol>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(XferTest, YmodemBatchOfThreeFilesKeepsNamesAndSizes) {
    struct {
        const char* name;
        size_t size;
    } files[] = {{"A.TXT", 10}, {"EMPTY.BIN", 0}, {"BIG.BIN", 5000}};
    for (const auto& f : files) make(f.name, test_bytes(f.size, static_cast<unsigned>(f.size)));
    ComPort* sender = port_on(COM1_BASE);
    ComPort* receiver = port_on(COM2_BASE);
    start_cable();
    for (const auto& f : files) ASSERT_EQ(transfer_add_files(&st, f.name), 0);
    int16_t sent = 0;
    std::thread t([&] { sent = transfer_send(sender, &st, PROTO_YMODEM, nullptr); });
    EXPECT_EQ(transfer_receive(receiver, &rt, PROTO_YMODEM, 8192, nullptr), XFER_OK);
    t.join();
    EXPECT_EQ(sent, XFER_OK);
    EXPECT_EQ(rt.file_count, 3);
    ASSERT_EQ(target.stored.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(target.stored[i].announced, files[i].name);
        EXPECT_EQ(read_file(std::string("in/") + files[i].name),
                  test_bytes(files[i].size, static_cast<unsigned>(files[i].size)));
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, Loopback, ::testing::ValuesIn(PROTOCOLS),
                         [](const ::testing::TestParamInfo<Protocol>& i) {
                             return std::string(i.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Faults, SpoiltLine,
                         ::testing::Combine(::testing::ValuesIn(PROTOCOLS),
                                            ::testing::ValuesIn(FAULTS)),
                         [](const ::testing::TestParamInfo<std::tuple<Protocol, Fault>>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    std::get<1>(i.param).name;
                         });

}  // namespace
