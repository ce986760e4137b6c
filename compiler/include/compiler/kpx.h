// KPX: shared declarations of the compiler's stages (driver, diagnostics, pre-pass, symbols,
// lexer, record writer, listing, and the code-generation section at the end).
#pragma once

// How this works. KPX compiles one source file per run and keeps its state in a handful of
// run-wide records declared here (options, lexer, symbols, labels, record builder, setup state,
// listing). run_compiler() parses the command line (or runs the dialogue), enters the
// predefined registers, runs the pre-pass over the source and its includes, then calls the
// Bison parser, whose actions pull tokens from next_token() and push bytes through put_pair()
// and friends into the hex file as soon as each piece is recognised; there is no syntax tree.
// Every message goes through report_error(). A fatal error calls stop_run(), which unwinds to
// run_compiler() by an exception; a write failure of the hex or listing file prints
// "\nDisk full\n" and stops the run the same way. The hex and listing files are written under
// temporary names and renamed into place when the run ends, so an interrupted run never leaves
// a file that looks complete. The run ends with an exit status for make and scripts (0 clean,
// 1 errors, 2 a usage error or a file that cannot be opened); with --diagnostics=gnu every
// message is also written on standard error as "FILE:LINE: error: MESSAGE", where FILE and
// LINE are those of the line's own file (g_lex.line_file). kpx_reset() puts every record back
// to its start value (tests).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Run options and the driver (driver.cpp)

struct CompileOptions {
    bool expand_includes = false;  // i: list the lines of include files
    bool symbolic = false;         // s: replace symbolic names in the listing by their values
    bool defaults = false;         // d: replace '*' default entries by register names
    bool abbreviations = false;    // a: list EX, RD, WR as EXECUTE, READ, WRITE
    bool listing = false;          // l: produce a listing (implied by i, s, d, a)
    std::string source_name;       // as given
    std::string hex_name;          // -h name, or source name up to its first '.' + ".h"
    std::string listing_name;      // -l name, or source name up to its first '.' + ".l"
    bool gnu_diagnostics = false;  // --diagnostics=gnu: each diagnostic also on g_diagnostics
};
extern CompileOptions g_options;

// Exit status of a run, for make, scripts and CI; KAVIM does not look at it (it reads the
// console). The worst that happened counts.
constexpr int EXIT_CLEAN = 0;        // compiled; warnings allowed
constexpr int EXIT_ERRORS = 1;       // errors were reported (no hex file), or the disk was full
constexpr int EXIT_USAGE = 2;        // a usage error, or a file that could not be opened
extern int g_exit_status;            // of the run so far
void raise_exit_status(int status);  // g_exit_status becomes the larger of the two

// The whole run: arguments (or dialogue), predefinitions, pre-pass, parse, hex file kept or
// deleted. argv[0] is the program name. Returns the exit status (EXIT_CLEAN, EXIT_ERRORS or
// EXIT_USAGE); --help and --version print their text and return EXIT_CLEAN.
int run_compiler(int argc, const char* const* argv);

// Parses the arguments (argv[0] is the program name) into g_options, prints the banner, and
// opens the source, listing and hex files. Reports and stops the run on any error. Arguments
// that begin with "--" are the long options (--help, --version, --diagnostics=gnu), taken
// wherever they stand; the others are the DOS-style ones.
void parse_arguments(int argc, const char* const* argv);

// Builds the argument list by asking at the console (g_console_in); argv[0] not included.
// Prints the banner itself. Stops the run (quietly) when the console input ends.
std::vector<std::string> interactive_dialogue();

// Console streams: standard output and input unless a test redirects them.
extern std::FILE* g_console;      // everything KPX says goes here (COMPILE.STS under KAVIM)
extern std::FILE* g_console_in;   // answers to the dialogue
extern std::FILE* g_diagnostics;  // the GNU-form diagnostics: standard error unless a test
                                  // redirects it
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Thrown by stop_run(); caught by run_compiler(). Never escapes run_compiler().
struct RunStopped {};
[[noreturn]] void stop_run();   // ends the run at once (fatal errors)
[[noreturn]] void disk_full();  // prints "\nDisk full\n", discards the outputs, ends the run

