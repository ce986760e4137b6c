// Internal helpers shared by the receive frame and the XMODEM/YMODEM code: protocol
// characters, status events, the abort key, deadline waits and the line purge. Not part of the
// public interface.
#pragma once
#include <cstdint>

#include "comm/comm.h"

// Answers of an XMODEM-family receiver, sent only when the port's transfer runs one of those
// codes (32-36).
void xmodem_send_ack(ComPort* port);     // ACK
void xmodem_send_nak(ComPort* port);     // NAK
void xmodem_send_cancel(ComPort* port);  // CAN CAN

namespace comm_detail {

// Protocol characters of the XMODEM family.
constexpr uint8_t SOH = 0x01;          // start of a 128-byte block
constexpr uint8_t STX = 0x02;          // start of a 1024-byte block
constexpr uint8_t EOT = 0x04;          // end of the file
constexpr uint8_t ACK = 0x06;          // block (or EOT) taken
constexpr uint8_t NAK = 0x15;          // block refused / start with checksum
constexpr uint8_t CAN = 0x18;          // cancel (sent twice)
constexpr uint8_t SUB = 0x1A;          // first padding byte after the end of the file
constexpr uint8_t START_CRC = 'C';     // receiver: start with CRC
constexpr uint8_t START_STREAM = 'G';  // receiver: start a batch, streaming

// Reports an event through the transfer's status_callback, if any.
void report(ComPort* port, int16_t event, int32_t value);
// True when the user pressed the port's abort_key (the key is consumed).
bool abort_pressed(ComPort* port);
// Next byte within ms on the host clock (not rounded to ticks), or -1.
int16_t wait_byte_ms(ComPort* port, uint32_t ms);
// The receiver's answer to a block: ACK, NAK, CAN (a second CAN followed), or -1 after ms.
// With header (YMODEM block 0), "C" or "G" too, both given as START_CRC. Anything else (noise,
// a lone CAN) is passed over and the wait goes on to its end.
int16_t wait_answer(ComPort* port, uint32_t ms, bool header);
// Reads and drops bytes until the line has been quiet for quiet_ms (0: about 100 ms), at most
// limit_ms in all.
void purge_line(ComPort* port, uint32_t limit_ms, uint32_t quiet_ms = 0);
// The size of the sender's next new block: block_size, or 128 while a 1K send has fallen back
// after errors. A block keeps the size it was built with for all its sendings.
size_t next_block_size(const FileTransfer* t);
// The start byte of a block of size bytes: block_start for block_size, SOH for the fallback.
uint8_t block_start_of(const FileTransfer* t, size_t size);
// Records how the block of size bytes went: acknowledged at its first sending or only after a
// resend. A resend makes a 1K send fall back to 128-byte blocks; SMALL_BLOCK_RUN blocks in a row
// acknowledged at once bring it (back) to 1K. An XMODEM-1K send starts in 128-byte blocks.
void block_answered(FileTransfer* t, size_t size, bool at_once);
constexpr int SMALL_BLOCK_RUN = 32;   // 128-byte blocks acknowledged at once before 1K again
constexpr size_t SMALL_BLOCK = 128;   // SOH block
constexpr size_t LARGE_BLOCK = 1024;  // STX block
// Sends n copies of byte with port_putc.
void send_bytes(ComPort* port, uint8_t byte, int n);
// Puts a whole block on the line and returns once its last byte has left the transmit ring, so
// the answer's time-out counts from the end of the block, at any bit rate: through the ring in
// one piece where it fits (the handler paces it), else byte by byte.
void send_block(ComPort* port, const uint8_t* block, size_t n);

}  // namespace comm_detail
