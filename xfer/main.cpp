// kxfer: sends or receives files with the comm library's protocols over a host serial device or
// pty, through the UART stand-in, and tells by its exit status whether every file arrived.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "comm/comm.h"
#include "comm/kermit.h"
#include "host/host_term.h"
#include "host/hostserial.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/line.h"
#include "pc/line_fault.h"
#include "pc/uart8250.h"
#include "xfer/kxfer.h"

namespace {

constexpr uint16_t RX_RING = 16384;        // receive ring, bytes
constexpr uint16_t TX_RING = 4096;         // transmit ring: a whole 1 KB block fits
constexpr int32_t RECEIVE_BUFFER = 65536;  // file buffer of a receive
// The memory kxfer lets the transfer frame see: a send reads its file through a buffer of this
// much less the frame's reserve (64 KiB), refilled from disk, and a receive writes through its
// 64 KiB buffer, so the resident set is the same for a file of any size. Left to the host's
// free memory, the frame would load a file whole when it fits.
constexpr int64_t MEMORY_BUDGET = 65536 + TRANSFER_KEEP_FREE;
constexpr uint64_t DRAIN_LIMIT_MS = 10000;  // longest wait for the last bytes to leave

uint8_t rx_ring[RX_RING];
uint8_t tx_ring[TX_RING];
ComPort port{};
FileTransfer transfer{};

// The idle hook's view of the run: Ctrl-C and the sender's start limit become the abort key.
struct Watch {
    bool armed = false;
    bool send = false;
    uint64_t start_limit_ms = 0;  // give up waiting for the receiver after this (send)
    bool key_pushed = false;
    bool start_timed_out = false;
} watch;

void watch_idle() {
    if (!watch.armed || watch.key_pushed) return;
    if (host_interrupted()) {
        kbd_push(port.abort_key);
        watch.key_pushed = true;
    } else if (watch.send && !progress_started_transfer() && clock_ms() > watch.start_limit_ms) {
        kbd_push(port.abort_key);
        watch.key_pushed = true;
        watch.start_timed_out = true;
    }
}

int fail(const std::string& message) {
    progress_end();
    std::fprintf(stderr, "kxfer: %s\n", message.c_str());
    return KXFER_FAILED;
}

// Opens the line (through faults when asked) and COM1 on it. False after a message.
bool open_line(const KxferOptions& o) {
    LineFaults faults;
    std::string error;
    if (!line_faults_parse(o.faults, &faults, &error)) {
        std::fprintf(stderr, "kxfer: %s\n", error.c_str());
        return false;
    }
    int err = 0;
    char message[512];
    std::unique_ptr<LineBackend> line =
        line_tty_open(o.line.c_str(), &err, message, sizeof message);
    if (!line) {
        std::fprintf(stderr, "kxfer: %s\n", message);
        return false;
    }
    if (faults.any()) line = std::make_unique<FaultLine>(std::move(line), faults);
    uart_at(COM1_BASE)->connect(std::move(line));
    port.rx_size = RX_RING;
    port.tx_size = TX_RING;
    int16_t rc =
        port_open(&port, COM1_BASE, o.baud, o.data_bits, o.parity, o.stop_bits, rx_ring, tx_ring);
    if (rc != 0) {
        std::fprintf(stderr, "kxfer: cannot open %s (%d) %s\n", o.line.c_str(), rc,
                     port_last_error());
        return false;
    }
    return true;
}

// Lets the last bytes (the final ACK, the end of an ASCII send) leave, then closes the port.
void close_line() {
    uint64_t end = clock_ms() + DRAIN_LIMIT_MS;
    while (port_tx_pending(&port) > 0 && clock_ms() < end) clock_poll(false);
    uart_at(COM1_BASE)->wait_transmit_empty(1000);
    port_close(&port);
    port_release(&port);
    delete port.regs;
    port.regs = nullptr;
}

// Lists the files to send: each checked first, so that nothing goes when one cannot. A name
// that is no file but has DOS wildcards is matched as a DOS pattern, as KAVIM's frame does.
int list_files(const KxferOptions& o) {
    bool kermit = o.protocol->send_code == PROTO_KERMIT;
    for (const std::string& f : o.files) {
        std::string why = kxfer_unsendable(f);
        if (!why.empty() && !(why == "no such file" && f.find_first_of("*?") != std::string::npos))
            return fail("cannot send " + f + ": " + why + "; nothing was sent");
    }
    for (const std::string& f : o.files) {
        std::error_code ec;
        int16_t rc;
        if (kxfer_unsendable(f).empty()) {
            std::filesystem::path at = std::filesystem::absolute(f, ec);
            rc = transfer_add_path(&transfer, ec ? f : at.string(),
                                   kxfer_announced_name(f, kermit, o.kermit.literal_names));
        } else {
            rc = transfer_add_files(&transfer, f.c_str());
        }
        if (rc == ADD_NO_MATCH)
            return fail("cannot send " + f + ": no such file; nothing was sent");
        if (rc != 0) return fail("out of memory listing " + f);
    }
    return KXFER_OK;
}

int send_files(const KxferOptions& o) {
    if (int rc = list_files(o); rc != KXFER_OK) {
        while (transfer.files) transfer_end_file(&transfer);
        return rc;
    }
    const KxferProtocol& p = *o.protocol;
    if (p.prepare) {
        int16_t rc = p.prepare(&port, &transfer);
        if (rc != 0)
            return fail(std::string("cannot start ") + p.name + " (" + std::to_string(rc) + ")");
    }
    watch.send = true;
    watch.start_limit_ms = clock_ms() + static_cast<uint64_t>(o.wait_s) * 1000;
    int16_t result = transfer_send(&port, &transfer, p.send_code, progress_event);
    while (transfer.files) transfer_end_file(&transfer);
    if (p.finish) p.finish(&transfer);
    if (p.send_code == PROTO_KERMIT && result != XFER_OK && result > 0) {
        if (result == XFER_ABORTED && watch.start_timed_out)
            return fail("the receiver did not start within " + std::to_string(o.wait_s) + " s");
        return fail(kxfer_kermit_reason(result));
    }
    switch (result) {
    case XFER_OK: progress_end(); return KXFER_OK;
    case XFER_START_ABORT:
        if (watch.start_timed_out)
            return fail("the receiver did not start within " + std::to_string(o.wait_s) + " s");
        return fail("interrupted while waiting for the receiver");
    case XFER_ABORTED: return fail("interrupted");
    case XFER_CANCELLED:
        if (watch.key_pushed) return fail("interrupted (the receiver was told with CAN CAN)");
        if (progress_retries() >= TRANSFER_DEFAULT_RETRIES)
            return fail("gave up after " + std::to_string(progress_retries()) +
                        " retries: the line is too bad");
        return fail("cancelled by the receiver");
    case 21: return fail("the receiver never acknowledged the end of the file");
    case XFER_NO_FILE: return fail("no file to send");
    case XFER_OPEN_FAILED: return fail("cannot open the file to send");
    case XFER_NO_MEMORY: return fail("not enough memory for the file buffer");
    case XFER_SHORT_FILE: return fail("the file changed while it was read");
    default: return fail("the transfer ended with code " + std::to_string(result));
    }
}

int receive_files(const KxferOptions& o) {
    ReceiveTarget target;
    target.dir = o.dir;
    if (!o.files.empty()) {
        std::filesystem::path f(o.files[0]);
        target.name = f.filename().string();
        if (o.dir.empty())
            target.dir = f.parent_path().string();
        else
            target.dir = (std::filesystem::path(o.dir) / f.parent_path()).string();
    }
    transfer.target = &target;
    const KxferProtocol& p = *o.protocol;
    if (p.prepare) {
        int16_t rc = p.prepare(&port, &transfer);
        if (rc != 0)
            return fail(std::string("cannot start ") + p.name + " (" + std::to_string(rc) + ")");
    }
    int16_t result =
        transfer_receive(&port, &transfer, p.receive_code, RECEIVE_BUFFER, progress_event);
    if (p.finish) p.finish(&transfer);
    progress_end();
    for (const ReceivedFile& f : target.stored) {
        if (f.renamed)
            std::fprintf(
                stderr,
                "kxfer: %s already existed and was kept; the received file is stored as %s\n",
                transfer_safe_name(f.announced.empty() ? target.name : f.announced).c_str(),
                f.stored.c_str());
        else if (!o.quiet)
            std::fprintf(stderr, "kxfer: stored %s (%d bytes)\n", f.stored.c_str(), f.size);
    }
    bool ok =
        result == XFER_OK ||
        (p.receive_code == PROTO_ASCII && result == RX_CAPTURE_END && !target.stored.empty()) ||
        (p.receive_code == PROTO_KERMIT && result == KERMIT_COMPLETE);
    if (ok) return KXFER_OK;
    std::string why;
    switch (p.receive_code == PROTO_KERMIT && result > 0 ? 0 : result) {
    case 0: why = kxfer_kermit_reason(result); break;  // Kermit gives its own reason
    case RX_CANCELLED: why = "cancelled by the sender"; break;
    case XFER_ABORTED: why = "interrupted (the sender was told with CAN CAN)"; break;
    case RX_NO_START:
        why =
            p.receive_code == PROTO_ASCII ? "nothing arrived within 30 s"
            : !target.stored.empty()
                ? "the batch never ended: no next file or end-of-batch block after ten tries (the "
                  "files stored above are complete)"
                : "gave up after ten failed attempts in a row (no sender, or the line is too bad)";
        break;
    case RX_WRITE_ERROR: why = target.error.empty() ? "cannot write the file" : target.error; break;
    case RX_BAD_DATA: why = "gave up: " + target.error; break;
    case RX_NO_MEMORY: why = "not enough memory for the receive buffer"; break;
    case RX_NO_FILE: why = target.error.empty() ? "cannot create the file" : target.error; break;
    default: why = "the transfer ended with code " + std::to_string(result); break;
    }
    if (!target.temp.empty())
        why += "; the partial file is " + target.temp;
    else
        why += "; no partial file was kept";
    return fail(why);
}

}  // namespace

int main(int argc, char** argv) {
    KxferOptions options;
    int status = kxfer_parse(argc, argv, &options);
    if (status >= 0) return status;
    kxfer_kermit_settings(options.kermit);
    dos_set_memory_limit(MEMORY_BUDGET);
    if (!open_line(options)) return KXFER_USAGE;
    host_catch_interrupt();
    clock_set_idle_hook(watch_idle);
    watch.armed = true;
    std::string what = options.send ? "sending " + options.files[0] : "receiving";
    progress_start(!options.quiet && host_stderr_is_terminal(), what);
    status = options.send ? send_files(options) : receive_files(options);
    close_line();
    return status;
}