// An output file written under a temporary name in the same directory as its target.
// write() never returns on failure (disk_full). commit() renames it into place; discard()
// removes the temporary file. A file never committed never appears under its target name.
// The temporary file is always created afresh (a leftover or a link of that name is not
// written through). flush() hands what is buffered to the system (disk_full on failure); the
// hex file is flushed after the last record of every program, so a full disk is found in the
// program that does not fit and not only at the end of the run.
class OutputFile {
public:
    ~OutputFile();
    // False: the target is a folder, or the temporary file cannot be created.
    bool open(const std::string& target);
    void write(std::string_view bytes);  // appends, or disk_full() on a write failure
    void flush();                        // to the system now, or disk_full() on a failure
    bool is_open() const { return file_ != nullptr; }
    void commit();   // flush, close, rename into place (disk_full on failure)
    void discard();  // close and remove the temporary file
    const std::string& target() const { return target_; }
    const std::string& temp_name() const { return temp_; }  // where it is being written
private:
    std::FILE* file_ = nullptr;
    std::string target_;  // the name the file gets when committed
    std::string temp_;    // the name it is written under
};
extern OutputFile g_hex_file;
extern OutputFile g_listing_file;
// Test seam: bytes the output files may still write before every write fails (-1: no limit).
extern long g_write_budget;

// File names (names.cpp). Sources written on DOS name their files the DOS way: '\' separates
// folders as '/' does, and every part of a name matches its folder's entry without regard to
// case (the exact spelling wins; among entries that differ only in case, the first in name
// order). A relative name starts from the current directory, as on DOS (an include file's
// name too, not from the including file's folder). A drive prefix ("C:") names no folder
// here, so such a name is never found and the caller reports it by the name as written.
//
// True when name starts with a drive letter and ':'.
bool has_drive_prefix(const std::string& name);
// The host path of the existing file or folder name names, or "" when a part is missing or
// a drive is named.
std::string find_dos_file(const std::string& name);
// Opens the regular file name names for reading (binary). Returns nullptr when it does not
// exist, a drive is named, or it is no regular file (a folder, pipe or device).
std::FILE* open_source_file(const std::string& name);
// The host path to create an output file under: the existing folders and file resolved as
// above, a missing last part kept as given (its case too). "" when a folder is missing or a
// drive is named.
std::string resolve_output_name(const std::string& name);

// Puts every run-wide record back to its start value (called at the start of a run).
void kpx_reset();

// ---------------------------------------------------------------------------------------------
// Diagnostics (diagnostics.cpp)

constexpr int ERR_INCLUDE_QUOTE = 0;  // '"' expected in INCLUDE stmt (pre-pass, fatal)
constexpr int ERR_DUPLICATE_PROGRAM = 1;
constexpr int ERR_PROGRAM_NAME = 2;
constexpr int ERR_PROGRAM_ORDER = 3;
constexpr int ERR_INCLUDE_DEPTH = 4;
constexpr int ERR_UNDEFINED_NAME = 5;  // argument: the name
constexpr int ERR_HEX_LINE = 6;
constexpr int ERR_RANGE = 7;
constexpr int ERR_REDEFINE = 8;  // argument: the name
constexpr int ERR_BINARY_EXPECTED = 9;
constexpr int ERR_GLOBAL_REG07 = 10;
constexpr int ERR_CHECKSUM = 11;  // argument: right sum, two lowercase digits
constexpr int ERR_DUPLICATE_LABEL = 12;
constexpr int ERR_FORCING_LINE = 13;
constexpr int ERR_BITNUMBER = 14;
constexpr int ERR_SIGNATURE = 16;
constexpr int ERR_ADDRESS = 17;
constexpr int ERR_BITMASK = 18;
constexpr int ERR_LABEL_NUMBER = 19;
constexpr int ERR_PROGRAM_NUMBER = 21;
constexpr int ERR_REGISTER_NUMBER = 22;
constexpr int ERR_VALUE = 25;
constexpr int ERR_LINE_TOO_LONG = 27;
constexpr int ERR_TOO_MANY_LABELS = 29;
constexpr int ERR_MISSING_CHECKSUM = 30;  // argument: right sum, two lowercase digits
constexpr int ERR_SYNTAX = 31;
constexpr int ERR_MIXED_LABELS = 32;
constexpr int WARN_ILLEGAL_CHAR = 34;
constexpr int WARN_SEPARATOR = 35;
constexpr int WARN_STRING_TOO_LONG = 36;  // argument: the discarded characters
constexpr int WARN_PROGRAM_NOT_FOUND = 37;
constexpr int WARN_BYTE_COUNT = 38;
constexpr int ERR_FORCING_LINE_NAME = 39;
constexpr int ERR_MISSING_LABEL = 40;   // argument: label digit or name
constexpr int ERR_CANNOT_OPEN = 41;     // argument: file name
constexpr int ERR_ILLEGAL_OPTION = 42;  // argument: the option letter
constexpr int ERR_USAGE = 43;
constexpr int ERR_TOO_MANY_NAMES = 44;
constexpr int ERR_STACK_OVERFLOW = 45;
constexpr int MESSAGE_COUNT = 46;

