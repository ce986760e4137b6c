// Sending a hex file over an in-memory line (115200 baud, real time): the far end gets the
// file's bytes unchanged, "Transferring" stays until the last byte has left the line and the
// count never runs ahead of the line, the SPACEBAR aborts every send and no key typed during
// one is left over.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/line.h"
#include "pc/uart8250.h"
#include "shell_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The count N of the send window's "N of M bytes" line; -1 while no such line shows.
long bytes_sent_shown() {
    for (int r = 0; r < 25; r++) {
        std::string row = pc_row_text(r);
        size_t of = row.find(" of ");
        if (of == std::string::npos || of == 0 || row.find(" bytes", of) == std::string::npos)
            continue;
        size_t start = row.find_last_not_of("0123456789", of - 1);
        start = start == std::string::npos ? 0 : start + 1;
        if (start < of) return std::stol(row.substr(start, of - start));
    }
    return -1;
}

class SendTest : public ShellTest {
protected:
    std::unique_ptr<LinePair> line;
    std::thread helper;

    // The next key wait shows "File Transfer Incomplete." in its error window; key answers it.
    void expect_incomplete_then(char key) {
        at_wait(
            [] {
                std::string t = "File Transfer Incomplete.";
                EXPECT_EQ(centred_text_at(t, 10), t);
            },
            key);
    }

    void SetUp() override {
        ShellTest::SetUp();
        clock_set_manual(false);
        line = std::make_unique<LinePair>();
        ASSERT_EQ(uart_connect_line(COM1_PORT_BASE, line->uart_end()), 0);
        shell.settings = {COM1_PORT_BASE, 115200, 8, PARITY_NONE, 1};
        open_shell_port();
        ASSERT_TRUE(shell.port_opened);
    }
    void TearDown() override {
        if (helper.joinable()) helper.join();
        dos_set_memory_limit(-1);
        close_shell_port();
        uart_connect_line(COM1_PORT_BASE, nullptr);
        line.reset();
        ShellTest::TearDown();
    }
    // A hex-looking file of n bytes with CR LF lines and every byte value.
    static std::vector<uint8_t> hex_bytes(size_t n) {
        std::vector<uint8_t> b;
        for (size_t i = 0; b.size() < n; i++) {
            if (i % 40 == 38) {
                b.push_back('\r');
                b.push_back('\n');
            } else {
                b.push_back(static_cast<uint8_t>(i * 7));
            }
        }
        b.resize(n);
        return b;
    }
    // Everything the far end has had within ms after the last byte.
    std::vector<uint8_t> received(int ms = 100) {
        std::vector<uint8_t> all;
        uint8_t buf[4096];
        size_t n;
        while ((n = line->peer_read(buf, sizeof buf, ms)) > 0) all.insert(all.end(), buf, buf + n);
        return all;
    }
};

TEST_F(SendTest, TheFarEndGetsTheFileUnchangedAndThePromptWaitsForAnyKey) {
    std::vector<uint8_t> file = hex_bytes(3000);  // three fills of the transmit ring
    write_file("PROG.H", file);
    write_file("OTHER.S", {'s'});
    steps.push_back([] {
        std::string t = "Choose the File to Send";
        EXPECT_EQ(text_at(centred(t, 35, 22), 11, static_cast<int>(t.size())), t);
        pc_push_key(KC_ENTER);
        pc_push_text("x");  // typed before the prompt shows: discarded
    });
    at_wait(
        [this] {
            // 30 x 10 centred: columns 25..54, rows 7..16.
            EXPECT_EQ(text_at(centred("Send Hex File", 30, 25), 7, 13), "Send Hex File");
            EXPECT_EQ(text_at(centred("On the KT-5A Press:", 30, 25), 9, 19),
                      "On the KT-5A Press:");
            EXPECT_EQ(text_at(centred("AUXI/F READ YES", 30, 25), 11, 15), "AUXI/F READ YES");
            EXPECT_EQ(attr_at(centred("AUXI/F READ YES", 30, 25), 11), attr(15, 4));
            EXPECT_EQ(text_at(centred("Then hit the SPACEBAR", 30, 25), 13, 21),
                      "Then hit the SPACEBAR");
            EXPECT_EQ(text_at(centred("to initiate the transfer.", 30, 25), 15, 25),
                      "to initiate the transfer.");
            EXPECT_EQ(line->peer_available(), 0u) << "nothing is sent before the key";
        },
        'q');
    auto start = Clock::now();
    send_hex_file();
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(waits, 2) << "no error window";
    EXPECT_EQ(line->peer_available(), file.size()) << "every byte had left the line on return";
    EXPECT_EQ(received(), file);
    EXPECT_GE(took, 3000 * 10 / 115200.0 * 0.95);
}

