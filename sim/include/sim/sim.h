// kt5sim: a stand-in for the KT-5A troubleshooter on the far end of KAVIM's serial line.
// It sends hex and source files the way the instrument's AUX I/F outputs do, receives and
// checks the hex files KAVIM sends, and sends text for KAVIM's terminal mode.
//
// How this works: everything here is plain logic with time as an input, so tests drive it
// with an in-memory line and a hand-advanced clock.
//   - LineFormat says how many bits a character takes on the line; a Transmitter turns that
//     into the moment each queued byte has fully crossed the line (its stop bit ended), so a
//     pty, which moves bytes instantly, delivers them no faster than a real wire would.
//   - frame_lines gives text the instrument's CR LF line ends (plus optional NUL padding);
//     LineSplitter cuts a received byte stream back into lines, dropping NULs as KAVIM does.
//   - HexChecker checks the lines of a hex file record by record (checksums, markers, the
//     36-byte limit, the ':00' end line) and collects the programs it holds.
//   - parse_command_line turns argv into SimOptions; run_session runs one mode over a SimLine
//     (the host's pty or device in the program, a fake one in tests) and gives the exit status.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/char_format.h"

// ---- Line format and pacing -------------------------------------------------------------

// The character layout (data bits, parity, stop bits) and its "8N1" text come from the host
// layer (host/char_format.h: CharFormat, line_parse_format), which kxfer reads --format with too.
struct LineFormat : CharFormat {
    uint32_t baud = 9600;  // bits per second
};

// "8N1"-style text of fmt's character layout.
std::string format_text(const LineFormat& fmt);
// Bits one character occupies on the wire: start + data + parity (if any) + stop.
int char_bits(const LineFormat& fmt);
// Nanoseconds one character occupies on the wire at fmt's bit rate (rounded to nearest).
int64_t char_time_ns(const LineFormat& fmt);
// Mask of the data bits a character carries (7Fh for 7 data bits): higher bits never arrive.
uint8_t data_mask(const LineFormat& fmt);

// Paces queued bytes at the line rate. A byte is due when its last stop bit would end: the
// first byte queued on an idle line at time t is due at t + one character time, each next one
// a character time after the one before. A sender that wakes late catches up on the fixed
// schedule while it is less than CATCH_UP_NS (or one character, if longer) behind, which keeps
// the long-run rate exact; further behind (the host stalled), the schedule restarts from the
// wake-up, as a UART that was not fed would, instead of sending a burst.
class Transmitter {
public:
    static constexpr int64_t CATCH_UP_NS = 5'000'000;  // lateness still made up, ns
    explicit Transmitter(int64_t char_ns);
    void queue(std::string_view bytes,
               int64_t now_ns);                   // appends bytes; an idle line starts at now
    bool idle() const;                            // nothing queued
    size_t pending() const;                       // bytes queued, not yet taken
    int64_t next_due() const;                     // due time of the next byte; INT64_MAX when idle
    std::optional<uint8_t> take(int64_t now_ns);  // the next byte if due by now, else nothing
    int64_t char_ns() const { return char_ns_; }

private:
    int64_t catch_up_ns() const;
    int64_t char_ns_;        // time of one character on the wire, ns
    std::string queue_;      // bytes not yet taken
    size_t head_ = 0;        // index of the next byte in queue_
    int64_t due_ = 0;        // due time of queue_[head_] while not idle
    int64_t line_free_ = 0;  // end of the last byte's stop bit: an idle line is free from then
};

// ---- Framing ------------------------------------------------------------------------------

constexpr uint8_t CR = 0x0D;   // carriage return: first half of every line end the instrument sends
constexpr uint8_t LF = 0x0A;   // line feed: ends a line
constexpr uint8_t NUL = 0x00;  // dropped by KAVIM's receive operations; used as padding here

