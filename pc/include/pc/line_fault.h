// A fault-injecting serial line: a line back-end that stands between a UART and the real one
// and spoils the characters in between, so that tests and kxfer can show what a transfer
// protocol does on a bad line: corrupted bytes, dropped bytes, a burst of noise, a stalled peer.
//
// How this works: FaultLine wraps another LineBackend (owned or borrowed) and passes settings,
// modem lines and wake-ups through. Every character that crosses it, in the directions chosen,
// is counted from 1; each one is lost with the drop probability, or else has one random bit
// flipped with the corrupt probability. When the count reaches noise_at, noise_len random
// characters arrive from the far end as well. When it reaches stall_at, the far end stalls for
// stall_ms: characters it sends are held and arrive after the stall, characters sent to it are
// lost (it is not reading). The random numbers come from a seeded generator, so a run with the
// same seed spoils the same characters. Safe from the UART's line thread only (as every back-end).
//
// A fault list is text: comma-separated name=value items,
//   corrupt=P     probability 0..1 that a character is corrupted (one bit flipped)
//   drop=P        probability 0..1 that a character is lost
//   noise=N:L     after the Nth character, L random characters arrive from the far end
//   stall=N:MS    after the Nth character, the far end stalls MS milliseconds
//   seed=S        seed of the random numbers (default 1)
//   dir=both|rx|tx  which directions are spoiled (rx: towards the UART); default both
// e.g. "corrupt=0.01,seed=7" or "stall=5000:4000". kxfer takes it from --faults or from the
// environment variable KAVIM_LINE_FAULTS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "pc/line.h"

constexpr const char* LINE_FAULTS_ENV = "KAVIM_LINE_FAULTS";  // fault list for kxfer

struct LineFaults {
    double corrupt = 0;      // probability a character gets one bit flipped
    double drop = 0;         // probability a character is lost
    uint64_t noise_at = 0;   // character count after which noise arrives; 0 none
    uint32_t noise_len = 0;  // characters of noise
    uint64_t stall_at = 0;   // character count after which the far end stalls; 0 none
    uint32_t stall_ms = 0;   // length of the stall
    uint64_t seed = 1;       // random number seed
    bool rx = true;          // spoil characters towards the UART
    bool tx = true;          // spoil characters from the UART
    bool any() const { return corrupt > 0 || drop > 0 || noise_len > 0 || stall_ms > 0; }
};

// Parses a fault list (see above) into *out. false and *error (naming the item) when
// an item is unknown or its value is out of range; *out is then unchanged. "" gives no faults.
bool line_faults_parse(const std::string& list, LineFaults* out, std::string* error);

// Counters of what a FaultLine did, for tests and reports.
struct FaultCounts {
    uint64_t passed = 0;     // characters counted (both directions spoiled)
    uint64_t corrupted = 0;  // characters with a bit flipped
    uint64_t dropped = 0;    // characters lost (drop, or sent during a stall)
    uint64_t noise = 0;      // noise characters injected
    uint64_t stalls = 0;     // stalls begun
};

class FaultLine : public LineBackend {
public:
    FaultLine(std::unique_ptr<LineBackend> inner, const LineFaults& faults);  // owns inner
    FaultLine(LineBackend* inner, const LineFaults& faults);                  // borrows inner
    const char* name() const override { return inner_->name(); }
    void apply(const LineSettings& s) override { inner_->apply(s); }
    ModemInputs inputs() override { return inner_->inputs(); }
    size_t receive(LineByte* out, size_t max) override;
    void transmit(uint8_t value) override;
    int wait_fd() override { return inner_->wait_fd(); }
    bool own_wire() const override { return inner_->own_wire(); }
    int inputs_poll_ms() override;

    FaultCounts counts() const { return counts_; }  // line thread or a stopped line only

private:
    bool spoil(uint8_t* value);  // counts one character; false when it is lost
    void count_one();            // starts noise and stalls when their count is reached
    bool stalled();              // the far end is stalled now
    double uniform();            // random number in [0, 1)

    std::unique_ptr<LineBackend> owned_;                 // inner, when owned
    LineBackend* inner_;                                 // the real line
    LineFaults faults_;                                  // what to do
    uint64_t rng_;                                       // xorshift64 state
    std::deque<LineByte> held_;                          // from the far end, not yet delivered
    std::chrono::steady_clock::time_point stall_end_{};  // end of the current stall
    FaultCounts counts_;                                 // what was done
};
