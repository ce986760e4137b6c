// comm: the serial communications library of KAVIM. It drives 8250/16450-family UARTs through
// their I/O registers, with interrupt-driven receive and transmit rings and three kinds of flow
// control (XON/XOFF characters, RTS/CTS and DTR/DSR lines), or polled when no buffers are given.
//
// How this works. The caller owns one zeroed ComPort per port and hands it to port_open with the
// line settings and, optionally, a receive and a transmit buffer. port_open connects the UART at
// that base to its line (the machine's host device), saves the registers it finds, programs the
// line and takes a slot in the library's table of open ports. With buffers it installs the
// receive and transmit handlers, enables their UART interrupt sources, hooks the port's interrupt
// vector with the slot's interrupt entry and unmasks the IRQ at the 8259. From then on the entry
// reads IIR and runs the handler of every pending cause: the receive handler fills the receive
// ring at rx_head, the transmit handler empties the transmit ring at tx_tail. The main program
// reads at rx_tail and writes at tx_head; each ring end is moved by one side only, and the
// multi-step main-program updates (a queued write, the start of a block's chunk, installing a
// ring) run between disable() and enable(), which keeps the interrupt entry out meanwhile.
// port_close turns the sources off, masks the IRQ and puts the vector back; port_release frees
// the slot, restores the registers found at open and unplugs the line (unless another open
// port still uses that UART).
//
// Fields that both the interrupt handlers and the main program touch (the four moving ring
// pointers, out_hold, in_hold, modem_status, last_lsr and the slot tables) are read and written
// by the library as atomics (std::atomic_ref), so the record itself stays a plain aggregate that
// a caller zeroes with `port = ComPort{}`. Callers change flow_mode, xon_char, xoff_char, rx_high
// and rx_low before port_open, or between disable() and enable().
//
// Result codes of port_open: 0 success, -1 no memory for UartRegs, -2 already open, -3 no free
// slot (31 ports open, or an interrupt-driven port would land in a slot without an interrupt
// entry), -5 the line's device cannot be opened (port_last_error() says why).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/interrupts.h"

struct ComPort;
struct FileTransfer;   // one file send or receive run on a port (file transfer frame)
struct KermitState;    // state of a Kermit transfer, owned by the Kermit protocol
struct ReceiveTarget;  // where a receive stores its files (file receive frame)

using PortHandler = void (*)(ComPort* port, uint16_t base);  // interrupt handler of one cause
using PortMonitor = void (*)(ComPort* port, int16_t ch);     // echo callback for one character
using PortTest = int16_t (*)(ComPort* port);                 // rx_ready / tx_ready
using PortRead = int16_t (*)(ComPort* port);                 // read_byte: the byte 0-255
using PortWrite = void (*)(ComPort* port, int16_t byte);     // write_byte
using PortInit = int16_t (*)(ComPort* port);                 // driver_init

// Interrupt kinds of port_install_handler and enable_sources; each equals its UART IER bit.
constexpr int16_t KIND_RX = 0x01;     // received data
constexpr int16_t KIND_TX = 0x02;     // transmitter empty
constexpr int16_t KIND_LINE = 0x04;   // line status
constexpr int16_t KIND_MODEM = 0x08;  // modem status

// Flow control.
constexpr uint8_t XON = 0x11;          // DC1: resume output
constexpr uint8_t XOFF = 0x13;         // DC3: stop output
constexpr uint16_t FLOW_XON = 0x10;    // flow_mode / out_hold / in_hold: XON/XOFF characters
constexpr uint16_t FLOW_RTS = 0x20;    // RTS/CTS lines (out_hold: CTS low; in_hold: RTS dropped)
constexpr uint16_t FLOW_DTR = 0x40;    // DTR/DSR lines (out_hold: DSR low; in_hold: DTR dropped)
constexpr uint16_t FLOW_WATCH = 0x01;  // flow_mode: handlers watch XON/XOFF, CTS and DSR always

constexpr uint16_t KEY_ESC = 0x011B;  // default abort_key

// port_open results beyond 0.
constexpr int16_t PORT_NO_MEMORY = -1;
constexpr int16_t PORT_ALREADY_OPEN = -2;
constexpr int16_t PORT_TABLE_FULL = -3;
constexpr int16_t PORT_NOT_OPEN = -4;   // port_release of a port that is not open
constexpr int16_t PORT_NO_DEVICE = -5;  // the line's device cannot be opened

constexpr int MAX_SLOTS = 32;   // entries of the open-port table
constexpr int MAX_OPEN = 31;    // ports that may hold a slot at once
constexpr int ENTRY_SLOTS = 4;  // slots 0-3 have an interrupt entry
constexpr uint16_t DEFAULT_RX_SIZE = 2048;
constexpr uint16_t DEFAULT_TX_SIZE = 1024;

// The port's I/O addresses and the registers found at open.
struct UartRegs {
    uint16_t ier_port;  // base+1 interrupt enable
    uint16_t iir_port;  // base+2 interrupt identification
    uint16_t lcr_port;  // base+3 line control
    uint16_t mcr_port;  // base+4 modem control
    uint16_t lsr_port;  // base+5 line status
    uint16_t msr_port;  // base+6 modem status
    uint8_t last_lsr;   // last LSR read by the line-status handler (atomic access)
    uint8_t saved_ier;  // registers as driver_init found them; written back by the close method
    uint8_t saved_lcr;
    uint8_t saved_mcr;
    uint8_t saved_lsr;
    uint8_t saved_msr;
};

