// The fault-injecting line back-end: corrupts, drops, adds noise and stalls the far end, on a
// seeded schedule, between a UART and the line it would otherwise use.
#include "pc/line_fault.h"

#include <cstdlib>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int STALL_POLL_MS = 5;  // how often the line thread looks at a held or stalled line

// The whole text must be a number: "0.5x" stops strtod at the x and fails, leaving *out untouched.
bool parse_number(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// A leading minus is refused first because strtoull would accept it and wrap -1 to a huge value.
bool parse_count(const std::string& text, uint64_t* out) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// "N:M" into two counts.
bool parse_pair(const std::string& text, uint64_t* a, uint64_t* b) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    return parse_count(text.substr(0, colon), a) && parse_count(text.substr(colon + 1), b);
}

}  // namespace

// Builds the result in a local copy, so a bad item leaves *out as it was. Empty items are skipped,
// and a repeated key overrides the earlier one.
bool line_faults_parse(const std::string& list, LineFaults* out, std::string* error) {
    LineFaults f;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty()) continue;
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        // An item without '=' gets an empty value, which every key below rejects.
        std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        bool good = false;
        uint64_t a = 0, b = 0;
        if (key == "corrupt" || key == "drop") {
            double p = 0;
            // The comparisons also turn away NaN, which strtod accepts. A bad p still lands in f,
            // but f is discarded when good is false.
            good = parse_number(value, &p) && p >= 0 && p <= 1;
            (key == "corrupt" ? f.corrupt : f.drop) = p;
        } else if (key == "noise") {
            good = parse_pair(value, &a, &b) && a > 0 && b > 0 && b <= 1000000;
            f.noise_at = a;
            f.noise_len = static_cast<uint32_t>(b);
        } else if (key == "stall") {
            good = parse_pair(value, &a, &b) && a > 0 && b > 0 && b <= 3600000;
            f.stall_at = a;
            f.stall_ms = static_cast<uint32_t>(b);
        } else if (key == "seed") {
            good = parse_count(value, &a);
            f.seed = a;
        } else if (key == "dir") {
            good = value == "both" || value == "rx" || value == "tx";
            f.rx = value != "tx";
            f.tx = value != "rx";
        }
        if (!good) {
            if (error)
                *error = "line faults: cannot use \"" + item +
                         "\" (known: corrupt=P, drop=P, noise=N:LEN, stall=N:MS, seed=S, "
                         "dir=both|rx|tx)";
            return false;
        }
    }
    *out = f;
    return true;
}

// The raw pointer is taken before ownership moves into owned_; the move leaves the object where it
// is, so inner_ stays valid.
FaultLine::FaultLine(std::unique_ptr<LineBackend> inner, const LineFaults& faults)
    : FaultLine(inner.get(), faults) {
    owned_ = std::move(inner);
}

// This form does not own inner, which must outlive the object. Seed 0 becomes 1 because a xorshift
// state of zero would stay zero for good.
FaultLine::FaultLine(LineBackend* inner, const LineFaults& faults)
    : inner_(inner), faults_(faults), rng_(faults.seed ? faults.seed : 1) {}

// Advances the xorshift state and scales its top 53 bits to a value from 0 up to but not including
// 1. Every draw moves the shared state, so adding or reordering draws changes the schedule a seed
// gives.
double FaultLine::uniform() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<double>(rng_ >> 11) / 9007199254740992.0;  // 53 bits
}

bool FaultLine::stalled() { return Clock::now() < stall_end_; }

// Counts bytes of both directions together, before any drop. Equality makes each event fire once:
// with noise=10:4, when the count reaches 10, four random bytes enter held_, ahead of that byte if
// it was a received one. Noise goes towards the UART even when a transmitted byte set it off.
void FaultLine::count_one() {
    ++counts_.passed;
    if (faults_.noise_len && counts_.passed == faults_.noise_at) {
        for (uint32_t i = 0; i < faults_.noise_len; ++i)
            held_.push_back({static_cast<uint8_t>(uniform() * 256), 0});
        counts_.noise += faults_.noise_len;
    }
    if (faults_.stall_ms && counts_.passed == faults_.stall_at) {
        stall_end_ = Clock::now() + std::chrono::milliseconds(faults_.stall_ms);
        ++counts_.stalls;
    }
}

// Returns false when the byte is to be dropped, which also skips the corruption draw. Corruption
// flips one bit: a draw of 0.4 gives bit 3, turning 41h into 49h.
bool FaultLine::spoil(uint8_t* value) {
    count_one();
    if (faults_.drop > 0 && uniform() < faults_.drop) {
        ++counts_.dropped;
        return false;
    }
    if (faults_.corrupt > 0 && uniform() < faults_.corrupt) {
        *value ^= static_cast<uint8_t>(1u << static_cast<unsigned>(uniform() * 8));
        ++counts_.corrupted;
    }
    return true;
}

size_t FaultLine::receive(LineByte* out, size_t max) {
    // Drain the real line even while stalled, so its descriptor does not stay readable.
    LineByte buf[256];
    // A full buffer may mean more is waiting, so only a short read ends the loop.
    for (;;) {
        size_t n = inner_->receive(buf, sizeof buf / sizeof buf[0]);
        for (size_t i = 0; i < n; ++i) {
            LineByte b = buf[i];
            if (!faults_.rx || spoil(&b.value)) held_.push_back(b);
        }
        if (n < sizeof buf / sizeof buf[0]) break;
    }
    // Held bytes keep their order and come out once the stall ends.
    if (stalled()) return 0;
    size_t n = 0;
    while (n < max && !held_.empty()) {
        out[n++] = held_.front();
        held_.pop_front();
    }
    return n;
}

void FaultLine::transmit(uint8_t value) {
    // Checked before spoil, so a byte lost to a stall neither advances the passed count nor uses a
    // random draw. This applies whatever dir says.
    if (stalled()) {
        ++counts_.dropped;  // the far end is not reading
        return;
    }
    if (faults_.tx && !spoil(&value)) return;
    inner_->transmit(value);
}

// Held bytes have already left the inner line, so its descriptor will not announce them and the
// caller has to poll. An inner interval of 0 or 20 becomes 5 here, while 2 stays 2.
int FaultLine::inputs_poll_ms() {
    int inner = inner_->inputs_poll_ms();
    if (held_.empty() && !stalled()) return inner;
    return inner > 0 && inner < STALL_POLL_MS ? inner : STALL_POLL_MS;
}
