// LPT1, the first printer: what INT 17h prints to. The machine's printer is named by KAVIM_LPT1:
// a device path (opened for appending on first use), or "|command" for a pipe to a command run
// without a shell interpreting it beyond splitting on blanks; default "|lp". Tests replace it by a
// byte sink whose status they set.
//
// Contract:
//   lpt_print   - sends one byte; returns the BIOS status byte (LPT_* bits). On a failure to
//                 open or write, returns LPT_IO_ERROR | LPT_TIMEOUT and prints nothing.
//   lpt_status  - the status byte without printing (LPT_NOT_BUSY | LPT_SELECTED when ready).
//   lpt_init    - closes any open device or pipe (the next print reopens it); returns the status.
//   lpt_use_sink- test mode: bytes go to *sink (may be null to discard), status comes from
//                 status; lpt_use_device(nullptr) returns to the KAVIM_LPT1 device.
//   lpt_close   - closes the device or pipe, waiting for a piped command to end (pc_stop).
#pragma once
#include <cstdint>
#include <string>

constexpr uint8_t LPT_TIMEOUT = 0x01;       // status bit 0: time-out
constexpr uint8_t LPT_IO_ERROR = 0x08;      // status bit 3: I/O error
constexpr uint8_t LPT_SELECTED = 0x10;      // status bit 4: printer selected (on line)
constexpr uint8_t LPT_OUT_OF_PAPER = 0x20;  // status bit 5: out of paper
constexpr uint8_t LPT_ACK = 0x40;           // status bit 6: acknowledge
constexpr uint8_t LPT_NOT_BUSY = 0x80;      // status bit 7: not busy
constexpr uint8_t LPT_READY = LPT_NOT_BUSY | LPT_SELECTED;  // a printer ready for bytes

uint8_t lpt_print(uint8_t byte);
uint8_t lpt_status();
uint8_t lpt_init();
void lpt_use_sink(std::string* sink, uint8_t status = LPT_READY);
void lpt_use_device(const char* device);  // nullptr: KAVIM_LPT1 or "|lp"
void lpt_close();
