// Terminal mode against an in-memory line: it only listens (keys typed in it never reach the
// line), only Esc leaves it, and it runs without an open port. What it shows is checked
// whole-program in tmux (tests/e2e/test_terminal_mode.sh).
#include <atomic>
#include <chrono>
#include <thread>

#include "pc/keyboard.h"
#include "pc/line.h"
#include "pc/uart8250.h"
#include "shell_fixture.h"

namespace {

class TerminalTest : public ShellTest {};

// Types keys from another thread while terminal_mode polls, each once the last was taken, Esc
// last; records when Esc went in. With a line, the far end's text showing after the keys
// proves terminal mode still runs before Esc goes in.
void type_then_escape(const std::vector<uint16_t>& keys, std::atomic<bool>* esc_sent,
                      LinePair* line) {
    for (uint16_t k : keys) {
        pc_push_key(k);
        EXPECT_TRUE(wait_for([] { return kbd_count() == 0; }))
            << "terminal mode left a key untaken";
    }
    if (line) {
        line->peer_write("STILL LISTENING\r\n");
        EXPECT_TRUE(wait_for([] { return screen_shows("STILL LISTENING"); }))
            << "terminal mode ended before Esc";
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing shows it runs
    }
    esc_sent->store(true);
    pc_push_key(0x011B);
}

TEST_F(TerminalTest, KeysNeverReachTheLineAndOnlyEscLeaves) {
    LinePair line;
    ASSERT_EQ(uart_connect_line(COM1_PORT_BASE, line.uart_end()), 0);
    shell.settings = {COM1_PORT_BASE, 9600, 8, PARITY_NONE, 1};
    open_shell_port();
    ASSERT_TRUE(shell.port_opened);
    line.peer_write("KT-5A READY\r\n");
    std::atomic<bool> esc_sent{false};
    // Letters, Enter, Space, Tab, Backspace, F1 (character 0), Ctrl-C.
    std::thread typist(
        type_then_escape,
        std::vector<uint16_t>{0x1E61, 0x3062, 0x1C0D, 0x3920, 0x0F09, 0x0E08, 0x3B00, 0x2E03},
        &esc_sent, &line);
    terminal_mode();
    bool left_after_esc = esc_sent.load();
    typist.join();
    EXPECT_TRUE(left_after_esc) << "terminal mode ended before Esc";
    uint8_t got[64];
    EXPECT_EQ(line.peer_read(got, sizeof got, 200), 0u) << "a key reached the line";
    close_shell_port();
    uart_connect_line(COM1_PORT_BASE, nullptr);
}

TEST_F(TerminalTest, RunsWithThePortClosedAndShowsNothing) {
    std::atomic<bool> esc_sent{false};
    std::thread typist(type_then_escape, std::vector<uint16_t>{0x1E61}, &esc_sent, nullptr);
    terminal_mode();
    typist.join();
    EXPECT_TRUE(esc_sent.load());
    EXPECT_EQ(char_at(0, 0), 0x20) << "the terminal window is gone again";
}

}  // namespace
