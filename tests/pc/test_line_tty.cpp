// The host tty back-end on a pty made by the test: a 9600 8N1 exchange programmed through the
// registers, exclusive opening, the user's messages for missing, busy and forbidden devices, and
// no spinning on a silent or hung-up line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/syscalls.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/line.h"
#include "pc/pic8259.h"
#include "pc/ports.h"
#include "pc/uart8250.h"
#include "test_uart_util.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pty {
    int master = -1;    // the far end, held by the test
    std::string slave;  // the path the UART opens
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    std::string read_exactly(size_t n, int timeout_ms) {
        std::string got;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < n && Clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buf[256];
            ssize_t k = read(master, buf, sizeof buf);
            if (k > 0) got.append(buf, static_cast<size_t>(k));
        }
        return got;
    }
};

// A back-end between the UART and the host tty that counts the line thread's rounds: each round
// asks inputs_poll_ms before it sleeps, so a thread that spins shows as a run of calls.
class RoundCounter : public LineBackend {
public:
    explicit RoundCounter(std::unique_ptr<LineBackend> tty) : tty_(std::move(tty)) {}
    const char* name() const override { return tty_->name(); }
    void apply(const LineSettings& s) override { tty_->apply(s); }
    ModemInputs inputs() override { return tty_->inputs(); }
    size_t receive(LineByte* out, size_t max) override { return tty_->receive(out, max); }
    void transmit(uint8_t value) override { tty_->transmit(value); }
    int wait_fd() override { return tty_->wait_fd(); }
    bool own_wire() const override { return tty_->own_wire(); }
    void hold_output(bool held) override { tty_->hold_output(held); }
    int inputs_poll_ms() override {
        ++rounds;
        return tty_->inputs_poll_ms();
    }
    std::atomic<int> rounds{0};  // calls of inputs_poll_ms

private:
    std::unique_ptr<LineBackend> tty_;
};

struct TtyTest : ::testing::Test {
    Pty pty;
    void SetUp() override {
        ASSERT_FALSE(pty.slave.empty()) << "no pty available";
        uart_reset_all();
        sys_reset();
        setenv("KAVIM_COM1", pty.slave.c_str(), 1);
    }
    void TearDown() override {
        sys_reset();
        uart_reset_all();
        unsetenv("KAVIM_COM1");
        unsetenv("KAVIM_COM2");
    }
};

