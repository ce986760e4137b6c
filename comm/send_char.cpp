// The character sender of the file transfers: port_send_char with the port's send options
// (translation, flow-control wait, 8-bit skip, case, line-end processing, echoes and pacing),
// port_send_string, and the numbered access to the send options. With tx_cooked 0, which is how
// the shell runs its port, a character goes straight to port_putc.
#include <cstddef>

#include "comm/comm.h"
#include "comm_internal.h"

using namespace comm_detail;

namespace {

constexpr int16_t CR = 0x0D;
constexpr int16_t LF = 0x0A;
constexpr int16_t SPACE = 0x20;
constexpr int16_t FIRST_PRINTABLE = 0x20;  // characters below are control characters

// One character onto the line with its echoes, then the echo wait: 0 or XFER_ECHO_TIMEOUT.
int16_t emit(ComPort* port, int16_t ch) {
    port_putc(port, ch);  // echoes to monitor itself when tx_echo_monitor is set
    if (port->tx_monitor2 && port->monitor2) port->monitor2(port, ch);
    if (port->tx_monitor3 && port->monitor3) port->monitor3(port, ch);
    if (port->tx_echo_wait && port_wait_byte(port, -1, port->tx_echo_wait) < 0)
        return XFER_ECHO_TIMEOUT;
    return 0;
}

// The line end of modes 1-3.
int16_t emit_line_end(ComPort* port) {
    switch (port->tx_line_mode) {
    case TX_LINE_CR: return emit(port, CR);
    case TX_LINE_CRLF:
        if (int16_t r = emit(port, CR)) return r;
        return emit(port, LF);
    default: return emit(port, LF);
    }
}

bool holds_line_ends(uint16_t mode) { return mode >= TX_LINE_CR && mode <= TX_LINE_LF; }

// Modes 1-3: a CR is held until the next character shows whether an LF completes the pair; then
// the pair, a lone CR or a lone LF goes out as one line end of the mode.
int16_t send_normalised(ComPort* port, int16_t ch) {
    bool held = port->tx_eol_pending != 0;
    port->tx_eol_pending = 0;
    if (held) {
        if (int16_t r = emit_line_end(port)) return r;
        if (ch == LF) return 0;  // the LF of the held CR LF pair
    }
    if (ch == CR) {
        port->tx_eol_pending = 1;
        return 0;
    }
    if (ch == LF) return emit_line_end(port);
    return emit(port, ch);
}

// Modes 4-8 on a control character; after_cr: the previous character was a CR.
int16_t send_with_mode(ComPort* port, int16_t ch, bool after_cr) {
    switch (port->tx_line_mode) {
    case TX_LINE_DROP_LF:
        if (ch == LF && after_cr) return 0;
        break;
    case TX_LINE_LF_TO_CR:
        if (ch == LF && !after_cr) ch = CR;
        break;
    case TX_LINE_ADD_CR:
        if (ch == LF && !after_cr)
            if (int16_t r = emit(port, CR)) return r;
        break;
    case TX_LINE_SPACE:
        if (ch == CR)
            ch = SPACE;
        else if (ch == LF && after_cr)
            return 0;
        else if (ch == LF)
            ch = SPACE;
        break;
    case TX_LINE_NONE:
        if (ch == CR || ch == LF) return 0;
        break;
    default: break;
    }
    return emit(port, ch);
}

// The field behind a send option number, or null.
uint16_t* tx_option(ComPort* port, int16_t number) {
    switch (number) {
    case 1: return &port->tx_echo_monitor;
    case 2: return &port->tx_echo_wait;
    case 3: return &port->tx_monitor2;
    case 4: return &port->tx_monitor3;
    case 5: return &port->tx_cooked;
    case 6: return &port->tx_line_mode;
    case 7: return &port->tx_case;
    case 8: return &port->tx_skip8;
    case 9: return &port->tx_char_delay;
    case 10: return &port->tx_line_delay;
    case 11: return &port->tx_line_char;
    case 17: return &port->xon_char;
    case 18: return &port->abort_key;
    case 19: return &port->xoff_char;
    default: return nullptr;
    }
}

constexpr int16_t OPTION_FLOW_MODE = 13;

}  // namespace

int16_t port_send_char(ComPort* port, int16_t ch) {
    if (!port->tx_cooked) {
        port_putc(port, ch);
        return 0;
    }
    const int16_t given = static_cast<int16_t>(ch & 0xFF);
    int16_t c = given;
    if (port->tx_table) c = static_cast<int16_t>(port->tx_table[c] & 0xFF);
    if (load(port->flow_mode) != 0 && flow_wait_output(port) == XFER_ABORTED) return XFER_ABORTED;
    int16_t result = 0;
    if (!(port->tx_skip8 && c >= 0x80)) {
        if (port->tx_case == TX_CASE_UPPER && c >= 'a' && c <= 'z')
            c = static_cast<int16_t>(c - 'a' + 'A');
        if (port->tx_case == TX_CASE_LOWER && c >= 'A' && c <= 'Z')
            c = static_cast<int16_t>(c - 'A' + 'a');
        if (holds_line_ends(port->tx_line_mode))
            result = send_normalised(port, c);
        else if (c < FIRST_PRINTABLE)
            result = send_with_mode(port, c, port->tx_last_char == CR);
        else
            result = emit(port, c);
    }
    if (port->tx_char_delay)
        port_delay_ms(port->tx_char_delay);
    else if (port->tx_line_delay && c == static_cast<int16_t>(port->tx_line_char))
        port_delay_ms(port->tx_line_delay);
    port->tx_last_char = given;
    return result;
}

int16_t port_send_flush(ComPort* port) {
    if (!port->tx_cooked || !port->tx_eol_pending) return 0;
    port->tx_eol_pending = 0;
    return emit_line_end(port);
}

int16_t port_send_string(ComPort* port, const char* text) {
    for (const char* p = text; *p; ++p)
        if (int16_t r = port_send_char(port, static_cast<uint8_t>(*p))) return r;
    return port_send_flush(port);
}

int16_t port_set_tx_option(ComPort* port, int16_t number, uint16_t value) {
    if (number == OPTION_FLOW_MODE) {
        // The handlers read flow_mode as they run: change it with one atomic step.
        if (value == 0)
            store(port->flow_mode, uint16_t{0});
        else
            set_bits(port->flow_mode, value);
        return 0;
    }
    uint16_t* field = tx_option(port, number);
    if (!field) return -1;
    *field = value;
    return 0;
}

int32_t port_get_tx_option(ComPort* port, int16_t number) {
    if (number == OPTION_FLOW_MODE) return load(port->flow_mode);
    uint16_t* field = tx_option(port, number);
    return field ? *field : -1;
}