// Text with every line end made CR LF (LF and CR LF alike become CR LF; a last line without
// a line end gets one), followed after each line by nul_pad NUL bytes.
std::string frame_lines(std::string_view text, int nul_pad);
// The same without the line-end rewriting: only NUL padding after each LF.
std::string pad_lines(std::string_view bytes, int nul_pad);
// Expands the escapes \r \n \t \\ \0 and \xHH of a command-line text; false with *error set
// when an escape is malformed.
bool expand_escapes(std::string_view text, std::string* out, std::string* error);

// Cuts a received stream into lines. NUL bytes are dropped (KAVIM's receives drop them too)
// and counted; a line ends at LF; its trailing CR is removed and remembered.
struct SplitLine {
    std::string text;     // the line without CR LF
    bool had_cr = false;  // the line ended in CR LF, not a lone LF
};
class LineSplitter {
public:
    // Feeds one byte; returns true when it completed a line, then stored in *line.
    bool feed(uint8_t byte, SplitLine* line);
    const std::string& partial() const { return partial_; }  // bytes after the last LF
    size_t nul_count() const { return nuls_; }               // NULs dropped so far
    void reset();

private:
    std::string partial_;  // the line being received, CR included
    size_t nuls_ = 0;      // NUL bytes dropped
};

// ---- Hex file check -----------------------------------------------------------------------

constexpr char HEX_START = ':';        // every record starts with it
constexpr char MARK_SPLIT = '*';       // record split at the length limit, data goes on
constexpr char MARK_LAST = '$';        // last record of a program
constexpr size_t HEX_MAX_DATA = 36;    // data bytes a record holds at most
constexpr uint8_t HEADER_CODE = 0x1A;  // first byte of a program header record (1A nn)
constexpr int MAX_PROGRAM = 99;        // highest program number a header carries

// One text line of a hex file, taken apart.
struct HexRecord {
    enum Kind { record, end_line, bad } kind = bad;
    std::vector<uint8_t> data;    // the data bytes (record only)
    char marker = 0;              // 0, MARK_SPLIT or MARK_LAST
    uint8_t checksum = 0;         // the checksum the line carries
    std::string error;            // why the line is bad (kind bad, or a wrong checksum)
    bool lower_checksum = false;  // the checksum digits were written in lower case
};
// Takes one line (without its line end) apart: ':00' is the end line; otherwise ':' data
// pairs, an optional marker, two checksum digits. A wrong checksum gives kind record with
// error set ("checksum 08, should be 07"); syntax faults give kind bad.
HexRecord parse_hex_line(std::string_view line);

struct HexFinding {
    int line = 0;        // 1-based line number in the file or stream
    bool error = false;  // true: the file is faulty; false: a warning
    std::string text;    // what is wrong, for the user
};
struct HexProgram {
    int number = -1;        // program number from its header, -1 when it had none
    size_t bytes = 0;       // body bytes (the empty ':00$00' last record counts none)
    int records = 0;        // body records
    int first_line = 0;     // line of its header (or first body record)
    bool complete = false;  // its '$' record was seen
};

// Checks a hex file line by line: every record well-formed with a right checksum, at most 36
// data bytes, split records full, each program closed by a '$' record, and the file closed
// by the end line ':00' with CR LF. Collects the setup records and programs.
class HexChecker {
public:
    void feed_line(const SplitLine& line);  // one complete line as LineSplitter gives it
    // Ends the check; partial is what came after the last LF (empty for a clean end).
    void finish(std::string_view partial = {});
    bool ended() const { return end_seen_; }  // the end line has been fed
    bool ok() const;                          // finished with no error
    int lines() const { return line_no_; }
    int setup_records() const { return setup_records_; }
    const std::vector<HexProgram>& programs() const { return programs_; }
    const std::vector<HexFinding>& findings() const { return findings_; }
    int errors() const;
    int warnings() const;
    // The summary the program prints: setup, programs, end line, the verdict.
    std::string summary() const;

private:
    void add(bool error, std::string text, int line = 0);
    void body_record(const HexRecord& rec);
    void setup_record(const HexRecord& rec);