// The UART method table, filled by driver_init.
struct PortMethods {
    int16_t (*set_word_length)(ComPort* port, int16_t bits, int16_t selector);  // 0 / -1
    int16_t (*get_word_length)(ComPort* port);                                  // LCR code 0-3
    int16_t (*set_parity)(ComPort* port, int16_t code);                         // 0 / -1
    int16_t (*get_parity)(ComPort* port);                                       // LCR bits 3-5, 0-7
    int16_t (*set_stop_bits)(ComPort* port, int16_t count);                     // 0 / -1
    int16_t (*get_stop_bits)(ComPort* port);                                    // 1 or 2
    int16_t (*set_baud)(ComPort* port, int32_t rate);                           // 0; stores baud
    int32_t (*get_baud)(ComPort* port);                // rate, or -1 for divisor 0
    int16_t (*set_dtr)(ComPort* port, int16_t level);  // 0
    int16_t (*get_dtr)(ComPort* port);                 // 0 / 1
    int16_t (*set_rts)(ComPort* port, int16_t level);  // 0
    int16_t (*get_rts)(ComPort* port);                 // 0 / 2 (MCR bit in place)
    int16_t (*get_cts)(ComPort* port);                 // 0 / 1
    int16_t (*get_dsr)(ComPort* port);                 // 0 / 1
    int16_t (*get_dcd)(ComPort* port);                 // 0 / 1
    int16_t (*get_ri)(ComPort* port);                  // 0 / 1
    int16_t (*line_break)(ComPort* port);              // 0 after a 300 ms break
    int16_t (*install_handler)(ComPort* port, uint8_t* buffer, int16_t kind,
                               PortHandler handler);  // 0 / -1 / -2
    int16_t (*remove_handlers)(ComPort* port);        // port_close
    int16_t (*close)(ComPort* port);                  // 0; restores the UART
};

// One serial port. Zero every field before the first port_open; 0 means "default" where noted.
struct ComPort {
    uint8_t* rx_start;            // receive ring: first byte of the buffer
    uint8_t* rx_head;             // next byte written (receive handler only)
    uint8_t* rx_tail;             // next byte read (main program only)
    uint8_t* rx_last;             // last byte of the buffer
    uint8_t* tx_start;            // transmit ring: first byte
    uint8_t* tx_head;             // next free byte (main program only)
    uint8_t* tx_tail;             // next byte to send (handler; main program with interrupts off)
    uint8_t* tx_last;             // last byte
    PortHandler on_modem_status;  // handler of IIR cause 0
    PortHandler on_tx_empty;      // cause 2
    PortHandler on_rx_data;       // cause 4
    PortHandler on_line_status;   // cause 6
    uint16_t out_hold;            // output held by the far side: FLOW_XON/FLOW_RTS/FLOW_DTR
    uint16_t in_hold;             // input held by us: XOFF sent, RTS dropped, DTR dropped
    uint16_t flow_mode;           // FLOW_* bits in use; 0 none
    uint16_t flow_polled;  // non-zero: the main program reads XON/XOFF and holds input itself
    uint16_t xon_char;     // set to XON by port_open
    uint16_t xoff_char;    // set to XOFF by port_open
    uint16_t rx_high;      // receive high water mark, bytes; 0 = size / 10 x 8
    uint16_t rx_low;       // receive low water mark, bytes; 0 = size / 10 x 2
    uint16_t base;         // I/O address of the UART
    UartRegs* regs;        // allocated by port_open; the caller deletes it after port_release
    uint8_t modem_status;  // last MSR seen by the modem-status handler (atomic access)
    uint16_t driver_kind;  // 1 = 8250 family
    PortInit driver_init;  // fills methods, saves registers, resets the handler slots
    uint16_t data_port;    // I/O address of the plain read and write methods (= base)
    PortTest rx_ready;     // 1 when a received byte waits
    PortTest tx_ready;     // 1 when a byte can be written now
    PortRead read_byte;    // take one received byte
    PortWrite write_byte;  // write one byte
    PortMonitor monitor;   // echo sink; 0 = standard output
    PortMonitor monitor2;  // further echo sinks of the transfer options
    PortMonitor monitor3;
    int16_t word_length1;  // data bits (5-8) stored by port_set_word_length for selector 1
    int16_t word_length2;  // ... for selector 2
    int16_t parity;        // 0 none, 1 odd, 3 even, 5 mark, 7 space
    int16_t stop_bits;     // 1 or 2 (15: one and a half, programmed as 2)
    int32_t baud;          // bits per second
    int16_t dtr;           // levels 0/1 of the modem-control outputs; port_open: 1, 1, 0, 0
    int16_t rts;
    int16_t out1;
    int16_t out2;
    uint16_t vector;   // interrupt vector of the IRQ; 0 = 0Ch for 3F8h/3220h, else 0Bh
    uint16_t rx_size;  // receive buffer bytes; 0 = 2048
    uint16_t tx_size;  // transmit buffer bytes; 0 = 1024
    // Receive options of the file receive frame.
    uint16_t rx_cooked;        // non-zero: translate and edit received data
    uint16_t rx_echo_monitor;  // pass received bytes to monitor
    uint16_t rx_echo_back;     // echo received bytes to the far side
    uint16_t rx_monitor2;      // pass received bytes to monitor2
    uint16_t rx_monitor3;      // pass received bytes to monitor3
    uint16_t* rx_table;        // 256 translation entries, or null
    uint16_t rx_line_mode;     // line-end processing of received text
    uint16_t rx_case;          // case conversion of received text
    uint16_t rx_strip8;        // clear bit 7 of received bytes
    uint16_t rx_char_timeout;  // ms to wait for each byte
    // Send options of the file transfer frame.
    uint16_t tx_cooked;           // non-zero: translate and pace sent data
    uint16_t tx_echo_monitor;     // pass sent bytes to monitor
    uint16_t tx_echo_wait;        // ms to wait for any byte back after each byte; 0 no wait
    uint16_t tx_monitor2;         // pass sent bytes to monitor2
    uint16_t tx_monitor3;         // pass sent bytes to monitor3
    uint16_t* tx_table;           // 256 translation entries, or null
    uint16_t tx_line_mode;        // line-end processing of sent text, TX_LINE_* (port_send_char)
    uint16_t tx_case;             // TX_CASE_UPPER / TX_CASE_LOWER conversion of sent text
    uint16_t tx_skip8;            // drop bytes with bit 7 set
    uint16_t tx_char_delay;       // ms pause after each byte; 0 none
    uint16_t tx_line_delay;       // ms pause after each tx_line_char (when tx_char_delay is 0)
    uint16_t tx_line_char;        // the character that ends a line for tx_line_delay
    uint16_t abort_key;           // BIOS key code that aborts a transfer; port_open: Esc
    InterruptEntry isr_entry;     // interrupt entry installed on vector
    int16_t slot;                 // index in the open-port table, -1 after release
    int16_t is_open;              // 1 while the port holds a slot
    int32_t saved_baud;           // rate found in the UART at open, restored at release
    FileTransfer* transfer;       // transfer being run on this port
    InterruptEntry saved_vector;  // vector contents before hook_vector
    int16_t tx_int_on;            // 1 while the transmit interrupt source is enabled
    int16_t rx_int_on;            // 1 while the receive interrupt source is enabled
    PortTest uart_tx_ready;       // direct UART tx_ready, kept when the ring replaces it
    PortWrite uart_write;         // direct UART write_byte, kept likewise
    int16_t rx_held_char;         // character held back by receive line-end processing
    int16_t rx_held;              // ... and its flag
    int16_t tx_last_char;         // previous character sent
    int16_t tx_eol_pending;       // line end held back by send line-end processing
    PortMethods methods;          // the UART method table
    int32_t rx_expect;            // bytes the caller reads next before it acts (port_expect)
};