// 8N1 at 115200 / divisor bit/s, through the divisor latch as a program sets it.
void program_8n1(uint16_t base, uint16_t divisor) {
    outportb(base + UART_LCR, LCR_DLAB | 0x03);
    outportb(base + UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
    outportb(base + UART_DLM, static_cast<uint8_t>(divisor >> 8));
    outportb(base + UART_LCR, 0x03);
}

void program_9600_8n1(uint16_t base) {
    program_8n1(base, 12);
    outportb(base + UART_MCR, MCR_DTR | MCR_RTS);
}

TEST_F(TtyTest, ExchangesBytesAt9600) {
    char msg[256];
    ASSERT_EQ(uart_connect(COM1_BASE, msg, sizeof msg), UART_OK) << msg;
    program_9600_8n1(COM1_BASE);
    EXPECT_EQ(inportb(COM1_BASE + UART_MSR) & 0xF0, MSR_CTS | MSR_DSR | MSR_DCD)
        << "a pty has no modem lines: CTS, DSR, DCD read as on";

    const std::string out = "KT-5A 9600 8N1\r\n";
    Clock::time_point start = Clock::now();
    for (char c : out) {
        while (!(inportb(COM1_BASE + UART_LSR) & LSR_THRE))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        outportb(COM1_BASE + UART_THR, static_cast<uint8_t>(c));
    }
    EXPECT_EQ(pty.read_exactly(out.size(), 2000), out);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The pty takes each character as THR is written: the first two at once (the shift register
    // and THR), each later one when THR has room, a character time apart.
    EXPECT_GE(took, static_cast<double>(out.size() - 2) * 10 / 9600.0)
        << "paced at 9600, not at pty speed";

    const std::string in = "\x00\xFF:00\r\n";
    ASSERT_EQ(write(pty.master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    std::string got;
    ASSERT_TRUE(wait_until(
        [&] {
            if (inportb(COM1_BASE + UART_LSR) & LSR_DR)
                got.push_back(static_cast<char>(inportb(COM1_BASE)));
            return got.size() == in.size();
        },
        2000));
    EXPECT_EQ(got, in) << "NUL and FFh pass unchanged";

    // A later burst is taken as promptly as the first: an empty read is no hang-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got.clear();
    start = Clock::now();
    ASSERT_EQ(write(pty.master, "again", 5), 5);
    ASSERT_TRUE(wait_until(
        [&] {
            if (inportb(COM1_BASE + UART_LSR) & LSR_DR)
                got.push_back(static_cast<char>(inportb(COM1_BASE)));
            return got.size() == 5;
        },
        2000));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.05);
}

// A host tty has a wire of its own that spends each character's time, so the model adds none:
// the far end has a character as soon as THR is written (while TEMT still waits out the
// character time), and a character from the far end is in RBR as soon as it is read. A burst
// still enters RBR a character at a time, half a character apart, none overrun. At 110 bit/s
// (91 ms a character) a model that waited for the wire itself would be late by a whole
// character time.
TEST_F(TtyTest, AHostTtyCarriesTheCharacterTimeItself) {
    char msg[256];
    ASSERT_EQ(uart_connect(COM1_BASE, msg, sizeof msg), UART_OK) << msg;
    program_8n1(COM1_BASE, 1047);  // 115200 / 1047: 110 bit/s
    const double char_s = 10 / (115200.0 / 1047);

    Clock::time_point start = Clock::now();
    outportb(COM1_BASE + UART_THR, 'x');
    EXPECT_EQ(pty.read_exactly(1, 2000), "x");
    double handed = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(handed, char_s * 2 / 3) << "the tty gets the character as THR is written";
    EXPECT_FALSE(inportb(COM1_BASE + UART_LSR) & LSR_TEMT) << "the character is still on the wire";
    ASSERT_TRUE(wait_until([] { return (inportb(COM1_BASE + UART_LSR) & LSR_TEMT) != 0; }, 2000));
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), char_s * 0.95)
        << "TEMT waits out the character time";

    auto receive = [](size_t n, std::string* got, uint8_t* errors) {
        return wait_until(
            [&] {
                uint8_t lsr = inportb(COM1_BASE + UART_LSR);
                *errors |= lsr & LSR_ERRORS;
                if (lsr & LSR_DR) got->push_back(static_cast<char>(inportb(COM1_BASE)));
                return got->size() == n;
            },
            3000);
    };
    std::string got;
    uint8_t errors = 0;
    start = Clock::now();
    ASSERT_EQ(write(pty.master, "y", 1), 1);
    ASSERT_TRUE(receive(1, &got, &errors));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), char_s * 2 / 3)
        << "a character from the tty is in RBR when it is read";

    got.clear();
    start = Clock::now();
    ASSERT_EQ(write(pty.master, "abcd", 4), 4);
    ASSERT_TRUE(receive(4, &got, &errors));
    EXPECT_EQ(got, "abcd");
    EXPECT_EQ(errors, 0) << "no overrun in a burst";
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 3 * char_s / 2 * 0.95)
        << "a burst enters RBR half a character apart";
}

TEST_F(TtyTest, OpenedExclusivelyAndReleasedOnDisconnect) {
    char msg[256];
    ASSERT_EQ(uart_connect(COM1_BASE, msg, sizeof msg), UART_OK) << msg;
    EXPECT_EQ(uart_connect(COM1_BASE, msg, sizeof msg), UART_OK) << "already connected: kept";

    int err = 0;
    char text[256];
    EXPECT_EQ(line_tty_open(pty.slave.c_str(), &err, text, sizeof text), nullptr);
    EXPECT_EQ(err, EBUSY);
    EXPECT_NE(std::string(text).find(pty.slave), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("in use"), std::string::npos) << text;

    int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);  // root passes TIOCEXCL; look at it
    ASSERT_GE(fd, 0);
    int excl = 0;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1);
    uart_disconnect(COM1_BASE);
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0) << "TIOCNXCL on close";
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is released";
    close(fd);
}

