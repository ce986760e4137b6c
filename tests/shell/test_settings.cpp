// TOV.CFG and the setup dialogs on the headless screen: the answers of the five windows turned
// into the file's 12 bytes, the windows at their places, keys they ignore, short, long and
// unwritable files, a write that fails half-way, and the reconfigure form re-opening the port.
#include <fcntl.h>
#include <strings.h>
#include <cerrno>

#include <chrono>
#include <thread>

#include "pc/line.h"
#include "pc/uart8250.h"
#include "shell_fixture.h"

namespace {

// Runs the setup menus, the settings load, the status line and the port opening, then checks the
// file, the screen and shell.settings they leave. Keys and screen checks are queued first with
// answer and at_wait, in the order the windows will ask, and the call under test then uses them
// up. The tests of failing files swap entries of sys_table for functions that refuse one file and
// hand other calls on, and end the swap with sys_reset before they read the file back. The port
// tests use an in-memory line or a device path that does not exist.
class SettingsTest : public ShellTest {};

// The bytes are five fields, low byte first: base address (2), rate (4), data bits (2), parity
// (2), stop bits (2). So F8 03 is 0x3F8 and 80 25 00 00 is 0x2580, or 9600. The menus ask in
// another order: port, parity, stop bits, data bits, rate. "21211" is thus COM2, even (stored as
// 3), two stop bits, 7 data bits, 1200.
struct AnswerCase {
    const char* answers;         // the keys given to Setup Menu #1 to #5
    std::vector<uint8_t> bytes;  // TOV.CFG afterwards
    const char* status;          // the main menu's status line
    const char* note;
};

// clang-format off
const AnswerCase answer_cases[] = {
    {"13124", {0xF8, 0x03, 0x80, 0x25, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00},
     "(Current: COM1 ,8 , N , 1, 9600)", "the documented example"},
    {"21211", {0xF8, 0x02, 0xB0, 0x04, 0x00, 0x00, 0x07, 0x00, 0x03, 0x00, 0x02, 0x00},
     "(Current: COM2 ,7 , E , 2, 1200)", "COM2, even, two stop bits, 7 data bits, 1200"},
    {"32123", {0xF8, 0x03, 0xC0, 0x12, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x01, 0x00},
     "(Current: COM1 ,8 , O , 1, 4800)", "'3' in menu 1 means COM1; odd, 4800"},
    {"41222", {0xF8, 0x03, 0x60, 0x09, 0x00, 0x00, 0x08, 0x00, 0x03, 0x00, 0x02, 0x00},
     "(Current: COM1 ,8 , E , 2, 2400)", "'4' in menu 1 means COM1; 2400"},
};
// clang-format on

TEST_F(SettingsTest, AnswersBecomeTheTwelveBytesOfTovCfgAndTheStatusLine) {
    for (const AnswerCase& c : answer_cases) {
        SCOPED_TRACE(c.note);
        answer(c.answers);
        setup_menus(0);
        EXPECT_EQ(read_file("TOV.CFG"), c.bytes);
        char status[64];
        format_status_line(status, sizeof status);
        EXPECT_STREQ(status, c.status);
        PortSettings saved = shell.settings;
        // Cleared first, so that the comparison below passes on what load_settings read and not on
        // what the menus left in memory.
        shell.settings = PortSettings{};
        EXPECT_EQ(load_settings(), 1);
        EXPECT_TRUE(saved == shell.settings) << "read back the same";
    }
}

TEST_F(SettingsTest, TheFiveWindowsCascadeAndStayVisibleUntilTheLastAnswer) {
    struct Place {
        int left, top;
        int title_row;  // window row of "Setup Menu #n"
        uint8_t bg;
    };
    const Place places[5] = {
        {20, 5, 1, 4}, {22, 7, 2, 6}, {24, 9, 2, 2}, {26, 11, 2, 1}, {28, 13, 1, 5}};
    for (int n = 0; n < 5; n++) {
        // The check runs later, inside setup_menus, when this loop is over. It therefore takes n
        // by value; places can go by reference because it outlives that call.
        at_wait(
            [n, &places] {
                const Place& p = places[n];
                std::string title = "Setup Menu #" + std::to_string(n + 1);
                SCOPED_TRACE(title);
                EXPECT_EQ(text_at(centred(title, 20, p.left), p.top + p.title_row, 13), title);
                // The earlier windows stay under it: each one's top-left corner still shows
                // beside the next, and #1's title row is not covered at all.
                for (int i = 0; i <= n; i++) {
                    // Each window starts two columns right of and two rows below the one before.
                    // Window 2 at column 22, row 7 leaves column 20, row 5 and column 21, row 6 of
                    // window 1 in sight. The background colour is the high half of the attribute
                    // byte, hence the shift.
                    EXPECT_EQ(char_at(places[i].left, places[i].top), 201) << "window " << i + 1;
                    EXPECT_EQ(attr_at(places[i].left + 1, places[i].top + 1) >> 4, places[i].bg);
                }
                EXPECT_EQ(text_at(23, 6, 13), "Setup Menu #1");
            },
            "13124"[n]);
    }
    setup_menus(0);
    EXPECT_EQ(waits, 5);
}

// The keys by window: 9 and x ignored, then 1; 4 ignored, then 3; 3 and Esc ignored, then 1; 5
// ignored, then 2; then 4. What counts is 13124, so the file must equal that of the documented
// example. Esc stands in a literal of its own because "\x1b1" would be read as one longer hex
// escape.
TEST_F(SettingsTest, KeysAWindowDoesNotOfferAreIgnoredWithoutASound) {
    // Menu 2 offers 1-3, menus 3 and 4 offer 1-2; Esc and letters change nothing either.
    answer("9x1"
           "4"
           "3"
           "3"
           "\x1b"
           "1"
           "5"
           "2"
           "4");
    setup_menus(0);
    EXPECT_EQ(read_file("TOV.CFG"), (std::vector<uint8_t>{0xF8, 0x03, 0x80, 0x25, 0x00, 0x00, 0x08,
                                                          0x00, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_TRUE(speaker_log().empty());
}

TEST_F(SettingsTest, LoadingTwelveOrMoreBytesAsksNothing) {
    std::vector<uint8_t> longer = CFG_COM1_9600_8N1;
    // Fifteen bytes: the three after the settings must not change what is loaded.
    longer.insert(longer.end(), {0xAA, 0xBB, 0xCC});
    for (const auto& bytes : {CFG_COM1_9600_8N1, longer}) {
        write_file("TOV.CFG", bytes);
        // Without this the second pass could succeed on the values the first one loaded.
        shell.settings = PortSettings{};
        EXPECT_EQ(load_settings(), 1);
        EXPECT_EQ(shell.settings.base, 0x3F8);
        EXPECT_EQ(shell.settings.baud, 9600);
        EXPECT_EQ(shell.settings.data_bits, 8);
        EXPECT_EQ(shell.settings.parity, 0);
        EXPECT_EQ(shell.settings.stop_bits, 1);
    }
    EXPECT_EQ(waits, 0);
}

TEST_F(SettingsTest, AShortFileShowsTheRebuildWindowAMissingOneNothing) {
    EXPECT_EQ(load_settings(), 0);  // missing: no window, no key read
    EXPECT_EQ(waits, 0);
    // Empty, cut inside the base address, cut after the rate (2 + 4 bytes), and one byte short of
    // whole. Even 11 bytes, which lack just the high byte of the stop bits, are refused.
    for (size_t size : {0u, 1u, 6u, 11u}) {
        SCOPED_TRACE("TOV.CFG of " + std::to_string(size) + " bytes");
        write_file("TOV.CFG", std::vector<uint8_t>(CFG_COM1_9600_8N1.begin(),
                                                   CFG_COM1_9600_8N1.begin() + size));
        at_wait(
            [] {
                std::string t = "Press Any Key to Rebuild.";
                EXPECT_EQ(centred_text_at(t, 14), t);
            },
            ' ');
        // The result is 0 as for a missing file; what differs is the window.
        EXPECT_EQ(load_settings(), 0);
    }
    // The rebuild then writes a whole file again.
    answer("13124");
    setup_menus(0);
    EXPECT_EQ(read_file("TOV.CFG"), CFG_COM1_9600_8N1);
}

// open(2) that refuses to write TOV.CFG, as a read-only file does for any user but root.
int (*host_open)(const char*, int, mode_t);
int open_read_only_cfg(const char* path, int flags, mode_t mode) {
    std::string p = path;
    // The last seven characters are compared without regard to case, so a directory in front or a
    // lower-case name still matches.
    bool cfg = p.size() >= 7 && strcasecmp(p.c_str() + p.size() - 7, "TOV.CFG") == 0;
    // O_ACCMODE strips flags such as O_CREAT and leaves the access mode. Both O_WRONLY and O_RDWR
    // are refused, while a plain read still goes through.
    if (cfg && (flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    return host_open(path, flags, mode);
}

TEST_F(SettingsTest, AReadOnlyFileGivesErrorThreeAndTheAnswersHoldForTheRun) {
    write_file("TOV.CFG", {0xF8, 0x02, 0xB0, 0x04, 0, 0, 7, 0, 3, 0, 2, 0});
    // The host's function must be saved before the table is changed, since the replacement calls
    // it for everything it does not refuse.
    host_open = sys_table().open;
    sys_table().open = open_read_only_cfg;
    // "r+b" fails, so start-up takes it as missing: no Rebuild window, the menus run.
    EXPECT_EQ(load_settings(), 0);
    EXPECT_EQ(waits, 0);
    answer("13124");
    at_wait(
        [] {
            std::string t = "session ONLY.";
            EXPECT_EQ(centred_text_at(t, 14), t);
        },
        ' ');
    setup_menus(0);
    sys_reset();
    EXPECT_EQ(read_file("TOV.CFG"),
              (std::vector<uint8_t>{0xF8, 0x02, 0xB0, 0x04, 0, 0, 7, 0, 3, 0, 2, 0}))
        << "the protected file is left alone";
    // The file still says COM2 at 1200, so COM1 at 9600 can come only from the answers.
    EXPECT_EQ(shell.settings.base, 0x3F8);
    EXPECT_EQ(shell.settings.baud, 9600);
    EXPECT_FALSE(std::filesystem::exists("TOV.$$$"));
}

// write(2) that fails with a full disk on the temporary file the settings go to first.
int temp_fd = -1;
int open_note_temp(const char* path, int flags, mode_t mode) {
    // The file is really opened; just its descriptor is noted, so that the failure comes at the
    // write and not at the open.
    int fd = host_open(path, flags, mode);
    std::string p = path;
    if (p.size() >= 7 && strcasecmp(p.c_str() + p.size() - 7, "TOV.$$$") == 0) temp_fd = fd;
    return fd;
}
ssize_t (*host_write)(int, const void*, size_t);
ssize_t write_disk_full(int fd, const void* buf, size_t n) {
    // temp_fd is -1 while no temporary file has been opened. The second test keeps a write to
    // descriptor -1 from matching it; such a call goes to the host and gets the host's own error.
    if (fd == temp_fd && fd >= 0) {
        errno = ENOSPC;
        return -1;
    }
    return host_write(fd, buf, n);
}

TEST_F(SettingsTest, AWriteThatFailsLeavesTheOldFileWholeAndSaysSo) {
    write_file("TOV.CFG", CFG_COM1_9600_8N1);
    host_open = sys_table().open;
    host_write = sys_table().write;
    sys_table().open = open_note_temp;
    sys_table().write = write_disk_full;
    answer("21211");
    at_wait([] { EXPECT_EQ(text_at(centred("Error Writing"), 9, 13), "Error Writing"); }, ' ');
    setup_menus(0);
    sys_reset();
    temp_fd = -1;
    // The answers asked for COM2 at 1200, so a file that still holds COM1 at 9600 shows that the
    // failed write never touched it.
    EXPECT_EQ(read_file("TOV.CFG"), CFG_COM1_9600_8N1);
    EXPECT_EQ(shell.settings.base, 0x2F8) << "the new settings still hold for this run";
    EXPECT_FALSE(std::filesystem::exists("TOV.$$$"));
}

TEST_F(SettingsTest, StatusLineKeepsThePreviousCharacterForValuesTheMenusNeverWrite) {
    // A marker that no menu answer produces: if it is still there after formatting, the character
    // was kept and not set.
    shell.port_char = '?';
    shell.parity_char = '?';
    shell.settings = {0x3E8, 19200, 8, 5, 1};  // COM3's base, mark parity
    char status[64];
    format_status_line(status, sizeof status);
    EXPECT_STREQ(status, "(Current: COM? ,8 , ? , 1, 19200)");
    // This call is there for its side effect: it leaves '2' and 'O' as the characters to be kept.
    // The next one has an unknown base and parity and must show them again, while 7, 2 and 1200
    // come straight from the settings.
    shell.settings = {0x2F8, 1200, 7, 1, 2};
    format_status_line(status, sizeof status);
    shell.settings.base = 0x1234;
    shell.settings.parity = 2;
    format_status_line(status, sizeof status);
    EXPECT_STREQ(status, "(Current: COM2 ,7 , O , 2, 1200)");
}

TEST_F(SettingsTest, ReconfigureClosesThePortAndOpensItWithTheNewSettings) {
    LinePair line;
    ASSERT_EQ(uart_connect_line(COM1_PORT_BASE, line.uart_end()), 0);
    shell.settings = {COM1_PORT_BASE, 9600, 8, PARITY_NONE, 1};
    open_shell_port();
    ASSERT_TRUE(shell.port_opened);
    EXPECT_EQ(shell.port.abort_key, KEY_SPACEBAR);
    // The divisor is 115200 over the rate: 12 for 9600 here, and 96 for 1200 after the menus.
    EXPECT_EQ(line.peer_settings().divisor, 12u);
    answer("11211");  // COM1, even, two stop bits, 7 data bits, 1200
    // The argument 1 asks for the reconfigure form, which re-opens the port; the other tests pass
    // 0.
    setup_menus(1);
    ASSERT_TRUE(shell.port_opened);
    EXPECT_EQ(shell.port.abort_key, KEY_SPACEBAR);
    EXPECT_EQ(shell.port.flow_mode, 0);
    LineSettings s = line.peer_settings();
    EXPECT_EQ(s.divisor, 96u);
    EXPECT_EQ(s.data_bits, 7);
    EXPECT_EQ(s.parity, Parity::Even);
    // Counted in half bits, so two stop bits are 4.
    EXPECT_EQ(s.stop_half_bits, 4);
    EXPECT_TRUE(s.dtr);
    EXPECT_TRUE(s.rts);
    // The re-opened port receives.
    line.peer_write("K");
    // port_getc gives -1 while nothing has arrived, and the byte crosses the line in its own time.
    // The loop polls up to 2000 times with a millisecond between, then lets the check below fail
    // instead of hanging.
    int b = -1;
    for (int i = 0; i < 2000 && b == -1; i++) {
        b = port_getc(&shell.port);
        if (b == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(b, 'K');
    close_shell_port();
    // The line is a local of this test, so the port has to let go of it before it is destroyed.
    uart_connect_line(COM1_PORT_BASE, nullptr);
}

TEST_F(SettingsTest, APortThatCannotBeOpenedGivesErrorFourAndLeavesItClosed) {
    uart_reset_all();
    setenv("KAVIM_COM2", (dir / "no-such-device").c_str(), 1);
    shell.settings = {COM2_PORT_BASE, 9600, 8, PARITY_NONE, 1};
    at_wait([] { EXPECT_EQ(text_at(centred("Error initializing"), 10, 18), "Error initializing"); },
            ' ');
    open_shell_port();
    EXPECT_FALSE(shell.port_opened);
    // The abort key is set even though the open failed.
    EXPECT_EQ(shell.port.abort_key, KEY_SPACEBAR);
    EXPECT_EQ(waits, 1);
}

// Rows 18 to 24, where the reason stands, as one text: trailing blanks and the margin dropped,
// the rows joined with a blank (the reason is wrapped at blanks).
std::string bottom_text() {
    std::string s;
    for (int r = 18; r < 25; ++r) {
        std::string row = pc_row_text(r);
        // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        // npos is tested here because the row may be empty by now; it then erases nothing. "  abc
        // " became "  abc" above and becomes "abc" here.
        row.erase(0, row.find_first_not_of(' ') == std::string::npos ? row.size()
                                                                     : row.find_first_not_of(' '));
        if (!row.empty()) s += (s.empty() ? "" : " ") + row;
    }
    return s;
}

TEST_F(SettingsTest, WhyThePortCannotBeOpenedShowsUnderItsWindowAndWhereAReceiveWaits) {
    uart_reset_all();
    const std::string device = (dir / "ttyUSB7").string();
    setenv("KAVIM_COM2", device.c_str(), 1);
    shell.settings = {COM2_PORT_BASE, 9600, 8, PARITY_NONE, 1};
    // Taken before the window opens, to show later that closing it restores these rows exactly.
    std::string before = bottom_text();
    at_wait(
        [&] {
            EXPECT_EQ(text_at(centred("Error initializing"), 10, 18), "Error initializing");
            EXPECT_EQ(text_at(centred("Reconfigure COM Port."), 13, 21), "Reconfigure COM Port.");
            std::string b = bottom_text();
            EXPECT_NE(b.find("COM2: Serial device " + device + " does not exist."),
                      std::string::npos)
                << b;
            EXPECT_NE(b.find("kavim --com2"), std::string::npos) << b;
            EXPECT_EQ(b.find("for example"), std::string::npos)
                << "no made-up device as the fix: " << b;
            // Which of the two appears depends on the machine the test runs on, so either will do.
            EXPECT_TRUE(b.find("Serial devices here:") != std::string::npos ||
                        b.find("No serial device was found") != std::string::npos)
                << b;
        },
        ' ');
    open_shell_port();
    ASSERT_FALSE(shell.port_opened);
    EXPECT_EQ(bottom_text(), before) << "the reason goes with the window";

    // Items 2 and 3 say so before they wait, and the SPACEBAR leaves them as ever.
    for (bool hex : {true, false}) {
        SCOPED_TRACE(hex ? "hex receive" : "source receive");
        answer("t");
        at_wait([] {}, uint16_t{0x1C0D});  // Enter
        // The receive holds this thread until SPACEBAR, so a second one has to watch the screen
        // and press the key.
        std::thread typist([&] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The count shows once the receive polls (after it discarded earlier keys).
            int count_row = hex ? 13 : 14;
            while (centred_text_at("0 bytes", count_row) != "0 bytes" &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(centred_text_at("0 bytes", count_row), "0 bytes");
            EXPECT_EQ(centred_text_at("COM Port not open.", 15), "COM Port not open.");
            EXPECT_NE(bottom_text().find(device + " does not exist."), std::string::npos)
                << bottom_text();
            // Pushed even when the wait above timed out; otherwise the receive would never return
            // and the test would hang instead of failing.
            pc_push_key(KEY_SPACEBAR);
        });
        if (hex)
            receive_hex_file();
        else
            receive_source_file();
        // Joined before the pass ends, as the thread uses this pass's variables by reference.
        typist.join();
        EXPECT_EQ(bottom_text(), before);
        // Leaving with nothing received must not create the file named at the prompt.
        EXPECT_FALSE(std::filesystem::exists(hex ? "t.h" : "t.S"));
    }
    // The environment belongs to the whole process, so a later test would otherwise meet this
    // missing device.
    unsetenv("KAVIM_COM2");
}

}  // namespace