extern bool g_error_flag;  // set by any error; the hex file is deleted at the end

// The message text of a code 0..45 ("" for the unused codes and out-of-range codes).
const char* error_message(int code);
// Prints a diagnostic on the console (with the line prefix for codes below 38), inserts it in
// the listing (not code 38), sets the error flag for errors (not codes 34..38) and raises the
// exit status. With --diagnostics=gnu it also writes the GNU form (gnu_diagnostic). Never stops.
void report_error(int code, std::string_view argument = {});
// With --diagnostics=gnu only: writes "FILE:LINE: error: MESSAGE" (or "warning:") on
// g_diagnostics, FILE and LINE those of the current source line in its own file (an include
// file's own name and line), or "kpx: error: MESSAGE" when no source line is current or the
// message is about no line (at_line false: a full disk).
void gnu_diagnostic(bool error, std::string_view message, bool at_line = true);

// ---------------------------------------------------------------------------------------------
// Lexer (lexer.cpp) and keyword table (keywords.cpp)

constexpr int SOURCE_LINE_MAX = 255;  // source characters per line, newline not counted
constexpr int WORD_MAX = 13;          // characters kept of a word
constexpr int SYMBOL_NAME_MAX = 8;    // characters of a name that count
constexpr int INCLUDE_DEPTH_MAX = 4;  // include files open above the main file
constexpr int FORCING_SLOTS = 8;

struct LexerState {
    std::string line;            // current source line, always ending with '\n'
    size_t cursor = 0;           // next character of line to read
    long line_counter = 0;       // lines read of the main file (diagnostics); not cut to
                                 // 16 bits, so that long sources keep their line numbers
    std::string token_text;      // current token with the blanks before it, as typed
    std::string name;            // uppercase current word (up to 13; NAME: up to 8)
    std::string number;          // uppercase text of the last number token
    std::string number_typed;    // the same number as typed (hex data lines keep its case)
    char kind = 'U';             // symbol kind of the last NAME / lookup: R, P, L or U
    std::string value;           // value text of that symbol
    bool found_global = false;   // the last lookup hit the global table
    int forcing_slot = -1;       // slot 0..7 named by the last ENABLE, -1 none
    std::string forcing_name;    // the name after the last ENABLE (uppercase)
    std::string pod_name;        // the name after the last POD (uppercase, all of it)
    std::string display_text;    // text after the last DPY or AUX, registers substituted
    bool need_line = true;       // an EOL was returned: read a new line next
    bool listing_active = true;  // lines are being listed (false inside includes without i)
    bool at_end = false;         // the main file has ended
    std::string line_file;       // the file line came from, as named ("": no line yet)
    long line_in_file = 0;       // the number of line in that file (GNU diagnostics)
};
extern LexerState g_lex;

// Reads the lines of one source file through a buffer of its own, CR LF or LF alike.
class LineReader {
public:
    explicit LineReader(std::FILE* file = nullptr) : file_(file) {}
    // One physical line without its end, at most limit characters kept; *cut tells that it was
    // longer (the rest is read and thrown away). A last line without a newline counts. False at
    // the end of the file.
    bool read_line(std::string& text, size_t limit, bool* cut);
    void close();  // closes the file (idempotent)
    std::FILE* file() const { return file_; }
    bool failed() const { return failed_; }     // reading stopped on an error, not at the end
    long lines_read() const { return lines_; }  // physical lines returned so far
private:
    bool fill();
    bool failed_ = false;
    long lines_ = 0;
    std::FILE* file_;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;  // unread bytes of buffer_
};

