// The 8250/16450 UART model: its registers, the interrupt output recomputed after every change,
// the line thread that clocks characters through the shift registers at the programmed rate,
// and the machine's COM1 and COM2 with their host devices.
#include "pc/uart8250.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host/thread_timing.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/pic8259.h"

namespace {

// Reset values: what a port looks like after power-on and the BIOS's initialisation.
constexpr uint8_t RESET_IER = 0x00;
constexpr uint8_t RESET_LCR = 0x03;     // 8 data bits, 1 stop bit, no parity
constexpr uint16_t RESET_DIVISOR = 48;  // 2400 bits a second
constexpr uint8_t RESET_MCR = 0x00;
constexpr uint8_t RESET_LSR = LSR_THRE | LSR_TEMT;
constexpr uint8_t RESET_SCR = 0x00;

constexpr uint8_t IER_MASK = 0x0F;  // IER bits that exist
constexpr uint8_t MCR_MASK = 0x1F;  // MCR bits that exist
constexpr size_t WIRE_MAX = 4096;   // characters taken from the back-end ahead of the receiver
// How long a received character waits for the program to read RBR before it overruns it. The
// PC answered an interrupt within microseconds; a host thread on a loaded machine may wait tens
// of milliseconds to be scheduled, so the model gives the program this much before it counts as
// not having read in time. The wire keeps the characters meanwhile, so nothing is lost.
constexpr auto RX_GRACE = std::chrono::milliseconds(50);
// How far the transmitter makes up for a late line thread: characters written in time are sent
// on the line's own schedule, so a transfer takes the line's time even when the host scheduled
// the thread late now and then; the characters of a longer stall are not sent in one burst.
constexpr auto TX_CATCH_UP = std::chrono::milliseconds(5);
// The same across a late wake-up of a transmitter that runs ahead (TX_AHEAD below): the wire
// still holds what it was given, so the schedule is kept over a longer delay.
constexpr auto TX_AHEAD_CATCH_UP = std::chrono::milliseconds(25);
constexpr auto RX_CATCH_UP = std::chrono::milliseconds(5);  // the same for the receiver
constexpr int POLLS_BEFORE_NAP = 32;  // unchanged LSR reads in a row before a polling program naps
constexpr auto MAX_NAP = std::chrono::microseconds(500);  // longest nap of a polling program
// After the line thread took characters from a back-end with a wire of its own, it lets the
// next few arrive before it looks again, so that one wake-up carries several through RBR and
// the handler: at most this many character times, and never longer than LINE_HOLD_MAX, so a
// block's last character still reaches the program well within a millisecond.
constexpr int LINE_HOLD_CHARS = 6;
constexpr auto LINE_HOLD_MAX = std::chrono::microseconds(500);
// While characters keep coming, the program waiting for them is woken when the burst in sight
// has gone through the handler, or after this long at the latest.
constexpr auto PROGRAM_WAKE_MAX = std::chrono::milliseconds(1);
// The line thread's late wake after the program's write into an idle transmitter (uart8250.h):
// this many character times, at most HOLD_WAKE_MAX.
constexpr int HOLD_WAKE_CHARS = 2;
constexpr auto HOLD_WAKE_MAX = std::chrono::milliseconds(2);
// program_sleeps: the rounds (about a character each) before the first write of a batch.
constexpr int FIRST_WRITE_ROUNDS = 8;
// program_woke: the line thread gets the line back this long after the program's sleep ended.
constexpr auto RETURN_LINE_AFTER = std::chrono::milliseconds(2);
// Longest the receiver gathers characters for a wait that counts them (ClockNeed): at the
// slower rates a block's last character may be far off, and what came is handed over by then.
constexpr auto RX_GATHER_MAX = std::chrono::milliseconds(100);
// While the program sleeps, a transmitter that the THR-empty handler keeps fed runs ahead of the
// line: its steps up to this far ahead (or TX_AHEAD_CHARS characters, whichever is longer)
// run in one wake-up and their characters go to a wire of its own in one write, which paces
// them; the line thread wakes again when half of that is left. Well below TX_AHEAD_CATCH_UP.
constexpr auto TX_AHEAD = std::chrono::milliseconds(16);
constexpr int TX_AHEAD_CHARS = 64;
thread_local const Uart8250* own_line_thread = nullptr;      // the UART whose line thread this is
constexpr auto POLL_RUN_GAP = std::chrono::milliseconds(2);  // LSR reads closer than this: one loop

// The program itself, in the middle of a block: its own thread (no UART's line thread) with
// interrupts disabled, or in an entry it runs (see the header on holding its characters).
bool program_mid_block() { return own_line_thread == nullptr && interrupts_held_by_program(); }

// Interrupt causes in the 8250's priority order: the enable bit in IER and the IIR code.
struct Cause {
    uint8_t enable;  // IER bit that enables the cause (also its bit in the pending mask)
    uint8_t code;    // IIR value that reports it
};
constexpr Cause PRIORITY[] = {
    {IER_RLS, IIR_RLS},    // line status: OE, PE, FE or BI in LSR
    {IER_RDA, IIR_RDA},    // received data: DR in LSR
    {IER_THRE, IIR_THRE},  // THR empty, latched until IIR reports it or THR is written
    {IER_MS, IIR_MS},      // modem status: a delta bit in MSR
};

uint8_t data_mask(uint8_t lcr) { return static_cast<uint8_t>(0xFF >> (3 - (lcr & LCR_WLS))); }

}  // namespace

