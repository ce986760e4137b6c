// Line format and pacing for the simulator: how long a character takes on the wire, and the
// Transmitter that holds bytes back until a real line would have delivered them. A pty moves
// bytes at memory speed, so without this KAVIM would see transfers no instrument can make.
#include "sim/sim.h"

#include <climits>

std::string format_text(const LineFormat& fmt) {
    std::string s;
    s += static_cast<char>('0' + fmt.data_bits);
    s += line_parity_letter(fmt.parity);
    s += static_cast<char>('0' + fmt.stop_bits);
    return s;
}

int char_bits(const LineFormat& fmt) {
    return 1 + fmt.data_bits + (fmt.parity == Parity::None ? 0 : 1) + fmt.stop_bits;
}

int64_t char_time_ns(const LineFormat& fmt) {
    if (fmt.baud == 0) return 0;
    int64_t bits = char_bits(fmt);
    return (bits * 1'000'000'000LL + fmt.baud / 2) / fmt.baud;
}

uint8_t data_mask(const LineFormat& fmt) { return static_cast<uint8_t>((1u << fmt.data_bits) - 1); }

Transmitter::Transmitter(int64_t char_ns) : char_ns_(char_ns) {}

int64_t Transmitter::catch_up_ns() const { return char_ns_ > CATCH_UP_NS ? char_ns_ : CATCH_UP_NS; }

void Transmitter::queue(std::string_view bytes, int64_t now_ns) {
    if (bytes.empty()) return;
    if (idle()) {
        queue_.clear();
        head_ = 0;
        // An idle line starts the next start bit now, or when the last stop bit ends.
        due_ = (now_ns > line_free_ ? now_ns : line_free_) + char_ns_;
    }
    queue_.append(bytes);
}

bool Transmitter::idle() const { return head_ >= queue_.size(); }

size_t Transmitter::pending() const { return queue_.size() - head_; }

int64_t Transmitter::next_due() const { return idle() ? INT64_MAX : due_; }

std::optional<uint8_t> Transmitter::take(int64_t now_ns) {
    if (idle() || now_ns < due_) return std::nullopt;
    uint8_t byte = static_cast<uint8_t>(queue_[head_++]);
    // Far behind (the host stalled): the byte counts as arriving now and the schedule restarts
    // here; on schedule or a scheduler hiccup late, it keeps its slot and the fixed rate holds.
    int64_t arrived = now_ns - due_ >= catch_up_ns() ? now_ns : due_;
    line_free_ = arrived;
    due_ = arrived + char_ns_;
    if (idle()) {
        queue_.clear();
        head_ = 0;
    }
    return byte;
}
