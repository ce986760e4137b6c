// The 8250/16450 UART model of the PC stand-in, and the machine's two serial ports COM1 and COM2
// with the host devices plugged into them.
//
// How this works: a Uart8250 answers base+0..base+7 on the I/O bus with the registers the
// program programs (RBR/THR and the divisor latch, IER, IIR, LCR, MCR, LSR, MSR, scratch). A line
// thread per UART moves characters between the shift registers and the line back-end
// (pc/line.h) at the rate the divisor and LCR give: THR empties into the transmit shift
// register, which takes one character time to send; received characters enter RBR one character
// time apart, and a character that finds RBR still unread (for longer than a short grace that
// stands in for the PC's interrupt latency) sets OE and replaces it. After every
// change one function recomputes the interrupt output from the causes in the 8250's priority
// order (line status, received data, THR empty, modem status); OUT2 gates it onto the IRQ line
// of the 8259 (pc/pic8259.h). Loop-back (MCR bit 4) sends THR into RBR and DTR, RTS, OUT1, OUT2
// to DSR, CTS, RI, DCD, with nothing reaching the line. Writes to LSR and MSR are ignored (they
// are factory-test registers on the 8250).
// Host timing: the line keeps its own schedule when the host wakes the line thread late (up to
// 5 ms is made up for), so a transfer takes the line's time; only the program's own delays leave
// the line idle. A program polling LSR naps a fraction of a character time after a run of
// unchanged reads, so a polling loop neither burns a core nor delays the line (a read after a
// pause, or one from an interrupt handler, is answered at once).
// A back-end with a wire of its own (a host tty: a serial adapter, or a pty whose peer paces
// the line) takes each character as the program writes THR, and a character it delivers is in
// RBR as soon as it is seen: that wire spends the character times, the model keeps the 8250's
// THRE, TEMT and DR timing for the program, and no character pays the host's scheduling twice.
// The in-memory line pair is the wire itself and gets each character as its stop bits end.
// The line thread runs the interrupt entries its own changes make due on itself (see
// pc/interrupts.h), so a character goes from the wire through RBR into the handler in one
// wake-up. From a wire of its own, a character already delivered follows as soon as the handler
// has read the one before; the line thread lets a host tty gather a few characters (at most
// 0.5 ms) before it looks again, and wakes the program once for the burst. What one round of
// the line thread sends leaves the host tty in one write.
// While the program sleeps (pc/clock.h, clock_program_sleep) it sees nothing of the UART, so the
// line thread moves what falls due meanwhile in as few wake-ups as what the sleeper waits for
// allows; nothing is held past the end of its sleep, and a program that is awake, or polls LSR,
// sees every step at its time. From a wire of its own, the first characters of a burst wait on
// the wire: for a wait that counts the characters it needs (ClockNeed.received, the rest of a
// block) half the time the rest take at the line rate, so what was gathered goes through the
// handler while the rest still comes, the next gather halves what is left, and the last
// character is taken as it arrives (a block costs a dozen wake-ups and its answer no time); for
// a display loop (a terminal showing the line) DISPLAY_GATHER, and while the stream goes on the
// line is looked at every DISPLAY_GATHER, not at every character; for any other wait not at
// all. A transmitter that the THR-empty handler keeps fed runs ahead of the line towards a wire
// of its own while the program sleeps on a wait that names the port (ClockNeed.queued): up to
// TX_AHEAD of steps (64 characters at the slower rates; 16 under flow control) run in one
// wake-up, each handler at its place, their characters leave in one write and the wire paces
// them, and the thread wakes again when half of it is left. Only THR
// empties early (and with it the ring the handler empties); the last character ends, and TEMT
// is set, at its time on the line. The first such batch runs on the program's own thread as it
// goes to sleep (program_sleeps), entries included, so a block the program queued is on the wire
// before any other thread has to be scheduled; the line thread is woken after it. A character
// the program writes into an idle transmitter with interrupts disabled (a block's first ones,
// the second from the THR-empty entry its enable() runs) towards a wire of its own is held for
// the rest of the block, which that sleep sends, so that the block leaves in one write, and it
// wakes the line thread only after two character times (at most 2 ms): woken at once, that
// thread would only take the core and the lock from the program on its way to the sleep. The
// sleep cancels the late wake; for a program that polls instead, the late wake sends what was
// held. When that sleep waits for one character (an answer) with nothing on its way in, the
// sleep watches the line's descriptor itself and the line thread sleeps without it: the answer
// wakes the program's thread alone, which takes it through the receive interrupt on its own
// thread (program_woke); the line thread gets the line back 2 ms after the sleep ends, or at the
// program's next sleep on the port.
// Reset: IER 0, LCR 03h, divisor 48 (2400 8N1, as the BIOS leaves the port), MCR 0, LSR 60h,
// scratch 0, no character in flight.
//
// COM1 is 3F8h on IRQ 4 (vector 0Ch), COM2 2F8h on IRQ 3 (vector 0Bh); both exist from the first
// call of any uart_ function. Their host devices are the machine's: KAVIM_COM1 and KAVIM_COM2
// (default /dev/ttyS0, /dev/ttyS1). Without a device connected the UART still works and sends
// into nothing, with all modem inputs low (a port with no cable).
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "pc/clock.h"
#include "pc/line.h"
#include "pc/ports.h"

