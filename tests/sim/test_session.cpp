// Tests of kt5sim's modes run over an in-memory line with a clock that moves only when the
// run waits: what goes out and when, what a receive makes of KAVIM's bytes, and how a run
// ends on a time-out, an interrupt or a far end that stops reading.
#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/sim.h"

namespace {

using namespace std::string_literals;
constexpr int64_t S = 1'000'000'000;  // one second in ns

// A line and standard input scripted with timed arrivals; the clock jumps to the next event
// when the run waits. Everything written is kept with the time it was written.
class FakeLine : public SimLine {
public:
    struct Event {
        int64_t at;         // when the bytes arrive
        std::string bytes;  // what arrives
    };
    std::deque<Event> incoming;        // bytes KAVIM sends
    std::deque<Event> input;           // standard input; its end follows the last event
    int64_t interrupt_at = INT64_MAX;  // when Ctrl-C comes
    int64_t give_up_at = 3600 * S;     // safety net: a run still waiting is interrupted
    bool stop_reading = false;         // the far end takes no more bytes
    int64_t now = 0;
    std::vector<std::pair<int64_t, uint8_t>> written;

    std::string written_bytes() const {
        std::string s;
        for (auto& w : written) s += static_cast<char>(w.second);
        return s;
    }

    int64_t now_ns() override { return now; }
    int wait(int64_t until_ns, bool watch_input) override {
        int f = flags(watch_input);
        if (f) return f;
        int64_t next = std::min({until_ns, interrupt_at, give_up_at});
        if (!incoming.empty()) next = std::min(next, incoming.front().at);
        if (watch_input && !input.empty()) next = std::min(next, input.front().at);
        if (next > now) now = next;
        return flags(watch_input);
    }
    long read(uint8_t* buf, size_t cap) override {
        arrive();
        size_t n = std::min(cap, line_ready_.size());
        std::copy(line_ready_.begin(), line_ready_.begin() + static_cast<long>(n), buf);
        line_ready_.erase(0, n);
        return static_cast<long>(n);
    }
    long write(const uint8_t* bytes, size_t n) override {
        if (stop_reading) return 0;
        for (size_t i = 0; i < n; ++i) written.push_back({now, bytes[i]});
        return static_cast<long>(n);
    }
    long read_input(char* buf, size_t cap) override {
        arrive();
        size_t n = std::min(cap, input_ready_.size());
        std::copy(input_ready_.begin(), input_ready_.begin() + static_cast<long>(n), buf);
        input_ready_.erase(0, n);
        return static_cast<long>(n);
    }
    std::string path() override { return "/dev/fake"; }
    std::string describe() override { return "/dev/fake (9600 8N1)"; }

private:
    void arrive() {
        while (!incoming.empty() && incoming.front().at <= now) {
            line_ready_ += incoming.front().bytes;
            incoming.pop_front();
        }
        while (!input.empty() && input.front().at <= now) {
            input_ready_ += input.front().bytes;
            input.pop_front();
        }
    }
    int flags(bool watch_input) {
        arrive();
        int f = 0;
        if (!line_ready_.empty()) f |= line_ready;
        if (watch_input && (!input_ready_.empty() || input.empty())) f |= input_ready;
        if (now >= interrupt_at || now >= give_up_at) f |= interrupted;
        return f;
    }
    std::string line_ready_;   // arrived, not yet read
    std::string input_ready_;  // typed, not yet read
};

struct RunResult {
    int status;
    std::string out, err;
};

RunResult run(FakeLine& line, std::vector<std::string> args) {
    SimOptions o;
    std::string error;
    EXPECT_TRUE(parse_command_line(args, &o, &error)) << error;
    std::ostringstream out, err;
    int status = run_session(line, o, out, err);
    return {status, out.str(), err.str()};
}

std::string sample_path(const char* name) {
    return std::string(KAVIM_SOURCE_DIR) + "/sim/samples/" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class Scratch {
public:
    Scratch() {
        dir_ = std::filesystem::temp_directory_path() /
               ("kt5sim-test-" + std::to_string(getpid()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name, const std::string& bytes = {}) {
        std::string p = (dir_ / name).string();
        if (!bytes.empty()) std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path dir_;
};

TEST(SendMode, HexFileGoesOutWholeAtTheLineRateAfterEnter) {
    FakeLine line;
    line.input.push_back({3 * S, "\n"});  // Enter pressed at 3 s
    RunResult r = run(line, {"send-hex", sample_path("demo.h"), "--pause", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string file = read_file(sample_path("demo.h"));
    EXPECT_EQ(line.written_bytes(), file);
    ASSERT_EQ(line.written.size(), file.size());
    const int64_t c = 1'041'667;  // 9600 8N1
    EXPECT_EQ(line.written.front().first, 3 * S + c);
    for (size_t i = 1; i < line.written.size(); ++i)
        ASSERT_EQ(line.written[i].first - line.written[i - 1].first, c) << "byte " << i;
    EXPECT_GE(line.now, line.written.back().first + 1 * S) << "the line stays open for the pause";
    EXPECT_NE(r.err.find("press Enter"), std::string::npos);
}

TEST(SendMode, SourceGetsCrLfPaddingAndTheLinesDataBits) {
    Scratch dir;
    std::string src = dir.file("t.S", "PROGRAM 1\nSTOP \xB0\n");
    FakeLine line;
    RunResult r = run(
        line, {"--format", "7E1", "send-source", src, "--now", "--nul-pad", "1", "--pause", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    // 7 data bits: B0h arrives as 30h; every line ends CR LF and one NUL.
    EXPECT_EQ(line.written_bytes(), "PROGRAM 1\r\n\0STOP 0\r\n\0"s);

    FakeLine raw;
    EXPECT_EQ(run(raw, {"send-source", src, "--now", "--raw", "--pause", "0"}).status, 0);
    EXPECT_EQ(raw.written_bytes(), "PROGRAM 1\nSTOP \xB0\n");
}

TEST(SendMode, FastLinesWriteInMillisecondBatchesNeverEarly) {
    Scratch dir;
    std::string src = dir.file("big.S", std::string(2000, 'x'));
    FakeLine line;
    ASSERT_EQ(run(line, {"--baud", "115200", "send-source", src, "--now", "--raw", "--pause", "0"})
                  .status,
              0);
    ASSERT_EQ(line.written.size(), 2000u);
    const int64_t c = 86'806;  // 115200 8N1
    size_t batches = 1;
    for (size_t i = 0; i < line.written.size(); ++i) {
        int64_t due = static_cast<int64_t>(i + 1) * c;
        ASSERT_GE(line.written[i].first, due) << "byte " << i << " left before its time";
        ASSERT_LE(line.written[i].first, due + 1'000'000) << "byte " << i << " more than 1 ms late";
        if (i && line.written[i].first != line.written[i - 1].first) ++batches;
    }
    EXPECT_LT(batches, 200u) << "one write per millisecond, not per byte";
}

TEST(SendMode, MissingFileAndDeafFarEnd) {
    FakeLine line;
    RunResult r = run(line, {"send-hex", "/nonexistent/x.h", "--now"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read /nonexistent/x.h"), std::string::npos) << r.err;
    EXPECT_TRUE(line.written.empty());

    // Nobody reads the line: the bytes are lost as on a wire, the run ends and says so.
    FakeLine deaf;
    deaf.stop_reading = true;
    r = run(deaf, {"send-hex", sample_path("demo.h"), "--now", "--pause", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("221 byte(s) lost"), std::string::npos) << r.err;
    EXPECT_LT(deaf.now, 60 * S);

    // Ctrl-C while waiting for Enter: nothing is sent.
    FakeLine waiting;
    waiting.input.push_back({100 * S, "\n"});
    waiting.interrupt_at = 2 * S;
    r = run(waiting, {"send-hex", sample_path("demo.h")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(waiting.written.empty());
}

TEST(ReceiveMode, CleanFileWithNulsIsStoredUpToTheEndLine) {
    Scratch dir;
    std::string out = dir.file("got.h");
    std::string file = read_file(sample_path("demo.h"));
    FakeLine line;
    // KAVIM's bytes in chunks, NULs among them, and bytes after the end line in the last one.
    std::string stream = file.substr(0, 40) + "\0\0"s + file.substr(40) + "JUNK\r\n";
    for (size_t i = 0; i < stream.size(); i += 64)
        line.incoming.push_back({static_cast<int64_t>(i) * 1000, stream.substr(i, 64)});
    RunResult r = run(line, {"receive", "--out", out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(out), file);
    EXPECT_NE(r.out.find("PROGRAM 1: 9 bytes in 1 record"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 NUL byte(s) dropped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("result: OK"), std::string::npos) << r.out;
    EXPECT_TRUE(line.written.empty()) << "a receive never sends";
}

TEST(ReceiveMode, FaultsTimeOutsAndInterruptsFail) {
    std::string file = read_file(sample_path("demo.h"));
    std::string bad = file;
    bad.replace(bad.find("$07"), 3, "$08");
    {
        FakeLine line;
        line.incoming.push_back({0, bad});
        RunResult r = run(line, {"receive"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("line 9: error: checksum 08, should be 07"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("result: FAULTY"), std::string::npos) << r.out;
    }
    {
        // The end line never comes: the time-out ends the run, the part goes to .partial and
        // a good file standing at the --out name is left alone.
        Scratch dir;
        std::string out = dir.file("got.h", "GOOD");
        FakeLine line;
        line.incoming.push_back({1 * S, file.substr(0, 100)});
        RunResult r = run(line, {"receive", "--timeout", "5", "--out", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(line.now, 6 * S) << "five seconds after the last byte";
        EXPECT_NE(r.out.find("no byte for 5.00 s"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("no end line ':00'"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(out), "GOOD");
        EXPECT_EQ(read_file(out + ".partial"), file.substr(0, 100));
    }
    {
        // ':00' without CR LF does not end a receive, as it would not end KAVIM's.
        FakeLine line;
        line.incoming.push_back({0, file.substr(0, file.size() - 2)});
        line.interrupt_at = 10 * S;
        RunResult r = run(line, {"receive"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("interrupted before the end line"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("has no CR LF"), std::string::npos) << r.out;
    }
}

TEST(TextMode, PeriodicStatusLineAndStreamedInput) {
    FakeLine line;
    RunResult r =
        run(line, {"text", "--every", "2", "--count", "3", "--now", "--pause", "0", "STATUS {n}"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line.written_bytes(), "STATUS 1\r\nSTATUS 2\r\nSTATUS 3\r\n");
    EXPECT_EQ(line.written[10].first - line.written[0].first, 2 * S) << "second line 2 s later";

    // Standard input goes out line by line as it is typed; a last line without LF at its end.
    FakeLine piped;
    piped.input.push_back({0, "ab"});
    piped.input.push_back({1 * S, "c\nd"});
    r = run(piped, {"text", "--file", "-", "--pause", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(piped.written_bytes(), "abc\r\nd\r\n");
    EXPECT_GE(piped.written.front().first, 1 * S) << "a line goes out once it is complete";

    FakeLine once;
    EXPECT_EQ(run(once, {"text", "--now", "-n", "--pause", "0", "\\xB0\\xB1"}).status, 0);
    EXPECT_EQ(once.written_bytes(), "\xB0\xB1");
}

TEST(InteractiveMode, CommandsSendAndEveryIncomingFileIsChecked) {
    Scratch dir;
    std::string out = dir.file("got.h");
    std::string file = read_file(sample_path("demo.h"));
    FakeLine line;
    line.input.push_back({0, "save " + out + "\ntext hello\\t1\nbogus\n"});
    line.incoming.push_back({0, file.substr(0, 50)});  // a send aborted in KAVIM: forgotten
    line.incoming.push_back({1 * S + S / 2, file});
    line.input.push_back({5 * S, "source " + sample_path("demo.S") + "\nstatus 1 ST {n}\n"});
    line.input.push_back({7 * S + S / 2, "status off\nquit\n"});
    RunResult r = run(line, {"interactive", "--pause", "0", "--timeout", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line.written_bytes(),
              "hello\t1\r\nPROGRAM 1\r\nREAD 1000\r\nSTOP\r\nST 1\r\nST 2\r\nST 3\r\n");
    EXPECT_NE(r.out.find("no byte for 1.00 s; file incomplete"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("result: OK"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(out), file);
    EXPECT_EQ(read_file(out + ".partial"), file.substr(0, 50));
    EXPECT_NE(r.err.find("unknown command 'bogus'"), std::string::npos) << r.err;
}

TEST(InteractiveMode, StatusFaultsAreToldAndSendNothing) {
    FakeLine line;
    line.input.push_back({0, "status\nstatus 0\nstatus x\nstatus 1 bad\\q\nquit\n"});
    RunResult r = run(line, {"interactive", "--pause", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line.written_bytes(), "");
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        at = r.err.find("kt5sim: status wants a number of seconds or 'off'\n", at);
        ASSERT_NE(at, std::string::npos) << k << ": " << r.err;
        ++at;
    }
    EXPECT_NE(r.err.find("unknown escape"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unknown command"), std::string::npos) << r.err;
}

}  // namespace
