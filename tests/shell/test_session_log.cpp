// The session log: which file --log and KAVIM_LOG name and the messages when it cannot be
// opened, appending to what the file held, the time stamps, and terminal mode's bytes going in
// exactly as they came while the terminal still runs (so tail -f follows them). The lines of a
// send, a receive and a compile are checked with those operations' own tests.
#include <chrono>
#include <thread>

#include "pc/line.h"
#include "pc/uart8250.h"
#include "shell_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class SessionLogTest : public ShellTest {
protected:
    // What session_log_start did with args (after the program name) and env: its result, and
    // what it printed.
    static bool start(std::vector<const char*> args, const char* env, std::string* printed) {
        args.insert(args.begin(), "kavim");
        std::FILE* err = std::tmpfile();
        bool ok = session_log_start(static_cast<int>(args.size()), args.data(), env, err);
        std::rewind(err);
        printed->clear();
        for (int c; (c = std::fgetc(err)) != EOF;) *printed += static_cast<char>(c);
        std::fclose(err);
        return ok;
    }
    static std::string text_of(const char* name) {
        std::vector<uint8_t> b = read_file(name);
        return std::string(b.begin(), b.end());
    }
};

TEST_F(SessionLogTest, TheOptionOrTheEnvironmentNamesTheLogAndAFailureSaysWhy) {
    struct Case {
        std::vector<const char*> args;
        const char* env;  // KAVIM_LOG, or null
        bool ok;
        const char* file;     // the log opened, or ""
        const char* message;  // what is printed
    } cases[] = {
        {{}, nullptr, true, "", ""},
        {{}, "", true, "", ""},
        {{}, "env.log", true, "env.log", ""},
        {{"--log", "arg.log"}, "env.log", true, "arg.log", ""},
        {{"--log=eq.log", "PROG.S"}, nullptr, true, "eq.log", ""},
        {{"--log"}, "env.log", false, "", "kavim: --log needs a file name (kavim --log FILE)\n"},
        {{"--log="}, nullptr, false, "", "kavim: --log needs a file name (kavim --log FILE)\n"},
        {{"--log", "a.log", "--log", "b.log"}, nullptr, true, "b.log", ""},
        {{"--log", "no-dir/x.log"},
         nullptr,
         false,
         "",
         "kavim: cannot open the session log no-dir/x.log: No such file or directory\n"},
        {{"--log", "."},
         nullptr,
         false,
         "",
         "kavim: cannot open the session log .: Is a directory\n"},
        {{"--log", "/dev/full"},
         nullptr,
         false,
         "",
         "kavim: cannot write /dev/full: No space left on device\n"},  // opens, cannot be written
    };
    write_file("env.log", {'e', 'a', 'r', 'l', 'i', 'e', 'r', '\n'});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("env ") + (c.env ? c.env : "unset")
                                    : c.args.back());
        if (std::string(c.message).find("/dev/full") != std::string::npos &&
            !std::filesystem::exists("/dev/full"))
            continue;  // no such device on this machine
        std::string before = text_of("env.log");
        std::string printed;
        EXPECT_EQ(start(c.args, c.env, &printed), c.ok);
        EXPECT_EQ(printed, c.message);
        EXPECT_EQ(session_log_on(), *c.file != '\0');
        EXPECT_EQ(session_log_path(), c.file);
        session_log_close();
        if (std::string(c.file) == "env.log") {
            std::string after = text_of("env.log");
            EXPECT_EQ(after.substr(0, before.size()), before) << "appended, never truncated";
            EXPECT_NE(after.find(std::string("kavim ") + KAVIM_VERSION + " started in "),
                      std::string::npos);
            EXPECT_NE(after.find(" kavim ended\n"), std::string::npos);
        }
    }
    EXPECT_FALSE(std::filesystem::exists("no-dir"));
}

TEST_F(SessionLogTest, StampsAreLocalTimeToTheMillisecond) {
    start_log();  // TZ=UTC
    struct Case {
        int64_t ms;
        const char* stamp;
    } cases[] = {
        {LOG_START_MS, "2026-12-25 12:00:00.123"},
        {0, "1970-01-01 00:00:00.000"},
        {951782399999, "2000-02-28 23:59:59.999"},
    };
    for (const Case& c : cases) EXPECT_EQ(session_log_stamp(c.ms), c.stamp);
    ::setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(session_log_stamp(LOG_START_MS), "2026-12-25 13:00:00.123") << "local time";
}

// Bytes go in as they came (CR, NUL, 8-bit codes, Esc and a line the instrument left open), one
// record per line with the stamp of its first byte; they reach the file while terminal mode still
// runs, once they have waited LOG_FLUSH_MS; the open line is ended before the next record.
TEST_F(SessionLogTest, TerminalBytesGoInAsTheyCameWhileTheTerminalRuns) {
    LinePair line;
    ASSERT_EQ(uart_connect_line(COM1_PORT_BASE, line.uart_end()), 0);
    shell.settings = {COM1_PORT_BASE, 115200, 8, PARITY_NONE, 1};
    open_shell_port();
    ASSERT_TRUE(shell.port_opened);
    start_log();
    const std::string ready = "KT-5A READY\r\n";
    const std::string open_line = std::string("\0\xB0\tA\x1B", 5) + "PROMPT>";
    bool live = false;
    std::thread instrument([&] {
        line.peer_write(ready + open_line);
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (pc_row_text(2).find("PROMPT>") == std::string::npos && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        log_clock_ms += LOG_FLUSH_MS;
        while (!live && Clock::now() < deadline) {
            live = text_of(LOG_FILE).find(open_line) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        log_clock_ms += 50;
        pc_push_key(0x011B);
    });
    terminal_mode();
    instrument.join();
    EXPECT_TRUE(live) << "the bytes waited for the end of terminal mode";
    std::vector<std::string> want = {
        "terminal mode on COM1 115200 8N1",
        "< KT-5A READY\r",
        "< " + open_line,
        "terminal mode ended: " + std::to_string(ready.size() + open_line.size()) + " bytes",
    };
    EXPECT_EQ(log_records(), want);
    std::string text = text_of(LOG_FILE);
    EXPECT_EQ(text.substr(0, 24), "2026-12-25 12:00:00.123 ");
    EXPECT_NE(text.find("\n2026-12-25 12:00:00.373 terminal mode ended"), std::string::npos);
    close_shell_port();
    uart_connect_line(COM1_PORT_BASE, nullptr);
}

}  // namespace