Uart8250::Uart8250(uint16_t base, int irq)
    : base_(base),
      irq_(irq),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      late_wake_fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    pic_attach();
    interrupts_kick();  // the interrupt machinery exists before (and so outlives) any UART
    {
        std::lock_guard<std::mutex> guard(lock_);
        reset_locked();
    }
    thread_ = std::thread(&Uart8250::run, this);
}

Uart8250::~Uart8250() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake();
    thread_.join();
    port_bus_detach(this);
    {
        std::lock_guard<std::mutex> guard(lock_);
        line_ = nullptr;
        owned_.reset();
        if (irq_out_) pic_set_line(irq_, false);
        irq_out_ = false;
    }
    if (wake_fd_ >= 0) close(wake_fd_);
    if (late_wake_fd_ >= 0) close(late_wake_fd_);
}

void Uart8250::attach() { port_bus_attach(base_, 8, this); }

void Uart8250::wake() { wake_fd_signal(wake_fd_); }

void Uart8250::reset_locked() {
    ier_ = RESET_IER;
    lcr_ = RESET_LCR;
    divisor_ = RESET_DIVISOR;
    mcr_ = RESET_MCR;
    lsr_ = RESET_LSR;
    scr_ = RESET_SCR;
    rbr_ = 0;
    thr_ = 0;
    thr_pending_ = false;
    thr_handed_ = tsr_handed_ = false;
    same_lsr_reads_ = 0;
    tsr_busy_ = false;
    tx_free_ = thre_line_time_ = thre_seen_time_ = Clock::now();
    rsr_busy_ = false;
    rx_waiting_ = false;
    ask_line_ = true;
    wire_.clear();
    msr_ = 0;
    set_inputs(line_ ? line_->inputs() : ModemInputs{});
    msr_ &= static_cast<uint8_t>(~MSR_DELTAS);
    apply_line();
    update_irq();
    changed_.notify_all();
}

void Uart8250::reset() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        reset_locked();
    }
    wake();
}

// Back-end ------------------------------------------------------------------------------------

void Uart8250::connect(std::unique_ptr<LineBackend> line) {
    LineBackend* raw = line.get();
    attach_line(raw, std::move(line));
}

void Uart8250::connect_borrowed(LineBackend* line) { attach_line(line, nullptr); }

// Puts a line behind the UART (owned or borrowed; null unplugs it): the line gets the current
// settings, the modem inputs come from it unless loop-back is on, and the wire starts empty.
void Uart8250::attach_line(LineBackend* line, std::unique_ptr<LineBackend> owned) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (line_) line_->hold_output(false);  // what it was given still leaves
        line_ = nullptr;
        owned_ = std::move(owned);
        line_ = line;
        line_applied_ = false;
        line_more_ = false;
        ask_line_ = true;
        wire_.clear();
        apply_line();
        line_inputs_ = line_ ? line_->inputs() : ModemInputs{};
        if (!(mcr_ & MCR_LOOP)) set_inputs(line_inputs_);
        update_irq();
    }
    wake();
}

bool Uart8250::connected() {
    std::lock_guard<std::mutex> guard(lock_);
    return line_ != nullptr;
}

bool Uart8250::borrowed() {
    std::lock_guard<std::mutex> guard(lock_);
    return line_ != nullptr && owned_ == nullptr;
}

LineSettings Uart8250::settings() {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_locked();
}

LineSettings Uart8250::settings_locked() const {
    LineSettings s;
    s.divisor = divisor_;
    s.data_bits = static_cast<uint8_t>(5 + (lcr_ & LCR_WLS));
    s.stop_half_bits = !(lcr_ & LCR_STB) ? 2 : (lcr_ & LCR_WLS) == 0 ? 3 : 4;
    if (!(lcr_ & LCR_PEN))
        s.parity = Parity::None;
    else if (lcr_ & LCR_SPAR)
        s.parity = (lcr_ & LCR_EPS) ? Parity::Space : Parity::Mark;
    else
        s.parity = (lcr_ & LCR_EPS) ? Parity::Even : Parity::Odd;
    // In loop-back the serial output is held at mark and the modem outputs are inactive.
    bool loop = mcr_ & MCR_LOOP;
    s.break_on = !loop && (lcr_ & LCR_BREAK);
    s.dtr = !loop && (mcr_ & MCR_DTR);
    s.rts = !loop && (mcr_ & MCR_RTS);
    return s;
}

void Uart8250::apply_line() {
    if (!line_) return;
    LineSettings s = settings_locked();
    if (line_applied_ && s == applied_) return;
    line_->apply(s);
    applied_ = s;
    line_applied_ = true;
}

void Uart8250::set_inputs(const ModemInputs& in) {
    uint8_t now = static_cast<uint8_t>((in.cts ? MSR_CTS : 0) | (in.dsr ? MSR_DSR : 0) |
                                       (in.ri ? MSR_RI : 0) | (in.dcd ? MSR_DCD : 0));
    uint8_t before = msr_;
    uint8_t deltas = 0;
    if ((now ^ before) & MSR_CTS) deltas |= MSR_DCTS;
    if ((now ^ before) & MSR_DSR) deltas |= MSR_DDSR;
    if ((before & MSR_RI) && !(now & MSR_RI)) deltas |= MSR_TERI;  // trailing edge of RI only
    if ((now ^ before) & MSR_DCD) deltas |= MSR_DDCD;
    msr_ = static_cast<uint8_t>(now | (before & MSR_DELTAS) | deltas);
    if (deltas) clock_wake();  // a program waiting on CTS or DSR looks again
}

// Interrupt output ----------------------------------------------------------------------------