// --- Open and close ---------------------------------------------------------------------------
// Opens port on the UART at base: result 0, or -1..-3, -5 as above; on failure nothing stays
// changed or allocated. Either buffer may be null; with both null the port is polled.
int16_t port_open(ComPort* port, uint16_t base, int32_t baud, int16_t data_bits, int16_t parity,
                  int16_t stop_bits, uint8_t* rx_buffer, uint8_t* tx_buffer);
// Sources off, IRQ masked, vector restored; keeps the slot and the line; repeatable. Returns 0.
int16_t port_close(ComPort* port);
// Frees the slot, restores the UART registers and divisor found at open, unplugs the line when
// no other open port uses the UART. Returns 0, or -4 when the port is not open (nothing done).
// The caller then deletes port->regs.
int16_t port_release(ComPort* port);
// Why the last port_open failed with -5 (names the device and what to do); "" otherwise.
const char* port_last_error();

// --- UART methods, through the library functions port_ + the method's name -------------------
// The port_set_ functions store the value in the ComPort field first (port_set_baud's method
// stores baud).
int16_t port_set_word_length(ComPort* port, int16_t bits, int16_t selector);  // 0, or -1 for bits
int16_t port_get_word_length(ComPort* port);  // LCR word length code 0-3, not the number of bits
int16_t port_set_parity(ComPort* port, int16_t code);      // 0, or -1 (LCR untouched)
int16_t port_get_parity(ComPort* port);                    // LCR bits 3-5 shifted down
int16_t port_set_stop_bits(ComPort* port, int16_t count);  // 1, 2 or 15 -> 0; else -1
int16_t port_get_stop_bits(ComPort* port);                 // 1 or 2
int16_t port_set_baud(ComPort* port, int32_t rate);        // divisor 115200 / rate; 0
int32_t port_get_baud(ComPort* port);                      // 115200 / divisor, -1 for divisor 0
int16_t port_set_dtr(ComPort* port, int16_t level);
int16_t port_get_dtr(ComPort* port);  // 0 / 1
int16_t port_set_rts(ComPort* port, int16_t level);
int16_t port_get_rts(ComPort* port);  // 0 / 2: the MCR bit in place
int16_t port_get_cts(ComPort* port);  // 0 / 1
int16_t port_get_dsr(ComPort* port);
int16_t port_get_dcd(ComPort* port);
int16_t port_get_ri(ComPort* port);
int16_t port_line_break(ComPort* port);  // 300 ms break; 0
// Installs a ring (kind 1 receive, 2 transmit) or a status handler (4 line, 8 modem) and
// enables its UART source; handler null takes the library's. -1 size 0, -2 unknown kind.
int16_t port_install_handler(ComPort* port, uint8_t* buffer, int16_t kind, PortHandler handler);
int16_t port_remove_handlers(ComPort* port);          // port_close
int16_t port_close_uart(ComPort* port);               // the close method of port_release; 0
int16_t port_set_out1(ComPort* port, int16_t level);  // MCR OUT1; 0
int16_t port_set_out2(ComPort* port, int16_t level);  // MCR OUT2 (interrupt gate); 0

