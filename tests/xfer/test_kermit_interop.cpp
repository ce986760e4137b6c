// kxfer's Kermit against C-Kermit on a pty cable paced at the line rate, each direction, with
// C-Kermit's own settings (it offers long packets, CRC and sliding windows) and with basic ones
// (94-character packets, window 1, the 6-bit check); every test file compared byte for byte.
// C-Kermit runs in binary mode with literal names, on the cable end's tty as its standard input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "interop.h"

namespace {

using namespace interop;

struct Peer {
    const char* id;  // test name part
    bool kxfer_sends;
    bool basic;  // C-Kermit with basic settings
};

const Peer PEERS[] = {
    {"kxfer_to_kermit", true, false},
    {"kxfer_to_kermit_basic", true, true},
    {"kermit_to_kxfer", false, false},
    {"kermit_to_kxfer_basic", false, true},
};

// C-Kermit's settings file: the line as it is (no carrier, no flow control) and, for the basic
// case, the settings of a basic Kermit.
std::string settings_file(const Scratch& dir, bool basic) {
    std::string path = dir.root() + "/kermit.ini";
    std::string text = "set carrier-watch off\nset flow-control none\n";
    if (basic)
        text += "set block-check 1\nset receive packet-length 94\nset send packet-length 94\n"
                "set window 1\n";
    write_all(path, text);
    return path;
}

using Case = std::tuple<const Peer*, const TestFile*>;

class CKermit : public ::testing::TestWithParam<Case> {};

TEST_P(CKermit, FileArrivesByteForByte) {
    const Peer& peer = *std::get<0>(GetParam());
    const TestFile& file = *std::get<1>(GetParam());
    if (!have_program("kermit"))
        GTEST_SKIP() << "C-Kermit is not installed (apt-get install ckermit)";
    Scratch dir;
    ASSERT_FALSE(dir.root().empty());
    std::string data = place_source(dir, file);
    uint32_t baud = file_baud(file);
    std::string kermit = "kermit -y '" + settings_file(dir, peer.basic) +
                         "' -B -q -i -P -l /dev/stdin -b " + std::to_string(baud);
    // Names as they are at both ends.
    std::vector<std::string> args{peer.kxfer_sends ? "send" : "receive", "--protocol", "kermit",
                                  "--names", "literal"};
    // Basic on both ends: kxfer is told the same three settings.
    if (peer.basic)
        args.insert(args.end(), {"--check", "1", "--packet-length", "94", "--window", "1"});
    if (peer.kxfer_sends) {
        args.push_back(dir.src(file.name));
        kermit += " -r";
    } else {
        args.insert(args.end(), {"--dir", dir.root() + "/dst"});
        kermit += std::string(" -s '../src/") + file.name + "'";
    }
    // kxfer's packet log (the child inherits it) shows what the two ends agreed on.
    std::string log = dir.root() + "/packets.log";
    setenv("KXFER_KERMIT_LOG", log.c_str(), 1);
    // Random bytes need prefixes and 94-character packets wait for each answer: the same
    // deadline still leaves them room.
    int timeout_ms = hang_guard_ms(file, baud);
    // C-Kermit wants a terminal device for its line, not the pipes other peers get.
    RunResult r = run_pair(baud, args, peer.kxfer_sends, kermit, dir.root() + "/dst",
                           dir.root() + "/run", timeout_ms, PeerEnd::tty, 20000);
    EXPECT_EQ(r.kxfer, 0) << "kxfer: " << r.kxfer_err << "\nkermit: " << r.peer_err;
    EXPECT_EQ(r.peer, 0) << "kermit: " << r.peer_err << "\nkxfer: " << r.kxfer_err;
    std::string got = read_all(dir.dst(file.name));
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "the file differs";
    if (peer.basic) {
        // No packet either way is longer than a basic one (MARK, LEN, 94 characters, EOL), and
        // the data and answers carry the one-character check.
        std::istringstream lines(read_all(log));
        size_t longest = 0, packets = 0;
        for (std::string line; std::getline(lines, line);) {
            size_t n = 0;
            if (std::sscanf(line.c_str(), "sent %zu:", &n) == 1 ||
                std::sscanf(line.c_str(), "read %zu:", &n) == 1) {
                longest = std::max(longest, n);
                ++packets;
            }
        }
        EXPECT_GT(packets, 0u) << "no packet log in " << log;
        EXPECT_LE(longest, 97u) << "a packet longer than 94 characters went across";
        EXPECT_NE(read_all(log).find("@-#Y1"), std::string::npos)
            << "the send-init data should agree on check 1";
    }
    RecordProperty("seconds", std::to_string(r.seconds));
}

INSTANTIATE_TEST_SUITE_P(Files, CKermit, peer_file_cases(PEERS), case_name<Peer>);

}  // namespace
