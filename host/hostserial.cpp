// Host serial access for kt5sim: ptys and named ttys (opened, locked and framed by host/hostdev),
// waits with deadlines and non-blocking byte moves. See hostserial.h for the contract.
#include "host/hostserial.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "host/char_format.h"
#include "host/hostdev.h"
#include "host/syscalls.h"

// Drives one serial line at a time, a pty master or a locked device, from opening and configuring
// through waits and byte moves to close(). Opening closes the previous line first. Saved settings
// exist only for a device, and close() uses their presence to choose between restoring them and a
// plain close. A hang-up that wait() sees on a device is remembered in gone_, which turns a later
// empty read() from "nothing yet" into "line gone". Signals only set a flag, which the waiting
// code polls.
struct HostLine::Saved {
    termios tio;  // settings found at open, put back at close
};

namespace {

constexpr int64_t MAX_WAIT_NS = 200'000'000;  // longest single sleep, so Ctrl-C is seen soon

// Nothing resets this, so after the first signal each later wait() returns at once.
std::atomic<bool> interrupt_flag{false};

void on_interrupt(int) { interrupt_flag.store(true); }

std::string errno_text(int err) { return std::strerror(err); }

// The rates a serial adapter's driver is known to take (termios has a constant for each).
constexpr uint32_t STANDARD_RATES[] = {
    50,   75,   110,  134,   150,   200,   300,    600,    1200,   1800,
    2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600,
};

bool is_standard_rate(uint32_t baud) {
    for (uint32_t r : STANDARD_RATES)
        if (r == baud) return true;
    return false;
}

}  // namespace

HostLine::HostLine() = default;

HostLine::~HostLine() { close(); }

bool HostLine::open_pty(std::string* error) {
    close();
    std::string slave_path;
    int slave = -1;
    int fd = hostdev_open_pty(&slave_path, &slave, error);
    if (fd < 0) return false;
    fd_ = fd;
    slave_fd_ = slave;
    pty_ = true;
    gone_ = false;
    path_ = slave_path;
    return true;
}

bool HostLine::open_device(const std::string& path, std::string* error) {
    close();
    // Held locally until the open succeeds; a failed open leaves saved_ empty, with nothing for
    // close() to restore.
    auto saved = std::make_unique<Saved>();
    int err = 0;
    int fd = hostdev_open_tty(path, &saved->tio, &err, error);
    if (fd < 0) return false;
    fd_ = fd;
    pty_ = false;
    gone_ = false;
    path_ = path;
    saved_ = std::move(saved);
    return true;
}

bool HostLine::configure(const HostLineFormat& fmt, std::string* error) {
    int fd = pty_ ? slave_fd_ : fd_;
    if (fd < 0) {
        *error = "no line is open";
        return false;
    }
    // mark_errors stays false, so received bytes arrive unaltered, with no \377 escapes for read()
    // to decode.
    HostFraming f;
    f.rate = fmt.baud;
    if (!pty_) {  // a pty carries bytes, not bits: eight data bits, and the rate only as a label
        if (fmt.data_bits < 5 || fmt.data_bits > 8 || fmt.stop_bits < 1 || fmt.stop_bits > 2) {
            *error = "unsupported character format";
            return false;
        }
        f.data_bits = fmt.data_bits;
        f.two_stop = fmt.stop_bits == 2;
        // The letter must be upper case here: 'e' is refused, since nothing folds it as
        // line_parse_format does.
        if (!line_parity_of_letter(fmt.parity, &f.parity)) {
            *error = std::string("unknown parity '") + fmt.parity + "'";
            return false;
        }
        if (!is_standard_rate(fmt.baud)) {
            *error = std::to_string(fmt.baud) + " baud is not a standard rate; " + path_ +
                     " takes 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 and the like";
            return false;
        }
    }
    if (hostdev_set_framing(fd, f) != 0) {
        *error = "cannot set " + path_ + " to the line settings: " + errno_text(errno);
        return false;
    }
    if (!pty_) {
        // Drops bytes queued in both directions under the old settings. TCFLSH takes the queue
        // selector itself as its argument, not a pointer to it, hence the cast.
        sys().ioctl(fd, TCFLSH, reinterpret_cast<void*>(static_cast<uintptr_t>(TCIOFLUSH)));
        int lines = TIOCM_DTR | TIOCM_RTS;
        sys().ioctl(fd, TIOCMBIS, &lines);  // a three-wire adapter has no modem lines
    }
    return true;
}

