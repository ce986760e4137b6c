// Host serial access for kt5sim: ptys, named ttys in raw mode, waits with deadlines and
// non-blocking byte moves, through plain termios. See hostserial.h for the contract.
#include "pc/hostserial.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Opens one serial line at a time, either a new pty or a named tty, sets it raw, and moves bytes
// without blocking. An open function comes first, then configure, then a loop of wait, read and
// write; close puts a named tty's old settings back. The wait function sleeps in short slices and
// returns flags, and it also notes a hangup that read later reports as an error. A signal handler
// sets one process-wide flag, which ends waits and the standard input read.
struct HostLine::Saved {
    termios tio;  // settings found at open, put back at close
};

namespace {

constexpr int64_t MAX_WAIT_NS = 200'000'000;  // longest single sleep, so Ctrl-C is seen soon

// Nothing clears this flag, so after the first caught signal each later wait returns
// HOST_INTERRUPTED at once.
std::atomic<bool> interrupt_flag{false};

// Runs in signal context, where little is allowed, so it stores the flag and leaves the reaction
// to the waiting loops.
void on_interrupt(int) { interrupt_flag.store(true); }

std::string errno_text(int err) { return std::strerror(err); }

struct BaudCode {
    uint32_t baud;  // bits per second
    speed_t code;   // termios speed constant
};
constexpr BaudCode BAUD_CODES[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool baud_code(uint32_t baud, speed_t* code) {
    for (const BaudCode& b : BAUD_CODES)
        if (b.baud == baud) {
            *code = b.code;
            return true;
        }
    return false;
}

}  // namespace

HostLine::HostLine() = default;

// Defined here, where Saved is a complete type, because destroying saved_ needs its full
// definition.
HostLine::~HostLine() { close(); }

bool HostLine::open_pty(std::string* error) {
    close();
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot make a pty: " + errno_text(errno);
        return false;
    }
    char name[128];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        *error = "cannot set up the pty: " + errno_text(errno);
        ::close(fd);
        return false;
    }
    // The far end stays open for the life of the line: configure sets the terminal modes through
    // it, and the master sees no hangup when another program closes its own copy.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        *error = std::string("cannot open the pty's far end ") + name + ": " + errno_text(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    slave_fd_ = slave;
    pty_ = true;
    gone_ = false;
    path_ = name;
    return true;
}

bool HostLine::open_device(const std::string& path, std::string* error) {
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Building the message may change errno, so the value is kept for the permission test
        // below.
        int e = errno;
        *error = "cannot open " + path + ": " + errno_text(e);
        if (e == EACCES || e == EPERM)
            *error += " (serial devices belong to the dialout group: sudo usermod -aG dialout "
                      "$USER, then log in again)";
        return false;
    }
    if (!isatty(fd)) {
        *error = path + " is not a serial device (not a tty)";
        ::close(fd);
        return false;
    }
    // The lock is advisory and stops only programs that also use flock; TIOCEXCL below makes the
    // kernel refuse later ordinary opens as well.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        *error = path + (e == EWOULDBLOCK ? " is in use by another program"
                                          : ": cannot lock it: " + errno_text(e));
        ::close(fd);
        return false;
    }
    auto saved = std::make_unique<Saved>();
    if (tcgetattr(fd, &saved->tio) != 0) {
        *error = "cannot read the settings of " + path + ": " + errno_text(errno);
        ::close(fd);
        return false;
    }
    // ENOTTY and EINVAL are tolerated, so a tty whose driver lacks this request still opens,
    // guarded by the lock alone.
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        *error = "cannot take " + path + " for this program alone: " + errno_text(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    pty_ = false;
    gone_ = false;
    path_ = path;
    saved_ = std::move(saved);
    return true;
}

