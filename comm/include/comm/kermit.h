// Kermit file transfer of the comm library: a Kermit sender and receiver (numbered packets of
// printable characters; the 6-bit check or the CRC, long packets, attributes and, on the
// receiving side, sliding windows, as the send-init exchange agrees), run by the transfer
// frame with protocol code 42 on both sides.
//
// How this works. A Kermit packet is MARK, LEN, SEQ, TYPE, DATA, CHECK. LEN, SEQ and the send-init
// numbers are small numbers made printable with tochar (+32); the check folds the sum of LEN..DATA
// into six bits. File bytes are encoded into the data field with prefixes: QCTL for control
// characters (sent as ctl(b) = b XOR 64) and for the prefix characters themselves, QBIN for bytes
// with bit 7 set when the line cannot carry them (parity), REPT with a count for runs of three or
// more equal bytes. Prefixes other than QCTL are used only when both sides announced them in their
// send-init packets (S and its acknowledgement), which kermit_take_init negotiates.
//
// The sender encodes the loaded file into a data buffer and cuts it into D packets never
// splitting a prefix from its character; it sends stop and wait (it asks for no window), and
// each packet is repeated unchanged until the receiver answers it (Y of that number, or N of
// the next one) or the retry limit is reached. The D packets start short, get a quarter of the
// room after one that had to go more than once and twice as much after a run of clean ones;
// the wait for an answer follows the measured round trips. The receiver
// answers every good packet with Y, a damaged or missing one with N, and a repeated one (its
// Y was lost) with that Y again. Received files go into the frame's temporary file; at the end
// of each file (Z) it gets a safe form of the name the sender announced, never replacing an
// existing file. Every give-up tells the other side with an E packet, records a one-line
// reason (kermit_reason) and leaves no partial file under a final name.
#pragma once
#include <cstdint>
#include <string>

#include "comm/comm.h"

// Protocol characters.
constexpr uint8_t KERMIT_SOH = 0x01;  // default MARK: start of every packet
constexpr uint8_t KERMIT_CR = 13;     // default EOL: end of every packet

// Packet types.
constexpr uint8_t KPT_SEND_INIT = 'S';
constexpr uint8_t KPT_FILE = 'F';
constexpr uint8_t KPT_DATA = 'D';
constexpr uint8_t KPT_EOF = 'Z';
constexpr uint8_t KPT_BREAK = 'B';  // end of transfer
constexpr uint8_t KPT_ACK = 'Y';
constexpr uint8_t KPT_NAK = 'N';
constexpr uint8_t KPT_ERROR = 'E';  // fatal error, data is its message
constexpr uint8_t KPT_ATTRIBUTES = 'A';

// Results of kermit_send and kermit_receive.
constexpr int16_t KERMIT_COMPLETE = 67;   // 'C': every file went across and was acknowledged
constexpr int16_t KERMIT_ABANDONED = 65;  // 'A': given up (no answer, write error, ...)
constexpr int16_t KERMIT_CANCELLED = 24;  // the other side sent an error packet
// XFER_ABORTED (comm/comm.h): abort_key pressed
constexpr int16_t KERMIT_BAD_STATE = -1;  // the state machine met a state it does not know
constexpr int32_t KERMIT_MALFORMED = -2;  // kermit_decode: a data field cut inside a prefix group,
                                          //   or a repeat count outside 1-94

// Defaults and limits.
constexpr int16_t KERMIT_RETRIES = 5;          // attempts per packet
constexpr uint16_t KERMIT_PACKET_SIZE = 106;   // send and receive packet buffers
constexpr uint16_t KERMIT_DATA_SIZE = 4096;    // encoded-data buffer
constexpr int KERMIT_MAX_RUN = 94;             // longest run one repeat prefix carries
constexpr int KERMIT_REASON_SIZE = 1024;       // room for the give-up reason (it may hold a path)
constexpr uint16_t KERMIT_LONG_PACKET = 4000;  // longest long packet this side announces
constexpr int KERMIT_DATA_AT = 7;              // offset of the data field in tx_packet
constexpr uint8_t KERMIT_WINDOW = 16;          // window this side takes as a receiver (it
                                               //   sends stop and wait itself)