// One open source file of the include stack; depth 0 is the main file.
struct SourceFile {
    LineReader reader;  // open for reading
    std::string name;   // as given
};
extern std::vector<SourceFile> g_include_stack;

// The next token of the source: a keyword or class token of grammar.tab.h, a character as
// itself, or 0 at the end of input. Fills g_lex and feeds the listing.
int next_token();
// Reads the next line of a source file into buffer, ending it with '\n', advances the line
// counter for the main file and starts the listing line with the prefix. An over-long line is
// reported (error 27) and skipped. Returns the characters read (0 at the end of the file).
int read_source_line(SourceFile& file, std::string& buffer, int limit, bool listing_active,
                     bool main_file);
// Opens the main source file again for the parse and resets the line counter and lexer.
void lexer_start(std::FILE* main_file, const std::string& name);
// Closes every file of the include stack.
void lexer_close_all();

constexpr int KW_NONE = 0;  // keyword_lookup: the word is no keyword
// The keyword token of an uppercase word, or KW_NONE.
int keyword_lookup(std::string_view word, int length);
// The bucket of a word in the 52-bucket keyword hash.
int keyword_bucket(std::string_view word);
// The spellings in a bucket, in chain order (tests).
std::vector<std::string> keyword_chain(int bucket);
// Every spelling of the keyword table in keywords.cpp, in alphabetical order (the editor
// syntax files are made from it).
std::vector<std::string> keyword_spellings();
void keywords_prepare();  // builds the chains (idempotent)
constexpr int KEYWORD_BUCKETS = 52;

// The FORCELN section parser (setup.cpp): called with the first FORCELN token, reads the
// section's tokens through next_token() and returns the first token after it.
int forceln_section(int token);