uint8_t Uart8250::current_cause() {
    uint8_t pending =
        static_cast<uint8_t>((lsr_ & LSR_ERRORS ? IER_RLS : 0) | (lsr_ & LSR_DR ? IER_RDA : 0) |
                             (thr_pending_ ? IER_THRE : 0) | (msr_ & MSR_DELTAS ? IER_MS : 0));
    for (const Cause& c : PRIORITY)
        if (ier_ & pending & c.enable) return c.code;
    return IIR_NONE;
}

// Called after every register change: the one place the IRQ line is driven. OUT2 gates the
// UART's interrupt output onto the bus (on the PC it enables the IRQ driver); loop-back leaves
// that gate to the OUT2 register bit.
void Uart8250::update_irq() {
    bool out = current_cause() != IIR_NONE && (mcr_ & MCR_OUT2);
    if (out == irq_out_) return;
    irq_out_ = out;
    pic_set_line(irq_, out);
}

bool Uart8250::irq_output() {
    std::lock_guard<std::mutex> guard(lock_);
    return irq_out_;
}

// Registers -----------------------------------------------------------------------------------

uint8_t Uart8250::port_in(uint16_t port) {
    std::chrono::nanoseconds nap{0};
    uint8_t value;
    {
        std::lock_guard<std::mutex> guard(lock_);
        uint16_t offset = static_cast<uint16_t>((port - base_) & 7);
        value = read_locked(offset);
        update_irq();
        // A program polling LSR for a change (THR empty, data ready) must not burn a core nor
        // crowd out the line thread: after a run of unchanged answers it naps a fraction of a
        // character time, short enough that the line never idles for it.
        // Reads further apart than POLL_RUN_GAP are not one polling loop: a program that looks
        // now and then (for room before a byte it sends) gets its answer at once; so does an
        // interrupt handler, which reads LSR once a character and never loops on it.
        if (offset == UART_LSR && !in_interrupt()) {
            Clock::time_point now = Clock::now();
            bool run = value == last_lsr_read_ && now - last_lsr_time_ < POLL_RUN_GAP;
            same_lsr_reads_ = run ? same_lsr_reads_ + 1 : 0;
            last_lsr_read_ = value;
            last_lsr_time_ = now;
            if (same_lsr_reads_ >= POLLS_BEFORE_NAP)
                nap = std::min<std::chrono::nanoseconds>(line_char_time(settings_locked()) / 4,
                                                         MAX_NAP);
        }
    }
    if (nap.count() > 0) std::this_thread::sleep_for(nap);
    return value;
}

void Uart8250::port_out(uint16_t port, uint8_t value) {
    bool wake_thread;
    {
        std::lock_guard<std::mutex> guard(lock_);
        uint16_t offset = static_cast<uint16_t>((port - base_) & 7);
        // A character into an idle transmitter, or a change of loop-back, moves a deadline.
        bool thr = offset == UART_THR && !(lcr_ & LCR_DLAB);
        wake_thread = thr || offset == UART_MCR;
        write_locked(offset, value);
        update_irq();
        if (own_line_thread == this) return;  // the line thread itself needs no wake
        // The program in the middle of a block, whose characters the wire has (see the header).
        if (thr && thr_handed_ && program_mid_block() &&
            wake_later(HOLD_WAKE_CHARS * line_char_time(settings_locked())))
            return;
    }
    if (wake_thread) wake();
}

// Arms the line thread's late wake (the program's write, see the header); one already set
// stands. False when no timer could be set: the caller wakes the thread now.
bool Uart8250::wake_later(std::chrono::nanoseconds after) {
    if (late_wake_armed_) return true;
    if (late_wake_fd_ < 0) return false;
    after = std::min<std::chrono::nanoseconds>(after, HOLD_WAKE_MAX);
    itimerspec t{};
    t.it_value.tv_sec = static_cast<time_t>(after.count() / 1000000000);
    t.it_value.tv_nsec = static_cast<long>(after.count() % 1000000000);
    // Straight to the host, as the wake itself (wake_fd_signal).
    late_wake_armed_ = timerfd_settime(late_wake_fd_, 0, &t, nullptr) == 0;
    return late_wake_armed_;
}

void Uart8250::cancel_late_wake() {
    if (!late_wake_armed_) return;
    itimerspec none{};
    timerfd_settime(late_wake_fd_, 0, &none, nullptr);
    late_wake_armed_ = false;
}

uint8_t Uart8250::read_locked(uint16_t offset) {
    switch (offset) {
    case UART_RBR:
        if (lcr_ & LCR_DLAB) return static_cast<uint8_t>(divisor_ & 0xFF);
        lsr_ &= static_cast<uint8_t>(~LSR_DR);               // reading RBR takes the character
        if (rx_waiting_ && own_line_thread != this) wake();  // the next one was waiting for it
        return rbr_;
    case UART_IER:
        if (lcr_ & LCR_DLAB) return static_cast<uint8_t>(divisor_ >> 8);
        return ier_;
    case UART_IIR: {
        uint8_t cause = current_cause();
        if (cause == IIR_THRE) thr_pending_ = false;  // reading IIR that reports THRE clears it
        return cause;
    }
    case UART_LCR: return lcr_;
    case UART_MCR: return mcr_;
    case UART_LSR: {
        uint8_t value = lsr_;
        lsr_ &= static_cast<uint8_t>(~LSR_ERRORS);  // reading LSR clears OE, PE, FE, BI
        return value;
    }
    case UART_MSR: {
        uint8_t value = msr_;
        msr_ &= static_cast<uint8_t>(~MSR_DELTAS);  // reading MSR clears the delta bits
        return value;
    }
    default: return scr_;
    }
}