TEST_F(SendTest, TheCountFollowsTheLineAndTheWindowStaysUntilTheLastByte) {
    std::vector<uint8_t> file = hex_bytes(4000);
    write_file("PROG.H", file);
    answer("\r ");
    std::atomic<bool> done{false};
    struct Sample {
        long shown;      // count on the screen
        size_t far_end;  // bytes the far end had just after
    };
    std::vector<Sample> samples;
    std::vector<uint8_t> got;
    bool saw_transferring = false, saw_name = false;
    helper = std::thread([&] {
        while (!done.load()) {
            std::string row = pc_row_text(15);  // window row 8
            long n = -1, total = -1;
            if (std::sscanf(row.c_str() + 26, " %ld of %ld bytes", &n, &total) == 2) {
                uint8_t buf[4096];
                size_t k;
                while ((k = line->peer_read(buf, sizeof buf, 0)) > 0)
                    got.insert(got.end(), buf, buf + k);
                samples.push_back({n, got.size()});
                EXPECT_EQ(total, 4000);
                saw_transferring |= pc_row_text(11).find("Transferring") != std::string::npos;
                saw_name |= pc_row_text(13).find("PROG.H") != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    send_hex_file();
    done = true;
    helper.join();
    EXPECT_TRUE(saw_transferring);
    EXPECT_TRUE(saw_name);
    ASSERT_GE(samples.size(), 10u);
    long last = 0;
    int distinct = 0;
    for (const Sample& s : samples) {
        EXPECT_GE(s.shown, last) << "the count never goes back";
        EXPECT_LE(s.shown, static_cast<long>(s.far_end) + 1) << "the count runs ahead of the line";
        distinct += s.shown != last;
        last = s.shown;
    }
    EXPECT_GE(distinct, 5) << "refreshed while it sends";
    std::vector<uint8_t> rest = received();
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, file);
}

// The SPACEBAR stops a file sent whole, while the library tops up the ring or after it has
// handed over the last piece; what the ring held never reaches the line. Other keys typed
// during a send are discarded when it ends, so none reaches the menu.
TEST_F(SendTest, TheSpacebarStopsAFileSentWholeAndOtherKeysAreDiscarded) {
    struct Case {
        int32_t baud;
        size_t bytes;
        long press_at;     // the keys go in once the window counts this many bytes sent
        std::string keys;  // ' ' is the SPACEBAR
        bool aborted;
        const char* note;
    } cases[] = {
        {115200, 3000, 1, "x ", true, "while the ring is topped up"},
        {9600, 800, 100, " ", true, "the last piece, draining after the library returned"},
        {115200, 3000, 1, "x6", false, "other keys only: sent whole"},
        {9600, 800, 100, "x6", false, "other keys during the last piece"},
    };
    start_log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        close_shell_port();
        shell.settings.baud = c.baud;
        open_shell_port();
        ASSERT_TRUE(shell.port_opened);
        std::vector<uint8_t> file = hex_bytes(c.bytes);
        write_file("PROG.H", file);
        waits = 0;
        answer("\r ");
        if (c.aborted) expect_incomplete_then('q');
        helper = std::thread([c] {
            EXPECT_TRUE(wait_for([&] { return bytes_sent_shown() >= c.press_at; }));
            for (char k : c.keys) {
                if (k == ' ')
                    pc_push_key(KEY_SPACEBAR);
                else
                    pc_push_text(std::string(1, k));
            }
        });
        send_hex_file();
        helper.join();
        EXPECT_EQ(waits, c.aborted ? 3 : 2) << "the error window only for an aborted send";
        EXPECT_EQ(kbd_count(), 0u) << "a key typed during the send is left for the menu";
        std::vector<uint8_t> got = received();
        if (c.aborted) {
            EXPECT_LT(got.size(), file.size() - 100);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin()))
                << "what went is the file's start";
        } else {
            EXPECT_EQ(got, file);
        }
        // The log has the bytes the instrument got.
        EXPECT_EQ(log_records().back(), "send PROG.H: " + std::to_string(got.size()) + " of " +
                                            std::to_string(file.size()) + " bytes, " +
                                            (c.aborted ? "aborted" : "sent"));
    }
}

TEST_F(SendTest, TheSpacebarAbortsAFileTooLargeForMemoryAndThePortStillWorks) {
    std::vector<uint8_t> file = hex_bytes(20000);  // 1.7 s at 115200 baud
    write_file("BIG.H", file);
    dos_set_memory_limit(8192);  // a 4 KB buffer: sent byte by byte, refilled from disk
    answer("\r ");
    std::vector<uint8_t> first;  // what the far end had when the SPACEBAR went in
    helper = std::thread([&] {
        uint8_t buf[256];
        EXPECT_TRUE(wait_for([&] {
            size_t k = line->peer_read(buf, sizeof buf, 0);
            first.insert(first.end(), buf, buf + k);
            return first.size() >= 100;
        }));
        pc_push_key(KEY_SPACEBAR);
    });
    expect_incomplete_then('q');
    send_hex_file();
    helper.join();
    EXPECT_EQ(waits, 3);
    std::vector<uint8_t> got = first;
    std::vector<uint8_t> rest = received();
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), file.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin()))
        << "what went is the file's start";
    // Sent whole again, now that memory allows.
    dos_set_memory_limit(-1);
    write_file("BIG.H", hex_bytes(500));
    answer("\r ");
    send_hex_file();
    EXPECT_EQ(received(), hex_bytes(500));
}

TEST_F(SendTest, NoHexFilesOrNoChoiceSendsNothing) {
    write_file("PROG.S", {'s'});
    answer("q");
    send_hex_file();
    EXPECT_EQ(waits, 1) << "No Files Found";
    write_file("PROG.H", {'h'});
    at_wait([] {}, static_cast<uint16_t>(KC_ESC));
    send_hex_file();
    EXPECT_EQ(line->peer_available(), 0u);
}

TEST_F(SendTest, AFileThatWentAwayAfterTheListIsReportedIncompleteNotAMemoryError) {
    write_file("GONE.H", {'h'});
    at_wait([] {}, static_cast<uint16_t>(KC_ENTER));
    at_wait([] { std::filesystem::remove("GONE.H"); }, ' ');
    expect_incomplete_then('q');
    send_hex_file();
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(line->peer_available(), 0u);
}

TEST_F(SendTest, WithThePortClosedTheSendIsReportedIncomplete) {
    close_shell_port();
    write_file("PROG.H", {'h'});
    answer("\r ");
    expect_incomplete_then('q');
    send_hex_file();
    EXPECT_EQ(waits, 3);
}

}  // namespace
