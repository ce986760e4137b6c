// Reading a hex file back: its records, the setup records, the setup block and the programs,
// and every fault of its form, by line. khex (check, show, source) is built on it.
#pragma once

// How this works. read_hex() takes the whole text of a .H file as kpx writes it or as the
// instrument sends it back (CR LF or LF line ends, NUL bytes anywhere, lowercase digits in
// data that came from BINARY or AUTOBOOT lines). Each line is taken apart into its data
// digits, its marker ('*' split, '$' last record of a program) and its checksum; the line
// ":00" is the end line. The records are then read in the order a hex file holds them: setup
// records (SETUP items, autoboot block, ADDRESS SPACE entries; a record ended with '*' goes on
// in the next one), the seven records of the setup block, then each program (the header
// 1A nn, then body records that end with '*' until the one with '$'), then the end line.
// Every departure from that form is a HexFault with the line it was found on; reading goes
// on after a fault, so one pass reports all of them. The data digits are kept as written,
// so data copied from the source in lowercase can be written back the same way.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int HEX_RECORD_BYTES_MAX = 36;
constexpr int HEX_PROGRAM_MAX = 99;

struct HexFault {
    long line;  // 1-based line of the file
    std::string message;
};

// One record (or, in the setup area, records joined by '*' markers).
struct HexRecord {
    long line = 0;               // line of its first text line
    std::vector<uint8_t> bytes;  // data bytes
    std::string digits;          // the data digits as written (two per byte)
    char marker = 0;             // 0, '*' or '$' of its last text line
};

struct HexProgram {
    long line = 0;  // line of the header record
    int number = 0;
    std::vector<uint8_t> body;       // every data byte after the header up to '$'
    std::string digits;              // the same, as written
    std::vector<long> record_lines;  // line of each body record
    bool complete = false;           // its '$' record was found
    bool lone_marker = false;        // it ended with ":00$00" after a split record: the '$'
                                     // alone, or one more byte 00 (the file reads the same)
};

struct HexImage {
    std::vector<HexRecord> setup;  // setup records before the setup block, in file order
    std::vector<HexRecord> block;  // the setup block records found, in file order
    std::vector<HexProgram> programs;
    std::vector<HexFault> faults;  // in line order
    long lines = 0;                // lines of the file
    bool end_line = false;         // the end line ":00" was found
};

// Reads the text of a hex file. Never fails: what is wrong is in faults.
HexImage read_hex(std::string_view text);

// The expected data size of a setup record code (the autoboot's last record may hold more),
// or -1 for a code no setup record has.
int setup_record_size(int code);
// True for the codes of the setup block (01 02 0D 0E 0F 05 06).
bool is_setup_block_code(int code);
// The code the setup block holds at position i (0..6).
int setup_block_code(int i);
constexpr int SETUP_BLOCK_RECORDS = 7;

// A byte as two uppercase hex digits.
std::string hex_pair(int value);
// A hex data line of the source language: the digits as given, then marker ('*' or '$') and
// the line's checksum.
std::string hex_data_line(std::string_view digits, char marker);