// Register offsets from base.
constexpr uint16_t UART_RBR = 0;  // read: receive buffer; write: THR; DLL while LCR_DLAB
constexpr uint16_t UART_THR = 0;
constexpr uint16_t UART_DLL = 0;  // divisor latch low byte (LCR_DLAB set)
constexpr uint16_t UART_IER = 1;  // interrupt enable; DLM while LCR_DLAB
constexpr uint16_t UART_DLM = 1;  // divisor latch high byte (LCR_DLAB set)
constexpr uint16_t UART_IIR = 2;  // interrupt identification (read only)
constexpr uint16_t UART_LCR = 3;  // line control
constexpr uint16_t UART_MCR = 4;  // modem control
constexpr uint16_t UART_LSR = 5;  // line status
constexpr uint16_t UART_MSR = 6;  // modem status
constexpr uint16_t UART_SCR = 7;  // scratch

constexpr uint8_t IER_RDA = 0x01;   // interrupt on received data available
constexpr uint8_t IER_THRE = 0x02;  // interrupt on transmit holding register empty
constexpr uint8_t IER_RLS = 0x04;   // interrupt on receiver line status (OE, PE, FE, BI)
constexpr uint8_t IER_MS = 0x08;    // interrupt on modem status change

constexpr uint8_t IIR_NONE = 0x01;  // no interrupt pending
constexpr uint8_t IIR_MS = 0x00;    // cause: modem status (lowest priority)
constexpr uint8_t IIR_THRE = 0x02;  // cause: THR empty
constexpr uint8_t IIR_RDA = 0x04;   // cause: received data
constexpr uint8_t IIR_RLS = 0x06;   // cause: line status (highest priority)

constexpr uint8_t LCR_WLS = 0x03;    // word length code: data bits - 5
constexpr uint8_t LCR_STB = 0x04;    // two stop bits (1.5 with 5 data bits)
constexpr uint8_t LCR_PEN = 0x08;    // parity enable
constexpr uint8_t LCR_EPS = 0x10;    // even parity select
constexpr uint8_t LCR_SPAR = 0x20;   // stick parity (mark with EPS clear, space with EPS set)
constexpr uint8_t LCR_BREAK = 0x40;  // set break
constexpr uint8_t LCR_DLAB = 0x80;   // divisor latch access

constexpr uint8_t MCR_DTR = 0x01;   // data terminal ready
constexpr uint8_t MCR_RTS = 0x02;   // request to send
constexpr uint8_t MCR_OUT1 = 0x04;  // user output 1
constexpr uint8_t MCR_OUT2 = 0x08;  // user output 2: gates the interrupt onto the IRQ line
constexpr uint8_t MCR_LOOP = 0x10;  // loop-back

constexpr uint8_t LSR_DR = 0x01;    // data ready in RBR
constexpr uint8_t LSR_OE = 0x02;    // overrun error
constexpr uint8_t LSR_PE = 0x04;    // parity error
constexpr uint8_t LSR_FE = 0x08;    // framing error
constexpr uint8_t LSR_BI = 0x10;    // break interrupt
constexpr uint8_t LSR_THRE = 0x20;  // transmit holding register empty
constexpr uint8_t LSR_TEMT = 0x40;  // transmitter empty (THR and shift register)
constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;  // cleared by reading LSR

constexpr uint8_t MSR_DCTS = 0x01;    // CTS changed
constexpr uint8_t MSR_DDSR = 0x02;    // DSR changed
constexpr uint8_t MSR_TERI = 0x04;    // RI ended
constexpr uint8_t MSR_DDCD = 0x08;    // DCD changed
constexpr uint8_t MSR_CTS = 0x10;     // clear to send
constexpr uint8_t MSR_DSR = 0x20;     // data set ready
constexpr uint8_t MSR_RI = 0x40;      // ring indicator
constexpr uint8_t MSR_DCD = 0x80;     // data carrier detect
constexpr uint8_t MSR_DELTAS = 0x0F;  // cleared by reading MSR