// --- Buffered byte I/O, timing and flow control ----------------------------------------------
int16_t port_getc(ComPort* port);             // next byte 0-255, or -1 at once when none waits
void port_putc(ComPort* port, int16_t byte);  // waits for room without limit
void port_putc_direct(ComPort* port, int16_t byte);  // waits for THR empty; bypasses the ring
// Sends count bytes (through the ring by interrupt when the transmit source is on, topping the
// ring up whenever half of it is free, so the line does not idle between chunks); returns
// count. The last chunk is still being sent when it returns.
int32_t port_write_block(ComPort* port, int32_t count, const uint8_t* data);
// First byte equal to wanted (-1: any) within ms (ms / 55 ticks, at least 1); others are
// dropped. Returns the byte, or -1 on time-out.
int16_t port_wait_byte(ComPort* port, int16_t wanted, uint16_t ms);
// Says that the caller reads count bytes next before it acts on any (the rest of a block after
// its header): a wait for a byte meanwhile may let the line gather them, with the last still
// taken as soon as it arrives. Counts down with each byte taken; 0 withdraws it. Changes
// nothing that is read or when a wait times out.
void port_expect(ComPort* port, int32_t count);
// count > 0: takes count bytes (-1 as soon as one times out); 0: empties the receive ring.
int16_t port_flush_input(ComPort* port, int16_t count);
void port_delay_ms(uint16_t ms);  // busy wait of ms / 55 tick changes, at least 1
// Bytes given to the port that have not left the line yet: those in the transmit ring, plus the
// one in the UART's holding register and the one being shifted out (LSR THRE and TEMT). 0 once
// the last stop bit is on the wire, so total - port_tx_pending is what the far end has had. It
// may count one byte too many for a moment (never too few) while the handler moves a byte.
int32_t port_tx_pending(ComPort* port);
// A count of the bytes a send has put on the line, kept by the caller between polls of
// port_sent_count (a whole file handed to the transmit ring gives no progress events).
struct SentCount {
    int64_t moved;       // bytes the UART has taken from the transmit ring since the start
    uint8_t* last_tail;  // the ring's tail at the last poll
};
// Starts a count at the transmit ring's tail as it is now: every byte the UART takes after this
// counts (start it before the send queues its first byte).
void port_sent_start(ComPort* port, SentCount* count);
// Bytes that have left the line since port_sent_start: those the UART has taken from the ring
// less those it still holds; never negative, 0 without a transmit ring. Poll it at least once per
// ring's worth of bytes, or a lap of the tail goes uncounted.
int32_t port_sent_count(ComPort* port, SentCount* count);
// Bytes the transmit ring can take now without waiting (0 without a ring).
int32_t port_tx_room(ComPort* port);
// Empties the transmit ring (a send given up): the byte in the UART's holding register and the
// one being shifted out still go, nothing after them. Returns how many bytes were dropped.
int32_t port_drop_output(ComPort* port);
// Sleeps until the transmit ring has emptied (the UART then holds at most its last two bytes) or
// a key waits; at once when either holds already, or without a ring. The user timer tick runs
// meanwhile. A loop that waits for the line to carry the last byte sleeps here instead of
// waking for each byte the handler moves.
void port_wait_ring_empty_or_key(ComPort* port);
// Discards every received byte waiting (in the receive ring, or in the UART of a polled port).
// Returns how many; never waits for more.
int32_t port_drop_input(ComPort* port);
int16_t flow_wait_output(ComPort* port);  // waits while output is held; XFER_ABORTED on abort_key
void flow_check_input(ComPort* port, int16_t ch);  // polled XOFF and input hold/release

// --- File transfer frame and plain ASCII send --------------------------------------------------
// How this works. A caller keeps one zeroed FileTransfer, lists the files to send with
// transfer_add_files (a DOS pattern, found in directory order) and starts the send with
// transfer_send and a protocol code. The frame loads the first unsent file into memory: whole
// when it fits in the free memory (dos_free_memory) less TRANSFER_KEEP_FREE bytes, otherwise as
// much as fits, refilled from disk as transfer_next_byte reaches the end of the buffer. Each
// refill steps the file back TRANSFER_OVERLAP bytes first, so the last block taken stays in front
// of the cursor for a protocol that resends it. The protocol reports progress through the
// status callback; whatever its result, transfer_send ends with transfer_end_file, which frees
// the buffer, closes the file and takes the first node off the list (so callers build a fresh
// list for every send). The plain ASCII send (code 41) hands a file that is wholly in memory to
// the transmit ring, topped up whenever half of it is free, and lets the interrupt handler pace
// the line, checking abort_key while it waits for room; larger files, and ports without a
// transmit ring, go byte by byte through port_send_char with a check of abort_key after every
// byte.

