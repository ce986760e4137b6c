// Serial line back-ends of the UART model: what is plugged into the UART's connector. A back-end
// is either a host tty or pty (termios) or one end of an in-memory line pair used by tests.
//
// How this works: the UART model (pc/uart8250.h) owns the timing. Its line thread hands the
// back-end one character when the character has been shifted out (start, data, parity and stop
// bits at the programmed rate), and takes characters the back-end received into its receive
// shift register one character time apart, so both directions move at the programmed rate
// whatever the back-end could do. The back-end is told the line settings, DTR/RTS and break as
// the program writes them into the registers, and reports CTS, DSR, RI and DCD.
// A back-end is used by one UART at a time, from the UART's line thread and its register code,
// always under the UART's lock; LinePair's peer side is safe from any thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/char_format.h"

struct LineSettings {
    uint32_t divisor = 48;  // UART divisor latch (1843200 / 16 / divisor bits a second); 0 = 65536
    uint8_t data_bits = 8;  // 5..8
    Parity parity = Parity::None;  // parity bit, if any
    uint8_t stop_half_bits = 2;    // stop bits in half bits: 2 (one), 3 (one and a half), 4 (two)
    bool break_on = false;         // line held at space (LCR break)
    bool dtr = false;              // DTR output asserted
    bool rts = false;              // RTS output asserted
    bool operator==(const LineSettings&) const = default;
};

struct ModemInputs {
    bool cts = false;  // clear to send
    bool dsr = false;  // data set ready
    bool ri = false;   // ring indicator
    bool dcd = false;  // data carrier detect
    bool operator==(const ModemInputs&) const = default;
};

constexpr uint8_t LINE_PARITY_ERROR = 0x01;   // LineByte flag: character arrived with bad parity
constexpr uint8_t LINE_FRAMING_ERROR = 0x02;  // LineByte flag: stop bit missing
constexpr uint8_t LINE_BREAK = 0x04;          // LineByte flag: a break (value 0) was received

struct LineByte {
    uint8_t value = 0;  // the character's data bits
    uint8_t flags = 0;  // LINE_PARITY_ERROR, LINE_FRAMING_ERROR, LINE_BREAK
};

// An eventfd used as a wake-up between the line thread and the rest: signal makes it readable,
// drain empties it (a timerfd that has expired, too). They are plumbing, not the program's host I/O, so they bypass the syscall
// table: a fault a test arms for the program's reads or writes is not used up here.
void wake_fd_signal(int fd);
void wake_fd_drain(int fd);

// Bits a second of a divisor (115200 / divisor; divisor 0 counts as 65536).
double line_bit_rate(uint32_t divisor);
// Bits on the wire per character: 1 start + data + parity (0/1) + stop, in half bits.
unsigned line_char_half_bits(const LineSettings& s);
// Duration of one character at these settings.
std::chrono::nanoseconds line_char_time(const LineSettings& s);

class LineBackend {
public:
    virtual ~LineBackend() = default;
    virtual const char* name() const = 0;           // device path or "memory line", for messages
    virtual void apply(const LineSettings& s) = 0;  // settings, DTR/RTS and break changed
    virtual ModemInputs inputs() = 0;               // current CTS, DSR, RI, DCD
    // Characters arrived from the far end; never blocks. A back-end may keep characters it has
    // read beyond max: it is asked again (without wait_fd) whenever it filled the last request.
    virtual size_t receive(LineByte* out, size_t max) = 0;
    virtual void transmit(uint8_t value) = 0;  // one character has left the UART; never blocks
    virtual int wait_fd() = 0;  // readable when receive() or inputs() may have news; -1 none
    // How often inputs() and receive() must be called when wait_fd cannot tell; 0 never.
    virtual int inputs_poll_ms() = 0;
    // The device beyond has a wire of its own (a host serial port, or a pty whose far end paces
    // the line): a character is handed over as its start bit begins, since that wire takes its
    // character time, and a character received has already spent its time on it. False for a
    // back-end that is itself the wire (the in-memory pair): characters leave as they end.
    virtual bool own_wire() const { return false; }
    // While held, transmit() only queues what it is given; releasing the hold hands the queue
    // over at once (one write to a host device). The line thread holds it while it works, so the
    // characters one wake-up sends leave together. Back-ends that pass characters on in memory
    // ignore it.
    virtual void hold_output(bool /*held*/) {}
};