TEST_F(TtyTest, FailuresGiveTheUserAMessage) {
    struct Case {
        const char* device;    // KAVIM_COM2 (nullptr: the pty)
        int open_errno;        // fault injected into the open (0 none)
        int code;              // uart_connect result
        const char* words[2];  // the message names these
    } cases[] = {
        {"/nonexistent/ttyUSB9", 0, UART_NO_DEVICE, {"/nonexistent/ttyUSB9", "KAVIM_COM2"}},
        {nullptr, EACCES, UART_NO_PERMISSION, {"dialout", "COM2"}},
        {nullptr, EPERM, UART_NO_PERMISSION, {"dialout", "permission"}},
        {nullptr, EBUSY, UART_BUSY, {"in use", "COM2"}},
        {"/dev/null", 0, UART_FAILED, {"/dev/null", "not a serial device"}},
    };
    for (const Case& c : cases) {
        std::string device = c.device ? c.device : pty.slave;
        setenv("KAVIM_COM2", device.c_str(), 1);
        sys_reset();
        if (c.open_errno) sys_fail_nth(SYS_OPEN, 1, c.open_errno);
        char msg[512] = "unset";
        EXPECT_EQ(uart_connect(COM2_BASE, msg, sizeof msg), c.code) << device;
        for (const char* w : c.words) EXPECT_NE(std::string(msg).find(w), std::string::npos) << msg;
        EXPECT_NE(std::string(msg).find(device), std::string::npos) << msg;
        EXPECT_FALSE(uart_at(COM2_BASE)->connected());
    }
    char msg[128];
    EXPECT_EQ(uart_connect(0x3E8, msg, sizeof msg), UART_NO_PORT);
    EXPECT_NE(std::string(msg).find("03E8"), std::string::npos) << msg;
}

// The line thread sleeps on the tty while the line is silent, and looks at a hung-up one again
// only every HANGUP_RETRY_MS (100 ms): its rounds are counted over a stretch of each, and a
// loaded machine can only make them fewer.
TEST_F(TtyTest, SilentAndHungUpLinesDoNotSpin) {
    constexpr int WATCH_MS = 300;
    constexpr int HANGUP_RETRY_MS = 100;
    int err = 0;
    char msg[256];
    RoundCounter line(line_tty_open(pty.slave.c_str(), &err, msg, sizeof msg));
    ASSERT_EQ(err, 0) << msg;
    ASSERT_EQ(uart_connect_line(COM1_BASE, &line), 0);
    struct Unplug {
        ~Unplug() { uart_connect_line(COM1_BASE, nullptr); }  // before line goes
    } unplug;
    program_9600_8n1(COM1_BASE);
    outportb(COM1_BASE + UART_THR, 'k');
    ASSERT_EQ(pty.read_exactly(1, 2000), "k");
    ASSERT_TRUE(uart_at(COM1_BASE)->wait_transmit_empty(1000));
    int before = line.rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(WATCH_MS));
    EXPECT_LE(line.rounds - before, 2) << "silent line: the thread woke with nothing to do";

    close(pty.master);  // the far end goes away
    pty.master = -1;
    outportb(COM1_BASE + UART_THR, 'x');  // sent into nothing
    EXPECT_TRUE(uart_at(COM1_BASE)->wait_transmit_empty(1000));
    before = line.rounds;
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(WATCH_MS));
    auto watched =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Each retry is a round or two (the back-end asked, then the next deadline).
    EXPECT_LE(line.rounds - before, 2 * (watched / HANGUP_RETRY_MS + 2)) << "hung-up line";
}

// A tty with modem lines is stood in for by the pty: TIOCMGET answers, and reads return what
// the kernel would give with PARMRK marking.
SysCalls host_calls;
std::string script;  // bytes the next reads return
int fake_ioctl(int fd, unsigned long request, void* arg) {
    if (request == TIOCMGET) {
        *static_cast<int*>(arg) = TIOCM_CTS | TIOCM_CAR;
        return 0;
    }
    return host_calls.ioctl(fd, request, arg);
}
ssize_t fake_read(int, void* buf, size_t n) {
    if (script.empty()) {
        errno = EAGAIN;
        return -1;
    }
    size_t k = std::min(n, script.size());
    script.copy(static_cast<char*>(buf), k);
    script.erase(0, k);
    return static_cast<ssize_t>(k);
}