void Uart8250::write_locked(uint16_t offset, uint8_t value) {
    switch (offset) {
    case UART_THR:
        if (lcr_ & LCR_DLAB) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
            apply_line();
            return;
        }
        // A character written while THR is full replaces it, as on the chip.
        thr_ = value;
        // A back-end with a wire of its own (a host UART with its FIFO, a paced pty) takes the
        // character as soon as the program commits it: that wire spends the character time and
        // sends back to back what it holds, so the far end has each character when its stop
        // bits end on our schedule, and a late wake-up of this model never leaves the real
        // line idle. (A program that overwrites a full THR, which the chip answers by dropping
        // the waiting character, has sent both here.)
        thr_handed_ = line_ && line_->own_wire() && !(mcr_ & MCR_LOOP);
        if (thr_handed_) {
            // The program in the middle of a block (interrupts disabled): its first characters
            // wait for the rest, which its sleep on the port sends, so that the block leaves in
            // one write; the line thread's late wake lets them go should it poll instead.
            if (late_wake_fd_ >= 0 && program_mid_block()) line_->hold_output(true);
            line_->transmit(value & data_mask(lcr_));
        }
        thr_pending_ = false;
        lsr_ &= static_cast<uint8_t>(~(LSR_THRE | LSR_TEMT));
        if (!tsr_busy_) {
            // The program could write from the moment THR emptied. When the line thread set THRE
            // late (catching up), the program's delay counts from when it saw THRE, not from the
            // line's schedule: only the program's own lateness leaves the line idle.
            Clock::time_point now = Clock::now();
            Clock::time_point wrote = thre_line_time_ + (now - thre_seen_time_);
            Clock::time_point start = std::max(wrote, tx_free_);
            load_shift_register(std::clamp(start, now - TX_CATCH_UP, now));
        }
        return;
    case UART_IER:
        if (lcr_ & LCR_DLAB) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
            apply_line();
            return;
        }
        ier_ = value & IER_MASK;
        // Every IER write with the THR-empty bit set while THR is empty raises that cause anew
        // on the 8250; the receive-with-restart handler relies on it to resume transmission.
        if ((ier_ & IER_THRE) && (lsr_ & LSR_THRE)) thr_pending_ = true;
        return;
    case UART_LCR:
        lcr_ = value;
        apply_line();
        return;
    case UART_MCR: {
        bool was_loop = mcr_ & MCR_LOOP;
        mcr_ = value & MCR_MASK;
        if (mcr_ & MCR_LOOP) {
            // Loop-back: RTS reads as CTS, DTR as DSR, OUT1 as RI, OUT2 as DCD.
            set_inputs({(mcr_ & MCR_RTS) != 0, (mcr_ & MCR_DTR) != 0, (mcr_ & MCR_OUT1) != 0,
                        (mcr_ & MCR_OUT2) != 0});
        } else if (was_loop) {
            set_inputs(line_inputs_);
        }
        apply_line();
        return;
    }
    case UART_IIR:  // no FIFO control on the 8250/16450
    case UART_LSR:  // factory test registers: writes ignored
    case UART_MSR: return;
    default: scr_ = value;
    }
}

// Shift registers -----------------------------------------------------------------------------

// THR moves into the transmit shift register; its character ends one character time after start.
void Uart8250::load_shift_register(Clock::time_point start) {
    auto char_time = line_char_time(settings_locked());
    tsr_ = thr_ & data_mask(lcr_);
    tsr_busy_ = true;
    tsr_done_ = start + char_time;
    tsr_handed_ = thr_handed_;
    thr_handed_ = false;
    thre_line_time_ = start;         // THR emptied at this moment of the line's schedule ...
    thre_seen_time_ = Clock::now();  // ... and the program could see it from now
    lsr_ |= LSR_THRE;
    thr_pending_ = true;
    // A program polling for room may go on; with the THR-empty interrupt on, the handler's run
    // wakes it instead (once for what it did).
    if (!(ier_ & IER_THRE) || !(mcr_ & MCR_OUT2)) clock_wake();
}

// A character has fully arrived: into RBR, over one not yet read (overrun).
void Uart8250::receive_complete(LineByte b) {
    if (lsr_ & LSR_DR) lsr_ |= LSR_OE;
    rbr_ = (b.flags & LINE_BREAK) ? 0 : b.value & data_mask(lcr_);
    lsr_ |= LSR_DR;
    if (b.flags & LINE_PARITY_ERROR) lsr_ |= LSR_PE;
    if (b.flags & LINE_FRAMING_ERROR) lsr_ |= LSR_FE;
    if (b.flags & LINE_BREAK) lsr_ |= LSR_BI;
    // A program polling LSR takes it now; with the receive interrupt on, the handler's run wakes
    // the program when the burst has gone through it.
    if (!(ier_ & IER_RDA) || !(mcr_ & MCR_OUT2)) clock_wake();
}

bool Uart8250::wait_transmit_empty(int timeout_ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return (lsr_ & LSR_TEMT) != 0; });
}

// The line thread: its rounds, and a sleep until the next deadline, a wake or news from the
// back-end when a round has nothing more to do.
void Uart8250::run() {
    thread_wake_promptly();  // wake at the character's end, and get a core when woken
    own_line_thread = this;
    interrupts_deliver_own(true);  // the entries this thread's changes make due run here
    std::unique_lock<std::mutex> guard(lock_);
    line_news_ = true;
    while (!stop_) {
        Clock::time_point now = Clock::now();
        if (!round(now, guard)) sleep_round(now, guard);
    }
    if (line_) line_->hold_output(false);
}

