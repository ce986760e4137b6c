// YMODEM batch: the sender that announces each file in a block 0 ("name\0size") before its data
// and ends the batch with an empty block 0, and the parser of a received block 0.
#include <algorithm>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "comm_internal.h"
#include "pc/clock.h"
#include "xfer_internal.h"

using namespace comm_detail;

namespace {

constexpr int START_WAITS = 10;          // waits for "C" before the next file's header
constexpr int END_TRIES = 5;             // sendings of the end-of-batch block, every file done
constexpr int16_t TX_COOKED_OPTION = 5;  // port_set_tx_option number of tx_cooked

// Name and size of the loaded file (the first node of the list) as block 0 announces them.
std::string file_name(FileTransfer* t) { return transfer_file_name(t->files); }
uint32_t file_size(FileTransfer* t) { return t->files->find->size; }

int16_t give_up(ComPort* port) {
    send_bytes(port, CAN, 2);
    report(port, XFER_CANCELLED, 0);
    return 24;
}

}  // namespace

int16_t ymodem_parse_header(const uint8_t* block, size_t len, std::string* name, int64_t* size) {
    name->clear();
    *size = -1;
    // An empty name (a zero first byte) ends the batch, whatever follows it: lrzsz's closing
    // block 0 is not all zeros.
    if (len == 0 || block[0] == 0) return 0;
    size_t i = 0;
    size_t start = i;
    while (i < len && block[i] != 0) ++i;
    name->assign(reinterpret_cast<const char*>(block + start), i - start);
    while (i < len && block[i] == 0) ++i;
    // The size ends at the first non-digit: senders follow it with a blank, the date and mode.
    int64_t value = 0;
    bool any = false;
    // No size is cut down: a cut size would store a file short of what was sent as complete.
    while (i < len && block[i] >= '0' && block[i] <= '9' && value < INT64_MAX / 10 - 9) {
        value = value * 10 + (block[i] - '0');
        any = true;
        ++i;
    }
    if (any) *size = value;
    return 0;
}

int16_t ymodem_send_batch(ComPort* port) {
    FileTransfer* t = port->transfer;
    t->at_eof = 0;
    port_push_settings(port);
    port_set_tx_option(port, TX_COOKED_OPTION, 1);
    bool crc = t->block_check == xmodem_crc16_add;
    size_t size = t->block_size;
    std::vector<uint8_t> header(size), block(size + 5);
    int16_t result = 0;
    bool first = true;
    while (result == 0) {
        int16_t loaded = transfer_load_file(t);
        if (loaded != 0 && loaded != -1) {
            result = loaded;
            break;
        }
        bool none_left = loaded == -1;
        std::fill(header.begin(), header.end(), 0);
        size_t text_len = 0;  // of "name\0size" in the header
        if (!none_left) {
            std::string text = file_name(t);
            text += '\0';
            text += std::to_string(file_size(t));
            text.resize(std::min(text.size(), size - 1));
            std::copy(text.begin(), text.end(), header.begin());
            text_len = text.size();
        }
        if (!first) {
            bool started = false;
            for (int i = 0; i < START_WAITS && !started; ++i) {
                int16_t c = wait_byte_ms(port, t->timeout_ms);
                started = c == START_CRC || c == START_STREAM;
                if (abort_pressed(port)) break;
            }
            if (!started) {
                result = give_up(port);
                break;
            }
        }
        bool first_header = first;
        first = false;
        // Block 0 has the size of the data blocks that follow, and falls back to 128 bytes on a
        // resend: its name and size read the same in either size, so a receiver that took the
        // first copy loses nothing when it drops the shorter one as a repeat. A text too long
        // for 128 bytes keeps the full size.
        size_t header_size = text_len < SMALL_BLOCK ? next_block_size(t) : size;
        bool resent = false;
        int retries = 0;
        bool acked = false;
        for (;;) {
            if (!acked) {
                if (resent && text_len < SMALL_BLOCK) {
                    block_answered(t, header_size, false);
                    header_size = next_block_size(t);
                }
                size_t n = xmodem_build_block(block.data(), block_start_of(t, header_size), 0,
                                              header.data(), header_size, header_size, crc);
                send_block(port, block.data(), n);
            }
            int16_t answer = wait_answer(port, t->timeout_ms, true);
            if (answer == ACK && !acked) {
                acked = true;
                retries = 0;
                block_answered(t, header_size, !resent);
                report(port, EVENT_PROGRESS, 0);
                if (none_left) {
                    result = 6;
                    break;
                }
                continue;  // the receiver's "C" follows
            }
            if (answer == START_CRC && acked) {
                report(port, EVENT_FILE_FOLLOWS, 0);
                int16_t sent = xmodem_send(port);
                // An EOT never acknowledged leaves the receiver's file open: the batch ends.
                if (sent != 6) result = sent;
                break;
            }
            if (answer == CAN) {
                result = give_up(port);
                break;
            }
            ++retries;
            if (acked && answer == ACK) {
                // A second ACK for the same header counts as a retry; wait on for the "C".
            } else {
                acked = false;  // NAK, time-out, or "C" before the ACK: the header again
                resent = true;
            }
            if (none_left && !first_header && retries >= std::min<int>(END_TRIES, t->retries)) {
                // Every file was acknowledged, and the receiver asked for the next header after
                // the last one (so it closed that file); a receiver that exits as it answers
                // (flushing its line) can lose this last ACK. The batch succeeded: no cancel,
                // no blame. Without that request the EOT's ACK might have been a stray one,
                // and the batch fails as before.
                report(port, EVENT_BATCH_END_UNANSWERED, 0);
                result = 6;
                break;
            }
            if (abort_pressed(port) || retries >= t->retries) {
                result = give_up(port);
                break;
            }
        }
    }
    transfer_end_file(t);
    port_pop_settings(port);
    return result;
}