// Builds the whole format in a local termios and applies it at the end, so a refused format leaves
// the line's settings unchanged.
bool HostLine::configure(const HostLineFormat& fmt, std::string* error) {
    int fd = pty_ ? slave_fd_ : fd_;
    if (fd < 0) {
        *error = "no line is open";
        return false;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        *error = "cannot read the settings of " + path_ + ": " + errno_text(errno);
        return false;
    }
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    // CLOCAL ignores the carrier line, so a cable without it still works; CREAD turns the receiver
    // on.
    tio.c_cflag |= CLOCAL | CREAD;
    // Size, parity and stop bits are cleared first because the choices below only add bits.
    tio.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    // With VMIN and VTIME both zero, a read on an empty line returns 0 at once, which is why read
    // does not take 0 as end of file.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t code = B9600;
    if (pty_) {
        // A pty carries bytes, not bits: eight data bits, and the rate only as a label.
        tio.c_cflag |= CS8;
        if (!baud_code(fmt.baud, &code)) code = B38400;
    } else {
        static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        if (fmt.data_bits < 5 || fmt.data_bits > 8 || fmt.stop_bits < 1 || fmt.stop_bits > 2) {
            *error = "unsupported character format";
            return false;
        }
        // The range check above keeps the index within 0 to 3; 7 data bits give index 2, CS7.
        tio.c_cflag |= sizes[fmt.data_bits - 5];
        if (fmt.stop_bits == 2) tio.c_cflag |= CSTOPB;
        switch (fmt.parity) {
        case 'N': break;
        case 'O': tio.c_cflag |= PARENB | PARODD; break;
        case 'E': tio.c_cflag |= PARENB; break;
        // CMSPAR makes the parity bit constant: with PARODD it is mark, without it space.
        case 'M': tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 'S': tio.c_cflag |= PARENB | CMSPAR; break;
        default:
            *error = std::string("unknown parity '") + fmt.parity + "'";
            return false;
        }
        if (!baud_code(fmt.baud, &code)) {
            *error = std::to_string(fmt.baud) + " baud is not a standard rate; " + path_ +
                     " takes 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 and the like";
            return false;
        }
    }
    cfsetispeed(&tio, code);
    cfsetospeed(&tio, code);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        *error = "cannot set " + path_ + " to the line settings: " + errno_text(errno);
        return false;
    }
    if (!pty_) {
        // Drops bytes queued under the previous settings, which could be garbled at the new rate.
        tcflush(fd, TCIOFLUSH);
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd, TIOCMBIS, &lines);  // a pty or a three-wire adapter has no modem lines
    }
    return true;
}

// Returns a set of flags, or 0 when nothing happened. Because of the sleep cap, 0 does not mean
// until_ns has passed: with a deadline one second away, a quiet line takes about five calls, so
// the caller must check the time itself.
int HostLine::wait(int64_t until_ns, bool watch_stdin) {
    if (interrupt_flag.load()) return HOST_INTERRUPTED;
    int64_t left = until_ns - host_now_ns();
    if (left < 0) left = 0;
    // A signal that lands after the flag check but before ppoll does not cut the sleep short; the
    // cap limits that delay to 200 ms.
    if (left > MAX_WAIT_NS) left = MAX_WAIT_NS;
    pollfd fds[2];
    nfds_t n = 0;
    // With no line open fd_ is -1, which ppoll skips, so the call still sleeps and can still watch
    // standard input.
    fds[n++] = {fd_, POLLIN, 0};
    if (watch_stdin) fds[n++] = {STDIN_FILENO, POLLIN, 0};
    timespec ts{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    int r = ppoll(fds, n, &ts, nullptr);
    if (r < 0) return errno == EINTR && interrupt_flag.load() ? HOST_INTERRUPTED : 0;
    int flags = 0;
    // Hangups and errors count as ready too, so the caller goes on to read and learns of them
    // there.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        flags |= HOST_LINE_READY;
        // While POLLIN is set, bytes received before the hangup are still waiting, so the line is
        // marked gone only once they are drained.
        if (!(fds[0].revents & POLLIN) && !pty_) gone_ = true;
    }
    if (watch_stdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) flags |= HOST_STDIN_READY;
    if (interrupt_flag.load()) flags |= HOST_INTERRUPTED;
    return flags;
}

// Returns the number of bytes read, 0 when nothing is there now, or -1 when the line is closed,
// gone or failing.
long HostLine::read(uint8_t* buf, size_t cap) {
    if (fd_ < 0) return -1;
    ssize_t n = ::read(fd_, buf, cap);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return gone_ ? -1 : 0;
    // The master sees EIO only while no slave is open; ours always is, but be safe.
    if (n < 0 && errno == EIO && pty_) return 0;
    if (n == 0 && !gone_) return 0;
    return -1;
}

// May take fewer than n bytes, and 0 means the line is full for now; the caller keeps the rest and
// tries again.
long HostLine::write(const uint8_t* bytes, size_t n) {
    if (fd_ < 0) return -1;
    ssize_t w = ::write(fd_, bytes, n);
    if (w >= 0) return static_cast<long>(w);
    if (errno == EAGAIN || errno == EINTR || (errno == EIO && pty_)) return 0;
    return -1;
}

// Harmless to repeat, since the descriptors are -1 afterwards; both open functions call it first
// to drop an earlier line.
void HostLine::close() {
    // Only open_device fills saved_, so a pty skips this; the settings must go back while the
    // descriptor is still open.
    if (fd_ >= 0 && saved_) {
        tcsetattr(fd_, TCSANOW, &saved_->tio);
        ioctl(fd_, TIOCNXCL);
    }
    if (slave_fd_ >= 0) ::close(slave_fd_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    slave_fd_ = -1;
    pty_ = false;
    gone_ = false;
    saved_.reset();
    path_.clear();
}

// The deadline given to wait must be on this clock, which setting the system time does not move.
int64_t host_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Returns 0 at end of input. A signal that did not set the flag merely restarts the read.
long host_stdin_read(char* buf, size_t cap) {
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, cap);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
        if (interrupt_flag.load()) return -1;
    }
}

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
