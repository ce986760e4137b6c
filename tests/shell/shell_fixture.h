// Test fixture of the shell's dialogs: a headless machine with a scripted keyboard, a scratch
// directory as the current directory, and a queue of "while it waits" steps: each time the
// shell waits for a key and none is queued, the next step runs (it reads the screen and pushes
// the answer). A wait with no step left fails the test instead of hanging.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "host/syscalls.h"
#include "pc/machine.h"
#include "pc/speaker.h"
#include "shell/session_log.h"
#include "shell/shell.h"

// The session log's clock in the tests: 2026-12-25 12:00:00.123 UTC until a test moves it.
inline constexpr int64_t LOG_START_MS = 1798200000123;
inline std::atomic<int64_t> log_clock_ms{LOG_START_MS};
inline int64_t test_log_clock() { return log_clock_ms.load(); }

// For a helper thread beside the shell: waits (host clock, 1 ms apart) until pred holds or
// timeout_ms passes; returns pred's last value.
template <typename Pred>
bool wait_for(Pred pred, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The screen shows text somewhere (read from a helper thread while the shell draws).
inline bool screen_shows(const std::string& text) {
    for (int r = 0; r < 25; r++)
        if (pc_row_text(r).find(text) != std::string::npos) return true;
    return false;
}

class ShellTest : public ::testing::Test {
protected:
    std::deque<std::function<void()>> steps;  // run one per wait for a key, in order
    int waits = 0;                            // waits for a key seen so far
    std::filesystem::path dir;                // the scratch directory (current directory)
    std::filesystem::path old_dir;

    bool monochrome = false;  // set before SetUp: a mode 7 machine

    void SetUp() override {
        MachineConfig c = pc_test_config();
        c.monochrome = monochrome;
        c.on_keys_exhausted = [this] {
            waits++;
            if (steps.empty()) return false;
            auto step = std::move(steps.front());
            steps.pop_front();
            step();
            return true;
        };
        ASSERT_EQ(pc_start(c), 0);
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() /
              ("kavim-shell-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        shell = Shell{};
        video_init();
        set_blink(false);
        cursor_visible(false);
        capture_background(80, 25);
        speaker_clear_log();
    }

    void TearDown() override {
        session_log_close();
        session_log_set_clock(nullptr);
        if (!old_tz.empty())
            ::setenv("TZ", old_tz.c_str(), 1);
        else if (tz_set)
            ::unsetenv("TZ");
        tzset();
        sys_reset();
        close_shell_port();
        if (shell.menu) win_destroy(&shell.menu);
        pc_stop();
        std::filesystem::current_path(old_dir);
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }

    // Opens LOG_FILE as the session log, its stamps from the test clock in UTC.
    static constexpr const char* LOG_FILE = "session.log";
    std::string old_tz;
    bool tz_set = false;
    void start_log() {
        if (const char* tz = std::getenv("TZ")) old_tz = tz;
        tz_set = true;
        ::setenv("TZ", "UTC", 1);
        tzset();
        log_clock_ms = LOG_START_MS;
        session_log_set_clock(test_log_clock);
        std::string why;
        ASSERT_TRUE(session_log_open(LOG_FILE, &why)) << why;
    }
    // True when line starts with a time stamp "2026-12-25 12:00:00.123 ".
    static bool has_stamp(const std::string& line) {
        const std::string form = "dddd-dd-dd dd:dd:dd.ddd ";
        if (line.size() < form.size()) return false;
        for (size_t i = 0; i < form.size(); i++)
            if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                               : line[i] != form[i])
                return false;
        return true;
    }
    // The log's records so far, each without its time stamp and line feed; a record without a
    // well-formed stamp is kept whole and fails the test.
    static std::vector<std::string> log_records() {
        std::vector<uint8_t> bytes = read_file(LOG_FILE);
        std::string text(bytes.begin(), bytes.end());
        std::vector<std::string> records;
        size_t start = 0;
        while (start < text.size()) {
            size_t lf = text.find('\n', start);
            std::string line = text.substr(start, lf == std::string::npos ? lf : lf - start);
            start = lf == std::string::npos ? text.size() : lf + 1;
            if (has_stamp(line))
                line = line.substr(24);  // the stamp and its blank
            else
                ADD_FAILURE() << "a log record without a time stamp: " << line;
            records.push_back(line);
        }
        return records;
    }

    // Adds a step for the next wait: runs check (which reads the screen), then queues key.
    void at_wait(std::function<void()> check, uint16_t key) {
        steps.push_back([check, key] {
            check();
            pc_push_key(key);
        });
    }
    // The same with the key for an ASCII character, as the terminal would give it.
    void at_wait(std::function<void()> check, char ch) {
        steps.push_back([check, ch] {
            check();
            pc_push_text(std::string(1, ch));
        });
    }
    // Answers the next waits with these characters, checking nothing.
    void answer(const std::string& chars) {
        for (char ch : chars) at_wait([] {}, ch);
    }

    // The text at (col, row) of the visible screen, len characters.
    static std::string text_at(int col, int row, int len) {
        return pc_row_text(row).substr(col, len);
    }
    static uint8_t attr_at(int col, int row) { return pc_cell(col, row).attr; }
    static uint8_t char_at(int col, int row) { return pc_cell(col, row).ch; }
    // Column of text centred in a window width wide at left, as the window library centres.
    static int centred(const std::string& text, int width = 80, int left = 0) {
        return left + (width - static_cast<int>(text.size())) / 2;
    }
    static uint8_t attr(int fg, int bg) { return static_cast<uint8_t>(fg + bg * 16); }
    // What the screen shows on row where text, centred on the screen, would stand.
    static std::string centred_text_at(const std::string& text, int row) {
        return text_at(centred(text), row, static_cast<int>(text.size()));
    }

    static void write_file(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> read_file(const char* name) {
        std::ifstream f(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // The whole screen as 25 rows of text, to compare before and after.
    static std::string screen_text() {
        std::string s;
        for (int r = 0; r < 25; r++) s += pc_row_text(r) + "\n";
        return s;
    }
};

// The bytes of TOV.CFG for COM1, 9600 baud, 8 data bits, no parity, 1 stop bit.
inline const std::vector<uint8_t> CFG_COM1_9600_8N1 = {0xF8, 0x03, 0x80, 0x25, 0x00, 0x00,
                                                       0x08, 0x00, 0x00, 0x00, 0x01, 0x00};