// Opens a host tty or pty as a line: exclusively (flock LOCK_EX|LOCK_NB, then TIOCEXCL), raw,
// non-blocking. On failure returns nullptr, sets *err to the errno (EBUSY when another program
// holds it) and writes a message naming the device into message (a permission failure names the
// dialout group). A pty (no modem lines) is left at 8N1 and reports CTS, DSR, DCD asserted.
std::unique_ptr<LineBackend> line_tty_open(const char* path, int* err, char* message, size_t size);

// The in-memory line pair. uart_end() is plugged into a UART (uart_connect_line); the test is the
// far end through the peer_ functions. Characters the UART sends are readable at the peer as each
// one finishes its character time; characters the peer writes wait on the wire and enter the
// UART one character time apart (bytes the program does not read in time overrun, as on a line).
class LinePair;
class LineEnd : public LineBackend {
public:
    explicit LineEnd(LinePair* pair) : pair_(pair) {}
    const char* name() const override { return "memory line"; }
    void apply(const LineSettings& s) override;
    ModemInputs inputs() override;
    size_t receive(LineByte* out, size_t max) override;
    void transmit(uint8_t value) override;
    int wait_fd() override;
    int inputs_poll_ms() override { return 0; }

private:
    LinePair* pair_;  // the pair this end belongs to
};

class LinePair {
public:
    LinePair();
    ~LinePair();
    LinePair(const LinePair&) = delete;
    LinePair& operator=(const LinePair&) = delete;

    LineEnd* uart_end() { return &end_; }  // the end to plug into a UART

    void peer_write(const uint8_t* data, size_t n);  // puts characters on the wire towards the UART
    void peer_write(const std::string& text);        // same, for text
    void peer_write_flagged(LineByte b);  // one character with error flags (fault injection)
    // Takes up to max characters the UART sent, waiting up to timeout_ms for the first; returns the count.
    size_t peer_read(uint8_t* out, size_t max, int timeout_ms);
    // peer_read with the moment each character finished arriving (its stop bits ended).
    size_t peer_read_timed(uint8_t* out, std::chrono::steady_clock::time_point* at, size_t max,
                           int timeout_ms);
    // Waits until n characters in all were read or timeout_ms passed; returns them.
    std::string peer_read_exactly(size_t n, int timeout_ms);
    size_t peer_available();                      // characters sent by the UART not yet read
    void peer_set_inputs(const ModemInputs& in);  // drives CTS, DSR, RI, DCD seen by the UART
    LineSettings peer_settings();                 // what the program last programmed
    uint64_t peer_breaks();                       // number of times break was switched on
    size_t peer_wire_pending();  // characters written by the peer not yet taken by the UART

private:
    friend class LineEnd;
    std::mutex lock_;                  // guards everything below
    std::condition_variable sent_cv_;  // signalled when the UART sent a character
    std::deque<LineByte> to_uart_;     // written by the peer, not yet taken by the UART
    struct Sent {
        uint8_t value;                             // the character
        std::chrono::steady_clock::time_point at;  // when it had fully arrived
    };
    std::deque<Sent> to_peer_;  // sent by the UART, not yet read by the peer
    ModemInputs inputs_;        // what the peer drives
    LineSettings settings_;     // what the UART last applied
    uint64_t breaks_ = 0;       // break switched on count
    int event_fd_ = -1;         // wakes the UART's line thread on peer writes and input changes
    LineEnd end_{this};         // the UART's end
};
