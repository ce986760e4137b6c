// The host tty or pty back-end of the UART: opened exclusively and raw, framed and clocked as the
// program programs the UART, modem lines both ways, break, and marked parity and framing errors.
// A pty has no modem lines and no framing of its own: it stays 8N1 and reports CTS, DSR, DCD on.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>

#include "host/hostdev.h"
#include "host/syscalls.h"
#include "line_tty_internal.h"
#include "pc/line.h"

namespace {

constexpr int MODEM_POLL_MS = 20;     // how often a real tty's CTS, DSR, RI, DCD are read
constexpr int HANGUP_RETRY_MS = 100;  // how often a hung-up device is tried again
constexpr int OUTPUT_RETRY_MS = 10;   // how often characters the device refused are offered again
constexpr size_t OUT_QUEUE_MAX = 65536;  // characters kept for a peer that does not read
constexpr uint8_t MARK = 0xFF;           // PARMRK escape byte

class TtyLine : public LineBackend {
public:
    TtyLine(std::string path, int fd, bool modem, const termios& saved)
        : path_(std::move(path)), fd_(fd), modem_(modem), saved_(saved) {}

    ~TtyLine() override {
        flush();
        hostdev_release_tty(fd_, saved_);
    }

    const char* name() const override { return path_.c_str(); }

    void apply(const LineSettings& s) override {
        if (!modem_) return;  // a pty: 8N1, no lines; the registers keep the settings
        if (!applied_ || s.divisor != last_.divisor || s.data_bits != last_.data_bits ||
            s.parity != last_.parity || s.stop_half_bits != last_.stop_half_bits)
            line_termios2_apply(fd_, s, hostdev_ioctl);
        if (!applied_ || s.dtr != last_.dtr) set_line(TIOCM_DTR, s.dtr);
        if (!applied_ || s.rts != last_.rts) set_line(TIOCM_RTS, s.rts);
        if (!applied_ || s.break_on != last_.break_on)
            sys().ioctl(fd_, s.break_on ? TIOCSBRK : TIOCCBRK, nullptr);
        last_ = s;
        applied_ = true;
    }

    ModemInputs inputs() override {
        if (!modem_) return {true, true, false, true};
        int bits = 0;
        if (sys().ioctl(fd_, TIOCMGET, &bits) < 0) return {};  // unplugged: all lines low
        return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RNG) != 0,
                (bits & TIOCM_CAR) != 0};
    }

    size_t receive(LineByte* out, size_t max) override {
        if (!held_) flush();
        if (!hung_ || std::chrono::steady_clock::now() >= retry_at_) read_device(max);
        size_t n = 0;
        while (n < max && !decoded_.empty()) {
            out[n++] = decoded_.front();
            decoded_.pop_front();
        }
        return n;
    }

    void transmit(uint8_t value) override {
        if (out_.size() < OUT_QUEUE_MAX) out_.push_back(value);
        if (!held_) flush();
    }

    void hold_output(bool held) override {
        held_ = held;
        if (!held) flush();
    }

    int wait_fd() override { return hung_ ? -1 : fd_; }
    bool own_wire() const override { return true; }
    int inputs_poll_ms() override {
        if (hung_) return HANGUP_RETRY_MS;
        if (modem_) return MODEM_POLL_MS;
        return refused_ ? OUTPUT_RETRY_MS : 0;  // a pty peer that is slow to read
    }

