// The plain ASCII send: the bytes of the loaded file go out unchanged, with no handshake, no
// framing and no check. A file wholly in memory goes to the transmit ring in one block, which
// the interrupt handler paces; anything else goes byte by byte, watching the abort key.
#include "comm/comm.h"
#include "comm/comm_internal.h"

using namespace comm_detail;

namespace {

void report(ComPort* port, int16_t event, int32_t value) {
    FileTransfer* t = port->transfer;
    if (t->status_callback) t->status_callback(port, event, value);
}

}  // namespace

int16_t ascii_send(ComPort* port) {
    FileTransfer* t = port->transfer;
    int16_t result = XFER_OK;
    t->at_eof = 0;
    if (port->tx_int_on && t->buffer_mode == BUFFER_WHOLE) {
        port_write_block(port, t->count, t->buffer);
    } else {
        int32_t n = 0;
        for (int16_t b; (b = transfer_next_byte(t)) >= 0; ++n) {
            if (port_send_char(port, b) == XFER_ABORTED) {
                report(port, EVENT_ABORT, 0);
                result = XFER_ABORTED;
                break;
            }
            if (n % ASCII_PROGRESS_EVERY == 0) report(port, EVENT_PROGRESS, n);
            if (key_poll_bios() == port->abort_key) {
                report(port, EVENT_ABORT, 0);
                result = XFER_ABORTED;
                break;
            }
        }
        if (result == XFER_OK && t->at_eof == 2) result = XFER_SHORT_FILE;
        if (result == XFER_OK && port_send_flush(port) == XFER_ABORTED) result = XFER_ABORTED;
    }
    report(port, result, 0);
    return result;
}
