// The XMODEM-family receiver: XMODEM with checksum or CRC, XMODEM-1K and YMODEM batch in one
// loop that waits for a block start, checks number, complement, data and check, and answers
// each block with ACK or NAK. A batch stores each file under its announced name. A streaming
// batch (started with "G") answers only block 0 and the EOT: its sender does not wait for the
// rest, so a damaged block there ends the receive.
#include <string>

#include "comm/comm.h"
#include "comm_internal.h"
#include "xfer_internal.h"

using namespace comm_detail;

namespace {

constexpr int MAX_ATTEMPTS = 10;            // failed waits in a row before giving up
constexpr uint16_t MIN_CHAR_WAIT = 3000;    // ms a byte is waited for, at least
constexpr uint32_t SECOND_CAN_MS = 1000;    // a cancel is CAN twice within this
constexpr uint32_t PURGE_LIMIT_MS = 10000;  // longest purge of a noisy line
constexpr int SILENT_WAITS_BEFORE_NAK = 2;  // silent waits in a file before a NAK asks again

struct Receiver {
    ComPort* port = nullptr;
    FileTransfer* t = nullptr;
    uint32_t wait = 0;        // ms for each byte
    int s = 0;                // blocks taken of this file, counting block 0
    int a = 0;                // failed attempts in a row
    int64_t r = 0;            // data bytes received in blocks (padding included)
    int64_t z = -1;           // announced size, -1 none
    int64_t kept = 0;         // data bytes stored for this file
    bool batch = false;       // a block 0 named this file
    bool batch_mode = false;  // a batch receive: block 0 is taken (else it is refused)
    bool streaming = false;   // YMODEM-G: data blocks are not answered
    bool after_file = false;  // a batch file just ended (its EOT may come again)
    bool eot_seen = false;    // the first EOT was answered with NAK, nothing came since
    bool nak_sent = false;    // the last wait was answered with NAK: no start character as well
    int silent = 0;           // waits in a row that brought no byte at all
    std::string name;         // announced name

