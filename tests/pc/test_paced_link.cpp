// The paced cable between two ptys: what one side's program writes reaches the other at the
// line's rate, both ways, and a program on a slave is started and waited for with a deadline.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/paced_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads n bytes from fd (non-blocking) within timeout_ms; returns them and the time taken.
std::string read_all(int fd, size_t n, int timeout_ms, double* took) {
    std::string got;
    auto start = Clock::now(), end = start + std::chrono::milliseconds(timeout_ms);
    while (got.size() < n && Clock::now() < end) {
        char buf[512];
        ssize_t k = ::read(fd, buf, sizeof buf);
        if (k > 0)
            got.append(buf, static_cast<size_t>(k));
        else
            usleep(200);
    }
    *took = std::chrono::duration<double>(Clock::now() - start).count();
    return got;
}

TEST(PacedLink, EachDirectionMovesAtTheLineRate) {
    PacedLink link(19200);
    ASSERT_TRUE(link.ok()) << link.error();
    int a = ::open(link.path_a().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int b = ::open(link.path_b().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const size_t n = 960;  // 0.5 s at 19200 8N1
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>(i * 7);
    struct Way {
        int from, to;
    } ways[] = {{a, b}, {b, a}};
    for (auto w : ways) {
        ASSERT_EQ(::write(w.from, text.data(), n), static_cast<ssize_t>(n));
        double took = 0;
        EXPECT_EQ(read_all(w.to, n, 3000, &took), text);
        EXPECT_GT(took, 0.48) << "faster than the line";
        EXPECT_LT(took, 0.65);
    }
    // The relay counts a write after it returns: the reader may be quicker.
    for (int i = 0; i < 100 && link.counts().b_to_a < n; ++i) usleep(1000);
    EXPECT_EQ(link.counts().a_to_b, n);
    EXPECT_EQ(link.counts().b_to_a, n);
    ::close(a);
    ::close(b);
}

TEST(PacedLink, ProgramsRunOnASlaveWithADeadline) {
    PacedLink link(115200);
    ASSERT_TRUE(link.ok()) << link.error();
    pid_t quick = link_start_program({"sh", "-c", "exit 3"}, link.path_a(), "");
    ASSERT_GT(quick, 0);
    EXPECT_EQ(link_wait_program(quick, 5000), 3);
    pid_t slow = link_start_program({"sleep", "10"}, link.path_b(), "");
    ASSERT_GT(slow, 0);
    EXPECT_EQ(link_wait_program(slow, 100), -1) << "killed at the deadline";
    EXPECT_EQ(link_start_program({"no-such-program-here"}, link.path_a(), ""), -1);
}

}  // namespace