// Status events of the Kermit transfers (status_callback event, value).
constexpr int16_t KEV_PROGRESS = 6;  // value: file bytes sent or received so far (0 once the
                                     //   send-init exchange is done: the other side is there)
constexpr int16_t KEV_RETRY = 52;    // value: packet number resent or refused
constexpr int16_t KEV_FILE = 70;     // value: 0; a file header was sent or taken ('F')
constexpr int16_t KEV_GIVE_UP = 69;  // value: 0; kermit_reason says why ('E')

// One side's send-init parameters; every character field holds the character itself.
struct KermitParams {
    uint8_t mark;        // character that starts a packet
    uint8_t maxl;        // longest packet (value of LEN) the side takes
    uint8_t time;        // seconds the other side should wait for a packet of this side
    uint8_t npad;        // padding characters wanted before each packet
    uint8_t padc;        // padding character
    uint8_t eol;         // character wanted after each packet
    uint8_t qctl;        // control prefix
    uint8_t qbin;        // 8-bit prefix; 0 none (in use), 'Y' would agree, 'N' will not
    uint8_t chkt;        // block check type: '1' (6-bit sum) or '3' (CRC-16)
    uint8_t rept;        // repeat prefix; 0 none
    uint16_t maxlx;      // longest long packet; local: 94 or less announces none; remote: 0 none
    uint8_t window;      // packets a sender may send ahead of their answers; 1: stop and wait
    uint8_t attributes;  // takes attribute packets (A); local: announce it; remote: agreed
};

// Debug log line: one packet read or sent, or an event of the state machines.
using KermitTrace = void (*)(void* context, const char* line);

// Kermit state of one FileTransfer: allocated and zeroed by the caller; 0 in a parameter or in
// retry_limit, packet_size, data_size means its default (kermit_init fills them).
struct KermitState {
    KermitParams local;      // what this side announces in its send-init data
    KermitParams remote;     // in use: the other side's announcement as negotiated
    int16_t retry_limit;     // attempts per packet
    int16_t init_retries;    // attempts for the send-init exchange (the other side may start
                             //   later); 0 = retry_limit
    uint16_t packet_size;    // bytes of each packet buffer
    uint16_t data_size;      // bytes of the encoded-data buffer
    int16_t parity;          // port parity code at kermit_init; non-zero: offer 8-bit prefixing
    uint8_t check;           // block check type of the packets now: 1 until the send-init exchange
    uint16_t sequence;       // number of the next packet (modulo 64)
    uint16_t data_space;     // largest data field: remote MAXL - 3
    int16_t received_type;   // TYPE of the last packet read
    uint8_t* rx_packet;      // data field of the last packet read, zero-terminated
    uint8_t* tx_packet;      // packet being sent (from tx_start), zero-terminated
    uint16_t tx_start;       // where the packet in tx_packet begins (its MARK)
    uint8_t* data;           // encoded file text not yet sent
    uint16_t read_pos;       // first character of data not yet in a packet
    uint16_t end_pos;        // end of the encoded text in data
    ComPort* port;           // port of the transfer
    FileTransfer* transfer;  // the transfer this state belongs to
    // Working state of the packet layer.
    int16_t received_seq;    // SEQ of the last packet read
    int16_t lookahead;       // file byte taken but not encoded yet, -1 none
    int16_t source_done;     // 1 once the byte source said end of file
    int32_t bytes_done;      // file bytes sent or stored in the current file
    uint16_t packet_space;   // data field of the next D packets (0: data_space): short at the
                             //   start and after damage, longer after a run of clean packets
    int16_t clean_run;       // D packets answered at the first sending in a row
    uint32_t round_trip_ms;  // sender: smoothed time from a packet's first sending to its answer,
                             //   0 until one is measured
    uint16_t wait_ms;        // longest wait for a packet (0: remote TIME); the sender shortens it
                             //   from the round trips, as a lost answer otherwise costs TIME
    int16_t cautious;        // 1: the other side is a full Kermit (it announced capabilities), so
                             //   control characters that no line acts on go unprefixed
    char reason[KERMIT_REASON_SIZE];  // why the last transfer gave up, "" otherwise
    KermitTrace trace;    // debug log of packets read and sent; null: none (never stdout)
    void* trace_context;  // passed to trace
    // Files as text and names as a Unix Kermit keeps them (set by the caller; 0: binary, names
    // as announced).
    uint8_t text;         // 1: every file is text: local LF lines, CR LF on the line
    uint8_t lower_names;  // 1: an announced name in upper case only is stored in lower case
    uint8_t file_text;    // the file now being moved is text (text, or its attributes say so)
    int16_t text_held;    // text conversion: the CR (receive) or LF (send) held back, -1 none
};