// Results of transfer_send and the protocols (the character codes they are named after).
constexpr int16_t XFER_OK = 6;             // ACK: sent
constexpr int16_t XFER_START_ABORT = 2;    // aborted while waiting for the receiver to start
constexpr int16_t XFER_CANCELLED = 24;     // CAN: cancelled by the receiver
constexpr int16_t XFER_ABORTED = 49;       // the user pressed abort_key
constexpr int16_t XFER_ECHO_TIMEOUT = 54;  // port_send_char: the echo wait timed out
constexpr int16_t XFER_NO_FILE = -1;       // no unsent file in the list
constexpr int16_t XFER_OPEN_FAILED = -2;   // the file cannot be opened
constexpr int16_t XFER_NO_MEMORY = -3;     // less than TRANSFER_MIN_BUFFER bytes for the buffer
constexpr int16_t XFER_SHORT_FILE = -4;    // the file gave fewer bytes than its directory size

// transfer_add_files results beyond 0.
constexpr int16_t ADD_NO_NODE = -1;    // no memory for a list node
constexpr int16_t ADD_NO_SEARCH = -2;  // no memory for a search record
constexpr int16_t ADD_NO_MATCH = -3;   // no file matches the pattern

// Protocol codes of transfer_send (the characters they are written as).
constexpr int16_t PROTO_XMODEM = 32;      // ' ' XMODEM, 128-byte blocks
constexpr int16_t PROTO_XMODEM_CRC = 33;  // '!' XMODEM, 128-byte blocks
constexpr int16_t PROTO_XMODEM_1K = 34;   // '"' XMODEM-1K
constexpr int16_t PROTO_YMODEM = 35;      // '#' YMODEM batch
constexpr int16_t PROTO_YMODEM_G = 36;    // '$' YMODEM batch, streaming start
constexpr int16_t PROTO_ASCII = 41;       // ')' plain ASCII
constexpr int16_t PROTO_KERMIT = 42;      // '*' Kermit

// buffer_mode values.
constexpr int16_t BUFFER_PART = 50;   // a part of the file, refilled from disk
constexpr int16_t BUFFER_WHOLE = 51;  // the whole file

constexpr int64_t TRANSFER_KEEP_FREE = 4096;   // bytes of free memory a load leaves alone
constexpr int64_t TRANSFER_MIN_BUFFER = 2048;  // smallest buffer a load accepts
constexpr int32_t TRANSFER_OVERLAP = 1024;     // bytes kept in front of the cursor at a refill
constexpr uint16_t TRANSFER_DEFAULT_TIMEOUT = 3000;  // timeout_ms 0 means this
constexpr int16_t TRANSFER_DEFAULT_RETRIES = 10;     // retries 0 means this (XMODEM family)
constexpr int32_t ASCII_PROGRESS_EVERY = 256;        // bytes between progress events

// Status events of the ASCII and XMODEM-family transfers (Kermit adds its own, comm/kermit.h).
// Most are named after the character they stand for; the value is 0 unless noted. A protocol
// that starts reports its PROTO_ code; an event that is also a result (XFER_ABORTED,
// XFER_CANCELLED, RX_WRITE_ERROR, RX_NO_START) is reported under the result's name. The ASCII
// send's final event is its result.
constexpr int16_t EVENT_PROGRESS = 6;     // ACK: value: bytes sent (or taken) so far
constexpr int16_t EVENT_LAST_BLOCK = -1;  // send: the block being built carries the file's end
constexpr int16_t EVENT_BLOCK_128 = 1;    // SOH: receive: a 128-byte block starts
constexpr int16_t EVENT_BLOCK_1K = 2;     // STX: receive: a 1024-byte block starts
constexpr int16_t EVENT_END_OF_FILE = 4;  // EOT: sent and acknowledged, or received
constexpr int16_t EVENT_RETRY = 52;    // send: a block refused or unanswered; receive: a bad check
constexpr int16_t EVENT_TIMEOUT = 54;  // receive: a byte of a block did not come in time
constexpr int16_t EVENT_BAD_START = 56;  // receive: noise or nothing where a block should start
constexpr int16_t EVENT_OUT_OF_ORDER =
    65;  // receive: a block number or its complement out of order
constexpr int16_t EVENT_FILE_FOLLOWS = 67;  // YMODEM send: the header was taken, the file follows
// YMODEM send, value 0: every file was acknowledged but the receiver never answered the
// end-of-batch block (the send still succeeds; a receiver that exits at once loses that answer).
constexpr int16_t EVENT_BATCH_END_UNANSWERED = 71;

// tx_case values.
constexpr uint16_t TX_CASE_UPPER = 21;
constexpr uint16_t TX_CASE_LOWER = 22;

// tx_line_mode values (what port_send_char does with CR and LF).
constexpr uint16_t TX_LINE_CR = 1;        // each line end (CR, LF or CR LF) goes out as CR
constexpr uint16_t TX_LINE_CRLF = 2;      // each line end goes out as CR LF
constexpr uint16_t TX_LINE_LF = 3;        // each line end goes out as LF
constexpr uint16_t TX_LINE_DROP_LF = 4;   // an LF right after a CR is not sent
constexpr uint16_t TX_LINE_LF_TO_CR = 5;  // an LF not after a CR is sent as CR
constexpr uint16_t TX_LINE_ADD_CR = 6;    // an LF not after a CR is preceded by a CR
constexpr uint16_t TX_LINE_SPACE = 7;     // each line end becomes one space
constexpr uint16_t TX_LINE_NONE = 8;      // CR and LF are not sent