    // Refuses what arrived: drops the rest of it from the line (purge), then NAK. A streaming
    // sender sends nothing again, so there the receive ends. After a time-out inside a block the
    // NAK goes at once, with no purge first: the sender timed out a little earlier (its wait
    // began as the block left it) and purges the line before its copy, and the NAK must come
    // within that purge; a NAK that came after it would pass for the answer to the copy and draw
    // a second one (two copies, two ACKs, and the sender's count of answers one ahead of ours).
    int16_t refuse(bool purge) {
        if (streaming && s > 0)
            return give_up("a damaged block in a streaming (YMODEM-G) transfer");
        if (purge) purge_line(port, PURGE_LIMIT_MS);
        xmodem_send_nak(port);
        nak_sent = true;
        return 0;
    }
    int16_t give_up(const std::string& why) {
        if (t->target) t->target->error = why;
        cancel();
        return RX_BAD_DATA;
    }
    void cancel() { xmodem_send_cancel(port); }
    int16_t block(uint8_t start);
    int16_t end_of_file();
};

// One block after its start byte. Returns 0 to go on, or a result.
int16_t Receiver::block(uint8_t start) {
    size_t size = start == STX ? 1024 : 128;
    // Number, complement, data and check come before the block can be answered: the line may
    // gather them for one look.
    struct Expect {
        ComPort* port;
        ~Expect() { port_expect(port, 0); }
    } expect{port};
    port_expect(port, static_cast<int32_t>(2 + size + (t->start_char != NAK ? 2 : 1)));
    report(port, start == STX ? EVENT_BLOCK_1K : EVENT_BLOCK_128, 0);
    int16_t number = wait_byte_ms(port, wait);
    if (number < 0) {
        report(port, EVENT_TIMEOUT, 0);
        ++t->stats->timeouts;
        return refuse(false);
    }
    bool header = false, repeat = false;
    // A file starts with block 0 in a batch receive, with block 1 in a plain one: a block 0
    // never turns a plain receive into a batch that names its own file.
    if (s == 0 && number == 0 && batch_mode) {
        header = true;
        report(port, PROTO_YMODEM, 0);
    } else if (s == 0 && number == 1 && !batch_mode) {
        report(port, PROTO_XMODEM, 0);
        s = 1;
    } else if (s > 0 && number == (s - 1) % 256) {
        repeat = true;  // our ACK of it was lost: take it again, keep one copy
    } else if (s == 0 || number != s % 256) {
        report(port, EVENT_OUT_OF_ORDER, 0);
        ++t->stats->sequence_errors;
        return refuse(true);
    }
    int16_t complement = wait_byte_ms(port, wait);
    if (complement != 255 - number) {
        report(port, complement < 0 ? EVENT_TIMEOUT : EVENT_OUT_OF_ORDER, 0);
        ++(complement < 0 ? t->stats->timeouts : t->stats->sequence_errors);
        return refuse(complement >= 0);
    }
    uint8_t* begin = t->cursor;
    bool crc = t->start_char != NAK;
    uint16_t check = 0;
    for (size_t i = 0; i < size; ++i) {
        int16_t b = wait_byte_ms(port, wait);
        if (b < 0) {
            t->cursor = begin;
            report(port, EVENT_TIMEOUT, 0);
            ++t->stats->timeouts;
            return refuse(false);
        }
        *t->cursor++ = static_cast<uint8_t>(b);
        check = crc ? xmodem_crc16_add(check, static_cast<uint8_t>(b))
                    : xmodem_checksum_add(check, static_cast<uint8_t>(b));
    }
    report(port, EVENT_PROGRESS, static_cast<int32_t>(s) * static_cast<int32_t>(size));
    int32_t got = wait_byte_ms(port, wait);
    if (crc && got >= 0) {
        int16_t low = wait_byte_ms(port, wait);
        got = low < 0 ? -1 : (got << 8) | low;
    }
    if (got < 0 || got != (crc ? check : (check & 0xFF))) {
        t->cursor = begin;
        report(port, got < 0 ? EVENT_TIMEOUT : EVENT_RETRY, 0);
        ++(got < 0 ? t->stats->timeouts : t->stats->check_errors);
        return refuse(false);
    }
    if (repeat) {
        // An intact copy of the block taken last (our ACK was lost): no failure, the line
        // works, so the count of failed attempts starts again.
        t->cursor = begin;
        a = 0;
        xmodem_send_ack(port);
        return 0;
    }
    eot_seen = false;
    if (header) {
        int64_t size_given = -1;
        ymodem_parse_header(begin, size, &name, &size_given);
        t->cursor = begin;
        if (name.empty()) {  // the empty block 0: the batch is over
            xmodem_send_ack(port);
            return 6;
        }
        batch = true;
        after_file = false;
        z = size_given;
    } else {
        r += static_cast<int64_t>(size);
        // The announced size cuts the padding off the last block.
        int64_t take = static_cast<int64_t>(size);
        if (batch && z >= 0 && kept + take > z) take = z > kept ? z - kept : 0;
        t->cursor = begin + take;
        kept += take;
    }
    if (t->cursor > t->flush_mark && transfer_flush(port) != 0) {
        cancel();
        return RX_WRITE_ERROR;
    }
    ++s;
    a = 0;
    if (!streaming || header) xmodem_send_ack(port);
    return 0;
}

// An EOT at a block start. The first one is answered with NAK: a real end comes again, a
// corrupted byte that only looked like EOT does not, so no file is cut short silently.
int16_t Receiver::end_of_file() {
    report(port, EVENT_END_OF_FILE, 0);
    if (batch_mode && s == 0) {
        // No file is open: the EOT of the file just stored, sent again because our ACK was
        // lost, gets its ACK again; any other is noise.
        if (after_file)
            xmodem_send_ack(port);
        else
            ++t->stats->bad_starts;
        return 0;
    }
    if (!eot_seen) {
        eot_seen = true;
        xmodem_send_nak(port);
        nak_sent = true;
        return 0;
    }
    eot_seen = false;
    if (batch && z >= 0 && kept < z)
        return give_up(name + " ended after " + std::to_string(kept) + " of its announced " +
                       std::to_string(z) + " bytes");
    if (transfer_flush(port) != 0) {
        cancel();
        return RX_WRITE_ERROR;
    }
    // A plain XMODEM file has no announced name: it goes under the caller's.
    int16_t kept_rc = transfer_keep_file(t, batch ? name : "");
    if (kept_rc != 0) {
        cancel();
        return RX_WRITE_ERROR;
    }
    ++t->file_count;
    xmodem_send_ack(port);
    t->cursor = t->buffer;
    if (!batch) return 6;
    if (transfer_open_temp(t) != 0) {
        cancel();
        return RX_WRITE_ERROR;
    }
    s = 0;
    a = 0;
    r = 0;
    z = -1;
    kept = 0;
    batch = false;
    after_file = true;
    name.clear();
    return 0;
}

}  // namespace

