// Tests of the simulator's line format and pacing: bits per character, character times and
// the Transmitter's schedule, which is what makes a pty transfer take as long as a wire does.
#include <gtest/gtest.h>

#include <climits>

#include "sim/sim.h"

namespace {

LineFormat fmt(uint32_t baud, const char* bits) {
    LineFormat f;
    f.baud = baud;
    EXPECT_TRUE(line_parse_format(bits, &f)) << bits;
    return f;
}

TEST(LineFormat, BitsAndTimes) {
    struct Case {
        uint32_t baud;
        const char* bits;
        int char_bits;
        int64_t char_ns;
        uint8_t mask;
    };
    const Case cases[] = {
        {9600, "8N1", 10, 1'041'667, 0xFF},  // the usual KAVIM line
        {1200, "7E1", 10, 8'333'333, 0x7F},  // slowest rate KAVIM offers
        {9600, "7E2", 11, 1'145'833, 0x7F},  // parity and two stop bits both count
        {2400, "8O1", 11, 4'583'333, 0xFF},
        {4800, "8n2", 11, 2'291'667, 0xFF},  // parity letter in lower case
        {115200, "8N1", 10, 86'806, 0xFF},
        {300, "5S1", 8, 26'666'667, 0x1F},  // space parity is a bit too
        {9600, "6M2", 10, 1'041'667, 0x3F},
    };
    for (const Case& c : cases) {
        LineFormat f = fmt(c.baud, c.bits);
        EXPECT_EQ(char_bits(f), c.char_bits) << c.bits;
        EXPECT_EQ(char_time_ns(f), c.char_ns) << c.baud << " " << c.bits;
        EXPECT_EQ(data_mask(f), c.mask) << c.bits;
    }
    EXPECT_EQ(format_text(fmt(9600, "7e2")), "7E2");
}

TEST(LineFormat, RejectsMalformedText) {
    for (const char* bad : {"9N1", "4N1", "8X1", "8N0", "8N3", "8N", "8N11", "", "N81"}) {
        LineFormat f;
        EXPECT_FALSE(line_parse_format(bad, &f)) << bad;
        EXPECT_EQ(format_text(f), "8N1") << "unchanged after " << bad;
    }
}

TEST(Transmitter, TenThousandBytesAt9600TakeTheirLineTime) {
    LineFormat f = fmt(9600, "8N1");
    Transmitter tx(char_time_ns(f));
    const int64_t t0 = 5'000'000'000;
    tx.queue(std::string(10000, 'x'), t0);
    int64_t first = -1, last = -1, prev = -1;
    int n = 0;
    while (!tx.idle()) {
        int64_t due = tx.next_due();
        EXPECT_FALSE(tx.take(due - 1)) << "a byte never leaves before it is due";
        ASSERT_TRUE(tx.take(due));
        if (first < 0) first = due;
        if (prev >= 0) {
            EXPECT_EQ(due - prev, char_time_ns(f));
        }
        prev = last = due;
        ++n;
    }
    EXPECT_EQ(n, 10000);
    EXPECT_EQ(first, t0 + char_time_ns(f));  // the first byte arrives after its own 10 bits
    double seconds = static_cast<double>(last - first) / 1e9;
    EXPECT_NEAR(seconds, 9999 * 10 / 9600.0, 0.001);
    EXPECT_EQ(tx.next_due(), INT64_MAX);
}

TEST(Transmitter, LateWakeUpsKeepTheRateAndStallsRestartIt) {
    const int64_t c = 1'000'000;  // 1 ms a character (about 9600 baud)
    const int64_t late = Transmitter::CATCH_UP_NS;
    Transmitter tx(c);
    tx.queue("abcdefgh", 0);
    ASSERT_TRUE(tx.take(1 * c));             // a: on time
    ASSERT_TRUE(tx.take(2 * c + late - 1));  // b: late, but within the catch-up limit
    EXPECT_EQ(tx.next_due(), 3 * c);         // so c keeps its slot on the fixed schedule
    ASSERT_TRUE(tx.take(3 * c));
    const int64_t stalled = 4 * c + late;  // d: due at 4 ms, taken a stall later
    ASSERT_TRUE(tx.take(stalled));
    EXPECT_EQ(tx.next_due(), stalled + c);  // no burst: e comes a character after d
    EXPECT_FALSE(tx.take(stalled + c - 1));
    EXPECT_EQ(tx.pending(), 4u);
    // Bytes queued while busy join the schedule; the line idles and restarts later.
    tx.queue("ij", stalled);
    EXPECT_EQ(tx.pending(), 6u);
    while (!tx.idle()) ASSERT_TRUE(tx.take(tx.next_due()));
    tx.queue("z", 500 * c);
    EXPECT_EQ(tx.next_due(), 501 * c);
}

TEST(Transmitter, QueueOnAFreshlyIdleLineWaitsForTheLastStopBit) {
    Transmitter tx(1000);
    tx.queue("a", 0);
    ASSERT_TRUE(tx.take(1000));
    tx.queue("b", 1000);  // the line has just become free
    EXPECT_EQ(tx.next_due(), 2000);
}

}  // namespace