constexpr uint32_t UART_CLOCK = 1843200;  // crystal: 16 x 115200

constexpr uint16_t COM1_BASE = 0x3F8;  // COM1 on IRQ 4, vector 0Ch
constexpr uint16_t COM2_BASE = 0x2F8;  // COM2 on IRQ 3, vector 0Bh
constexpr int COM1_IRQ = 4;
constexpr int COM2_IRQ = 3;

class Uart8250 : public PortDevice {
public:
    Uart8250(uint16_t base, int irq);  // reset state, line thread started, not on the bus
    ~Uart8250() override;              // stops the line thread, drops its IRQ line, leaves the bus

    uint8_t port_in(uint16_t port) override;  // register reads, with their side effects
    void port_out(uint16_t port, uint8_t value) override;  // register writes
    // The program goes to sleep on a wait that names this UART: the line thread's round runs
    // here first (see the .cpp).
    int program_sleeps() override;
    void program_woke(bool ready) override;

    void attach();  // claims base..base+7 on the I/O bus
    // Plugs a back-end in (owned: closed on replacement or disconnect). nullptr unplugs.
    void connect(std::unique_ptr<LineBackend> line);
    void connect_borrowed(LineBackend* line);  // plugs in a back-end the caller keeps alive
    bool connected();                          // a back-end is plugged in
    bool borrowed();                           // the back-end came from connect_borrowed
    void reset();                              // registers to their reset values, line kept

    uint16_t base() const { return base_; }
    int irq() const { return irq_; }
    bool irq_output();        // the level driven onto the IRQ line (cause pending and OUT2)
    LineSettings settings();  // what the registers program now
    // For tests: waits until the transmitter is empty (THR and shift register), true if so.
    bool wait_transmit_empty(int timeout_ms);

private:
    using Clock = std::chrono::steady_clock;
    struct WireByte {
        LineByte byte;           // the character and its error flags
        Clock::time_point seen;  // when the line thread first saw it
    };

    uint8_t read_locked(uint16_t offset);
    void write_locked(uint16_t offset, uint8_t value);
    void update_irq();                     // recomputes the interrupt output (the priority table)
    uint8_t current_cause();               // IIR value of the highest pending cause
    LineSettings settings_locked() const;  // settings() with the lock already held
    void attach_line(LineBackend* line, std::unique_ptr<LineBackend> owned);  // connect helper
    void apply_line();                       // tells the back-end the settings if they changed
    void set_inputs(const ModemInputs& in);  // new modem inputs: MSR with its delta bits
    void load_shift_register(Clock::time_point start);
    void receive_complete(LineByte b);
    void run();  // the line thread: its rounds until stop_
    bool round(Clock::time_point now, std::unique_lock<std::mutex>& guard);  // true: go again
    // The steps of one round of the line thread, with the lock held (guard: released while
    // interrupt entries run or the thread sleeps). True from a step that finished a character.
    bool transmit_step(Clock::time_point now, Clock::time_point due);
    bool step_batches();  // more than one character time fits in a millisecond of clock_ms
    void take_from_line(Clock::time_point now);
    bool receive_step(Clock::time_point now, std::unique_lock<std::mutex>& guard);
    bool deliver(Clock::time_point now, std::unique_lock<std::mutex>& guard);  // true: an entry ran
    void sleep_round(Clock::time_point now, std::unique_lock<std::mutex>& guard);
    Clock::time_point gather_end(Clock::time_point now, std::chrono::nanoseconds char_time,
                                 const ClockSleep& s, bool* display);
    Clock::time_point display_look(Clock::time_point now, const ClockSleep& s);
    std::chrono::nanoseconds tx_ahead();
    void wake();  // wakes the line thread
    bool wake_later(std::chrono::nanoseconds after);  // lock held
    void run_rounds_here(std::unique_lock<std::mutex>& guard, bool first_write_early);
    void cancel_late_wake();  // lock held
    void reset_locked();