// One round: the transmitter's step, the back-end's, the receiver's, then the interrupt entries
// that are due. True when a step finished a character or an entry ran: the round is to start
// again before any sleep. False: nothing more is due now (what the round sent is still held).
bool Uart8250::round(Clock::time_point now, std::unique_lock<std::mutex>& guard) {
    if (line_) line_->hold_output(true);  // what this round sends leaves in one write
    if (ask_line_) line_news_ = true;     // a new back-end, or a reset: ask it afresh
    Clock::time_point ahead = now + tx_ahead();
    Clock::time_point due = std::max(step_batches() ? clock_step_end(now) : now, ahead);
    if (transmit_step(now, due)) {
        // The next character is already due (running ahead, or a late wake-up): the
        // THR-empty handler runs first, at its place on the line's schedule, so that it
        // refills THR before that character ends, as it did on the chip.
        if (tsr_busy_ && tsr_done_ <= ahead && pic_deliverable() >= 0) deliver(now, guard);
        return true;
    }
    take_from_line(now);
    if (receive_step(now, guard)) return true;
    update_irq();
    return pic_deliverable() >= 0 && deliver(now, guard);
}

// The program is about to sleep on a wait that names this UART (it sleeps already as far as
// clock_program_sleep tells). What the line thread would do next runs here, on the program's
// thread: above all a transmitter fed by the THR-empty handler runs ahead (tx_ahead), so a block
// the program has just queued goes to the wire in this thread's write instead of waiting for the
// line thread to get a core; on a busy machine those waits, a few times a block, cost more line
// time than anything else. The line thread is woken after it and takes up from where this left
// off (the next step, TEMT at its time). Not with interrupts disabled (the entries could not run
// here), nor on a line thread.
int Uart8250::program_sleeps() {
    if (!interrupts_enabled() || own_line_thread != nullptr) return -1;
    std::unique_lock<std::mutex> guard(lock_);
    if (stop_) return -1;
    cancel_late_wake();  // this thread does the work now, and wakes the line thread after
    run_rounds_here(guard, true);
    // The program waits for an answer, with nothing of it on the way: its sleep watches the
    // line itself, so that the answer wakes it alone instead of this UART's thread, which then
    // wakes it (a second scheduling, which on a busy machine costs as much as the first). The
    // receive interrupt takes what comes, on the program's thread.
    // Not for a wait that counts more than one character (a block, which the line thread
    // gathers to hand over in one wake-up).
    int fd = -1;
    if (line_ && line_->own_wire() && !(mcr_ & MCR_LOOP) && (ier_ & IER_RDA) && (mcr_ & MCR_OUT2) &&
        late_wake_fd_ >= 0 && wire_.empty() && !rsr_busy_ && !line_more_ &&
        clock_program_sleep().received <= 1) {
        fd = line_->wait_fd();
        program_hosts_line_ = fd >= 0;
    }
    guard.unlock();
    // The line thread takes up from here: the wakes this thread's changes would have given it
    // (a THR write, an RBR read a character waits for) were held back while it did its work.
    wake();
    return fd;
}

void Uart8250::program_woke(bool ready) {
    std::unique_lock<std::mutex> guard(lock_);
    program_hosts_line_ = false;
    if (stop_) return;
    if (ready && interrupts_enabled() && own_line_thread == nullptr) {
        line_news_ = true;
        run_rounds_here(guard, false);
    }
    // The line thread, asleep without the line, gets it back: soon, not at once, since the
    // program's next sleep on the port (the next block) wakes it anyway, and a wake now would
    // take the core from the program while it works out that block.
    if (line_parked_ && !wake_later(RETURN_LINE_AFTER)) {
        guard.unlock();
        wake();
    }
}

// The line thread's rounds on the program's thread, entries included (program_sleeps).
void Uart8250::run_rounds_here(std::unique_lock<std::mutex>& guard, bool first_write_early) {
    own_line_thread = this;  // the entries' writes need not wake the line thread meanwhile
    interrupts_deliver_own(true);
    for (int rounds = 1; round(Clock::now(), guard); ++rounds) {
        // The block's first characters go at once: the wire sends them while this thread works
        // out the rest, which then leaves in one more write.
        if (first_write_early && rounds == FIRST_WRITE_ROUNDS && line_) line_->hold_output(false);
    }
    if (line_) line_->hold_output(false);
    interrupts_deliver_own(false);
    own_line_thread = nullptr;
}

// More than one character fits in a millisecond of the program's clock: the transmitter hands
// over a step's characters together. At slower rates each has its own step and keeps its time.
bool Uart8250::step_batches() {
    return line_char_time(settings_locked()) < std::chrono::milliseconds(1);
}

// The character in the shift register is out; THR's follows back to back. A character whose
// end falls before due (the end of the program's clock step) goes now when THR already holds
// the next one and no interrupt is waiting: the program cannot tell when in the step it ended,
// and what follows it does not depend on the program, so a step's characters leave in one
// wake-up and one write. The transmitter running empty (TEMT) keeps the line's exact time.
bool Uart8250::transmit_step(Clock::time_point now, Clock::time_point due) {
    if (!tsr_busy_) return false;
    bool ahead = tsr_done_ < due && !(lsr_ & LSR_THRE) && pic_deliverable() < 0;
    if (now < tsr_done_ && !ahead) return false;
    Clock::time_point done = tsr_done_;
    tsr_busy_ = false;
    tx_free_ = done;
    if (mcr_ & MCR_LOOP)
        receive_complete({tsr_, 0});
    else if (line_ && !tsr_handed_)
        line_->transmit(tsr_);
    if (!(lsr_ & LSR_THRE)) {
        // Back to back from the end of the last one, so that wake-up delays do not add up over
        // a transfer; a stall longer than TX_AHEAD_CATCH_UP is not made up for.
        load_shift_register(std::max(done, now - TX_AHEAD_CATCH_UP));
    } else {
        lsr_ |= LSR_TEMT;
        changed_.notify_all();
        clock_wake();  // the last character is on the wire
    }
    update_irq();
    return true;
}

