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
constexpr uint8_t SOH = 0x01;  // start of a 128-byte block
constexpr uint8_t STX = 0x02;  // start of a 1024-byte block
constexpr uint8_t EOT = 0x04;  // end of the file
constexpr uint8_t ACK = 0x06;  // block (or EOT) taken
constexpr uint8_t NAK = 0x15;  // block refused / start with checksum
constexpr uint8_t CAN = 0x18;  // cancel (sent twice)
constexpr uint8_t SUB = 0x1A;  // first padding byte after the end of the file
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
// Sends n copies of byte with port_putc.
void send_bytes(ComPort* port, uint8_t byte, int n);

}  // namespace comm_detail
