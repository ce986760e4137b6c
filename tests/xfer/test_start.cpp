// kxfer's start against a far end that spoke first: an XMODEM receiver's "C" already waiting on
// the device when kxfer opens it. The far end here says "C" once and never again, so a "C"
// lost while kxfer opens the port would leave the send waiting for good (a real receiver would
// only ask again about ten seconds later).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "interop.h"

namespace {

using namespace interop;
using SteadyClock = std::chrono::steady_clock;

// Reads from fd until n bytes came or timeout_ms passed; returns what came.
std::string read_bytes(int fd, size_t n, int timeout_ms) {
    std::string got;
    auto end = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[256];
        ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (k > 0) got.append(buf, static_cast<size_t>(k));
    }
    return got;
}

TEST(KxferStart, ASendAnswersTheReceiversFirstCWaitingOnTheDevice) {
    Scratch dir;
    ASSERT_FALSE(dir.root().empty());
    std::string data(100, 'k');  // one block, padded
    write_all(dir.src("one.bin"), data);
    // Each round races kxfer's port set-up against its line thread taking the waiting "C".
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PacedLink link(115200, 10, false);
        ASSERT_TRUE(link.ok()) << link.error();
        int far = open(link.path_b().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(far, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(far, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(far, TCSANOW, &t), 0);
        ASSERT_EQ(write(far, "C", 1), 1);
        usleep(50000);  // the "C" crosses the cable and waits at kxfer's end
        std::string log = dir.root() + "/kxfer.err";
        pid_t kx =
            link_start_program({kxfer_path(), "send", "--line", link.path_a(), "--baud", "115200",
                                "--quiet", "--protocol", "xmodem-crc", dir.src("one.bin")},
                               link.path_a(), log);
        ASSERT_GT(kx, 0);
        // A hang guard only: the block follows the "C" at once.
        std::string block = read_bytes(far, 133, 15000);
        ASSERT_EQ(block.size(), 133u) << "no block for the first C; kxfer: " << read_all(log);
        EXPECT_EQ(block[0], '\x01');
        EXPECT_EQ(block.substr(3, data.size()), data);
        ASSERT_EQ(write(far, "\x06", 1), 1);  // ACK the block
        EXPECT_EQ(read_bytes(far, 1, 15000), "\x04");
        ASSERT_EQ(write(far, "\x06", 1), 1);  // ACK the EOT
        EXPECT_EQ(link_wait_program(kx, 15000), 0) << read_all(log);
        close(far);
    }
}

}  // namespace
