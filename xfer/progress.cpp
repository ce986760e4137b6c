// kxfer's progress line: bytes, rate and retries from the library's status events, written over
// itself on standard error a few times a second.
#include <cstdio>
#include <cstdlib>

#include "pc/clock.h"
#include "xfer/kxfer.h"

namespace {

constexpr uint64_t REFRESH_MS = 250;  // progress redraws at most this often

bool show = false;       // a terminal watches and --quiet is off
std::string what;        // "sending NAME" / "receiving"
int64_t bytes = 0;       // bytes moved so far (the last progress value)
int retries = 0;         // resends, refused blocks and time-outs
bool started = false;    // the far end has answered
uint64_t start_ms = 0;   // when the transfer started
uint64_t last_draw = 0;  // when the line was last drawn
bool drawn = false;      // a line is on the screen

void draw() {
    double secs = static_cast<double>(clock_ms() - start_ms) / 1000.0;
    double rate = secs > 0 ? static_cast<double>(bytes) / secs : 0;
    std::fprintf(stderr, "\r%s: %lld bytes, %.0f bytes/s, %d retries   ", what.c_str(),
                 static_cast<long long>(bytes), rate, retries);
    std::fflush(stderr);
    drawn = true;
    last_draw = clock_ms();
}

}  // namespace

void progress_start(bool on, const std::string& text) {
    show = on;
    what = text;
    bytes = 0;
    retries = 0;
    started = false;
    start_ms = clock_ms();
    last_draw = 0;
    drawn = false;
}

void progress_event(ComPort*, int16_t event, int32_t value) {
    static const bool trace = std::getenv("KXFER_TRACE") != nullptr;  // debug log of every event
    if (trace)
        std::fprintf(stderr, "kxfer: event %d %d at %llu ms\n", event, value,
                     static_cast<unsigned long long>(clock_ms() - start_ms));
    switch (event) {
    case 6:  // bytes acknowledged / received
        started = true;
        if (value > bytes) bytes = value;
        break;
    case 52:  // resend, or a block with a bad check
    case 54:  // time-out inside a block
    case 65:  // wrong block number
        ++retries;
        break;
    case EVENT_BATCH_END_UNANSWERED:
        progress_end();
        std::fprintf(stderr, "kxfer: every file was acknowledged; the receiver did not answer the "
                             "end of the batch\n");
        break;
    case 1:
    case 2:
    case 4:
    case 32:
    case 33:
    case 35:
    case 36:
    case 67: started = true; break;
    default: break;
    }
    if (show && clock_ms() - last_draw >= REFRESH_MS) draw();
}

void progress_end() {
    if (show && drawn) {
        std::fprintf(stderr, "\r%*s\r", 72, "");
        std::fflush(stderr);
    }
    drawn = false;
}

bool progress_started_transfer() { return started; }
int progress_retries() { return retries; }
