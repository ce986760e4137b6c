// The hex and source receives against an in-memory line at 9600 baud (real time): the end line
// and what is not one, NUL bytes, aborts that keep an older file, the quiet-line end of a
// source receive that never cuts a stream, names that are not plain file names, a failing disk,
// bytes of an earlier exchange that never reach the new file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/line.h"
#include "pc/uart8250.h"
#include "shell/receive.h"
#include "shell_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class ReceiveTest : public ShellTest {
protected:
    std::unique_ptr<LinePair> line;
    std::thread helper;          // a peer or a typist working while the shell polls
    std::thread sender;          // the instrument, starting once the receive window shows
    std::string shown_at_start;  // window row 8 as the sender found it

    void SetUp() override {
        ShellTest::SetUp();
        clock_set_manual(false);  // the quiet-line end is timed against the real line
        line = std::make_unique<LinePair>();
        ASSERT_EQ(uart_connect_line(COM1_PORT_BASE, line->uart_end()), 0);
        shell.settings = {COM1_PORT_BASE, 9600, 8, PARITY_NONE, 1};
        open_shell_port();
        ASSERT_TRUE(shell.port_opened);
    }
    void TearDown() override {
        if (helper.joinable()) helper.join();
        if (sender.joinable()) sender.join();
        close_shell_port();
        uart_connect_line(COM1_PORT_BASE, nullptr);
        line.reset();
        ShellTest::TearDown();
    }
    // The instrument starts sending stream once a receive window ("AUX I/F ...") shows, as the
    // user presses its keys after reading the prompt; then runs after(), if given.
    void send_when_shown(const std::string& stream, std::function<void()> after = nullptr) {
        if (sender.joinable()) sender.join();
        sender = std::thread([this, stream, after] {
            auto deadline = Clock::now() + std::chrono::seconds(5);
            while (screen_text().find("AUX I/F") == std::string::npos && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            shown_at_start = pc_row_text(7 + 8);  // the window's row 8: rows 7..16 on screen
            line->peer_write(stream);
            if (after) after();
        });
    }
    // Types name and Enter at the name dialog; the instrument sends stream once the window shows.
    void name_then_send(const std::string& name, const std::string& stream) {
        answer(name);
        steps.push_back([this, stream] {
            pc_push_key(KC_ENTER);
            send_when_shown(stream);
        });
    }
    // Bytes waiting in the shell port's receive ring.
    size_t ring_fill() {
        ComPort& p = shell.port;
        ptrdiff_t n = std::atomic_ref<uint8_t*>(p.rx_head).load() -
                      std::atomic_ref<uint8_t*>(p.rx_tail).load();
        return static_cast<size_t>(n >= 0 ? n : n + (p.rx_last - p.rx_start + 1));
    }
    // Waits until the receive ring holds n bytes and the line has gone quiet.
    void wait_ring_holds(size_t n) {
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while ((ring_fill() != n || line->peer_wire_pending() > 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(ring_fill(), n);
    }
    // Reads what is left on the port until it has been quiet for 50 ms.
    std::string drain() {
        std::string got;
        auto quiet_since = Clock::now();
        while (Clock::now() - quiet_since < std::chrono::milliseconds(50)) {
            int b = port_getc(&shell.port);
            if (b == -1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            got += static_cast<char>(b);
            quiet_since = Clock::now();
        }
        return got;
    }
    // Presses the SPACEBAR from another thread once text shows on the screen.
    void space_when_shown(const std::string& text) {
        helper = std::thread([text] {
            EXPECT_TRUE(wait_for([&] { return screen_shows(text); })) << text;
            pc_push_key(KEY_SPACEBAR);
        });
    }
    // The window's count ("N bytes") shows that something came.
    static bool counted_some() {
        for (int r = 0; r < 25; r++) {
            std::string row = pc_row_text(r);
            size_t at = row.find(" bytes");
            if (at != std::string::npos && at > 0 && row[at - 1] >= '0' && row[at - 1] <= '9' &&
                row.find_first_not_of(" 0", row.find_last_of(' ', at - 1) + 1) < at)
                return true;
        }
        return false;
    }
    static std::string read_text(const char* name) {
        std::vector<uint8_t> b = read_file(name);
        return std::string(b.begin(), b.end());
    }
    // The names in the scratch directory, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

// text with every '@' made a NUL byte.
std::string nuls(std::string text) {
    std::replace(text.begin(), text.end(), '@', '\0');
    return text;
}

const std::string RECORDS = ":0300000001020309\r\n:02000300FFFFFB\r\n";

TEST_F(ReceiveTest, TheEndLineIsColonZeroZeroCarriageReturn) {
    struct Case {
        std::vector<int> line;
        bool end;
        const char* note;
    } cases[] = {
        {{':', '0', '0', '\r', '\n'}, true, ":00 CR LF"},
        {{':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\r'}, false, ":00000001FF"},
        {{':', '0', '0', '\n'}, false, "no CR"},
        {{':', '0', '1', '\r'}, false, ":01"},
        {{'0', '0', '\r', '\n'}, false, "no colon"},
        {{':', '0', '\r', '\n'}, false, "one zero"},
    };
    for (const Case& c : cases) {
        int buf[85] = {};
        std::copy(c.line.begin(), c.line.end(), buf);
        EXPECT_EQ(is_hex_end_line(buf), c.end) << c.note;
    }
}

TEST_F(ReceiveTest, AHexReceiveKeepsEverythingUpToTheEndLineWithoutNuls) {
    struct Case {
        std::string stream, file, rest;
        const char* note;
    } cases[] = {
        {RECORDS + ":00\r\n", RECORDS + ":00\r\n", "", "plain"},
        {RECORDS + ":00\r\n:0100000001FE\r\n", RECORDS + ":00\r\n", ":0100000001FE\r\n",
         "what follows is not read"},
        {":00000001FF\r\n" + RECORDS + ":00\r\n", ":00000001FF\r\n" + RECORDS + ":00\r\n", "",
         ":00000001FF does not end it"},
        {nuls("@:03@@0000@000\r\n@@:0@0\r@\n@"), ":030000000\r\n:00\r\n", nuls("@"),
         "NUL bytes are dropped, even inside the end line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        name_then_send("Prog", c.stream);
        receive_hex_file();
        EXPECT_EQ(read_text("Prog.h"), c.file);
        EXPECT_EQ(files(), std::vector<std::string>{"Prog.h"}) << "no temporary file left";
        EXPECT_EQ(drain(), c.rest) << "what follows the end line waits in the receive ring";
        std::filesystem::remove("Prog.h");
    }
}

TEST_F(ReceiveTest, TheHexPromptShowsTheInstrumentKeysAndTheByteCount) {
    answer("p");
    steps.push_back([this] {
        pc_push_key(KC_ENTER);
        send_when_shown(RECORDS);  // no end line yet: the capture waits
        helper = std::thread([this] {
            // 30 x 10 centred: rows 7..16, columns 25..54.
            auto deadline = Clock::now() + std::chrono::seconds(5);
            std::string want = std::to_string(RECORDS.size()) + " bytes";
            while (text_at(centred(want, 30, 25), 13, static_cast<int>(want.size())) != want &&
                   Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(text_at(centred(want, 30, 25), 13, static_cast<int>(want.size())), want);
            EXPECT_EQ(text_at(centred("Receive Hex File", 30, 25), 7, 16), "Receive Hex File");
            EXPECT_EQ(text_at(centred("On the KT-5 Press:", 30, 25), 9, 18), "On the KT-5 Press:");
            EXPECT_EQ(text_at(centred("AUX I/F, WRITE", 30, 25), 11, 14), "AUX I/F, WRITE");
            EXPECT_EQ(attr_at(centred("AUX I/F, WRITE", 30, 25), 11), attr(15, 1));
            EXPECT_EQ(text_at(centred("SPACEBAR to Abort", 30, 25), 16, 17), "SPACEBAR to Abort");
            line->peer_write(":00\r\n");
        });
    });
    receive_hex_file();
    EXPECT_EQ(read_text("p.h"), RECORDS + ":00\r\n");
}

TEST_F(ReceiveTest, AnAbortedReceiveLeavesAnOlderFileOfThatNameUntouched) {
    write_file("OLD.H", {'o', 'l', 'd'});
    name_then_send("old", RECORDS);                               // the end line never comes
    space_when_shown(std::to_string(RECORDS.size()) + " bytes");  // all of it came
    start_log();
    receive_hex_file();
    EXPECT_EQ(read_text("OLD.H"), "old");
    EXPECT_EQ(files(), (std::vector<std::string>{"OLD.H", LOG_FILE}));
    EXPECT_EQ(kbd_count(), 0u) << "the abort key is discarded";
    EXPECT_EQ(log_records().back(),
              "receive hex old.h: " + std::to_string(RECORDS.size()) + " bytes, aborted");
}

TEST_F(ReceiveTest, ACompletedReceiveReplacesTheOlderFileWhateverItsCase) {
    write_file("prog.H", {'o', 'l', 'd'});
    name_then_send("PROG", RECORDS + ":00\r\n");
    receive_hex_file();
    EXPECT_EQ(files(), std::vector<std::string>{"prog.H"});
    EXPECT_EQ(read_text("prog.H"), RECORDS + ":00\r\n");
}

TEST_F(ReceiveTest, ANameThatIsNotAPlainFileNameGetsErrorOpening) {
    std::filesystem::create_directory("sub");
    std::filesystem::create_directory("DIR.h");
    write_file("KEEP.S", {'k'});
    struct Case {
        std::string typed, shown;
    } cases[] = {
        {"../x", "../x.h"}, {"sub/x", "sub/x.h"}, {"..", "...h"},   {"", ".h"},       {"   ", ".h"},
        {"a*", "a*.h"},     {"c:x", "c:x.h"},     {"DIR", "DIR.h"}, {"a.b", "a.b.h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        answer(c.typed);
        at_wait([] {}, static_cast<uint16_t>(KC_ENTER));
        at_wait(
            [&] {
                // The hex error window: "Error Opening:" on row 4, the name on row 6.
                EXPECT_EQ(text_at(centred("Error Opening:", 30, 25), 11, 14), "Error Opening:");
                EXPECT_EQ(text_at(centred(c.shown, 30, 25), 13, static_cast<int>(c.shown.size())),
                          c.shown);
                EXPECT_EQ(screen_text().find("Receive Hex File"), std::string::npos)
                    << "the prompt is hidden first";
            },
            ' ');
        receive_hex_file();
    }
    answer("../x");
    at_wait([] {}, static_cast<uint16_t>(KC_ENTER));
    at_wait(
        [] { EXPECT_EQ(text_at(centred("Error Opening :", 30, 25), 11, 15), "Error Opening :"); },
        ' ');
    receive_source_file();
    EXPECT_EQ(files(), (std::vector<std::string>{"DIR.h", "KEEP.S", "sub"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "x.h"));
}

TEST_F(ReceiveTest, EscAtTheNameReceivesNothing) {
    answer("abc");
    at_wait([] {}, static_cast<uint16_t>(KC_ESC));
    receive_hex_file();
    at_wait([] {}, static_cast<uint16_t>(KC_ESC));
    receive_source_file();
    EXPECT_TRUE(files().empty());
}

TEST_F(ReceiveTest, AWriteThatFailsReportsTheTransferIncompleteAndKeepsTheOlderFile) {
    write_file("OLD.H", {'o', 'l', 'd'});
    answer("old");
    steps.push_back([this] {
        sys_fail_from(SYS_WRITE, 1, ENOSPC);
        pc_push_key(KC_ENTER);
        send_when_shown(RECORDS + ":00\r\n");
    });
    at_wait(
        [] {
            EXPECT_EQ(text_at(centred("File Transfer Incomplete.", 30, 25), 10, 25),
                      "File Transfer Incomplete.");
        },
        ' ');
    receive_hex_file();
    sys_reset();
    EXPECT_EQ(read_text("OLD.H"), "old");
    EXPECT_EQ(files(), std::vector<std::string>{"OLD.H"});
}

TEST_F(ReceiveTest, TheQuietLineEndIsSeveralCharacterTimesAndAtLeastASecond) {
    struct Case {
        int32_t baud;
        int data, parity, stop;
        long ms;
    } cases[] = {
        {9600, 8, PARITY_NONE, 1, 1000}, {1200, 8, PARITY_NONE, 1, 1000},
        {1200, 7, PARITY_EVEN, 2, 1000}, {110, 8, PARITY_NONE, 1, 1818},
        {50, 7, PARITY_ODD, 2, 4400},    {0, 8, PARITY_NONE, 1, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(source_idle_ms(c.baud, c.data, c.parity, c.stop), c.ms) << c.baud;
}

TEST_F(ReceiveTest, ASourceReceiveKeepsAStreamWithPausesWholeAndEndsSoonAfterIt) {
    // The first byte is a NUL: the byte after it must be kept. A pause of 400 ms in the middle
    // (far more than the 250 empty polls of a fast machine) does not end the capture.
    std::string first = nuls("@PROGRAM 1\r\n@  STEP 1\r\n");
    std::string second = "  STEP 2\r\nEND\r\n";
    answer("src");
    Clock::time_point last_sent;
    steps.push_back([&] {
        pc_push_key(KC_ENTER);
        send_when_shown(first, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            line->peer_write(second);
            while (line->peer_wire_pending() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            last_sent = Clock::now();
        });
    });
    receive_source_file();
    auto ended = Clock::now();
    sender.join();
    EXPECT_EQ(read_text("src.S"), "PROGRAM 1\r\n  STEP 1\r\n  STEP 2\r\nEND\r\n");
    double quiet = std::chrono::duration<double>(ended - last_sent).count();
    EXPECT_GE(quiet, 0.95) << "ended before the line was quiet for a second";
    EXPECT_LE(quiet, 2.0) << "ended more than 2 s after the last byte";
}

TEST_F(ReceiveTest, AKeyBeforeTheInstrumentSendsLeavesNoSourceFile) {
    write_file("OLD.S", {'o'});
    answer("old");
    at_wait([] {}, static_cast<uint16_t>(KC_ENTER));
    space_when_shown("AUX I/F");  // the window waits for the first byte
    receive_source_file();
    EXPECT_EQ(files(), std::vector<std::string>{"OLD.S"});
    EXPECT_EQ(read_text("OLD.S"), "o");
}

// What the line brought before a receive's window showed (the rest of an earlier exchange, here
// up to a full ring) is dropped when the receive starts and counted on the window; the file holds
// only what came after. At 115200 baud, so a full ring fills quickly.
TEST_F(ReceiveTest, BytesFromBeforeTheWindowAreDroppedAndCounted) {
    close_shell_port();
    shell.settings.baud = 115200;
    open_shell_port();
    ASSERT_TRUE(shell.port_opened);
    struct Case {
        bool hex;
        size_t stale;        // bytes the line brought before the window
        size_t dropped;      // what the ring held of them
        std::string stream;  // what the instrument sends for this receive
        std::string file;    // what the file must hold
    } cases[] = {
        {true, 2100, 2047, RECORDS + ":00\r\n", RECORDS + ":00\r\n"},
        {false, 40, 40, "PROGRAM 1\r\nEND\r\n", "PROGRAM 1\r\nEND\r\n"},
        {true, 0, 0, RECORDS + ":00\r\n", RECORDS + ":00\r\n"},
    };
    start_log();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hex ? "hex" : "source") + ", " + std::to_string(c.stale));
        std::string old(c.stale, '\0');
        for (size_t i = 0; i < old.size(); i++)
            old[i] = ":0123456789ABCDEF\r\n"[i % 19];  // the tail of an earlier hex file
        line->peer_write(old);
        wait_ring_holds(c.dropped);
        name_then_send("new", c.stream);
        if (c.hex)
            receive_hex_file();
        else
            receive_source_file();
        sender.join();
        const char* name = c.hex ? "new.h" : "new.S";
        EXPECT_EQ(read_text(name), c.file);
        std::string said = std::to_string(c.dropped) + " earlier bytes dropped";
        if (c.dropped > 0)
            EXPECT_NE(shown_at_start.find(said), std::string::npos) << shown_at_start;
        else
            EXPECT_EQ(shown_at_start.find("dropped"), std::string::npos) << shown_at_start;
        EXPECT_EQ(log_records().back(), std::string("receive ") + (c.hex ? "hex " : "source ") +
                                            name + ": " + std::to_string(c.file.size()) +
                                            " bytes, received" +
                                            (c.dropped > 0 ? " (" + said + ")" : ""));
        std::filesystem::remove(name);
    }
}

TEST_F(ReceiveTest, AKeyDuringASourceStreamAbortsIt) {
    name_then_send("abc", std::string(300, 'x'));  // 0.3 s at 9600 baud
    helper = std::thread([] {                      // the SPACEBAR once the window counts what came
        EXPECT_TRUE(wait_for(counted_some));
        pc_push_key(KEY_SPACEBAR);
    });
    receive_source_file();
    EXPECT_TRUE(files().empty());
}

}  // namespace
