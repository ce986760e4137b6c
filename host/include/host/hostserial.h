// Host serial access for the KT-5A simulator (kt5sim): a new pty or a named serial device put
// in raw mode at given line settings, waits with a deadline, non-blocking reads and writes,
// the clock, standard input and Ctrl-C. It is separate from the UART model's line back-end so
// that the simulator stays a small program of its own.
//
// How this works: the pty and the named device are opened by host/hostdev, as the UART model's
// back-end opens its devices, through the system-call table. The simulator keeps the pty's
// master and also holds the slave side open itself, so the program on the other end (KAVIM)
// may open, close and reopen the slave as often as it likes without the master ever seeing a
// hang-up, and the slave keeps raw settings between its opens. A named device is opened
// without becoming the controlling terminal, locked as serial programs lock a line
// (flock(LOCK_EX|LOCK_NB) and TIOCEXCL), set raw with no flow control, DTR and RTS raised,
// and given back its old settings when closed. The line moves bytes as fast as the host
// takes them; pacing at the bit rate is the caller's business.
//
// Contract:
//   HostLine::open_pty     - makes a pty; path() is the slave path for the peer. false + *error.
//   HostLine::open_device  - opens and locks a tty by path; the error names the cause (missing,
//                            busy, not a tty, no permission: then the dialout group). false +
//                            *error.
//   HostLine::configure    - raw mode at the settings; a device needs a standard bit rate, a
//                            pty takes any (it carries no bits). false + *error.
//   HostLine::wait         - sleeps until until_ns or until the line or (watch_stdin) standard
//                            input is readable or Ctrl-C came; returns HOST_* flags, 0 at the
//                            deadline. Never sleeps more than 200 ms at a time.
//   HostLine::read         - bytes waiting now (up to cap); 0 when none; -1 the line is gone.
//   HostLine::write        - bytes the line took now (0 when its buffer is full); -1 gone.
//   HostLine::close        - restores a device's settings and unlocks it; idempotent.
//   host_now_ns            - monotonic time in nanoseconds.
//   host_stdin_read        - reads what standard input has: n, 0 at its end, -1 error.
//   host_catch_interrupt   - from now on Ctrl-C, SIGTERM and SIGHUP only set a flag.
//   host_interrupted       - whether one of them came.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr int HOST_LINE_READY = 1;   // the line has bytes to read (or failed)
constexpr int HOST_STDIN_READY = 2;  // standard input has bytes or reached its end
constexpr int HOST_INTERRUPTED = 4;  // Ctrl-C, SIGTERM or SIGHUP came

struct HostLineFormat {
    uint32_t baud = 9600;  // bits per second
    int data_bits = 8;     // 5 to 8
    char parity = 'N';     // N none, O odd, E even, M mark, S space
    int stop_bits = 1;     // 1 or 2
};

class HostLine {
public:
    HostLine();
    ~HostLine();
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    bool open_pty(std::string* error);
    bool open_device(const std::string& path, std::string* error);
    bool configure(const HostLineFormat& fmt, std::string* error);
    int wait(int64_t until_ns, bool watch_stdin);
    long read(uint8_t* buf, size_t cap);
    long write(const uint8_t* bytes, size_t n);
    void close();

    bool is_open() const { return fd_ >= 0; }
    bool is_pty() const { return pty_; }
    const std::string& path() const { return path_; }  // slave path (pty) or device path

private:
    struct Saved;                   // the device's settings found at open
    int fd_ = -1;                   // pty master or the device
    int slave_fd_ = -1;             // our own hold on the pty slave
    bool pty_ = false;              // fd_ is a pty master we made
    bool gone_ = false;             // the device hung up or failed
    std::string path_;              // what the peer opens, or the device opened
    std::unique_ptr<Saved> saved_;  // settings to restore on close (device only)
};

int64_t host_now_ns();
long host_stdin_read(char* buf, size_t cap);
void host_catch_interrupt();
bool host_interrupted();