// Characters from the far end onto the wire, and the back-end's modem lines.
void Uart8250::take_from_line(Clock::time_point now) {
    if (line_) {
        int poll_ms = line_->inputs_poll_ms();
        bool poll_due = poll_ms > 0 && now >= next_inputs_poll_;
        if ((line_news_ || poll_due || line_more_) && wire_.size() < WIRE_MAX) {
            LineByte buf[256];
            size_t max = std::min(sizeof buf / sizeof buf[0], WIRE_MAX - wire_.size());
            size_t n = line_->receive(buf, max);
            line_more_ = n == max;  // it may hold more than was asked for: ask again
            // The hold pays only where the next character can come within it: at slower rates
            // it would be a second wake-up for every character.
            auto char_time = line_char_time(settings_locked());
            auto hold =
                std::min<std::chrono::nanoseconds>(LINE_HOLD_CHARS * char_time, LINE_HOLD_MAX);
            bool own = line_->own_wire() && !(mcr_ & MCR_LOOP);
            ClockSleep sleep = n > 0 && own ? clock_program_sleep() : ClockSleep{};
            // A wait that counts what it needs is not held: its gather below knows how long.
            bool counted = sleep.asleep && sleep.device == base_ && sleep.received > 0;
            if (n > 0 && own && hold > char_time && !counted) hold_until_ = now + hold;
            bool fresh = wire_.empty() && !rsr_busy_;  // the first characters of a burst
            if (!(mcr_ & MCR_LOOP))  // in loop-back the serial input is disconnected
                for (size_t i = 0; i < n; ++i) wire_.push_back({buf[i], now});
            if (n == 0) {
                display_stream_ = false;  // a look found nothing: the stream has stopped
            } else if (own) {
                bool display = false;
                if (display_stream_ && now >= gather_until_) {
                    // A stream to a display goes on: what came meanwhile is due now, and the
                    // line is looked at again DISPLAY_GATHER later, not at each character.
                    Clock::time_point next = display_look(now, sleep);
                    display_stream_ = next > now;
                    hold_until_ = std::max(hold_until_, next);
                } else if (fresh) {
                    gather_until_ = gather_end(now, char_time, sleep, &display);
                    hold_until_ = std::max(hold_until_, gather_until_);
                    display_stream_ = display && gather_until_ > now;
                }
            }
        }
        if ((line_news_ && poll_ms == 0) || poll_due) {
            line_inputs_ = line_->inputs();
            if (!(mcr_ & MCR_LOOP)) set_inputs(line_inputs_);
            if (poll_ms > 0) next_inputs_poll_ = now + std::chrono::milliseconds(poll_ms);
        }
    }
    line_news_ = false;
    ask_line_ = false;
}

// One character at a time from the wire into the receiver, one character time each, and into
// RBR when it has arrived (over an unread one after the grace: overrun). True when a character
// entered RBR.
bool Uart8250::receive_step(Clock::time_point now, std::unique_lock<std::mutex>& guard) {
    if (!rsr_busy_ && !wire_.empty() && now >= gather_until_) {
        rsr_ = wire_.front().byte;
        auto char_time = line_char_time(settings_locked());
        // A back-end that is the wire delivers characters as they start: each takes its
        // character time in the receiver, back to back. From a back-end with a wire of its own a
        // character has already spent that time when seen, so it is in RBR at once; characters
        // seen together (a burst from an adapter, a late wake-up of this thread) follow half a
        // character apart, so that each is seen in RBR but none waits on the host's scheduling a
        // second time.
        Clock::time_point seen = wire_.front().seen;
        Clock::time_point start = std::max(seen, rx_free_);
        if (line_ && line_->own_wire())
            start = std::max(seen - char_time, rx_free_ - char_time / 2);
        wire_.pop_front();
        rsr_busy_ = true;
        rsr_done_ = start + char_time;
    }
    if (!rsr_busy_ || now < rsr_done_) return false;
    if ((lsr_ & LSR_DR) && now < rsr_done_ + RX_GRACE) {
        rx_waiting_ = true;  // RBR still full: wait for the read (or the grace to end)
        return false;
    }
    receive_complete(rsr_);
    // The next character follows on the line's schedule across late wake-ups of this thread (up
    // to RX_CATCH_UP); after waiting for the program it follows from now.
    rx_free_ = rx_waiting_ ? now : std::max(rsr_done_, now - RX_CATCH_UP);
    rx_waiting_ = false;
    rsr_busy_ = false;
    update_irq();
    // The handler runs now, on this thread. When it has taken the character, one that a wire of
    // its own already delivered may follow at once: it was due, and the handler is the only
    // reader that could have missed it.
    if (deliver(now, guard) && !(lsr_ & LSR_DR) && line_ && line_->own_wire())
        rx_free_ = std::min(rx_free_, now - line_char_time(settings_locked()) / 2);
    return true;
}

