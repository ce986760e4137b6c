// kxfer: the comm library's file transfer protocols from the command line, on a host serial
// device or pty behind the same UART stand-in that KAVIM uses, so the line's timing is real.
//
// How this works: main parses the command line into KxferOptions, opens the line (optionally
// through the fault-injecting line), opens COM1 on it with interrupt-driven rings, and runs one
// transfer_send or transfer_receive with the protocol code from the protocol table. Progress
// comes from the library's status events; Ctrl-C becomes the port's abort key. The table is the
// one place a protocol is named: adding one is one row (and, if it needs state, a prepare hook).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "comm/comm.h"

// One protocol kxfer offers.
struct KxferProtocol {
    const char* name;      // --protocol value
    int16_t send_code;     // transfer_send code
    int16_t receive_code;  // transfer_receive code
    bool batch;            // sends several files; a receive stores the names the sender announces
    const char* help;      // one line for --help
    // Called before the transfer with the open port and the record; 0 to go on, otherwise a
    // library result reported as the failure. Null: nothing to prepare.
    int16_t (*prepare)(ComPort* port, FileTransfer* transfer);
    // Called after the transfer (also after a failure) to free what prepare made. May be null.
    void (*finish)(FileTransfer* transfer);
};

// Kermit's hooks (xfer/kermit.cpp): the state made before a transfer and freed after, and the
// one-line reason of a Kermit result other than complete (the library's own words when it has
// them).
// kxfer_kermit_settings sets what the next prepare announces (0 in a field: the library's
// default for the line's rate).
struct KxferKermitSettings {
    int check = 0;          // --check: block check type 1 (6-bit sum) or 3 (CRC-16)
    int packet_length = 0;  // --packet-length: longest packet taken; 94 or less: no long packets
    int window = 0;         // --window: packets the other side may send ahead, 1 to 31
    bool text = false;      // --text: files are text (LF here, CR LF on the line)
    bool literal_names = false;  // --names literal: names go and are stored as they are
};
void kxfer_kermit_settings(const KxferKermitSettings& settings);
int16_t kxfer_kermit_prepare(ComPort* port, FileTransfer* transfer);
void kxfer_kermit_finish(FileTransfer* transfer);
std::string kxfer_kermit_reason(int16_t result);

// The protocol table, ended by a row with a null name.
extern const KxferProtocol KXFER_PROTOCOLS[];
const KxferProtocol* kxfer_find_protocol(const std::string& name);  // null when unknown

struct KxferOptions {
    bool send = false;      // send (true) or receive
    std::string line;       // --line DEVICE
    int32_t baud = 9600;    // --baud
    int16_t data_bits = 8;  // --format
    int16_t parity = 0;     // parity code: 0 none, 1 odd, 3 even, 5 mark, 7 space
    int16_t stop_bits = 1;
    const KxferProtocol* protocol = nullptr;  // --protocol
    std::vector<std::string> files;           // FILE... (send), [FILE] (receive)
    std::string dir;                          // --dir (receive)
    bool quiet = false;                       // --quiet
    std::string faults;                       // --faults, or KAVIM_LINE_FAULTS
    int wait_s = 60;                          // --wait: seconds the sender waits for its receiver
    KxferKermitSettings
        kermit;  // --check, --packet-length, --window, --text, --names (Kermit only)
};

// Exit statuses.
constexpr int KXFER_OK = 0;      // every file arrived complete
constexpr int KXFER_FAILED = 1;  // the transfer failed (reason on standard error)
constexpr int KXFER_USAGE = 2;   // bad command line, or the line cannot be opened

// Parses argv. Returns -1 to go on, or an exit status: KXFER_OK after --help / --version
// (printed to standard output), KXFER_USAGE with a one-line message on standard error.
int kxfer_parse(int argc, char** argv, KxferOptions* options);
// The --help text.
std::string kxfer_help();

// The name a file at path is announced under: its base name; for Kermit in its common
// ("converted") form unless literal.
std::string kxfer_announced_name(const std::string& path, bool kermit, bool literal);
// Why the file at path cannot be sent ("" when it can): missing, a directory, a device or pipe,
// unreadable.
std::string kxfer_unsendable(const std::string& path);

// Progress on standard error, refreshed a few times a second (only on a terminal, not --quiet).
void progress_start(bool show, const std::string& what);
void progress_event(ComPort* port, int16_t event, int32_t value);  // a TransferStatus
void progress_end();                                               // clears the progress line
bool progress_started_transfer();  // an event came from the far end (it answered at all)
int progress_retries();            // resends and refused blocks seen
