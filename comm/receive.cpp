// The file receive frame: the receive buffer and its flushes to the temporary file, the dispatch
// to the receiving protocols, the ASCII capture, the cooked character receiver and the numbered
// receive options. Where the received files go is received_file.cpp's.
#include <algorithm>
#include <cctype>
#include <new>

#include "comm/comm.h"
#include "comm/kermit.h"
#include "comm_internal.h"
#include "pc/dos.h"
#include "received_file.h"
#include "xfer_internal.h"

using namespace comm_detail;

namespace {

constexpr int32_t MIN_RECEIVE_BUFFER = 2048;    // smallest receive buffer
constexpr int32_t MEMORY_RESERVE = 4096;        // memory left free beside the buffer
constexpr int32_t FLUSH_ROOM = 1024;            // room kept for one whole block
constexpr uint16_t CAPTURE_FIRST_WAIT = 30000;  // ASCII capture: wait for the first byte, ms
constexpr int16_t CASE_UPPER = 21;              // rx_case / tx_case: to upper case
constexpr int16_t CASE_LOWER = 22;              // to lower case
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t BLANK = 0x20;

}  // namespace

// --- The frame ----------------------------------------------------------------------------------

int16_t transfer_alloc_receive(FileTransfer* t, int32_t size) {
    if (size < MIN_RECEIVE_BUFFER) size = MIN_RECEIVE_BUFFER;
    if (dos_free_memory() < static_cast<int64_t>(size) + MEMORY_RESERVE) return RX_NO_MEMORY;
    uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (!buffer) return RX_NO_MEMORY;
    t->buffer = buffer;
    t->cursor = buffer;
    t->count = size;
    t->flush_mark = buffer + size - FLUSH_ROOM;
    return 0;
}

int16_t transfer_receive(ComPort* port, FileTransfer* t, int16_t code, int32_t size,
                         TransferStatus callback) {
    port->transfer = t;
    t->file_count = 0;
    if (transfer_alloc_receive(t, size) != 0) return RX_NO_MEMORY;
    if (transfer_open_temp(t) != 0) {
        delete[] t->buffer;
        t->buffer = t->cursor = t->flush_mark = nullptr;
        return RX_NO_FILE;
    }
    if (t->timeout_ms == 0) t->timeout_ms = 3000;
    if (callback) t->status_callback = callback;
    t->stats = &transfer_stats;
    int16_t result = 0;
    switch (code) {
    case 32:
        t->block_check = xmodem_checksum_add;
        t->start_char = NAK;
        t->protocol = 32;
        break;
    case 33:
        t->block_check = xmodem_crc16_add;
        t->start_char = START_CRC;
        t->protocol = 33;
        break;
    case 34:
    case 35:
        // Only a batch receive takes a block 0: a plain XMODEM file goes under the caller's name
        // whatever the sender announces.
        t->block_check = xmodem_crc16_add;
        t->start_char = START_CRC;
        t->protocol = code;
        break;
    case 36:
        t->block_check = xmodem_crc16_add;
        t->start_char = START_STREAM;
        t->protocol = 36;
        break;
    case 41:
        t->start_char = CAPTURE_FIRST_WAIT;
        t->protocol = 41;
        break;
    default:  // nothing is received
        break;
    }
    if (code >= 32 && code <= 36) {
        result = xmodem_receive(port, t);
    } else if (code == 42) {
        // Runs only on a transfer kermit_init prepared; the receiver stores each file itself.
        result = t->kermit ? kermit_receive(t->kermit) : 0;
    } else if (code == 41) {
        result = ascii_receive(port);
        if (result == RX_CAPTURE_END) {
            int16_t kept = transfer_keep_file(t, "");
            if (kept != 0)
                result = kept;
            else
                ++t->file_count;
        }
    }
    // Whatever is still open is what a receive that gave up left: it goes.
    if (!target_of(t).temp.empty()) transfer_drop_file(t);
    delete[] t->buffer;
    t->buffer = t->cursor = t->flush_mark = nullptr;
    t->count = 0;
    return result;
}

int16_t ascii_receive(ComPort* port) {
    FileTransfer* t = port->transfer;
    int16_t first = port_wait_byte(port, -1, t->start_char);
    if (first < 0) {
        ++t->stats->timeouts;
        return RX_NO_START;
    }
    *t->cursor++ = static_cast<uint8_t>(first);
    int16_t result = 0;
    for (int32_t n = 0; result == 0; ++n) {
        if (abort_pressed(port)) {
            report(port, XFER_ABORTED, 0);
            result = XFER_ABORTED;
            break;
        }
        int16_t ch = port_recv_char(port);
        if (ch < 0) {
            ++t->stats->timeouts;
            result = transfer_flush(port);
            if (result == 0) result = RX_CAPTURE_END;
            break;
        }
        *t->cursor++ = static_cast<uint8_t>(ch);
        if (n % ASCII_PROGRESS_EVERY == 0) report(port, EVENT_PROGRESS, n);
        if (t->cursor > t->flush_mark) result = transfer_flush(port);
    }
    if (port->in_hold & FLOW_XON) clear_bits(port->in_hold, FLOW_XON);
    return result;
}

// --- Cooked receive -----------------------------------------------------------------------------

