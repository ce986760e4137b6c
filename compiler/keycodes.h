// The key codes of a program body and the record codes of a hex file, by name, and the
// spelling of a keyword token. The code generator writes these bytes; khex reads them back.
#pragma once

// How this works. A program body is the sequence of keys a technician would press on the
// instrument's keypad: one code per command, the operands digit by digit (codes 00-0F), and
// a few codes that separate or end operands. The setup records that come before the programs
// start with a record code. Both sides of the workstation (the compiler and khex) name the
// codes through this header, so the mapping lives in one place.

#include <string>

namespace key {
constexpr int DIGIT_LAST = 0x0F;  // 00..0F: one hex digit
constexpr int LEARN = 0x10;
constexpr int AUTO = 0x14;
constexpr int BUS = 0x15;
constexpr int ROM = 0x16;
constexpr int RAM_LONG = 0x17;
constexpr int RAM_SHORT = 0x18;
constexpr int IO = 0x19;
constexpr int END = 0x1C;      // end of an operand or of a statement
constexpr int STS_CTL = 0x1E;  // STS after READ, CTL after WRITE and DTOG
constexpr int READ = 0x1F;
constexpr int WRITE = 0x20;
constexpr int RAMP = 0x21;
constexpr int WALK = 0x22;
constexpr int ATOG = 0x23;
constexpr int DTOG = 0x24;
constexpr int REPT = 0x26;
constexpr int LOOP = 0x27;
constexpr int STOP = 0x28;
constexpr int RUN_UUT = 0x29;
constexpr int LABEL = 0x2B;  // label definition
constexpr int GOTO = 0x2C;
constexpr int IF = 0x2D;
constexpr int GREATER = 0x2E;  // '>' (and the first half of >=)
constexpr int EQUAL = 0x2F;    // '=' (and the second half of >=)
constexpr int AND = 0x30;
constexpr int OR = 0x31;
constexpr int SHL = 0x32;
constexpr int SHR = 0x33;
constexpr int INC = 0x34;
constexpr int DEC = 0x35;
constexpr int CPL = 0x36;
constexpr int EXECUTE = 0x37;
constexpr int REGISTER = 0x38;  // register prefix
constexpr int PROBE = 0x39;
constexpr int SYNC = 0x3C;
constexpr int DPY = 0x3E;
constexpr int AUX = 0x3F;
constexpr int ASSIGN = 0x44;    // register assignment
constexpr int TEXT_END = 0x74;  // end of a display text
constexpr int TEXT_BIT = 0x80;  // set on every display character
constexpr int SYNC_ADDRESS = 0x0A;
constexpr int SYNC_DATA = 0x0D;
constexpr int SYNC_FREE_RUN = 0x0F;
constexpr int BODY_START = 0x53;
constexpr int BODY_END = 0x50;
constexpr int NUMBER_DIGITS_MAX = 8;  // digits of a number operand the instrument takes
constexpr int DISPLAY_MAX = 32;       // characters of a DPY or AUX text
}  // namespace key

// The registers a '*' operand stands for, by the operand it replaces. The code for one is the
// register prefix (key::REGISTER) and this digit; the listing shows it as REG and the digit.
namespace reg {
constexpr int MASK = 0xA;        // the bit mask of I/O ... BITS
constexpr int SIGNATURE = 0xB;   // the signature of ROM ... SIG
constexpr int CTL_DATA = 0xC;    // the data written to CTL
constexpr int BIT_NUMBER = 0xD;  // the bit number of ATOG and DTOG
constexpr int DATA = 0xE;        // the data of WRITE, WALK and DTOG
constexpr int ADDRESS = 0xF;     // the address of READ, WRITE, RAMP, WALK, ATOG and DTOG
}  // namespace reg

namespace rec {
constexpr int TRAPS = 0x01;    // setup block: trap mask
constexpr int ENABLED = 0x02;  // enabled forcing lines
constexpr int BEEP = 0x03;
constexpr int EXERCISE = 0x04;
constexpr int BUS_ADDRESS = 0x05;
constexpr int UUT_ADDRESS = 0x06;
constexpr int STALL = 0x07;
constexpr int UNSTALL = 0x08;
constexpr int LINESIZE = 0x09;
constexpr int TIMEOUT = 0x0A;
constexpr int NEWLINE = 0x0B;
constexpr int POD = 0x0C;
constexpr int DEFINED = 0x0D;         // defined forcing lines
constexpr int NAMES_LOW = 0x0E;       // names of forcing-line slots 0..3
constexpr int NAMES_HIGH = 0x0F;      // slots 4..7
constexpr int AUTOBOOT_FIRST = 0x10;  // 10..17: the autoboot block, 32 bytes each
constexpr int AUTOBOOT_LAST = 0x17;
constexpr int SPACE = 0x19;    // one ADDRESS SPACE entry
constexpr int PROGRAM = 0x1A;  // program header
constexpr int SPACE_IO = 0x01, SPACE_RAM = 0x02, SPACE_ROM = 0x03;

constexpr char RECORD_START = ':';         // begins every record line
constexpr char MARKER_SPLIT = '*';         // the data goes on in the next record
constexpr char MARKER_LAST = '$';          // last record of a program
constexpr int NAME_BYTES = 7;              // a POD or forcing-line name: its characters, then zeros
constexpr int NAME_CHARS_MAX = 6;          // characters such a name may have
constexpr int AUTOBOOT_RECORDS = 8;        // AUTOBOOT_FIRST..AUTOBOOT_LAST
constexpr int AUTOBOOT_RECORD_BYTES = 32;  // bytes of one autoboot record after its code
}  // namespace rec

// Bits of the trap mask (setup block record 01) and the value of a TRAP item's answer.
namespace trap {
constexpr int BAD_POWER_SUPPLY = 0x80;
constexpr int ALWAYS_SET = 0x40;
constexpr int ILLEGAL_ADDRESS = 0x20;
constexpr int ACTIVE_INTERRUPT = 0x10;  // the one trap that is off by default
constexpr int ACTIVE_FORCE_LINE = 0x08;
constexpr int CONTROL_ERROR = 0x04;
constexpr int ADDRESS_ERROR = 0x02;
constexpr int DATA_ERROR = 0x01;
constexpr int UNCHANGED = 0xFF;  // an answer that leaves the mask as it is
}  // namespace trap

// The full spelling of a keyword token (the longest of its spellings: READ for RD, EXECUTE
// for EX, ERRORS for ERR), or "" for a token that is no keyword.
std::string keyword_spelling(int token);