// Source of the bytes to encode: the next byte 0-255, or -1 at the end.
using KermitSource = int16_t (*)(void* context);
// Sink of decoded bytes: false stops the decoding (a write error).
using KermitSink = bool (*)(void* context, uint8_t byte);

// CRC-16 of the block check '3' (CCITT polynomial, bits reversed, from 0): "123456789" -> 2189h.
uint16_t kermit_crc16(const uint8_t* from, const uint8_t* to);
// Sets data_space from the negotiated packet length and check.
void kermit_set_data_space(KermitState* state);

// tochar, unchar and ctl of the protocol.
constexpr uint8_t kermit_tochar(int x) { return static_cast<uint8_t>(x + 32); }
constexpr int kermit_unchar(uint8_t ch) { return ch - 32; }
constexpr uint8_t kermit_ctl(uint8_t ch) { return static_cast<uint8_t>(ch ^ 64); }
// The single-character block check of the characters from..to-1 (LEN through the last data).
uint8_t kermit_check1(const uint8_t* from, const uint8_t* to);
// True for a character that may serve as a prefix: 33-62 or 96-126.
bool kermit_valid_prefix(int ch);

// Fills the defaults of both parameter sets, the retry limit and the sizes where they are 0,
// allocates the three buffers, records the port's parity, links state, port and transfer and
// stores the state in transfer->kermit. 0; -1, -2, -3 when the receive packet, send packet or
// data buffer cannot be allocated (nothing stays allocated).
int16_t kermit_init(ComPort* port, FileTransfer* transfer, KermitState* state);
// The part of kermit_init that needs no transfer: defaults, buffers, parity and the port.
int16_t kermit_prepare(KermitState* state, ComPort* port);
// Frees the three buffers kermit_init allocated (safe to call twice).
void kermit_free(KermitState* state);

// Writes the send-init data this side announces into the send packet's data field; returns its
// length. answering: the data answers the other side's S (agree to what it asked for).
int kermit_make_init(KermitState* state, bool answering);
// Takes the other side's send-init data (n characters of rx_packet) into remote, negotiating
// the 8-bit and repeat prefixes with what this side announces; sets data_space.
void kermit_take_init(KermitState* state, int n);

// Builds a packet of type with the current sequence and check type in tx_packet: data (n
// characters; null keeps the data field already at KERMIT_DATA_AT) with MARK, LEN, SEQ, TYPE
// before it (a long packet when it does not fit in LEN: blank LEN, LENX1, LENX2, HCHECK) and
// the CHECK, the EOL the other side asked for and a zero byte after it. Returns the packet's
// length. Returns the packet's length without the zero byte.
int kermit_build_packet(KermitState* state, const uint8_t* data, int n, uint8_t type);
// Writes one line to the state's debug log, if it has one (printf format).
void kermit_trace(const KermitState* state, const char* format, ...);
// Sends the packet in tx_packet, after the padding the other side asked for.
void kermit_send_packet(KermitState* state);
// Reads one packet: waits up to remote TIME seconds for the MARK and for every further
// character; keeps TYPE in received_type, SEQ in received_seq and the zero-terminated data in
// rx_packet. Returns the number of data characters, or -1 on a time-out, a bad length or a
// wrong check (a MARK inside a packet starts the packet again).
int kermit_read_packet(KermitState* state);

