// The XMODEM sender and the pieces every XMODEM-family run shares: the two block checks, block
// building with its padding, the start handshake, the control-character senders, the settings
// stack each protocol run pushes and pops, and the waits and purges of the protocol code.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "comm/comm.h"
#include "comm_internal.h"
#include "pc/clock.h"
#include "xfer_internal.h"

using namespace comm_detail;

namespace {

constexpr uint32_t QUIET_MS = 100;       // a purge ends after this much silence
constexpr uint32_t END_PURGE_MS = 2000;  // longest purge before the EOT or a resend
constexpr uint32_t EOT_QUIET_MS = 250;   // quiet before the EOT beside a block's time (a busy
                                         //   receiver may answer late)
constexpr int16_t TX_COOKED_OPTION = 5;  // port_set_tx_option number of tx_cooked

}  // namespace

// --- Shared helpers -----------------------------------------------------------------------------

namespace comm_detail {

void report(ComPort* port, int16_t event, int32_t value) {
    FileTransfer* t = port->transfer;
    if (t && t->status_callback) t->status_callback(port, event, value);
}

bool abort_pressed(ComPort* port) { return key_poll_bios() == port->abort_key; }

int16_t wait_byte_ms(ComPort* port, uint32_t ms) {
    uint64_t end = clock_ms() + ms;
    for (;;) {
        int16_t b = port_getc(port);
        if (b >= 0) return b;
        if (clock_ms() >= end) return -1;
        wait_rx_until(port, end);  // a ring: sleeps until a byte comes; else the loop polls
    }
}

int16_t wait_answer(ComPort* port, uint32_t ms, bool header) {
    uint64_t end = clock_ms() + ms;
    for (;;) {
        uint64_t now = clock_ms();
        if (now >= end) return -1;
        int16_t b = wait_byte_ms(port, static_cast<uint32_t>(end - now));
        if (b == ACK || b == NAK) return b;
        if (header && (b == START_CRC || b == START_STREAM)) return START_CRC;  // "G" asks as "C"
        if (b == CAN && wait_byte_ms(port, ms) == CAN) return CAN;
        if (b < 0) return -1;
    }
}

void purge_line(ComPort* port, uint32_t limit_ms, uint32_t quiet_ms) {
    uint64_t end = clock_ms() + limit_ms;
    while (wait_byte_ms(port, quiet_ms ? quiet_ms : QUIET_MS) >= 0 && clock_ms() < end) {
    }
}

void send_bytes(ComPort* port, uint8_t byte, int n) {
    for (int i = 0; i < n; ++i) port_putc(port, byte);
}

void send_block(ComPort* port, const uint8_t* block, size_t n) {
    if (load(port->tx_int_on) && port->tx_start && n < static_cast<size_t>(port->tx_size)) {
        port_write_block(port, static_cast<int32_t>(n), block);
        wait_tx_ring_empty(port);
    } else {
        for (size_t i = 0; i < n; ++i) port_putc(port, block[i]);
    }
}

// On a noisy line most 1,029-byte blocks are damaged where most 133-byte ones get through, so a
// 1K sender that keeps to 1K blocks runs out of retries. Only new blocks change size: a block
// already sent keeps its number and its data, since the receiver may have taken it (its ACK
// lost), and a shorter copy under the same number would be dropped there as a repeat while the
// sender went on past bytes the receiver never got. For the same reason an XMODEM-1K send starts
// in 128-byte blocks: a first block sent in 1K could never shrink, and on a bad line it alone
// would use up the retries. A run of SMALL_BLOCK_RUN blocks taken at once shows the line clean
// enough for 1K. (A YMODEM batch learns the line from its header, which may shrink.)
size_t next_block_size(const FileTransfer* t) {
    return t->block_now > 0 ? static_cast<size_t>(t->block_now)
                            : static_cast<size_t>(t->block_size);
}

uint8_t block_start_of(const FileTransfer* t, size_t size) {
    return size == static_cast<size_t>(t->block_size) ? static_cast<uint8_t>(t->block_start) : SOH;
}

void block_answered(FileTransfer* t, size_t size, bool at_once) {
    if (t->block_size != static_cast<int16_t>(LARGE_BLOCK)) return;
    if (!at_once) {
        t->block_now = static_cast<int16_t>(SMALL_BLOCK);
        t->good_run = 0;
    } else if (size == SMALL_BLOCK && t->block_now == static_cast<int16_t>(SMALL_BLOCK) &&
               ++t->good_run >= SMALL_BLOCK_RUN) {
        t->block_now = 0;
        t->good_run = 0;
    }
}

}  // namespace comm_detail