// A return of 0 does not prove the deadline has passed: with one second left, a quiet call sleeps
// 200 ms and returns 0, so callers loop against host_now_ns(). A deadline already past still polls
// once without sleeping.
int HostLine::wait(int64_t until_ns, bool watch_stdin) {
    if (interrupt_flag.load()) return HOST_INTERRUPTED;
    int64_t left = until_ns - host_now_ns();
    if (left < 0) left = 0;
    // The cap also bounds the delay when a signal lands after the flag test but before ppoll
    // starts, where it would not cut the sleep short.
    if (left > MAX_WAIT_NS) left = MAX_WAIT_NS;
    pollfd fds[2];
    nfds_t n = 0;
    fds[n++] = {fd_, POLLIN, 0};
    if (watch_stdin) fds[n++] = {STDIN_FILENO, POLLIN, 0};
    timespec ts{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    int r = sys().ppoll(fds, n, &ts, nullptr);
    if (r < 0) return errno == EINTR && interrupt_flag.load() ? HOST_INTERRUPTED : 0;
    int flags = 0;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        flags |= HOST_LINE_READY;
        // While POLLIN is still set, bytes remain to be drained, so a hang-up counts only once it
        // comes without it.
        if (!(fds[0].revents & POLLIN) && !pty_) gone_ = true;
    }
    if (watch_stdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) flags |= HOST_STDIN_READY;
    if (interrupt_flag.load()) flags |= HOST_INTERRUPTED;
    return flags;
}

long HostLine::read(uint8_t* buf, size_t cap) {
    if (fd_ < 0) return -1;
    ssize_t n = sys().read(fd_, buf, cap);
    if (n > 0) return static_cast<long>(n);
    // After a hang-up, "try again" would repeat forever, so gone_ makes it final.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return gone_ ? -1 : 0;
    // The master sees EIO only while no slave is open; ours always is, but be safe.
    if (n < 0 && errno == EIO && pty_) return 0;
    // With VMIN and VTIME at 0, a raw tty may return 0 just because no byte is waiting; it means
    // the end only after wait() has set gone_.
    if (n == 0 && !gone_) return 0;
    return -1;
}

// May take fewer than n bytes; the caller keeps the rest and offers it again.
long HostLine::write(const uint8_t* bytes, size_t n) {
    if (fd_ < 0) return -1;
    ssize_t w = sys().write(fd_, bytes, n);
    if (w >= 0) return static_cast<long>(w);
    if (errno == EAGAIN || errno == EINTR || (errno == EIO && pty_)) return 0;
    return -1;
}

void HostLine::close() {
    // hostdev_release_tty closes the descriptor as well, so exactly one of these branches may run.
    if (fd_ >= 0 && saved_)
        hostdev_release_tty(fd_, saved_->tio);
    else if (fd_ >= 0)
        sys().close(fd_);
    if (slave_fd_ >= 0) sys().close(slave_fd_);
    fd_ = -1;
    slave_fd_ = -1;
    pty_ = false;
    gone_ = false;
    saved_.reset();
    path_.clear();
}

// The monotonic clock does not jump when the system time is set. Deadlines for wait() must come
// from this clock.
int64_t host_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Returns -1 for an interrupt as well as for an error; host_interrupted() tells them apart. Other
// signals just restart the read.
long host_stdin_read(char* buf, size_t cap) {
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, cap);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
        if (interrupt_flag.load()) return -1;
    }
}

// After this call these signals no longer end the process, so the program's loops must check for
// HOST_INTERRUPTED or host_interrupted() and leave by themselves.
void host_catch_interrupt() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

bool host_interrupted() { return interrupt_flag.load(); }