int16_t xmodem_receive(ComPort* port, FileTransfer* t) {
    port_push_settings(port);
    port_set_word_length(port, 8, 1);
    port_set_word_length(port, 8, 2);
    port_set_parity(port, 0);
    port_set_stop_bits(port, 1);
    if (port->rx_char_timeout < MIN_CHAR_WAIT) port->rx_char_timeout = MIN_CHAR_WAIT;
    port->rx_echo_monitor = 0;
    *t->stats = TransferStats{};
    port_flush_input(port, 0);

    Receiver rx;
    rx.port = port;
    rx.t = t;
    rx.wait = port->rx_char_timeout;
    rx.batch_mode = t->protocol == PROTO_YMODEM || t->protocol == PROTO_YMODEM_G;
    rx.streaming = t->start_char == START_STREAM;
    int16_t result = 0;
    while (result == 0) {
        // The start character asks for a block; after a NAK it would ask twice, and a sender
        // that sends a block for each request has two copies under way, whose two ACKs put its
        // count of answers one ahead of ours.
        if (rx.s < 2 && !rx.nak_sent) port_putc(port, static_cast<int16_t>(t->start_char));
        rx.nak_sent = false;
        int16_t c = wait_byte_ms(port, rx.wait);
        if (abort_pressed(port)) {
            report(port, XFER_ABORTED, 0);
            ++t->stats->user_aborts;
            rx.cancel();
            result = XFER_ABORTED;
            break;
        }
        if (rx.a >= MAX_ATTEMPTS) {
            report(port, RX_NO_START, 0);
            rx.cancel();
            result = RX_NO_START;
            break;
        }
        t->stats->block_retries = static_cast<uint16_t>(rx.a);
        ++rx.a;
        // The second EOT must follow the first at once: anything between makes it a new first.
        if (c != EOT) rx.eot_seen = false;
        if (c >= 0) rx.silent = 0;
        if (c == SOH || c == STX) {
            result = rx.block(static_cast<uint8_t>(c));
        } else if (c == EOT) {
            result = rx.end_of_file();
        } else if (c == CAN && wait_byte_ms(port, SECOND_CAN_MS) == CAN) {
            ++t->stats->cancels;
            report(port, XFER_CANCELLED, 0);
            rx.cancel();
            result = RX_CANCELLED;
        } else {
            // Noise, a lone CAN, or nothing: no block started.
            report(port, EVENT_BAD_START, 0);
            ++t->stats->bad_starts;
            if (c < 0) ++rx.silent;
            if (c < 0 && rx.s >= 2 && !rx.streaming && rx.silent % SILENT_WAITS_BEFORE_NAK == 0) {
                // A sender still waiting after this long lost our ACK and waits on for it
                // (sx did in the noisy runs): a NAK asks for the block again. Our sender times out
                // well within one wait and resends, so only a sender that stalled hears it.
                xmodem_send_nak(port);
                rx.nak_sent = true;
            } else if (c >= 0 && rx.streaming && rx.s > 0) {
                result = rx.give_up("a damaged block in a streaming (YMODEM-G) transfer");
            } else if (c >= 0) {
                purge_line(port, PURGE_LIMIT_MS);
                if (rx.s >= 2) xmodem_send_nak(port);
            }
        }
    }
    port_flush_input(port, 0);
    port_pop_settings(port);
    return result;
}