    const uint16_t base_;  // I/O address of RBR/THR
    const int irq_;        // IRQ line at the 8259
    std::mutex lock_;      // guards every field below
    // Registers.
    uint8_t rbr_ = 0;            // receive buffer
    uint8_t thr_ = 0;            // transmit holding register
    uint8_t ier_ = 0;            // interrupt enable (low 4 bits)
    uint8_t lcr_ = 0;            // line control
    uint8_t mcr_ = 0;            // modem control (low 5 bits)
    uint8_t lsr_ = 0;            // line status
    uint8_t msr_ = 0;            // modem status (inputs and deltas)
    uint8_t scr_ = 0;            // scratch
    uint16_t divisor_ = 0;       // divisor latch
    uint8_t last_lsr_read_ = 0;  // last LSR value a program read
    int same_lsr_reads_ = 0;     // reads in a row that gave that value (a polling loop)
    std::chrono::steady_clock::time_point last_lsr_time_{};  // when it was read
    bool thr_pending_ =
        false;              // THR-empty cause latched (cleared by IIR read naming it, THR write)
    bool irq_out_ = false;  // level last driven onto the IRQ line
    // Shift registers and the wire.
    bool tsr_busy_ = false;                 // a character is being sent
    uint8_t tsr_ = 0;                       // that character
    bool thr_handed_ = false;               // THR's character is already with the back-end
    bool tsr_handed_ = false;               // the shift register's character is already with it
    Clock::time_point tsr_done_{};          // when its stop bits end
    Clock::time_point tx_free_{};           // when the last character's stop bits ended
    Clock::time_point thre_line_time_{};    // THR last emptied, on the line's schedule
    Clock::time_point thre_seen_time_{};    // when the program could first see that
    bool rsr_busy_ = false;                 // a character is being received
    LineByte rsr_{};                        // that character
    Clock::time_point rsr_done_{};          // when it has fully arrived
    Clock::time_point rx_free_{};           // when the receiver can start the next character
    bool rx_waiting_ = false;               // a received character waits for RBR to be read
    std::deque<WireByte> wire_;             // characters from the back-end not yet received
    ModemInputs line_inputs_{};             // modem inputs from the back-end
    Clock::time_point next_inputs_poll_{};  // when to ask the back-end's inputs again
    // Back-end.
    std::unique_ptr<LineBackend> owned_;  // back-end owned by the UART
    LineBackend* line_ = nullptr;         // back-end in use (owned_ or borrowed), nullptr none
    bool line_applied_ = false;           // applied_ holds what the back-end was told
    bool ask_line_ = true;                // the line thread must ask the back-end afresh
    bool line_more_ = false;              // the back-end filled the last request: it may hold more
    LineSettings applied_{};              // settings last given to the back-end
    // Line thread.
    bool stop_ = false;               // line thread must end
    int wake_fd_ = -1;                // eventfd the line thread polls beside the back-end
    int late_wake_fd_ = -1;           // timerfd: a wake the program's write put off (see above)
    bool late_wake_armed_ = false;    // late_wake_fd_ is set
    bool program_hosts_line_ = false;  // the program's sleep watches the line (program_sleeps)
    bool line_parked_ = false;         // the line thread sleeps without watching the line
    bool line_news_ = true;           // the back-end's descriptor was readable (or is to be asked)
    Clock::time_point hold_until_{};  // the back-end is not looked at before this
    Clock::time_point program_woken_{};  // the program was last woken for handled characters
    Clock::time_point gather_until_{};   // characters on the wire wait for the rest until then
    bool display_stream_ = false;  // characters stream to a display loop: looked at now and then
    std::condition_variable changed_;  // signalled when the transmitter empties (tests wait on it)
    std::thread thread_;               // the line thread
};

// The machine's serial ports -------------------------------------------------------------------

// The machine's UART at base (3F8h or 2F8h), created and put on the I/O bus (with the 8259) on
// the first call; nullptr for any other base.
Uart8250* uart_at(uint16_t base);

// Result codes of uart_connect.
constexpr int UART_OK = 0;
constexpr int UART_NO_PORT = -1;        // no UART at that base on this machine
constexpr int UART_NO_DEVICE = -2;      // the host device does not exist
constexpr int UART_BUSY = -3;           // another program holds the device
constexpr int UART_NO_PERMISSION = -4;  // no permission (not in the dialout group)
constexpr int UART_FAILED = -5;         // any other failure (not a tty, I/O error)

// Plugs the machine's host device (KAVIM_COM1 / KAVIM_COM2) into the UART at base. 0 when it is
// connected (or already was: a line connected earlier is kept); otherwise a code above, with a
// message for the user in message (naming the device; for permission, the dialout group).
// message may be nullptr. Never exits, never prompts.
int uart_connect(uint16_t base, char* message, size_t size);
// Unplugs the host device of the UART at base (closing it: TIOCNXCL, unlock). Registers keep
// their values. A line connected by uart_connect_line stays plugged in.
void uart_disconnect(uint16_t base);
// For tests: plugs end (the test keeps it alive) into the UART at base; nullptr unplugs it.
// 0, or UART_NO_PORT. uart_connect then finds it connected, uart_disconnect leaves it.
int uart_connect_line(uint16_t base, LineBackend* end);
// For tests: unplugs both machine UARTs and puts their registers to the reset values.
void uart_reset_all();
// The host device path configured for the UART at base ("" for none).
const char* uart_device_path(uint16_t base);