// Error counters of the receive side: one record for the whole library (transfer_stats); every
// FileTransfer's stats points at it. 16-bit counters.
struct TransferStats {
    uint16_t user_aborts;      // receives aborted with abort_key
    uint16_t cancels;          // transfers cancelled by the sender
    uint16_t write_errors;     // the file could not be written
    uint16_t check_errors;     // blocks with a bad check
    uint16_t timeouts;         // waits for a byte that timed out
    uint16_t bad_starts;       // blocks that began with an unexpected byte
    uint16_t block_retries;    // retries of the block being received (not a running total)
    uint16_t sequence_errors;  // blocks out of sequence
};
extern TransferStats transfer_stats;  // the library's single record

// One file of a send list.
struct TransferFile {
    DosFind* find;       // the directory search result: name (8.3) and size; search state empty
    char pattern[90];    // the pattern the file was found with, zero-terminated
    int16_t sent;        // 1 once the file has been sent with success
    TransferFile* next;  // list in the order the files were found
    TransferFile* prev;
    std::string path;      // host path to open (transfer_add_path); "": pattern's folder + name
    std::string announce;  // name the protocols announce (transfer_add_path); "": find->name
};

// Called with the port, an event code and a 32-bit value (events above, and the protocols').
using TransferStatus = void (*)(ComPort* port, int16_t event, int32_t value);
// Adds one byte to a 16-bit block-check accumulator that starts at 0 (XMODEM checksum or CRC).
using BlockCheck = uint16_t (*)(uint16_t acc, uint8_t byte);

// One file send or receive. Owned by the caller, zeroed before first use.
struct FileTransfer {
    int16_t file;         // DOS handle of the open file, 0 when none is open
    uint8_t* buffer;      // the file or a part of it (send); the receive buffer
    uint8_t* cursor;      // next byte to send from buffer; next free byte (receive)
    uint8_t* flush_mark;  // receive side: buffer position past which it is written out
    int32_t count;        // bytes held in buffer (send); buffer size (receive)
    int16_t buffer_mode;  // BUFFER_WHOLE or BUFFER_PART
    int16_t protocol;     // the code given to transfer_send / transfer_receive
    int16_t block_size;   // XMODEM block size, bytes
    int16_t block_start;  // XMODEM block start byte (SOH 1 / STX 2)
    // 1K sender: size of the next new block (128 at the start and after errors); 0 = block_size
    int16_t block_now;
    int16_t good_run;        // 1K sender: 128-byte blocks acknowledged at once in a row
    int16_t start_char;      // receive side: the start character, or the first-byte wait in ms
    uint16_t timeout_ms;     // wait for an answer, ms; 0 = 3000
    int16_t retries;         // retry limit of the XMODEM protocols; 0 = 10
    int16_t file_count;      // files added by transfer_add_files (received, on the receive side)
    int16_t at_eof;          // 1 once a refill met the end of the file; 2 when a refill failed
    BlockCheck block_check;  // XMODEM block check
    TransferStatus status_callback;  // progress events; may be null
    TransferStats* stats;            // &transfer_stats once a transfer has started
    KermitState* kermit;             // Kermit state
    TransferFile* files;             // first node of the send list
    ReceiveTarget* target;           // receive side: target folder and names; null = current folder
};

// Adds every ordinary file matching pattern (DOS wildcards; a directory part is kept for the
// open) to the end of the list, in directory order; sets count to 0 and adds to file_count.
// Returns 0 when at least one file was added, ADD_NO_NODE / ADD_NO_SEARCH when memory ran out
// (the files added before stay), ADD_NO_MATCH when nothing matched or the pattern is longer
// than a node keeps (89 characters); the list is then unchanged.
int16_t transfer_add_files(FileTransfer* transfer, const char* pattern);
// Adds the host file at path (any name the host allows) to the end of the list, to be
// announced as announce; find gets its size (clamped to 4 GB - 1) and a name of up to 12
// characters for display. 0, ADD_NO_NODE / ADD_NO_SEARCH when memory ran out, ADD_NO_MATCH when
// path is not an ordinary file (the list is then unchanged). Adds 1 to file_count.
int16_t transfer_add_path(FileTransfer* transfer, const std::string& path,
                          const std::string& announce);
// The name node announces: the one transfer_add_path gave, else its 8.3 name (else its pattern).
const char* transfer_file_name(const TransferFile* node);
// Ends a loaded file first, then opens the first unsent file and loads it (whole, or the first
// part). Returns 0, or XFER_NO_FILE, XFER_OPEN_FAILED, XFER_NO_MEMORY, XFER_SHORT_FILE; after a
// failure nothing is left open or allocated.
int16_t transfer_load_file(FileTransfer* transfer);
// The next byte of the loaded file 0-255 (refilling a part buffer from disk), or -1 at its end.
int16_t transfer_next_byte(FileTransfer* transfer);
// Frees the buffer and closes the file (only what is there), then removes and frees the first
// node. Returns 0, or -1 when the list is empty.
int16_t transfer_end_file(FileTransfer* transfer);
// Sends the first unsent file of the list with protocol code (PROTO_*); callback null keeps the
// record's. Returns the protocol's result (XFER_OK, XFER_ABORTED, ...; Kermit: XFER_OK when
// complete, else kermit_send's result, comm/kermit.h), a load failure, or 0 for Kermit without a
// kermit_init state and for codes it does not know. Always ends with transfer_end_file; marks
// the node sent on XFER_OK. timeout_ms 0 becomes 3000; stats points at transfer_stats.
int16_t transfer_send(ComPort* port, FileTransfer* transfer, int16_t code, TransferStatus callback);
// Sends the file loaded into port->transfer unchanged: XFER_OK or XFER_ABORTED (a refill that
// failed gives XFER_SHORT_FILE). A whole file on a port with a transmit ring goes through the
// ring in pieces of half its size (no progress events), polling abort_key (and consuming other
// keys) only while it waits for room; on abort the ring is dropped. It may still be leaving the
// ring when it returns. Otherwise byte by byte through port_send_char, polling abort_key after
// each byte.
int16_t ascii_send(ComPort* port);