TEST_F(TtyTest, MarkedErrorsAndBreaksDecode) {
    host_calls = sys_table();
    sys_table().ioctl = fake_ioctl;
    int err = 0;
    char text[256];
    auto line = line_tty_open(pty.slave.c_str(), &err, text, sizeof text);
    ASSERT_NE(line, nullptr) << text;
    ModemInputs in = line->inputs();
    EXPECT_TRUE(in.cts && in.dcd && !in.dsr && !in.ri) << "modem lines from TIOCMGET";
    LineSettings even;
    even.parity = Parity::Even;
    line->apply(even);
    sys_table().read = fake_read;
    struct Case {
        std::string raw;
        std::vector<std::pair<uint8_t, uint8_t>> got;  // value, flags
        const char* what;
    } cases[] = {
        {"A", {{'A', 0}}, "plain"},
        {"\xFF\xFF", {{0xFF, 0}}, "a doubled FFh is one data byte"},
        {std::string("\xFF\0\0", 3), {{0, LINE_BREAK}}, "break"},
        {std::string("\xFF\0C", 3), {{'C', LINE_PARITY_ERROR}}, "character with an error"},
        {"\xFF", {}, "a mark split across reads waits ..."},
        {"\xFF", {{0xFF, 0}}, "... for its second byte"},
        {"\xFFQ", {{0xFF, 0}, {'Q', 0}}, "FFh then anything else: both are data"},
    };
    for (const Case& c : cases) {
        script = c.raw;
        LineByte out[8];
        size_t n = line->receive(out, 8);
        ASSERT_EQ(n, c.got.size()) << c.what;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].value, c.got[i].first) << c.what;
            EXPECT_EQ(out[i].flags, c.got[i].second) << c.what;
        }
    }
    line.reset();
    sys_reset();
}

// On a tty with modem lines the outputs follow the registers one change at a time.
std::vector<std::pair<unsigned long, int>> asked;  // ioctl requests recorded, with their bits
int recording_ioctl(int fd, unsigned long request, void* arg) {
    if (request == TIOCMBIS || request == TIOCMBIC) {
        asked.push_back({request, *static_cast<int*>(arg)});
        return 0;
    }
    if (request == TIOCSBRK || request == TIOCCBRK) {
        asked.push_back({request, 0});
        return 0;
    }
    return fake_ioctl(fd, request, arg);
}

TEST_F(TtyTest, ModemOutputsAndBreakFollowTheSettings) {
    host_calls = sys_table();
    sys_table().ioctl = recording_ioctl;
    int err = 0;
    char text[256];
    auto line = line_tty_open(pty.slave.c_str(), &err, text, sizeof text);
    ASSERT_NE(line, nullptr) << text;
    LineSettings s;
    line->apply(s);  // the first apply sets everything
    asked.clear();
    struct Case {
        bool dtr, rts, brk;
        std::vector<std::pair<unsigned long, int>> want;
        const char* what;
    } cases[] = {
        {true, false, false, {{TIOCMBIS, TIOCM_DTR}}, "DTR raised"},
        {true, true, false, {{TIOCMBIS, TIOCM_RTS}}, "RTS raised"},
        {true, true, false, {}, "nothing changed: nothing asked"},
        {true, true, true, {{TIOCSBRK, 0}}, "break on"},
        {false, true, false, {{TIOCMBIC, TIOCM_DTR}, {TIOCCBRK, 0}}, "DTR dropped, break off"},
    };
    for (const Case& c : cases) {
        s.dtr = c.dtr;
        s.rts = c.rts;
        s.break_on = c.brk;
        asked.clear();
        line->apply(s);
        EXPECT_EQ(asked, c.want) << c.what;
    }
    line.reset();
    sys_reset();
}

// A peer that is slow to read makes the device refuse characters for a while; none is lost.
std::atomic<int> refusals{0};
ssize_t refusing_write(int fd, const void* buf, size_t n) {
    if (refusals > 0) {
        --refusals;
        errno = EAGAIN;
        return -1;
    }
    return host_calls.write(fd, buf, n);
}

TEST_F(TtyTest, RefusedOutputIsOfferedAgain) {
    host_calls = sys_table();
    refusals = 3;
    sys_table().write = refusing_write;  // before the line thread sees the device
    char msg[256];
    ASSERT_EQ(uart_connect(COM1_BASE, msg, sizeof msg), UART_OK) << msg;
    program_9600_8n1(COM1_BASE);
    outportb(COM1_BASE + UART_THR, 'o');
    outportb(COM1_BASE + UART_THR, 'k');
    EXPECT_EQ(pty.read_exactly(2, 2000), "ok");
    EXPECT_EQ(refusals, 0);
    uart_disconnect(COM1_BASE);
}

