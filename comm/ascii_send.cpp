// The plain ASCII send: the bytes of the loaded file go out unchanged, with no handshake, no
// framing and no check. A file wholly in memory goes to the transmit ring in large pieces, which
// the interrupt handler paces; anything else goes byte by byte. Both watch the abort key.
#include <algorithm>

#include "comm/comm.h"
#include "comm_internal.h"

using namespace comm_detail;

namespace {

void report(ComPort* port, int16_t event, int32_t value) {
    FileTransfer* t = port->transfer;
    if (t->status_callback) t->status_callback(port, event, value);
}

// A file wholly in memory through the transmit ring: as much as the ring takes, then the next
// piece whenever half of it is free again, so the line never idles. A key struck ends the wait
// for room and is looked at; on abort what the ring still holds is dropped and the line goes quiet
// after the byte in the UART. Returns with the last piece still in the ring.
int16_t send_whole(ComPort* port, FileTransfer* t) {
    const int32_t half = static_cast<int32_t>(tx_ring_size(port) / 2);
    int32_t i = 0;
    while (i < t->count) {
        int32_t left = t->count - i;
        int32_t room = port_tx_room(port);
        if (room >= std::min(half, left)) {
            i += port_write_block(port, std::min(room, left), t->buffer + i);
            continue;
        }
        if (key_poll_bios() == port->abort_key) {
            port_drop_output(port);
            report(port, XFER_ABORTED, 0);
            return XFER_ABORTED;
        }
        // Sleeps until half the ring is free or a key is struck.
        wait_tx_room_or_key(port, std::min(half, left));
    }
    return XFER_OK;
}

}  // namespace

int16_t ascii_send(ComPort* port) {
    FileTransfer* t = port->transfer;
    int16_t result = XFER_OK;
    t->at_eof = 0;
    if (port->tx_int_on && t->buffer_mode == BUFFER_WHOLE) {
        result = send_whole(port, t);
    } else {
        const bool ring = port->tx_int_on && port->tx_start;
        const ptrdiff_t half = ring ? tx_ring_size(port) / 2 : 0;
        int32_t n = 0;
        for (int16_t b; (b = transfer_next_byte(t)) >= 0; ++n) {
            if (port_send_char(port, b) == XFER_ABORTED) {
                report(port, XFER_ABORTED, 0);
                result = XFER_ABORTED;
                break;
            }
            if (n % ASCII_PROGRESS_EVERY == 0) report(port, EVENT_PROGRESS, n);
            // A full ring: sleep until half of it is free (or a key is struck) rather than
            // wake for every byte the handler sends.
            if (ring && port_tx_room(port) == 0) wait_tx_room_or_key(port, half);
            if (key_poll_bios() == port->abort_key) {
                report(port, XFER_ABORTED, 0);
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