    int line_no_ = 0;           // lines fed
    int setup_records_ = 0;     // records before the first program
    int after_end_ = 0;         // lines fed after the end line
    int lf_only_ = 0;           // lines ended by a lone LF
    bool end_seen_ = false;     // the end line came
    bool finished_ = false;     // finish() was called
    bool in_program_ = false;   // a program is open (header seen, '$' not yet)
    bool after_split_ = false;  // the last body record carried '*'
    std::vector<HexProgram> programs_;
    std::vector<HexFinding> findings_;
};
// Checks a whole file's bytes (as read from disk) with a HexChecker.
HexChecker check_hex_bytes(std::string_view bytes);

// ---- Command line -------------------------------------------------------------------------

enum class Mode { help, version, check, send_hex, send_source, receive, text, interactive };

struct SimOptions {
    Mode mode = Mode::help;
    std::string device;    // serial device to open; empty: a new pty
    std::string link;      // pty only: a symlink made to point at the pty
    LineFormat format;     // line settings
    bool now = false;      // start output at once instead of waiting for Enter
    double delay_s = 0;    // wait before the output starts, seconds
    double pause_s = 2;    // keep the line open after the output, seconds
    int nul_pad = 0;       // NUL bytes after every line sent
    bool raw = false;      // send files' bytes unchanged (no CR LF rewriting)
    double timeout_s = 0;  // receive: give up after this long without a byte (0 never);
                           // interactive: a file silent this long is dropped (0: 5 s)
    std::string out;       // receive: where to store the received file
    double every_s = 0;    // text: repeat the line this often, seconds; 0 once
    int count = 0;         // text: number of repeats; 0 without end
    bool newline = true;   // text: end the text with CR LF
    std::string file;      // the mode's file (hex, source, check, text --file; "-" stdin)
    std::string text;      // text: the words given, escapes expanded
    bool verbose = false;  // print every line sent or received
};

// Parses argv (without argv[0]) into *opts; false with *error set on a usage fault.
bool parse_command_line(const std::vector<std::string>& args, SimOptions* opts, std::string* error);
// The --help text.
std::string usage_text();

// ---- Running a mode -----------------------------------------------------------------------

// What a run talks to: the line, standard input and the clock.
class SimLine {
public:
    enum : int { line_ready = 1, input_ready = 2, interrupted = 4 };
    virtual ~SimLine() = default;
    virtual int64_t now_ns() = 0;
    // Waits until until_ns or until the line (or, if watch_input, standard input) has bytes
    // or an interrupt came; returns the flags above that hold (0 at the deadline).
    virtual int wait(int64_t until_ns, bool watch_input) = 0;
    virtual long read(uint8_t* buf, size_t cap) = 0;  // bytes waiting now; 0 none; -1 line gone
    virtual long write(const uint8_t* bytes,
                       size_t n) = 0;                    // bytes the line took now; -1 line gone
    virtual long read_input(char* buf, size_t cap) = 0;  // standard input: n, 0 end, -1 error
    virtual std::string path() = 0;      // what the peer opens (pty slave) or the device
    virtual std::string describe() = 0;  // path and settings, for messages
};

// Runs opts.mode over line; messages go to out (results) and err (progress). Returns the exit
// status: 0 done (a received file checked clean), 1 the received file had errors or never
// ended, 2 a file could not be read or written.
int run_session(SimLine& line, const SimOptions& opts, std::ostream& out, std::ostream& err);
// check mode: checks the file opts.file and prints the findings; no line is needed.
int run_check(const SimOptions& opts, std::ostream& out, std::ostream& err);

// Opens the line opts asks for on the host (a new pty, or opts.device) at opts.format, and
// makes the --link symlink; nullptr with *error set when that fails. Ctrl-C from then on ends
// the run's waits instead of the program. Destroying the line closes it and removes the link.
std::unique_ptr<SimLine> open_host_line(const SimOptions& opts, std::string* error);
