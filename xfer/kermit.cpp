// kxfer's Kermit: the Kermit state a transfer needs (made before it, freed after), the debug
// log of its packets (KXFER_KERMIT_LOG names the file; the library never writes to standard
// output), and the one-line reason of a Kermit transfer that did not complete.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/kermit.h"
#include "xfer/kxfer.h"

namespace {

constexpr int16_t INIT_RETRIES = 20;  // about a minute (3 s each) for the other side to start
// Tries per packet: C-Kermit's default, so that kxfer gets through the noisy lines C-Kermit gets
// through (KAVIM's own Kermit keeps its limit of 5).
constexpr int16_t PACKET_RETRIES = 10;

KermitState state;
KxferKermitSettings settings;
FILE* log_file = nullptr;
std::string last_reason;  // kept past kxfer_kermit_finish

void log_line(void*, const char* line) { std::fprintf(log_file, "%s\n", line); }

}  // namespace

void kxfer_kermit_settings(const KxferKermitSettings& given) { settings = given; }

int16_t kxfer_kermit_prepare(ComPort* port, FileTransfer* transfer) {
    state = KermitState{};
    state.init_retries = INIT_RETRIES;
    state.retry_limit = PACKET_RETRIES;
    if (settings.check) state.local.chkt = static_cast<uint8_t>('0' + settings.check);
    if (settings.window) state.local.window = static_cast<uint8_t>(settings.window);
    if (settings.packet_length > 94) {
        state.local.maxlx = static_cast<uint16_t>(settings.packet_length);
    } else if (settings.packet_length) {
        state.local.maxl = static_cast<uint8_t>(settings.packet_length);
        state.local.maxlx = 94;  // announces no long packets
    }
    // Attributes carry each file's type, so that text arrives in the receiver's own form.
    state.local.attributes = 1;
    state.text = settings.text ? 1 : 0;
    state.lower_names = settings.literal_names ? 0 : 1;
    int16_t rc = kermit_init(port, transfer, &state);
    if (rc != 0) return rc;
    if (const char* path = std::getenv("KXFER_KERMIT_LOG")) {
        log_file = std::fopen(path, "w");
        // Line by line, so that the log of a transfer that is killed ends where it stopped.
        if (log_file) setvbuf(log_file, nullptr, _IOLBF, 0);
        if (log_file) state.trace = log_line;
    }
    return 0;
}

void kxfer_kermit_finish(FileTransfer* transfer) {
    last_reason = kermit_reason(&state);
    kermit_free(&state);
    transfer->kermit = nullptr;
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}

std::string kxfer_kermit_reason(int16_t result) {
    if (!last_reason.empty()) return last_reason;
    switch (result) {
    case XFER_ABORTED: return "interrupted (the other side was told with an error packet)";
    case KERMIT_CANCELLED: return "cancelled by the other side";
    default: return "the Kermit transfer ended with code " + std::to_string(result);
    }
}
