// Character timing of a serial line, and the in-memory line pair that tests
// plug into a UART in place of a host device.
#include "pc/line.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr double BASE_RATE = 115200.0;    // bits a second at divisor 1 (1.8432 MHz / 16)
constexpr uint32_t DIVISOR_ZERO = 65536;  // a divisor latch of 0 divides by 65536

}  // namespace

// Adds one to the eventfd counter, which makes the descriptor readable. Only EINTR is retried; a
// write refused because the counter is full can be dropped, since the descriptor is readable
// already.
void wake_fd_signal(int fd) {
    if (fd < 0) return;
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read resets the counter to zero however many signals came before it. With nothing signalled,
// the nonblocking read fails with EAGAIN and the loop ends.
void wake_fd_drain(int fd) {
    uint64_t count;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Divisor 12 gives 9600 bits a second; divisor 0 gives about 1.76.
double line_bit_rate(uint32_t divisor) { return BASE_RATE / (divisor ? divisor : DIVISOR_ZERO); }

// Counted in half bits so that one and a half stop bits stay a whole number. 8N1 with
// stop_half_bits 2 is 2 + 16 + 2 = 20, or ten bits.
unsigned line_char_half_bits(const LineSettings& s) {
    unsigned half = 2 /* start */ + 2u * s.data_bits + s.stop_half_bits;
    if (s.parity != Parity::None) half += 2;
    return half;
}

// 8N1 at divisor 12 is 10 / 9600 s, which the added 0.5 rounds to 1041667 ns.
std::chrono::nanoseconds line_char_time(const LineSettings& s) {
    double seconds = line_char_half_bits(s) / 2.0 / line_bit_rate(s.divisor);
    return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9 + 0.5));
}

// LineEnd: the UART's side of the pair ------------------------------------------------------

void LineEnd::apply(const LineSettings& s) {
    std::lock_guard<std::mutex> guard(pair_->lock_);
    // Must run before settings_ is overwritten: a break counts only when it goes from off to on,
    // so applying other settings during a break adds nothing.
    if (s.break_on && !pair_->settings_.break_on) ++pair_->breaks_;
    pair_->settings_ = s;
}

ModemInputs LineEnd::inputs() {
    std::lock_guard<std::mutex> guard(pair_->lock_);
    return pair_->inputs_;
}

size_t LineEnd::receive(LineByte* out, size_t max) {
    std::lock_guard<std::mutex> guard(pair_->lock_);
    // Drained under the same lock that peer_write holds while it queues and signals, so no signal
    // for newly queued bytes can be lost between this and the loop.
    wake_fd_drain(pair_->event_fd_);
    size_t n = 0;
    while (n < max && !pair_->to_uart_.empty()) {
        out[n++] = pair_->to_uart_.front();
        pair_->to_uart_.pop_front();
    }
    if (!pair_->to_uart_.empty()) wake_fd_signal(pair_->event_fd_);  // more left: stay readable
    return n;
}

void LineEnd::transmit(uint8_t value) {
    {
        std::lock_guard<std::mutex> guard(pair_->lock_);
        pair_->to_peer_.push_back({value, std::chrono::steady_clock::now()});
    }
    // Notified after the lock is released, so a woken reader does not run straight into a held
    // mutex.
    pair_->sent_cv_.notify_all();
}

int LineEnd::wait_fd() { return pair_->event_fd_; }

// LinePair: the test's side ---------------------------------------------------------------

LinePair::LinePair() : event_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LinePair::~LinePair() {
    if (event_fd_ >= 0) close(event_fd_);
}

void LinePair::peer_write(const uint8_t* data, size_t n) {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < n; ++i) to_uart_.push_back({data[i], 0});
    // One signal covers the whole batch, because receive goes by the queue and not by the counter.
    wake_fd_signal(event_fd_);
}

void LinePair::peer_write(const std::string& text) {
    peer_write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void LinePair::peer_write_flagged(LineByte b) {
    std::lock_guard<std::mutex> guard(lock_);
    to_uart_.push_back(b);
    wake_fd_signal(event_fd_);
}

size_t LinePair::peer_read(uint8_t* out, size_t max, int timeout_ms) {
    return peer_read_timed(out, nullptr, max, timeout_ms);
}

// Waits only for the first byte, then takes what is queued up to max without waiting for more.
// Returns 0 on timeout; at may be null.
size_t LinePair::peer_read_timed(uint8_t* out, std::chrono::steady_clock::time_point* at,
                                 size_t max, int timeout_ms) {
    std::unique_lock<std::mutex> guard(lock_);
    sent_cv_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                      [&] { return !to_peer_.empty(); });
    size_t n = 0;
    while (n < max && !to_peer_.empty()) {
        if (at) at[n] = to_peer_.front().at;
        out[n++] = to_peer_.front().value;
        to_peer_.pop_front();
    }
    return n;
}

// One deadline covers the whole call, not each byte. On timeout the string is shorter than n;
// bytes beyond n stay queued for the next read.
std::string LinePair::peer_read_exactly(size_t n, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string got;
    std::unique_lock<std::mutex> guard(lock_);
    while (got.size() < n) {
        if (to_peer_.empty() &&
            !sent_cv_.wait_until(guard, deadline, [&] { return !to_peer_.empty(); }))
            break;
        got.push_back(static_cast<char>(to_peer_.front().value));
        to_peer_.pop_front();
    }
    return got;
}

size_t LinePair::peer_available() {
    std::lock_guard<std::mutex> guard(lock_);
    return to_peer_.size();
}

void LinePair::peer_set_inputs(const ModemInputs& in) {
    std::lock_guard<std::mutex> guard(lock_);
    inputs_ = in;
    // Wakes a thread waiting on the descriptor although no byte arrived; its receive may then
    // return 0.
    wake_fd_signal(event_fd_);
}

LineSettings LinePair::peer_settings() {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
}

uint64_t LinePair::peer_breaks() {
    std::lock_guard<std::mutex> guard(lock_);
    return breaks_;
}

// Counts bytes the UART has not taken yet, the opposite direction from peer_available.
size_t LinePair::peer_wire_pending() {
    std::lock_guard<std::mutex> guard(lock_);
    return to_uart_.size();
}