// --- Block checks and blocks --------------------------------------------------------------------

uint16_t xmodem_checksum_add(uint16_t acc, uint8_t byte) {
    return static_cast<uint16_t>(acc + byte);
}

uint16_t xmodem_crc16_add(uint16_t acc, uint8_t byte) {
    acc = static_cast<uint16_t>(acc ^ (byte << 8));
    for (int i = 0; i < 8; ++i)
        acc = static_cast<uint16_t>(acc & 0x8000 ? (acc << 1) ^ 0x1021 : acc << 1);
    return acc;
}

size_t xmodem_build_block(uint8_t* out, uint8_t start, uint8_t number, const uint8_t* data,
                          size_t data_len, size_t block_size, bool crc) {
    size_t n = 0;
    out[n++] = start;
    out[n++] = number;
    out[n++] = static_cast<uint8_t>(255 - number);
    uint16_t check = 0;
    for (size_t i = 0; i < block_size; ++i) {
        // The file's end inside the block: SUB, then zeros (what CP/M-era receivers expect).
        uint8_t b = i < data_len ? data[i] : i == data_len ? SUB : 0;
        out[n++] = b;
        check = crc ? xmodem_crc16_add(check, b) : xmodem_checksum_add(check, b);
    }
    if (crc) {
        out[n++] = static_cast<uint8_t>(check >> 8);
        out[n++] = static_cast<uint8_t>(check & 0xFF);
    } else {
        out[n++] = static_cast<uint8_t>(check & 0xFF);
    }
    return n;
}

// --- Control characters ---------------------------------------------------------------------------

namespace {

bool xmodem_running(ComPort* port) {
    return port->transfer && port->transfer->protocol >= 32 && port->transfer->protocol <= 36;
}

}  // namespace

void xmodem_send_ack(ComPort* port) {
    if (xmodem_running(port)) port_putc(port, ACK);
}

void xmodem_send_nak(ComPort* port) {
    if (xmodem_running(port)) port_putc(port, NAK);
}

void xmodem_send_cancel(ComPort* port) {
    if (xmodem_running(port)) send_bytes(port, CAN, 2);
}

// --- Settings stack -------------------------------------------------------------------------------

namespace {

// What a protocol run may change and must put back.
struct SettingsImage {
    uint16_t rx_cooked, rx_echo_monitor, rx_echo_back, rx_monitor2, rx_monitor3;
    uint16_t* rx_table;
    uint16_t rx_line_mode, rx_case, rx_strip8, rx_char_timeout;
    uint16_t tx_cooked, tx_echo_monitor, tx_echo_wait, tx_monitor2, tx_monitor3;
    uint16_t* tx_table;
    uint16_t tx_line_mode, tx_case, tx_skip8, tx_char_delay, tx_line_delay, tx_line_char;
    uint16_t flow_mode, flow_polled, xon_char, xoff_char;
    int16_t word_length1, word_length2, parity, stop_bits;
    int32_t baud;
    uint16_t abort_key;
    PortMonitor monitor, monitor2, monitor3;
};

// One stack per open-port slot, so ports run by different threads never share a container.
std::vector<SettingsImage> stacks[MAX_SLOTS];
std::vector<SettingsImage> unslotted;  // a port that holds no slot (polled tests)

std::vector<SettingsImage>& stack_of(ComPort* port) {
    return port->slot >= 0 && port->slot < MAX_SLOTS && port->is_open ? stacks[port->slot]
                                                                      : unslotted;
}

}  // namespace