// Encodes bytes from source into the data buffer at end_pos until the buffer is within 10
// bytes of full or the source ends (then source_done is 1). Uses the prefixes in remote.
void kermit_encode(KermitState* state, KermitSource source, void* context);
// Tops the data buffer up before a data packet: when less than data_space characters are left
// unsent and the source has more, moves them to the front and encodes more behind them.
void kermit_refill(KermitState* state, KermitSource source, void* context);
// Moves up to data_space characters (packet_space when it is set) of encoded text from
// read_pos into the send packet's data field (at KERMIT_DATA_AT), never ending it between a prefix and its character; returns the count moved.
int kermit_fill_data(KermitState* state);
// Decodes n characters of a data field with the prefixes in remote, giving each byte to sink.
// Returns the number of bytes given, -1 when the sink refused one, or KERMIT_MALFORMED when the
// field ends inside a prefix group or a repeat count is outside 1-94 (the bytes before it were
// given).
int32_t kermit_decode(const KermitState* state, const uint8_t* data, int n, KermitSink sink,
                      void* context);

// --- Names and text as a Unix Kermit has them (kermit_convert.cpp) -----------------------------
// Kermit's common ("converted") form of a file name, as C-Kermit sends it by default: letters
// in upper case; every dot but the last one and blanks as '_' (a leading dot gets an 'X'
// before it); '#', '*', '?' and control characters as 'X'; '~' as '-'; other characters
// kept. Never empty.
std::string kermit_converted_name(const std::string& name);
// The name to store an announced name under on a host with lower-case names: in lower case
// when it has letters and all of them are upper case (the converted form), else as it is.
std::string kermit_local_name(const std::string& announced);
// The next byte of the loaded file in Kermit's canonical text form (each LF as CR LF), or -1
// at its end. Starts a file with text_held -1.
int16_t kermit_next_text_byte(KermitState* state);
// Takes one decoded byte of a text file and gives its local form to sink: CR LF as LF (a CR is
// held until the next byte shows whether an LF follows). False when sink refused a byte.
bool kermit_take_text_byte(KermitState* state, uint8_t byte, KermitSink sink, void* context);
// At the end of a text file: gives sink a CR still held back. False when it refused it.
bool kermit_end_text(KermitState* state, KermitSink sink, void* context);
// Builds the attribute data announcing the loaded file's type into out (at least 8 bytes):
// text ("A") or 8-bit binary ("B8"). Returns its length.
int kermit_make_attributes(const KermitState* state, uint8_t* out);
// True when the data of an attribute packet (n characters) gives the file's type as text.
bool kermit_attributes_say_text(const uint8_t* data, int n);

// Sends the files of state->transfer, the first one already loaded by the frame. Returns
// KERMIT_COMPLETE, KERMIT_ABANDONED, KERMIT_CANCELLED, XFER_ABORTED or KERMIT_BAD_STATE.
int16_t kermit_send(KermitState* state);
// Receives files into the frame's temporary file, each stored under a safe form of its
// announced name at its end. Returns KERMIT_COMPLETE, KERMIT_ABANDONED, KERMIT_CANCELLED,
// XFER_ABORTED or KERMIT_BAD_STATE.
int16_t kermit_receive(KermitState* state);
// Why the last kermit_send or kermit_receive gave up: one line, or "" after success.
const char* kermit_reason(const KermitState* state);