// Character classes of the lexer.
inline bool is_blank(unsigned char c) { return c <= 0x20 || c >= 0x7F; }
inline bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(unsigned char c) {
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// ---------------------------------------------------------------------------------------------
// Pre-pass, symbol tables and labels (prepass.cpp, symbols.cpp)

constexpr int LOCAL_SYMBOLS_MAX = 100;
constexpr int GLOBAL_CHAINS = 50;
constexpr int LABEL_SLOTS = 16;
constexpr int PROGRAM_NUMBERS = 100;

struct SymbolEntry {
    char name[SYMBOL_NAME_MAX + 1];  // uppercase
    char kind;                       // R register, P program, L label
    char value[4];                   // R: hex digit; P: decimal number; L: slot hex digit
    SymbolEntry* next;               // next entry of the global chain
};

enum class SymbolWanted { program, program_or_register, register_name, label };

// Enters a symbol. Global: at the head of its chain. Local: appended; error 44 when full.
void define_symbol(bool global, std::string_view name, char kind, std::string_view value);
// Looks a name up locally, then globally. Returns the kind (U when absent); a hit copies the
// value into g_lex.value and sets g_lex.found_global.
char lookup_symbol(std::string_view name);
char lookup_local_symbol(std::string_view name);   // the local table only
char lookup_global_symbol(std::string_view name);  // the global table only
// Accepts or rejects a found kind for the wanted use, reporting error 5, 8 or 29; for a new
// label allocates the lowest free slot (g_lex.value becomes its digit).
bool check_symbol_kind(char found, SymbolWanted wanted, std::string_view name);
void symbols_predefine();  // BITMASK=A ROMSIG=B STSCTL=C BITNUM=D DAT=E ADR=F PBDAT=0
void symbols_clear();      // empties both tables
int local_symbol_count();

extern bool g_program_map[PROGRAM_NUMBERS];  // programs of the file (pre-pass)
extern bool g_symbolic_names;                // the file names at least one program

enum class LabelState { free, referenced, defined };
struct LabelSlot {
    LabelState state = LabelState::free;
    uint16_t offset = 0;  // body offset of the definition (bytes after the header)
};
struct LabelTable {
    LabelSlot slots[LABEL_SLOTS];
    char style = 0;  // 0 none yet, 'H' hex numbers, 'I' names
};
extern LabelTable g_labels;

void label_settle_style(char style);  // first use sets it; the other style is error 32
void label_use_hex(int slot);         // a free slot becomes referenced
void label_record_offset(int slot);   // defines the slot at the next body offset; error 12
// End of program: error 40 for each referenced slot, the label-table entries of the defined
// slots (slot byte, offset low, offset high) through put_byte.
void labels_write_table();
void program_locals_clear();  // label slots free, style none, local table empty

// The pre-pass over the open main file: programs, order, names, include nesting. Fatal errors
// stop the run. Prints "\n\n" at the end and reopens the main file for the parse.
void prepass(std::FILE* main_file, const std::string& name);

// ---------------------------------------------------------------------------------------------
// Record writer, setup block and hex data lines (hexwriter.cpp)

constexpr int RECORD_DATA_MAX = 72;  // data characters per record (36 bytes)

struct RecordBuilder {
    std::string buffer = ":";  // ':' and the data characters (and a marker)
    int records_written = 0;   // records ended since the start of the current program
};
extern RecordBuilder g_record;

void put_pair(char high, char low);  // one data byte as typed; splits at 36 bytes with '*'
void put_byte(int value);            // one byte as two uppercase digits
void put_value32(std::string_view text, int kind);  // kind TK_HEXNUM or TK_DECNUM
void put_setup_record(int code, int value);
void put_marker(char marker);  // appends '*' or '$' (summed with nothing)
void take_back_pair();         // removes the last data byte of the record
void end_record();             // checksum, line end, counter; ":00$00" for '$' alone
void write_end_line();         // the file's last line ":00"
int next_body_offset();        // (records written - 1) * 36 + bytes in the record
int record_bytes();            // bytes in the record under construction

struct SetupState {
    uint8_t trap_mask = 0xEF;                // record 01
    uint8_t enabled_lines = 0;               // record 02: bit n for forcing-line slot n
    uint8_t defined_lines = 0;               // record 0D
    char line_names[FORCING_SLOTS][7] = {};  // records 0E, 0F: up to 6 characters and a zero
    std::string bus_address;                 // record 05: up to 8 hex digits, "" = zero
    std::string uut_address;                 // record 06
    int autoboot_count = 0;                  // bytes of the autoboot block so far, 0..256+
    int line_sum = 0;                        // sum of the current hex data line
    bool forceln_done = false;               // the FORCELN section has been read
    bool setup_block_written = false;
};
extern SetupState g_setup;

void write_setup_block();  // records 01 02 0D 0E 0F 05 06 once; counter := 0
// Hex data line, first half: the current number's digit pairs (error 6 when odd). In an
// autoboot block the block codes 10..17 are put before every 32nd byte.
void hex_data_digits(bool autoboot);
// Hex data line, second half: checksum is the text after '*' or '$', or nullptr when none
// (errors 30 and 11). Starts the next line's sum.
void hex_data_checksum(const char* checksum);
void autoboot_start();   // a new block: byte counter 0
void autoboot_finish();  // pads the block to 256 bytes and ends its record

// ---------------------------------------------------------------------------------------------
// Listing (listing.cpp)

enum ListKind { LIST_TEXT, LIST_TOKEN, LIST_END_LINE, LIST_SUBSTITUTE };
// Adds a piece to the listing line (nothing when no listing is produced). LIST_TOKEN takes the
// token code (for the a option and the substitution mark); LIST_END_LINE writes the line.
void list_text(std::string_view text, ListKind kind, int token = 0);
// Replaces the listing text from the last NAME or '*' token on by text (options s and d).
inline void list_substitute(std::string_view text) { list_text(text, LIST_SUBSTITUTE); }
void listing_end_open_line();  // writes the line under construction, if any
void listing_reset();

// ---------------------------------------------------------------------------------------------
// Code generation (grammar.y, codegen*.cpp, setup*.cpp): additions by the code generator.

int parse();           // runs the parser; 0 accepted, 1 abandoned
void codegen_reset();  // code-generation state back to its start values