int16_t port_recv_char(ComPort* port) {
    if (!port->rx_cooked) return port_getc(port);
    if (port->rx_held) {
        port->rx_held = 0;
        if (port->rx_echo_monitor && port->monitor) port->monitor(port, port->rx_held_char);
        return port->rx_held_char;
    }
    // Taken without the monitor echo: the monitors see what is delivered, not what came.
    uint16_t echo = port->rx_echo_monitor;
    port->rx_echo_monitor = 0;
    int16_t ch =
        port->rx_char_timeout ? port_wait_byte(port, -1, port->rx_char_timeout) : port_getc(port);
    port->rx_echo_monitor = echo;
    if (ch < 0) return -1;
    if (port->flow_mode) flow_check_input(port, ch);
    if (port->rx_echo_back) port_putc(port, ch);
    if (port->rx_strip8 && (ch & 0x80)) return -1;
    if (port->rx_case == CASE_UPPER)
        ch = static_cast<int16_t>(std::toupper(ch));
    else if (port->rx_case == CASE_LOWER)
        ch = static_cast<int16_t>(std::tolower(ch));
    if (port->rx_table) ch = static_cast<int16_t>(port->rx_table[ch & 0xFF]);

    bool deliver = true;
    int16_t prev = port->rx_held_char;  // the last character delivered (nothing is held)
    bool control = ch >= 0 && ch < 0x20;
    if (control) {
        switch (port->rx_line_mode) {
        case 1:  // CR as LF
            if (ch == CR) ch = LF;
            break;
        case 2:  // CR as CR LF: the LF is held for the next call
            if (ch == CR) {
                port->rx_held_char = LF;
                port->rx_held = 1;
            }
            break;
        case 3:  // CR LF as LF; a CR before any other control character is delivered first
            if (ch == CR) {
                deliver = false;
            } else if (prev == CR && ch != LF) {
                port->rx_held_char = ch;
                port->rx_held = 1;
                ch = CR;
            }
            break;
        case 4:  // CR LF as CR
            if (ch == LF && prev == CR) deliver = false;
            break;
        case 5:  // LF as CR
            if (ch == LF) ch = CR;
            break;
        case 6:  // LF as CR LF
            if (ch == LF) {
                ch = CR;
                port->rx_held_char = LF;
                port->rx_held = 1;
            }
            break;
        case 7:  // each line end as one blank
            if (ch == CR)
                deliver = false;
            else if (ch == LF && prev == CR)
                ch = BLANK;
            break;
        case 8:  // line ends dropped
            if (ch == CR || ch == LF) deliver = false;
            break;
        default: break;
        }
    } else if (port->rx_line_mode == 3 && prev == CR) {
        // A withheld CR before a printable character is a bare CR: deliver it, hold the
        // character (the CR would otherwise be lost).
        port->rx_held_char = ch;
        port->rx_held = 1;
        ch = CR;
    }
    if (!port->rx_held) port->rx_held_char = ch;
    if (!deliver) return -1;
    if (port->rx_echo_monitor && port->monitor) port->monitor(port, ch);
    if (port->rx_monitor2 && port->monitor2) port->monitor2(port, ch);
    if (port->rx_monitor3 && port->monitor3) port->monitor3(port, ch);
    return ch;
}

int16_t port_take_held(ComPort* port) {
    if (!port->rx_held) return -1;
    port->rx_held = 0;
    return port->rx_held_char;
}

int16_t port_read_text(ComPort* port, char* text, int16_t n) {
    int16_t got = 0;
    while (got < n) {
        int16_t ch = port_recv_char(port);
        if (ch < 0) break;
        text[got++] = static_cast<char>(ch);
        if (port->rx_held) break;  // the second half of a pair ends the text, uncounted
    }
    int16_t held = port_take_held(port);
    int16_t end = got;
    if (held >= 0) text[end++] = static_cast<char>(held);
    text[end] = '\0';
    return got;
}

// --- Receive options ----------------------------------------------------------------------------

namespace {

uint16_t* rx_option(ComPort* port, int16_t number) {
    switch (number) {
    case 1: return &port->rx_echo_monitor;
    case 2: return &port->rx_echo_back;
    case 3: return &port->rx_monitor2;
    case 4: return &port->rx_monitor3;
    case 5: return &port->rx_cooked;
    case 6: return &port->rx_line_mode;
    case 7: return &port->rx_case;
    case 8: return &port->rx_strip8;
    case 9: return &port->rx_char_timeout;
    case 17: return &port->xon_char;
    case 19: return &port->xoff_char;
    case 21: return &port->flow_polled;
    default: return nullptr;
    }
}

}  // namespace

int16_t port_set_rx_option(ComPort* port, int16_t number, int16_t value) {
    if (number == 13) {
        if (value == 0)
            port->flow_mode = 0;
        else
            port->flow_mode = static_cast<uint16_t>(port->flow_mode | value);
        return 0;
    }
    uint16_t* field = rx_option(port, number);
    if (!field) return -1;
    *field = static_cast<uint16_t>(value);
    return 0;
}

int16_t port_get_rx_option(ComPort* port, int16_t number) {
    if (number == 13) return static_cast<int16_t>(port->flow_mode);
    if (number == 21) return -1;  // set only
    uint16_t* field = rx_option(port, number);
    return field ? static_cast<int16_t>(*field) : -1;
}