int16_t port_push_settings(ComPort* port) {
    SettingsImage m{port->rx_cooked,
                    port->rx_echo_monitor,
                    port->rx_echo_back,
                    port->rx_monitor2,
                    port->rx_monitor3,
                    port->rx_table,
                    port->rx_line_mode,
                    port->rx_case,
                    port->rx_strip8,
                    port->rx_char_timeout,
                    port->tx_cooked,
                    port->tx_echo_monitor,
                    port->tx_echo_wait,
                    port->tx_monitor2,
                    port->tx_monitor3,
                    port->tx_table,
                    port->tx_line_mode,
                    port->tx_case,
                    port->tx_skip8,
                    port->tx_char_delay,
                    port->tx_line_delay,
                    port->tx_line_char,
                    load(port->flow_mode),
                    port->flow_polled,
                    load(port->xon_char),
                    load(port->xoff_char),
                    port->word_length1,
                    port->word_length2,
                    port->parity,
                    port->stop_bits,
                    port->baud,
                    port->abort_key,
                    port->monitor,
                    port->monitor2,
                    port->monitor3};
    try {
        stack_of(port).push_back(m);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

void port_pop_settings(ComPort* port) {
    std::vector<SettingsImage>& stack = stack_of(port);
    if (stack.empty()) return;
    SettingsImage m = stack.back();
    stack.pop_back();
    port->rx_cooked = m.rx_cooked;
    port->rx_echo_monitor = m.rx_echo_monitor;
    port->rx_echo_back = m.rx_echo_back;
    port->rx_monitor2 = m.rx_monitor2;
    port->rx_monitor3 = m.rx_monitor3;
    port->rx_table = m.rx_table;
    port->rx_line_mode = m.rx_line_mode;
    port->rx_case = m.rx_case;
    port->rx_strip8 = m.rx_strip8;
    port->rx_char_timeout = m.rx_char_timeout;
    port->tx_cooked = m.tx_cooked;
    port->tx_echo_monitor = m.tx_echo_monitor;
    port->tx_echo_wait = m.tx_echo_wait;
    port->tx_monitor2 = m.tx_monitor2;
    port->tx_monitor3 = m.tx_monitor3;
    port->tx_table = m.tx_table;
    port->tx_line_mode = m.tx_line_mode;
    port->tx_case = m.tx_case;
    port->tx_skip8 = m.tx_skip8;
    port->tx_char_delay = m.tx_char_delay;
    port->tx_line_delay = m.tx_line_delay;
    port->tx_line_char = m.tx_line_char;
    store(port->flow_mode, m.flow_mode);
    port->flow_polled = m.flow_polled;
    store(port->xon_char, m.xon_char);
    store(port->xoff_char, m.xoff_char);
    port->abort_key = m.abort_key;
    port->monitor = m.monitor;
    port->monitor2 = m.monitor2;
    port->monitor3 = m.monitor3;
    port_set_word_length(port, m.word_length1, 1);
    port_set_word_length(port, m.word_length2, 2);
    port_set_parity(port, m.parity);
    port_set_stop_bits(port, m.stop_bits);
    port_set_baud(port, m.baud);
}

// --- Sender ---------------------------------------------------------------------------------------

int16_t xmodem_start(ComPort* port) {
    FileTransfer* t = port->transfer;
    bool batch = t->protocol == 35 || t->protocol == 36;
    for (;;) {
        int16_t c = wait_byte_ms(port, t->timeout_ms);
        // What the receiver asked for; "G" (streaming) only a batch can give, so for a plain
        // XMODEM send it is noise, as any other byte.
        t->start_char = c == START_STREAM && batch ? START_STREAM : START_CRC;
        if (c == START_CRC) {
            t->block_check = xmodem_crc16_add;
            report(port, batch ? PROTO_YMODEM : PROTO_XMODEM_CRC, 0);
            return batch ? ymodem_send_batch(port) : xmodem_send(port);
        }
        if (c == START_STREAM && batch) {
            t->block_check = xmodem_crc16_add;
            report(port, PROTO_YMODEM_G, 0);
            return ymodem_send_batch(port);
        }
        if (c == NAK) {
            t->block_check = xmodem_checksum_add;
            report(port, batch ? PROTO_YMODEM : PROTO_XMODEM, 0);
            return batch ? ymodem_send_batch(port) : xmodem_send(port);
        }
        if (c == CAN) return 24;
        if (abort_pressed(port)) return 2;
    }
}

int16_t xmodem_send(ComPort* port) {
    FileTransfer* t = port->transfer;
    if (!t->files) return -1;
    t->at_eof = 0;
    port_push_settings(port);
    port_set_tx_option(port, TX_COOKED_OPTION, 1);
    bool crc = t->block_check == xmodem_crc16_add;
    // A batch started with "G" streams: its receiver answers no data block, only a cancel may
    // come, and the EOT is answered.
    bool streaming = (t->protocol == PROTO_YMODEM || t->protocol == PROTO_YMODEM_G) &&
                     t->start_char == START_STREAM;
    size_t size = 0;  // of the block being sent
    std::vector<uint8_t> data(t->block_size), block(t->block_size + 5);
    uint8_t number = 1;
    int64_t acked_bytes = 0;  // block bytes acknowledged (sizes may differ block to block)
    int retries = 0;
    int16_t result = 0;
    bool sent_last = false;  // the block carrying the file's end has been acknowledged
    size_t n_last = 0;       // line characters of the last block sent
    while (result == 0 && !sent_last) {
        size = next_block_size(t);
        size_t carried = 0;
        int b = 0;
        while (carried < size && (b = transfer_next_byte(t)) >= 0)
            data[carried++] = static_cast<uint8_t>(b);
        bool last = carried < size;
        if (last) report(port, EVENT_LAST_BLOCK, 0);
        // A batch announces the size: a block with no file bytes in it is not sent (receivers
        // such as rb would store its padding as the whole of an empty file).
        if (carried == 0 && (t->protocol == PROTO_YMODEM || t->protocol == PROTO_YMODEM_G)) break;
        size_t n = xmodem_build_block(block.data(), block_start_of(t, size), number, data.data(),
                                      carried, size, crc);
        bool resent = false;
        n_last = n;
        for (;;) {
            send_block(port, block.data(), n);
            int16_t answer = ACK;
            if (streaming) {
                int16_t got = port_getc(port);
                if (got == CAN && wait_byte_ms(port, t->timeout_ms) == CAN) answer = CAN;
            } else {
                answer = wait_answer(port, t->timeout_ms, false);
            }
            if (answer == ACK) {
                retries = 0;
                block_answered(t, size, !resent);
                acked_bytes += static_cast<int64_t>(size);
                report(port, EVENT_PROGRESS,
                       static_cast<int32_t>(std::min<int64_t>(acked_bytes, INT32_MAX)));
                ++number;
                sent_last = last;
                if (abort_pressed(port)) {
                    send_bytes(port, CAN, 2);
                    report(port, XFER_CANCELLED, 0);
                    result = 24;
                }
                break;
            }
            if (answer == CAN) {
                send_bytes(port, CAN, 2);
                report(port, XFER_CANCELLED, 0);
                result = 24;
                break;
            }
            ++retries;
            resent = true;
            report(port, EVENT_RETRY, 0);
            // After a time-out, late answers to the block sent before are dropped, so that the
            // next answer read is one to the block sent now.
            if (answer < 0) purge_line(port, END_PURGE_MS);
            if (abort_pressed(port) || retries >= t->retries) {
                send_bytes(port, CAN, 2);
                report(port, XFER_CANCELLED, 0);
                result = 24;
                break;
            }
            // The same block again: its data is still in block[] (the file cursor moves back
            // only for a block built anew, never needed here).
        }
    }
    if (result == 0) {
        // Answers still on their way belong to earlier blocks (copies the receiver answered
        // twice, answers held up on the line): none of them may pass for the answer to the EOT.
        // The quiet waited for is a block's time on the line: an ACK that came early for the
        // last block (an answer to a copy of the one before) lets its real answer come first.
        uint32_t block_ms =
            port->baud > 0 ? static_cast<uint32_t>((n_last * 10 * 1000) / port->baud) : 0;
        purge_line(port, END_PURGE_MS, EOT_QUIET_MS + block_ms);
        result = 21;
        for (int i = 0; i < t->retries && result == 21; ++i) {
            port_send_char(port, EOT);
            // A NAK asks for the EOT again at once (receivers check the first EOT so).
            uint64_t end = clock_ms() + t->timeout_ms;
            while (clock_ms() < end) {
                int16_t b = wait_byte_ms(port, static_cast<uint32_t>(end - clock_ms()));
                if (b == ACK) {
                    report(port, EVENT_END_OF_FILE, 0);
                    result = 6;
                    break;
                }
                if (b == NAK || b < 0) break;
            }
            if (abort_pressed(port)) break;
        }
    }
    port_pop_settings(port);
    return result;
}