// More than the model's wire and the kernel hold at once: every byte still comes through.
TEST_F(TtyTest, LongBurstArrivesComplete) {
    char msg[256];
    ASSERT_EQ(uart_connect(COM1_BASE, msg, sizeof msg), UART_OK) << msg;
    program_8n1(COM1_BASE, 1);  // 115200
    std::string block;
    for (int i = 0; i < 6000; ++i) block.push_back(static_cast<char>('A' + i % 26));
    std::thread writer([&] {  // the pty takes a few kilobytes at a time
        size_t done = 0;
        while (done < block.size()) {
            ssize_t k = write(pty.master, block.data() + done, block.size() - done);
            if (k > 0)
                done += static_cast<size_t>(k);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::string got;
    uint8_t seen = 0;
    wait_until(
        [&] {
            uint8_t lsr = inportb(COM1_BASE + UART_LSR);
            seen |= lsr;
            if (lsr & LSR_DR) got.push_back(static_cast<char>(inportb(COM1_BASE)));
            return got.size() == block.size();
        },
        10000);
    writer.join();
    EXPECT_EQ(got.size(), block.size());
    EXPECT_TRUE(got == block) << "bytes lost or changed";
    EXPECT_EQ(seen & LSR_OE, 0);
}

}  // namespace

namespace {

// The receive handler of the burst test: every character with the line status it came with.
std::atomic<int> burst_count{0};
uint8_t burst_bytes[4096];
std::atomic<uint8_t> burst_errors{0};

void burst_entry() {
    while ((inportb(COM1_BASE + UART_IIR) & 0x07) == IIR_RDA) {
        burst_errors |= inportb(COM1_BASE + UART_LSR) & LSR_ERRORS;
        uint8_t b = inportb(COM1_BASE + UART_RBR);
        int n = burst_count.load();
        if (n < static_cast<int>(sizeof burst_bytes)) burst_bytes[n] = b;
        burst_count = n + 1;
    }
    outportb(PIC_COMMAND, PIC_EOI);
}

}  // namespace

// Characters that reach the tty faster than the line could carry them (a burst written at
// once) go through RBR and the receive handler one by one: with the handler free to run, none
// is lost; with interrupts held off past the UART's grace, RBR overruns as on the chip (OE,
// a character replaced), and what comes after the hold still arrives in order.
TEST_F(TtyTest, ABurstGoesThroughTheHandlerOrOverrunsWhenItIsHeldOff) {
    struct Case {
        const char* what;
        size_t size;
        int hold_ms;  // interrupts disabled this long as the burst arrives
    } cases[] = {
        {"handler free", 3000, 0},
        {"interrupts held off", 40, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uart_reset_all();
        char msg[256];
        ASSERT_EQ(uart_connect(COM1_BASE, msg, sizeof msg), UART_OK) << msg;
        program_8n1(COM1_BASE, 1);  // 115200 bit/s
        burst_count = 0;
        burst_errors = 0;
        setvect(0x0C, burst_entry);
        outportb(COM1_BASE + UART_IER, IER_RDA);
        outportb(COM1_BASE + UART_MCR, MCR_OUT2 | MCR_DTR | MCR_RTS);
        outportb(PIC_MASK, static_cast<uint8_t>(inportb(PIC_MASK) & ~(1u << COM1_IRQ)));
        std::string sent;
        for (size_t i = 0; i < c.size; ++i) sent.push_back(static_cast<char>('A' + i % 26));
        if (c.hold_ms) disable();
        ASSERT_EQ(write(pty.master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        if (c.hold_ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.hold_ms));
            enable();
        }
        auto quiet = [&] {
            int before = burst_count.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return burst_count.load() == before && before > 0;
        };
        ASSERT_TRUE(wait_until(quiet, 5000));
        std::string got(reinterpret_cast<const char*>(burst_bytes),
                        static_cast<size_t>(burst_count.load()));
        if (!c.hold_ms) {
            EXPECT_EQ(got, sent) << "every character, in order";
            EXPECT_EQ(burst_errors.load(), 0) << "no overrun";
        } else {
            EXPECT_TRUE(burst_errors.load() & LSR_OE)
                << "RBR overran while the handler could not run";
            EXPECT_LT(got.size(), sent.size()) << "the characters replaced in RBR are gone";
            EXPECT_GT(got.size(), sent.size() / 2) << "only those: the rest follows";
            size_t at = 0;  // what arrived is what was sent, in order, with some left out
            for (char ch : got) {
                at = sent.find(ch, at);
                ASSERT_NE(at, std::string::npos);
                ++at;
            }
            EXPECT_EQ(got.back(), sent.back()) << "the end of the burst arrives";
        }
        outportb(PIC_MASK, inportb(PIC_MASK) | (1u << COM1_IRQ));
        outportb(COM1_BASE + UART_IER, 0);
        setvect(0x0C, nullptr);
    }
}

namespace {

// The transmit handler of the block test: the block's next character into THR, with the clock
// the program could read as it wrote it.
std::string tx_block;
std::vector<uint64_t> tx_written_ms;
std::atomic<size_t> tx_next{0};

void tx_entry() {
    while ((inportb(COM1_BASE + UART_IIR) & 0x07) == IIR_THRE) {
        size_t i = tx_next.load();
        if (i == tx_block.size()) break;
        tx_written_ms[i] = clock_ms();
        outportb(COM1_BASE + UART_THR, static_cast<uint8_t>(tx_block[i]));
        tx_next = i + 1;
    }
    outportb(PIC_COMMAND, PIC_EOI);
}

}  // namespace

// A block sent by the THR-empty interrupt at 115200 (11.5 characters a millisecond): the
// characters whose time falls in one millisecond of the program's clock leave the host in one
// write, yet the program never sees the line ahead of its rate (no more characters taken by a
// clock reading than the line can have carried by the end of that millisecond), the far end gets
// every character in order, and TEMT comes no sooner than the block's line time.
TEST_F(TtyTest, ABlockLeavesInFewWritesAndNeverAheadOfTheLine) {
    clock_set_manual(false);  // the program's clock is the host's
    char msg[256];
    ASSERT_EQ(uart_connect(COM1_BASE, msg, sizeof msg), UART_OK) << msg;
    program_8n1(COM1_BASE, 1);  // 115200 bit/s
    const double char_ms = 10 * 1000 / 115200.0;
    tx_block.clear();
    for (int i = 0; i < 3000; ++i) tx_block.push_back(static_cast<char>('a' + i % 26));
    tx_written_ms.assign(tx_block.size(), 0);
    tx_next = 0;
    setvect(0x0C, tx_entry);
    outportb(COM1_BASE + UART_MCR, MCR_OUT2 | MCR_DTR | MCR_RTS);
    outportb(PIC_MASK, static_cast<uint8_t>(inportb(PIC_MASK) & ~(1u << COM1_IRQ)));
    int writes_before = sys_calls_made(SYS_WRITE);
    Clock::time_point start = Clock::now();
    outportb(COM1_BASE + UART_IER, IER_THRE);  // THR is empty: the handler starts the block
    std::string got = pty.read_exactly(tx_block.size(), 10000);
    ASSERT_TRUE(wait_until([] { return (inportb(COM1_BASE + UART_LSR) & LSR_TEMT) != 0; }, 2000));
    double took_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    int writes = sys_calls_made(SYS_WRITE) - writes_before;
    outportb(COM1_BASE + UART_IER, 0);
    outportb(PIC_MASK, inportb(PIC_MASK) | (1u << COM1_IRQ));
    setvect(0x0C, nullptr);

    EXPECT_TRUE(got == tx_block) << "every character, in order (" << got.size() << " of "
                                 << tx_block.size() << ")";
    EXPECT_GE(took_ms, static_cast<double>(tx_block.size() - 1) * char_ms * 0.99)
        << "TEMT after the block's line time";
    EXPECT_LT(writes, static_cast<int>(tx_block.size() / 4))
        << "a millisecond's characters in one write";
    for (size_t i = 0; i < tx_block.size(); ++i) {
        double line_can_have =
            static_cast<double>(tx_written_ms[i] + 1 - tx_written_ms[0]) / char_ms + 3;
        ASSERT_LE(static_cast<double>(i), line_can_have)
            << "character " << i << " taken ahead of the line";
    }
}
