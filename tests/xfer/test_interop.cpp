// kxfer against lrzsz on a pty cable paced at the line rate, each direction and each protocol:
// kxfer to rx, rx -c and rb; sx, sx -k and sb -k (YMODEM and streaming YMODEM-G) to kxfer; every test file compared byte for
// byte (XMODEM receivers keep the block padding, which must be SUB or zero bytes only).
#include "interop.h"

namespace {

using namespace interop;

struct Peer {
    const char* id;  // test name part
    bool kxfer_sends;
    const char* protocol;  // kxfer --protocol
    const char* command;   // peer command line; %s is the file name
    size_t pad;            // padding a receiver may keep: XMODEM block size, 0 exact
};

const Peer PEERS[] = {
    {"kxfer_to_rx", true, "xmodem", "rx '%s'", 128},
    {"kxfer_to_rx_c", true, "xmodem-crc", "rx -c '%s'", 128},
    {"kxfer_to_rb", true, "ymodem", "rb", 0},
    {"sx_to_kxfer", false, "xmodem-crc", "sx '../src/%s'", 128},
    {"sx_k_to_kxfer", false, "xmodem-1k", "sx -k '../src/%s'", 1024},
    {"sb_k_to_kxfer", false, "ymodem", "sb -k '../src/%s'", 0},
    // Streaming: sb streams when the receiver starts with G (rb has no streaming receive).
    {"sb_k_to_kxfer_g", false, "ymodem-g", "sb -k '../src/%s'", 0},
};

using Case = std::tuple<const Peer*, const TestFile*>;

class Lrzsz : public ::testing::TestWithParam<Case> {};

TEST_P(Lrzsz, FileArrivesByteForByte) {
    const Peer& peer = *std::get<0>(GetParam());
    const TestFile& file = *std::get<1>(GetParam());
    if (!have_program("sx") || !have_program("rb"))
        GTEST_SKIP() << "lrzsz is not installed (apt-get install lrzsz)";
    Scratch dir;
    ASSERT_FALSE(dir.root().empty());
    std::string data = place_source(dir, file);
    uint32_t baud = file_baud(file);
    char command[256];
    std::snprintf(command, sizeof command, peer.command, file.name);
    std::vector<std::string> args;
    if (peer.kxfer_sends)
        args = {"send", "--protocol", peer.protocol, dir.src(file.name)};
    else if (peer.pad == 0)
        args = {"receive", "--protocol", peer.protocol, "--dir", dir.root() + "/dst"};
    else
        args = {"receive", "--protocol", peer.protocol, dir.dst(file.name)};
    RunResult r = run_pair(baud, args, peer.kxfer_sends, command, dir.root() + "/dst",
                           dir.root() + "/run", hang_guard_ms(file, baud));
    EXPECT_EQ(r.kxfer, 0) << "kxfer: " << r.kxfer_err;
    EXPECT_EQ(r.peer, 0) << "peer: " << r.peer_err;
    std::string got = read_all(dir.dst(file.name));
    if (peer.pad == 0) {
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data) << "the YMODEM file differs";
    } else {
        EXPECT_TRUE(padded_equal(data, got, peer.pad))
            << "got " << got.size() << " bytes for " << data.size();
    }
    RecordProperty("seconds", std::to_string(r.seconds));
    if (std::getenv("KXFER_TRACE"))
        std::fprintf(stderr, "%.2f s\n%s\n%s\n", r.seconds, r.kxfer_err.c_str(),
                     r.peer_err.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, Lrzsz, peer_file_cases(PEERS), case_name<Peer>);

}  // namespace