// Runs the entries due now on this thread, without the lock (they read and write the
// registers); then wakes the program, unless more characters are about to follow.
bool Uart8250::deliver(Clock::time_point now, std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    bool ran = interrupts_deliver_here();
    guard.lock();
    if (ran && ((wire_.empty() && !rsr_busy_) || now - program_woken_ >= PROGRAM_WAKE_MAX)) {
        program_woken_ = now;
        clock_wake();
    }
    return ran;
}

// How long the first characters of a burst from a wire of its own may wait on the wire (seen at
// now), so that one wake-up carries the next ones through RBR and the handler with them: only
// while the program sleeps, never past the end of its sleep. For a wait that counts the
// characters it needs, half the time the rest of them take at the line rate (RX_GATHER_MAX at
// most): what was gathered goes through the handler while the rest is still coming, the next
// gather takes half of what is left, and the last character, with nothing left to gather for,
// is taken as it arrives. A block costs a dozen wake-ups, and its last byte none of its time.
// For a display loop, DISPLAY_GATHER. Else not at all.
// s: the program's sleep; display: set when the gather is for a display loop.
Uart8250::Clock::time_point Uart8250::gather_end(Clock::time_point now,
                                                 std::chrono::nanoseconds char_time,
                                                 const ClockSleep& s, bool* display) {
    if (!s.asleep || s.until <= now) return now;
    Clock::time_point end = now;
    if (s.device == base_) {
        if (s.received > wire_.size() + 1)
            end = now + std::min<std::chrono::nanoseconds>(
                            (s.received - wire_.size()) * char_time / 2, RX_GATHER_MAX);
    } else if (s.display) {
        end = now + DISPLAY_GATHER;
        *display = true;
    }
    return std::min(end, s.until);
}

// When a stream to a display loop is next looked at: DISPLAY_GATHER from now while the program
// still naps that way (bounded by its nap), else now (the stream's hold ends).
Uart8250::Clock::time_point Uart8250::display_look(Clock::time_point now, const ClockSleep& s) {
    if (!s.asleep || !s.display || s.until <= now) return now;
    return std::min(now + DISPLAY_GATHER, s.until);
}

// How far ahead of the line the transmitter may run now (zero: each step when due). Only towards
// a wire of its own, which paces what it is given, while the program sleeps on a wait that
// names this port, and the THR-empty handler feeds THR from the queue the wait names
// (ClockNeed.queued): the program cannot see when a character left THR meanwhile, and what the
// handler puts into THR does not depend on it. TX_AHEAD or TX_AHEAD_CHARS characters, whichever
// is longer, never past the last character queued. The end of the sleep does not bound it (a
// program that wakes at its deadline, as on any wake, finds THR and its ring emptied early; a
// bound there would cut the batches before each deadline ever shorter). Only THR empties early: the last
// character leaves the shift register, and TEMT is set, at its time on the line, so that a
// program waiting for the line to fall quiet (to change the rate, or hang up) finds the wire
// empty as well. A stop from the far end (XOFF, CTS) takes hold after what was given ahead; a
// port with such flow control names a cap on what may run ahead (ClockNeed.ahead_cap, 16
// characters in comm). Without one, the characters already ahead count beside those queued, so
// that a block the ring holds runs ahead whole instead of in ever shorter halves.
std::chrono::nanoseconds Uart8250::tx_ahead() {
    using std::chrono::nanoseconds;
    if (!tsr_busy_ || !line_ || !line_->own_wire() || (mcr_ & MCR_LOOP)) return nanoseconds(0);
    if (!(ier_ & IER_THRE) || !(mcr_ & MCR_OUT2)) return nanoseconds(0);
    ClockSleep s = clock_program_sleep();
    if (!s.asleep || s.device != base_ || s.queued == 0) return nanoseconds(0);
    auto char_time = line_char_time(settings_locked());
    nanoseconds span = std::max<nanoseconds>(TX_AHEAD, TX_AHEAD_CHARS * char_time);
    // Without a cap, what is queued now comes after what already runs ahead (and has left the
    // queue): from the line's time, the bound is the two together.
    nanoseconds limit;
    if (s.ahead_cap != 0) {
        limit = static_cast<int64_t>(std::min(s.ahead_cap, s.queued)) * char_time;
    } else {
        limit = static_cast<int64_t>(s.queued) * char_time +
                std::max<nanoseconds>(tsr_done_ - Clock::now(), nanoseconds(0));
    }
    span = std::min(span, limit);
    return span > 2 * char_time ? span : nanoseconds(0);
}