private:
    void set_line(int bit, bool on) { sys().ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit); }

    void flush() {
        refused_ = false;
        while (!out_.empty()) {
            uint8_t chunk[256];
            size_t n = 0;
            while (n < sizeof chunk && n < out_.size()) chunk[n] = out_[n], ++n;
            ssize_t put = sys().write(fd_, chunk, n);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // kept for later
                refused_ = true;
                return;
            }
            if (put <= 0) {  // nobody at the other end: the characters are gone, as on a wire
                out_.clear();
                return;
            }
            out_.erase(out_.begin(), out_.begin() + put);
        }
    }

    bool hung_up() {
        pollfd p{fd_, POLLIN, 0};
        return sys().poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
    }

    void read_device(size_t max) {
        uint8_t buf[256];
        while (decoded_.size() < max) {
            ssize_t got = sys().read(fd_, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                hung_ = false;
                return;
            }
            if (got == 0 && !hung_up()) {  // VMIN 0: nothing waiting
                hung_ = false;
                return;
            }
            if (got <= 0) {  // hang-up (EIO, or end of file with POLLHUP): retry, do not spin
                hung_ = true;
                retry_at_ =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(HANGUP_RETRY_MS);
                return;
            }
            hung_ = false;
            for (ssize_t i = 0; i < got; ++i) unmark(buf[i]);
            // Less than asked for: the device is empty now, and what comes later makes its
            // descriptor readable again. No second read (and hang-up look) to find that out.
            if (static_cast<size_t>(got) < sizeof buf) return;
        }
    }

    // PARMRK decoding into decoded_: \377 \377 is \377, \377 \0 \0 a break, \377 \0 x a
    // character with a parity or framing error. A pty marks nothing.
    void unmark(uint8_t c) {
        if (!modem_) {
            decoded_.push_back({c, 0});
            return;
        }
        switch (mark_state_) {
        case 0:
            if (c == MARK)
                mark_state_ = 1;
            else
                decoded_.push_back({c, 0});
            return;
        case 1:
            mark_state_ = 0;
            if (c == 0) {
                mark_state_ = 2;
            } else if (c == MARK) {
                decoded_.push_back({MARK, 0});
            } else {  // not a mark after all: both are data
                decoded_.push_back({MARK, 0});
                decoded_.push_back({c, 0});
            }
            return;
        default:
            mark_state_ = 0;
            if (c == 0)
                decoded_.push_back({0, LINE_BREAK});
            else
                decoded_.push_back(
                    {c, last_.parity != Parity::None ? LINE_PARITY_ERROR : LINE_FRAMING_ERROR});
        }
    }

    std::string path_;              // device path, for messages
    int fd_;                        // the open device
    bool modem_;                    // a real tty with modem lines (false: a pty)
    termios saved_;                 // settings found at open, put back at close
    bool applied_ = false;          // last_ holds what was programmed
    LineSettings last_{};           // settings last programmed
    std::deque<uint8_t> out_;       // characters the device did not take yet
    std::deque<LineByte> decoded_;  // characters read and decoded, not yet handed to the UART
    int mark_state_ = 0;            // PARMRK decoding: 0 plain, 1 after \377, 2 after \377 \0
    bool hung_ = false;             // the device reported a hang-up
    bool held_ = false;             // transmit() queues only (hold_output)
    bool refused_ = false;          // the device refused characters the last time it was given
    std::chrono::steady_clock::time_point retry_at_{};  // when to read a hung-up device again
};

void put_message(char* message, size_t size, const std::string& text) {
    if (message && size) std::snprintf(message, size, "%s", text.c_str());
}

}  // namespace

int line_termios2_apply(int fd, const LineSettings& s, LineIoctl ioctl_fn) {
    HostFraming f;
    f.rate = static_cast<unsigned>(std::lround(line_bit_rate(s.divisor)));
    f.data_bits = s.data_bits;
    f.parity = s.parity;
    f.two_stop = s.stop_half_bits > 2;
    f.mark_errors = true;
    return hostdev_set_framing(fd, f, ioctl_fn);
}

std::unique_ptr<LineBackend> line_tty_open(const char* path, int* err, char* message, size_t size) {
    std::string dev = path ? path : "";
    termios saved{};
    int e = 0;
    std::string text;
    int fd = hostdev_open_tty(dev, &saved, &e, &text);
    if (err) *err = e;
    put_message(message, size, text);
    if (fd < 0) return nullptr;
    int bits = 0;
    bool modem = sys().ioctl(fd, TIOCMGET, &bits) == 0;  // a pty has no modem lines
    return std::make_unique<TtyLine>(dev, fd, modem, saved);
}