// --- Character send with the port's send options ------------------------------------------
// port_send_char: with tx_cooked 0 it is port_putc. Otherwise, in this order: tx_table
// translation, the flow-control wait (XFER_ABORTED on abort_key), tx_skip8, tx_case, line-end
// processing by tx_line_mode, the send (with monitor/monitor2/monitor3 echoes), the echo wait
// (XFER_ECHO_TIMEOUT), the pause. Line modes 1-3 hold a CR back (tx_eol_pending) and decide at
// the next character: a CR LF pair, a lone CR and a lone LF all go out as the mode's line end;
// a held CR that nothing follows goes out with port_send_flush (port_send_string does that at
// its end). The previous character (tx_last_char) is the one passed in, before translation.
int16_t port_send_char(ComPort* port, int16_t ch);  // 0, XFER_ABORTED or XFER_ECHO_TIMEOUT
// Each character of text until its zero, stopping at the first non-zero result; then
// port_send_flush. Returns 0 or that result.
int16_t port_send_string(ComPort* port, const char* text);
// Sends a line end that line modes 1-3 still hold back (none: nothing). 0 or a send result.
int16_t port_send_flush(ComPort* port);
// Send option by number (1-11 the tx_ fields, 13 flow_mode: non-zero is or-ed in, 0 clears
// it; 17 xon_char, 18 abort_key, 19 xoff_char). 0, or -1 for another number (nothing changed).
int16_t port_set_tx_option(ComPort* port, int16_t number, uint16_t value);
// The option's value 0-65535, or -1 for a number port_set_tx_option does not take.
int32_t port_get_tx_option(ComPort* port, int16_t number);

// --- File receive frame, ASCII capture and cooked receive ---------------------------------------
// How this works: transfer_receive collects what a protocol receives in a memory buffer and
// writes it to a temporary file ("temp0001.$$$", or the next free temp000N.$$$) in the target
// folder whenever less than 1024 bytes of room are left. A receive that ends well moves the
// temporary into place under its final name: the name the caller gave (ASCII, XMODEM) or the
// name the sender announced (YMODEM batch, Kermit), always reduced to a plain file name in the
// target folder by transfer_safe_name; an existing file is never replaced: the new one is stored
// under a unique name (transfer_unique_name) and ReceiveTarget::stored says which. A receive that
// gives up (cancel, abort, write error, too many failures) deletes its temporary file, so no
// partial file is left under any name.
//
// Cooked receive: with rx_cooked set, port_recv_char applies the receive options in this order:
// flow-control check, echo back, 8-bit strip, case, translation table, line-end mode (one
// character may be held back for the next call), then the monitors.

// Receive result codes beyond those of the protocols.
constexpr int16_t RX_NO_MEMORY = -3;    // transfer_receive: no memory for the buffer
constexpr int16_t RX_NO_FILE = -2;      // transfer_receive: the temporary cannot be created
constexpr int16_t RX_CAPTURE_END = -1;  // ascii_receive: the data stopped (the normal end)
constexpr int16_t RX_WRITE_ERROR = 51;  // a write of the file failed
constexpr int16_t RX_NO_START = 57;     // no first byte / ten failed attempts
constexpr int16_t RX_CANCELLED = 50;    // the sender cancelled
constexpr int16_t RX_BAD_DATA = 58;     // given up: the data is not what the sender announced (a
                                        //   file shorter than its size, a damaged streamed block);
                                        //   ReceiveTarget::error says what

// A file a receive stored.
struct ReceivedFile {
    std::string announced;  // name the sender announced ("" none: the caller's name)
    std::string stored;     // path it was stored under (target folder + plain name)
    bool renamed;           // stored under another name because the first choice existed
    int32_t size;           // bytes written
};

// Where a receive puts its files (caller-owned; FileTransfer::target points at it, or null for
// the current folder and the name "received").
struct ReceiveTarget {
    std::string dir;                   // target folder ("" = current), with or without a final '/'
    std::string name;                  // final name of an ASCII or XMODEM receive
    std::string temp;                  // temporary being written ("" none) - the library's
    std::vector<ReceivedFile> stored;  // files stored, in order - the library's
    std::string error;                 // why the last store or temporary failed - the library's
};

// Runs a receive with protocol code (32 XMODEM checksum, 33 CRC, 34/35 1K, 36 batch with "G",
// 41 ASCII capture, 42 Kermit (needs a kermit_init state, else 0); others: 0). Buffer of size
// bytes (at least 2048). Result: the protocol's (Kermit: KERMIT_COMPLETE ...), RX_NO_MEMORY or
// RX_NO_FILE.
int16_t transfer_receive(ComPort* port, FileTransfer* transfer, int16_t code, int32_t size,
                         TransferStatus callback);