// Sleeps until the next deadline, a wake, or news from the back-end; what the round sent
// leaves first.
void Uart8250::sleep_round(Clock::time_point now, std::unique_lock<std::mutex>& guard) {
    Clock::time_point deadline = Clock::time_point::max();
    if (line_more_ && line_ && wire_.size() < WIRE_MAX) deadline = now;  // room again: take more
    // A character followed by THR's may go as soon as its clock step begins (transmit_step):
    // the thread wakes then, so the host's wire gets the step's characters before the ones it
    // holds have run out.
    if (tsr_busy_) {
        bool fixed = step_batches() && !(lsr_ & LSR_THRE) && pic_deliverable() < 0;
        Clock::time_point tx = fixed ? std::max(clock_step_begin(tsr_done_), now) : tsr_done_;
        // Running ahead: back when half of what the wire was given is left.
        auto ahead = !(lsr_ & LSR_THRE) ? tx_ahead() : std::chrono::nanoseconds(0);
        if (ahead.count() > 0) tx = std::max(now, tsr_done_ - ahead / 2);
        deadline = std::min(deadline, tx);
    }
    if (rsr_busy_) deadline = std::min(deadline, rx_waiting_ ? rsr_done_ + RX_GRACE : rsr_done_);
    if (line_ && line_->inputs_poll_ms() > 0) deadline = std::min(deadline, next_inputs_poll_);
    pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {late_wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
    bool hold = line_ && now < hold_until_ && !line_more_;
    if (line_ && wire_.size() < WIRE_MAX && !hold && !program_hosts_line_)
        fds[2].fd = line_->wait_fd();
    line_parked_ = program_hosts_line_;  // program_woke gives the line back
    if (hold) deadline = std::min(deadline, hold_until_);
    if (!wire_.empty() && !rsr_busy_) deadline = std::min(deadline, gather_until_);
    timespec ts{};
    timespec* timeout = nullptr;
    if (deadline != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        if (left.count() < 0) left = std::chrono::nanoseconds(0);
        ts.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        ts.tv_nsec = static_cast<long>(left.count() % 1000000000);
        timeout = &ts;
    }
    // What the program holds for its block (see the header) goes with the block, or at the
    // late wake.
    if (line_ && !late_wake_armed_) line_->hold_output(false);
    guard.unlock();
    // Straight to the host, not sys(): the line thread's own wait (host/syscalls.h says why);
    // the back-end's reads and writes go through the table.
    int ready = ppoll(fds, fds[2].fd >= 0 ? 3 : 2, timeout, nullptr);
    guard.lock();
    line_parked_ = false;
    if (ready > 0 && (fds[0].revents & POLLIN)) wake_fd_drain(wake_fd_);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        wake_fd_drain(late_wake_fd_);
        late_wake_armed_ = false;
    }
    if (ready > 0 && fds[2].fd >= 0 && fds[2].revents) line_news_ = true;
    if (hold && Clock::now() >= hold_until_) line_news_ = true;  // look at what came meanwhile
}

// The machine's COM1 and COM2 -------------------------------------------------------------------

namespace {

struct MachinePorts {
    Uart8250 com1{COM1_BASE, COM1_IRQ};  // COM1, 3F8h, IRQ 4
    Uart8250 com2{COM2_BASE, COM2_IRQ};  // COM2, 2F8h, IRQ 3
    std::mutex lock;                     // serialises connect and disconnect
};

MachinePorts& machine_ports() {
    static MachinePorts* ports = [] {
        pic_attach();       // the bus, the 8259 and the interrupt thread are made first, so
        interrupts_kick();  // that they are still there when the UARTs are destroyed at exit
        static MachinePorts made;
        made.com1.attach();
        made.com2.attach();
        return &made;
    }();
    return *ports;
}

const char* com_name(uint16_t base) { return base == COM1_BASE ? "COM1" : "COM2"; }

void put_message(char* message, size_t size, const std::string& text) {
    if (message && size) std::snprintf(message, size, "%s", text.c_str());
}

}  // namespace

Uart8250* uart_at(uint16_t base) {
    MachinePorts& m = machine_ports();
    if (base == COM1_BASE) return &m.com1;
    if (base == COM2_BASE) return &m.com2;
    return nullptr;
}

const char* uart_device_path(uint16_t base) {
    const char* var = base == COM1_BASE ? "KAVIM_COM1" : base == COM2_BASE ? "KAVIM_COM2" : nullptr;
    if (!var) return "";
    const char* value = std::getenv(var);
    if (value && *value) return value;
    return base == COM1_BASE ? "/dev/ttyS0" : "/dev/ttyS1";
}

int uart_connect(uint16_t base, char* message, size_t size) {
    Uart8250* uart = uart_at(base);
    if (!uart) {
        char text[64];
        std::snprintf(text, sizeof text, "There is no serial port at %04Xh.", base);
        put_message(message, size, text);
        return UART_NO_PORT;
    }
    std::lock_guard<std::mutex> guard(machine_ports().lock);
    put_message(message, size, "");
    if (uart->connected()) return UART_OK;
    const char* path = uart_device_path(base);
    int err = 0;
    char reason[512];
    std::unique_ptr<LineBackend> line = line_tty_open(path, &err, reason, sizeof reason);
    if (!line) {
        std::string text = std::string(com_name(base)) + ": " + reason;
        int code = UART_FAILED;
        switch (err) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            code = UART_NO_DEVICE;
            text +=
                std::string(" Name the serial adapter's device with ") +
                (base == COM1_BASE ? "KAVIM_COM1 or kavim --com1" : "KAVIM_COM2 or kavim --com2") +
                " (kavim --list-devices lists them).";
            break;
        case EACCES:
        case EPERM: code = UART_NO_PERMISSION; break;
        case EBUSY: code = UART_BUSY; break;
        default: break;
        }
        put_message(message, size, text);
        return code;
    }
    uart->connect(std::move(line));
    return UART_OK;
}

void uart_disconnect(uint16_t base) {
    Uart8250* uart = uart_at(base);
    if (!uart) return;
    std::lock_guard<std::mutex> guard(machine_ports().lock);
    if (uart->borrowed()) return;  // a test's line stays until the test unplugs it
    uart->connect(nullptr);
}

int uart_connect_line(uint16_t base, LineBackend* end) {
    Uart8250* uart = uart_at(base);
    if (!uart) return UART_NO_PORT;
    std::lock_guard<std::mutex> guard(machine_ports().lock);
    uart->connect_borrowed(end);
    return UART_OK;
}

void uart_reset_all() {
    MachinePorts& m = machine_ports();
    std::lock_guard<std::mutex> guard(m.lock);
    for (Uart8250* uart : {&m.com1, &m.com2}) {
        uart->connect(nullptr);
        uart->reset();
    }
}
