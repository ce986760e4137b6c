// The fault-injecting line: its fault list, and what each fault does to the characters
// crossing it in each direction, driven directly over an in-memory line pair.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pc/line.h"
#include "pc/line_fault.h"

namespace {

// One fault list with the verdict expected from the parser. A refused list must begin with its bad
// item, because the test looks for the first four characters in the error text.
struct FaultListCase {
    const char* faults;
    bool good;
    const char* what;
};

const FaultListCase FAULT_LISTS[] = {
    {"", true, "no faults"},
    {"corrupt=0.01,seed=7", true, "corruption with a seed"},
    {"drop=1,dir=rx", true, "one direction"},
    {"noise=100:32,stall=5000:3000", true, "noise and a stall"},
    {"corrupt=1.5", false, "probability above 1"},
    {"drop=-0.1", false, "negative probability"},
    {"noise=100", false, "noise without a length"},
    {"stall=0:100", false, "stall at character 0"},
    {"dir=up", false, "unknown direction"},
    {"jitter=3", false, "unknown item"},
    {"corrupt=0.1x", false, "trailing junk"},
};

TEST(LineFaultList, ParsesKnownItemsAndRefusesTheRest) {
    for (const auto& c : FAULT_LISTS) {
        LineFaults f;
        f.corrupt = 0.5;  // must stay untouched on failure
        std::string error;
        EXPECT_EQ(line_faults_parse(c.faults, &f, &error), c.good) << c.what;
        if (!c.good) {
            // A refused list must leave the caller's struct as it was, so the 0.5 set beforehand
            // is still there.
            EXPECT_EQ(f.corrupt, 0.5) << c.what;
            EXPECT_NE(error.find(std::string(c.faults).substr(0, 4)), std::string::npos) << error;
        }
    }
    LineFaults f;
    // Passing nullptr for the error text is allowed. dir=tx switches the receive direction off,
    // which is why rx ends up false.
    ASSERT_TRUE(line_faults_parse("noise=100:32,stall=5000:3000,seed=9,dir=tx", &f, nullptr));
    EXPECT_EQ(f.noise_at, 100u);
    EXPECT_EQ(f.noise_len, 32u);
    EXPECT_EQ(f.stall_at, 5000u);
    EXPECT_EQ(f.stall_ms, 3000u);
    EXPECT_EQ(f.seed, 9u);
    EXPECT_FALSE(f.rx);
    EXPECT_TRUE(f.tx);
}

// Sends text from the UART side and from the peer side through the fault line; returns what
// each far side got: {at the peer, at the UART}.
std::pair<std::string, std::string> cross(FaultLine& line, LinePair& pair,
                                          const std::string& text) {
    // The UART side sends everything before the peer writes, so faults placed by character count
    // see these characters first.
    for (char c : text) line.transmit(static_cast<uint8_t>(c));
    pair.peer_write(text);
    std::string at_uart;
    LineByte buf[64];
    // Stops on an empty read once the full length has arrived, so extra noise is still collected.
    // The limit of 20 reads ends the loop when dropped characters keep that length from being
    // reached.
    for (int i = 0; i < 20; ++i) {
        size_t n = line.receive(buf, 64);
        for (size_t k = 0; k < n; ++k) at_uart += static_cast<char>(buf[k].value);
        if (n == 0 && at_uart.size() >= text.size()) break;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string at_peer = pair.peer_read_exactly(text.size(), 50);
    return {at_peer, at_uart};
}

TEST(FaultLine, CorruptionFlipsOneBitInTheChosenDirections) {
    const std::string text(200, 'U');
    struct Case {
        const char* faults;
        bool peer_spoilt, uart_spoilt;
    } cases[] = {{"corrupt=1", true, true},
                 {"corrupt=1,dir=rx", false, true},
                 {"corrupt=1,dir=tx", true, false}};
    for (const auto& c : cases) {
        LinePair pair;
        LineFaults f;
        ASSERT_TRUE(line_faults_parse(c.faults, &f, nullptr));
        FaultLine line(pair.uart_end(), f);
        auto [at_peer, at_uart] = cross(line, pair, text);
        ASSERT_EQ(at_peer.size(), text.size()) << c.faults;
        ASSERT_EQ(at_uart.size(), text.size()) << c.faults;
        for (size_t i = 0; i < text.size(); ++i) {
            // XOR with the sent character leaves only the flipped bits, so a count of 1 is a
            // single-bit error and 0 an untouched character. The cast to uint8_t matters where
            // char is signed: 55h with its top bit flipped is negative, and its sign extension
            // would make the count 25.
            EXPECT_EQ(std::popcount(unsigned(uint8_t(at_peer[i] ^ text[i]))),
                      c.peer_spoilt ? 1 : 0);
            EXPECT_EQ(std::popcount(unsigned(uint8_t(at_uart[i] ^ text[i]))),
                      c.uart_spoilt ? 1 : 0);
        }
    }
}

TEST(FaultLine, DropsAreSeededAndRepeatable) {
    // Each run builds its own pair and line, so nothing but the seed differs between runs.
    auto run = [](uint64_t seed) {
        LinePair pair;
        LineFaults f;
        f.drop = 0.3;
        f.seed = seed;
        FaultLine line(pair.uart_end(), f);
        std::string text;
        for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
        for (char c : text) line.transmit(static_cast<uint8_t>(c));
        return pair.peer_read_exactly(1000, 50);
    };
    std::string a = run(5), b = run(5), c = run(6);
    EXPECT_EQ(a, b) << "the same seed drops the same characters";
    EXPECT_NE(a, c);
    // With a drop probability of 0.3 about 700 of the 1000 characters should survive; the bounds
    // leave 100 either way.
    EXPECT_GT(a.size(), 600u);
    EXPECT_LT(a.size(), 800u);
}

TEST(FaultLine, NoiseBurstArrivesAfterItsCharacter) {
    LinePair pair;
    LineFaults f;
    ASSERT_TRUE(line_faults_parse("noise=3:5", &f, nullptr));
    FaultLine line(pair.uart_end(), f);
    auto [at_peer, at_uart] = cross(line, pair, "abcdef");
    EXPECT_EQ(at_peer, "abcdef") << "noise comes from the far end only";
    // The three characters sent by the UART counted first: the noise is already waiting when the
    // peer's characters come in.
    ASSERT_EQ(at_uart.size(), 11u);
    EXPECT_EQ(at_uart.substr(5), "abcdef");
    EXPECT_EQ(line.counts().noise, 5u);
}

TEST(FaultLine, StalledPeerLosesWhatItIsSentAndAnswersLate) {
    using std::chrono::milliseconds;
    LinePair pair;
    LineFaults f;
    // The stall starts after the second character and lasts 150 ms. Although dir=tx names one
    // direction, the peer's answer is expected to be held as well.
    ASSERT_TRUE(line_faults_parse("stall=2:150,dir=tx", &f, nullptr));
    FaultLine line(pair.uart_end(), f);
    auto start = std::chrono::steady_clock::now();  // the stall begins after this, with c
    for (char c : std::string("abcd")) line.transmit(static_cast<uint8_t>(c));
    EXPECT_EQ(pair.peer_read_exactly(4, 50), "ab") << "c and d were sent into the stall";
    pair.peer_write("xy");
    LineByte buf[8];
    std::this_thread::sleep_for(milliseconds(20));  // the answer is on the wire
    size_t n = line.receive(buf, 8);
    // On a slow machine the stall may be over before receive() ran, and then an answer is
    // legitimate. The clock is read after the call, and start lies before the stall, so under 150
    // ms proves the read fell inside it.
    if (std::chrono::steady_clock::now() - start < milliseconds(150)) {  // still inside the stall
        EXPECT_EQ(n, 0u) << "the peer's answer is held during the stall";
    }
    EXPECT_GT(line.inputs_poll_ms(), 0) << "the line thread must come back for it";
    // Skipped when the first read already returned the answer, which keeps n and buf as they are;
    // the five-second limit stops a lost answer from hanging the test.
    for (auto end = start + std::chrono::seconds(5);
         n == 0 && std::chrono::steady_clock::now() < end;)
        if ((n = line.receive(buf, 8)) == 0) std::this_thread::sleep_for(milliseconds(5));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150))
        << "not before the stall ends";
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(buf[0].value, 'x');
    // After the stall the line carries characters again, and c and d are not delivered late ahead
    // of this one.
    line.transmit('e');
    EXPECT_EQ(pair.peer_read_exactly(1, 50), "e");
}

}  // namespace