// Allocates the receive buffer (size raised to 2048): 0, or RX_NO_MEMORY when size + 4096 bytes
// are not free.
int16_t transfer_alloc_receive(FileTransfer* transfer, int32_t size);
// Writes buffer..cursor to the file (XOFF/XON around it with polled XON/XOFF): 0, or 51 (event
// 51, write_errors counted, the bytes stay in the buffer).
int16_t transfer_flush(ComPort* port);
// ASCII capture: RX_NO_START no first byte in start_char ms; XFER_ABORTED aborted; RX_WRITE_ERROR
// write error; RX_CAPTURE_END the normal end.
int16_t ascii_receive(ComPort* port);
// One character with the receive options applied, or -1 when none was delivered.
int16_t port_recv_char(ComPort* port);
// The character held back by line-end processing (released), or -1.
int16_t port_take_held(ComPort* port);
// Up to n characters by port_recv_char until one gives -1 or leaves a character held; then the
// held one is added; zero-terminated (text needs n + 2 bytes). Returns the count without it.
int16_t port_read_text(ComPort* port, char* text, int16_t n);
// Receive options by number (1-9, 13, 17, 19, 21): 0, or -1 for an unknown number.
int16_t port_set_rx_option(ComPort* port, int16_t number, int16_t value);
int16_t port_get_rx_option(ComPort* port, int16_t number);  // value, or -1 (21 is set only)

// Received files, shared by every receiving protocol.
// Creates a fresh temporary in the target folder and opens it as the transfer's file: 0, or -2.
int16_t transfer_open_temp(FileTransfer* transfer);
// Closes the file and moves the temporary into place: under transfer_safe_name(announced), or
// the target's name when announced is empty; a unique name when taken. 0, or 51 (write/rename
// failed; target->error says why; the temporary is deleted).
int16_t transfer_keep_file(FileTransfer* transfer, const std::string& announced);
// Closes the file and puts the temporary in place of the target's name in the target's folder,
// replacing a file of that name (a capture the user named for it). 0, or 51 (close or replace
// failed; target->error says why; the temporary is deleted, an older file stays as it was).
int16_t transfer_replace_file(FileTransfer* transfer);
// Closes and deletes the temporary (a receive that gave up). Never touches any other file.
void transfer_drop_file(FileTransfer* transfer);
// A plain file name made of a name a sender announced: the part after the last '/' or '\\' (and
// after a drive "X:"), control characters and <>:"|?* turned into '_', leading dots and blanks
// and trailing dots and blanks removed, a DOS device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// CLOCK$, with any extension) prefixed with '_', at most 255 bytes. Never empty ("received"), never
// "." or "..", never a path: safe to create in the target folder.
std::string transfer_safe_name(const std::string& announced);
// name itself when no file of that name (ignoring case) is in dir; otherwise name with "-1",
// "-2" ... before its extension, the first that is free.
std::string transfer_unique_name(const std::string& dir, const std::string& name);

// --- XMODEM, XMODEM-1K and YMODEM ---------------------------------------------------------------
// Blocks: SOH (128 bytes) or STX (1024), number, 255 - number, data, check: the low byte of the
// sum, or the CRC-16 (polynomial 1021h, high byte first). The last block is padded with SUB and
// zeros. YMODEM block 0 carries "name\0size" and an all-zero block 0 ends the batch.
uint16_t xmodem_checksum_add(uint16_t acc, uint8_t byte);  // acc + byte
uint16_t xmodem_crc16_add(uint16_t acc, uint8_t byte);  // CRC-16/XMODEM step; "123456789" -> 31C3h
// Builds one block into out (block_size + 5 bytes at most): start byte, number, complement, data
// (data_len bytes of data, then SUB and zeros when data_len < block_size), check. Returns its length.
size_t xmodem_build_block(uint8_t* out, uint8_t start, uint8_t number, const uint8_t* data,
                          size_t data_len, size_t block_size, bool crc);
// Sender: waits for the receiver's start ("C", "G" or NAK, no limit; 2 on abort_key, 24 on CAN)
// and runs xmodem_send or ymodem_send_batch.
int16_t xmodem_start(ComPort* port);
// Sends the loaded file: 6, 24 cancelled (or given up: CAN CAN sent), 21 EOT never acknowledged,
// -1 no file.
int16_t xmodem_send(ComPort* port);
// Sends every listed file with a block 0 each, then the empty block 0: 6, 24, -2..-4, or 21.
int16_t ymodem_send_batch(ComPort* port);
// Receiver: 6, 50 cancelled by the sender, 49 aborted, 57 ten failed attempts, 51 write error.
int16_t xmodem_receive(ComPort* port, FileTransfer* transfer);
// Reads a block 0 (len bytes): *name the announced name ("" when the first byte is zero: the end
// of the batch), *size its size in decimal up to the first non-digit (64 bits: a disk image of
// several GiB keeps its whole size), or -1 when it gives none. Returns 0.
int16_t ymodem_parse_header(const uint8_t* block, size_t len, std::string* name, int64_t* size);
// Saves the send and receive options, flow settings, line settings, abort_key and monitors on a
// stack: 0, or -1 no memory. port_pop_settings puts the last image back and reprograms the line.
int16_t port_push_settings(ComPort* port);
void port_pop_settings(ComPort* port);
