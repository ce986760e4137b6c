// Setup sections and the program frame: FORCELN, every SETUP item, the autoboot block,
// ADDRESS SPACE entries, DECLARATIONS, BINARY programs and the file layout around them, each
// to its exact hex file and console text; and the checks of each item.
#include <gtest/gtest.h>

#include "test_codegen_support.h"

namespace {

using kpxtest::crlf_lines;
using kpxtest::expect_hex_kept;
using kpxtest::expect_hex_removed;

// Records 11 to 16 of an autoboot block whose bytes there are all zero, one per line.
const std::string k_autoboot_zero_11_to_16 =
    ":11000000000000000000000000000000000000000000000000000000000000000011\n"
    ":12000000000000000000000000000000000000000000000000000000000000000012\n"
    ":13000000000000000000000000000000000000000000000000000000000000000013\n"
    ":14000000000000000000000000000000000000000000000000000000000000000014\n"
    ":15000000000000000000000000000000000000000000000000000000000000000015\n"
    ":16000000000000000000000000000000000000000000000000000000000000000016\n";

// Rows are filled by position, and every field here accepts a string literal, so swapping two
// fields in a row or in this struct still compiles and shows up only as a failing comparison. Keep
// the order note, source, hex, console. The struct owns hex, while the other three point at
// literals that live as long as the program.
struct FileCase {
    // Shown through SCOPED_TRACE when a row fails and not compared with anything. Several notes
    // state the rule that the row pins down, such as "bit 3 in 02 and 0D", so change the note
    // together with the expected records.
    const char* note;
    // A complete source file; the empty string is valid input and still expects the setup block.
    // The order of items matters: RAM 0, STALL 1, RAM 1, UNSTALL 2 must give records 19, 07, 19,
    // 08 in that order, ahead of the block that starts with :01.
    const char* source;
    // A std::string because the autoboot rows join k_autoboot_zero_11_to_16 with +, which a const
    // char* could not hold. A changed data byte also changes the check byte at the end of its
    // record, the low byte of the sum: 02 + 08 gives :02080A, and 0E + 43 + 4C + 4B gives E8 for
    // the name CLK. Leave the final :00 without a newline, as the other rows do.
    std::string hex;      // the whole hex file, one record per line
    // Starts with an empty line when the source has no program, and with "Program" when the first
    // output is a program's line. The byte count covers the program body without its 1A header
    // record or check byte: INC CNT becomes 53 34 02 50, which is 4 bytes, and two such programs
    // give a TOTAL of 8.
    const char* console;  // after "compiling ..."
};

// Has no hex field because the test that uses it passes on just the source and the console text.
// All three fields are const char*, so the compiler cannot notice two of them being swapped in a
// row.
struct ErrorCase {
    // Names the rejected input, in some rows right at the edge of a range: LINESIZE 9 and 256 lie
    // just outside the 10 and 255 accepted in k_files, and TIMEOUT 60001 is one above the accepted
    // 60000.
    const char* note;
    // The line numbers in the expected text count from the first line of this string, so inserting
    // a line means renumbering the reports after it. Reports also quote the line as typed: the
    // blank after "1234 " in the autoboot row has to appear in the console text too.
    const char* source;
    // One bad line can give two reports: 123 $12 fails both as a hex line and on its checksum. A
    // program's heading is already printed when its first error comes, so the report follows
    // "Program  1 " and the byte count then starts a line of its own. TOTAL is indented so that
    // its "=" stands under the "-" of the program line; the heading "(FOO     ) " is 11 characters
    // longer, which moves TOTAL from 5 to 16 spaces.
    const char* console;
};

// This table is built at start-up and copies k_autoboot_zero_11_to_16, so that string must stay
// defined above it in the same file, or it could be read before it is constructed. Items such as
// LINESIZE write a record each time, so 10 and then 255 leave two 09 records. TRAP, BUS and
// FORCELN are gathered into the closing block 01, 02, 0D, 0E, 0F, 05, 06, where a second BUS
// replaces the first. Addresses go high word first, low byte first within a word: 12345678 becomes
// 34 12 78 56.
const FileCase k_files[] = {
    {"an empty file: the setup block and the end line", "",
     ":01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"blank lines and comments only", "\n! nothing here\n   \n",
     ":01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"FORCELN CLK = 3: bit 3 in 02 and 0D, the name in slot 3", "FORCELN CLK = 3\n",
     ":01EFF0\n:02080A\n:0D0815\n:0E000000000000000000000000000000000000000000434C4B00000000E8\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"FORCELN names of words, numbers and '/'; BUSADR and UUTADR",
     "FORCELN A/B12 = 0\n\n! comment\nFORCELN X = 7\nBUSADR = 0FFFF0\nUUTADR = 100\n",
     ":01EFF0\n:028183\n:0D818E\n:0E412F423132000000000000000000000000000000000000000000000023\n:"
     "0F0000000000000000000000000000000000000000005800000000000067\n:050F00F0FF03\n:060000000107\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"FORCELN may follow a section; ENABLE names a defined line",
     "SETUP\nTRAP DATA ERROR NO\nFORCELN CLK = 3\nSETUP\nENABLE CLK NO\nENABLE CLK - YES\nENABLE "
     "CLK NO\n",
     ":01EEEF\n:020002\n:0D0815\n:0E000000000000000000000000000000000000000000434C4B00000000E8\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"TRAP conditions with their NO answers",
     "SETUP\nTRAP BAD POWER SUPPLY NO\nTRAP ILLEGAL ADDRESS - NO\nTRAP ACTIVE FORCE LINE NO\nTRAP "
     "CONTROL ERROR NO\nTRAP ADDRESS ERRORS NO\nTRAP DATA ERR NO\n",
     ":014041\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"TRAP answers that leave the mask; ACTIVE INTERRUPT YES sets 10",
     "SETUP\nTRAP BAD POWER SUPPLY YES\nTRAP ACTIVE INTERRUPT NO\nTRAP DATA ERROR YES\nTRAP ACTIVE "
     "INTERRUPT YES\n",
     ":01FF00\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"BUS [TEST] and RUN UUT addresses; the last one counts",
     "SETUP INFORMATION\nBUS 1\nBUS TEST @ 12345678\nRUN UUT 0ABC\n",
     ":01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:053412785619\n:060000BC0ACC\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"BEEP ON ERROR TRANSITION and EXERCISE ERRORS records",
     "SETUP\nBEEP ON ERR TRANSITION YES\nBEEP ON ERRORS TRANSITION - NO\nEXERCISE ERROR "
     "YES\nEXERCISE ERRORS - NO\n",
     ":030104\n:030003\n:040105\n:040004\n:01EFF0\n:020002\n:0D000D\n:"
     "0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"STALL and UNSTALL as hex, LINESIZE and TIMEOUT as decimal, NEWLINE",
     "SETUP\nSTALL 12\nUNSTALL 5\nLINESIZE 10\nLINESIZE 255\nTIMEOUT 60000\nNEWLINE 0D0A\n",
     ":070000120019\n:08000005000D\n:0900000A0013\n:090000FF0008\n:0A000060EA54\n:0B00000A0D22\n:"
     "01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"POD: the first 6 characters", "SETUP\nPOD Z80\nPOD 8085A/X'Y\n",
     ":0C5A383000000000CE\n:0C38303835412F0051\n:01EFF0\n:020002\n:0D000D\n:"
     "0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"the one-line autoboot block: records 10 to 17",
     "SETUP\n<AUTOBOOT>\nC3000100 *C4\nTRAP DATA ERROR NO\n",
     ":10C300010000000000000000000000000000000000000000000000000000000000D4\n" +
         k_autoboot_zero_11_to_16 +
         ":17000000000000000000000000000000000000000000000000000000000000000017\n:01EEEF\n:020002\n"
         ":0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n"
         ":0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n"
         ":060000000006\n:00",
     "\n     TOTAL =    0 bytes\n"},
    {"autoboot: blank lines after the first line, a blank line ends the block",
     "SETUP\n<AUTOBOOT>\n\n0011 $11\n\n\n2233 $55\n4455 $99\n\nPOD X\n",
     ":1000112233445500000000000000000000000000000000000000000000000000000F\n" +
         k_autoboot_zero_11_to_16 +
         ":17000000000000000000000000000000000000000000000000000000000000000017\n"
         ":0C5800000000000064\n:01EFF0\n:020002\n:0D000D\n"
         ":0E000000000000000000000000000000000000000000000000000000000E\n"
         ":0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n"
         ":060000000006\n:00",
     "\n     TOTAL =    0 bytes\n"},
    {"autoboot bytes keep the typed case; beyond 256 bytes no codes",
     "SETUP\n<AUTOBOOT>"
     "\n0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000000000000000000000000000 "
     "$00\n0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000000000000000000000000000000 "
     "$00\nabcdef000000000000000000000000000000000000 $67\n111111 $33\n\n",
     ":10000000000000000000000000000000000000000000000000000000000000000010\n" +
         k_autoboot_zero_11_to_16 +
         ":1700000000000000000000000000000000abcdef00000000000000000000000000000000*7E\n"
         ":000011111133\n:01EFF0\n:020002\n:0D000D\n"
         ":0E000000000000000000000000000000000000000000000000000000000E\n"
         ":0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n"
         ":060000000006\n:00",
     "\n     TOTAL =    0 bytes\n"},
    {"ADDRESS SPACE entries",
     "ADDRESS SPACE INFORMATION\nI/O @ 10-1F BITS FF\nIO 20 BITS 12345678\nRAM 0-7FFF\nRAM @ "
     "0C000\nROM 8000-0FFFF SIG 1A2B\nROM 0 SIG 5\n",
     ":190000100000001F000100000000000000FF0048\n:190000200000002000010000000000341278566E\n:"
     "19000000000000FF7F0200000000000000000099\n:19000000C0000000C0020000000000000000009B\n:"
     "19000000800000FFFF0300000000002B1A0000DF\n:1900000000000000000300000000000500000021\n:"
     "01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "00",
     "\n     TOTAL =    0 bytes\n"},
    {"global DECLARATIONS write nothing",
     "DECLARATIONS\nASSIGN REG 8 TO R8X\nASSIGN REG F TO LAST, FINAL\n\nPROGRAM 1\nREAD R8X\nREAD "
     "FINAL\n",
     ":01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "1A011B\n:531F38081C1F380F1C50$A0\n:00",
     "Program  1 -   10 bytes\n\n     TOTAL =   10 bytes\n"},
    {"sections in any order and more than once",
     "ADDRESS SPACE\nRAM 0\nSETUP\nSTALL 1\nDECLARATIONS\nASSIGN REG 9 TO NINE\nADDRESS SPACE\nRAM "
     "1\nSETUP\nUNSTALL 2\nPROGRAM 1\nREAD NINE\n",
     ":190000000000000000020000000000000000001B\n:070000010008\n:"
     "190000010000000100020000000000000000001D\n:08000002000A\n:01EFF0\n:020002\n:0D000D\n:"
     "0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "1A011B\n:531F38091C50$1F\n:00",
     "Program  1 -    6 bytes\n\n     TOTAL =    6 bytes\n"},
    {"BINARY program ending on a record boundary",
     "PROGRAM "
     "3\n<BINARY>\n000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223 *76\n",
     ":01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "1A031D\n:000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223*76\n:00$"
     "00\n:00",
     "Program  3 -   36 bytes (binary)\n\n     TOTAL =   36 bytes\n"},
    {"BINARY program over two lines", "PROGRAM 4\n<BINARY>\n0102 $03\n\nAABB $65\n",
     ":01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "1A041E\n:0102AABB$68\n:00",
     "Program  4 -    4 bytes (binary)\n\n     TOTAL =    4 bytes\n"},
    {"a local declaration hides a global name for its program only",
     "DECLARATIONS\nASSIGN REG 9 TO CNT\nPROGRAM 1\nDECLARATIONS\nASSIGN REG 2 TO CNT\nINC "
     "CNT\nPROGRAM 2\nINC CNT\n",
     ":01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n:"
     "0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n:"
     "1A011B\n:53340250$D9\n:1A021C\n:53340950$E0\n:00",
     "Program  1 -    4 bytes\nProgram  2 -    4 bytes\n\n     TOTAL =    8 bytes\n"},
};

// To work out a row by hand: the trap mask starts at EF, DATA ERROR NO clears 01 to give EE, and
// ACTIVE INTERRUPT YES sets 10 to give FF. Force line names take 7 bytes each, slots 0 to 3 in
// record 0E and 4 to 7 in 0F, so CLK in slot 3 follows 21 zero bytes. Record 0D holds the defined
// lines and 02 the enabled ones, which is why ENABLE CLK NO clears 02 but leaves 0D at 08.
TEST(SetupSections, EveryItemAndSectionGivesItsRecords) {
    // By reference, since a copy of a row would also copy its hex string.
    for (const auto& c : k_files) {
        // The trace lasts until the end of this loop pass, so a failure reported inside the helper
        // still names its row.
        SCOPED_TRACE(c.note);
        // The table writes line ends as a bare newline to stay readable, and crlf_lines converts
        // them before the comparison. In program records the mark before the check byte matters
        // too: a full record of 36 bytes ends with "*", the last record of a program with "$".
        expect_hex_kept(c.source, crlf_lines(c.hex), c.console);
    }
}

// FORCELN errors end the run at once (no TOTAL line); the others are reported and the run
// goes on; either way no hex file is left.
const ErrorCase k_errors[] = {
    {"FORCELN LONGNAME = 1: a name of 7 or more characters",
     "FORCELN LONGNAME = 1\nPROGRAM 1\nSTOP\n", "Invalid forcing line\n"},
    {"FORCELN CLK = 8", "FORCELN CLK = 8\n",
     "\nline 1:  FORCELN CLK = 8\n     >>Illegal bitnumber\n"},
    {"FORCELN CLK = A", "FORCELN CLK = A\n", "\nline 1:  FORCELN CLK = A\n     >>Syntax error\n"},
    {"FORCELN without '='", "FORCELN CLK\n", "\nline 1:  FORCELN CLK\n     >>Syntax error\n"},
    {"FORCELN line with more after the number", "FORCELN CLK = 3 X\n",
     "\nline 1:  FORCELN CLK = 3 X\n     >>Syntax error\n"},
    {"BUSADR of 9 digits", "FORCELN CLK = 1\nBUSADR = 123456789\n",
     "\nline 2:  BUSADR = 123456789\n     >>Illegal address\n"},
    {"a second FORCELN section is a syntax error",
     "FORCELN CLK = 3\nSETUP\nSTALL 1\nFORCELN HOLD = 2\n",
     "\nline 4:  FORCELN HOLD = 2\n     >>Syntax error\n\n     TOTAL =    0 bytes\n"},
    {"ENABLE of an unknown line", "SETUP\nENABLE CLK YES\n",
     "\nline 2:  ENABLE CLK YES\n     >>Invalid forcing line\n\n     TOTAL =    0 bytes\n"},
    {"ENABLE with an empty name", "FORCELN CLK = 1\nSETUP\nENABLE - YES\n",
     "\nline 3:  ENABLE - YES\n     >>Invalid forcing line\n\n     TOTAL =    0 bytes\n"},
    {"BUS address of 9 digits", "SETUP\nBUS 123456789\n",
     "\nline 2:  BUS 123456789\n     >>Illegal address\n\n     TOTAL =    0 bytes\n"},
    {"STALL of 3 digits: the empty record :00", "SETUP\nSTALL 123\nUNSTALL 100\n",
     "\nline 2:  STALL 123\n     >>Illegal value\n\nline 3:  UNSTALL 100\n     >>Illegal value\n\n "
     "    TOTAL =    0 bytes\n"},
    {"LINESIZE 9, LINESIZE 256 and TIMEOUT 60001",
     "SETUP\nLINESIZE 9\nLINESIZE 256\nTIMEOUT 60001\n",
     "\nline 2:  LINESIZE 9\n     >>Illegal value\n\nline 3:  LINESIZE 256\n     >>Illegal "
     "value\n\nline 4:  TIMEOUT 60001\n     >>Illegal value\n\n     TOTAL =    0 bytes\n"},
    {"NEWLINE of 9 digits", "SETUP\nNEWLINE 123456789\n",
     "\nline 2:  NEWLINE 123456789\n     >>Illegal value\n\n     TOTAL =    0 bytes\n"},
    {"autoboot line with an odd digit count", "SETUP\n<AUTOBOOT>\n123 $12\n",
     "\nline 3:  123 $12\n     >>Error in hex line\n\nline 3:  123 $12\n     >>Checksum error, "
     "should be 00\n\n     TOTAL =    0 bytes\n"},
    {"autoboot line without checksum and with a wrong one",
     "SETUP\n<AUTOBOOT>\n1234 \n5678 *00\n\n",
     "\nline 3:  1234 \n     >>Missing checksum, should be 46\n\nline 4:  5678 *00\n     "
     ">>Checksum error, should be ce\n\n     TOTAL =    0 bytes\n"},
    {"I/O mask with a digit 0, and of 9 digits",
     "ADDRESS SPACE\nIO 10 BITS 10\nIO 10 BITS 111111111\n",
     "\nline 2:  IO 10 BITS 10\n     >>Illegal bitmask\n\nline 3:  IO 10 BITS 111111111\n     "
     ">>Illegal bitmask\n\n     TOTAL =    0 bytes\n"},
    {"ROM signature of 5 digits", "ADDRESS SPACE\nROM 0 SIG 12345\n",
     "\nline 2:  ROM 0 SIG 12345\n     >>Illegal signature\n\n     TOTAL =    0 bytes\n"},
    {"address space range error and long address", "ADDRESS SPACE\nRAM 2000-1FFF\nRAM 123456789\n",
     "\nline 2:  RAM 2000-1FFF\n     >>Address range error\n\nline 3:  RAM 123456789\n     "
     ">>Illegal address\n\n     TOTAL =    0 bytes\n"},
    {"global REG0-7", "DECLARATIONS\nASSIGN REG 5 TO FIVE, CINQ\nPROGRAM 1\nREAD FIVE\n",
     "\nline 2:  ASSIGN REG 5 TO FIVE, CINQ\n     >>Cannot define REG0-7 as global "
     "registers\nProgram  1 \nline 4:  READ FIVE\n     >>Undefined symbolic name FIVE\n-    5 "
     "bytes\n\n     TOTAL =    5 bytes\n"},
    {"register number of two digits", "DECLARATIONS\nASSIGN REG 10 TO TEN\n",
     "\nline 2:  ASSIGN REG 10 TO TEN\n     >>Illegal register number\n\n     TOTAL =    0 "
     "bytes\n"},
    {"redefining a name",
     "DECLARATIONS\nASSIGN REG 9 TO CNT\nASSIGN REG A TO CNT\nPROGRAM FOO\nDECLARATIONS\nASSIGN "
     "REG 3 TO X, X\nASSIGN REG 4 TO FOO\n",
     "\nline 3:  ASSIGN REG A TO CNT\n     >>Attempt to redefine symbolic name CNT\nProgram  0 "
     "(FOO     ) \nline 6:  ASSIGN REG 3 TO X, X\n     >>Attempt to redefine symbolic name X\n-    "
     "2 bytes\n\n                TOTAL =    2 bytes\n"},
    {"BINARY line with an odd digit count", "PROGRAM 1\n<BINARY>\n012 $01\n",
     "Program  1 \nline 3:  012 $01\n     >>Error in hex line\n\nline 3:  012 $01\n     >>Checksum "
     "error, should be 00\n-    0 bytes (binary)\n\n     TOTAL =    0 bytes\n"},
};

// Checksums in these rows are byte sums: 12 + 34 gives 46, and 56 + 78 gives ce. A refused item
// has no effect later on: REG 5 is rejected as a global, so READ FIVE in the program then reports
// an undefined name. The second FORCELN section differs from the other FORCELN rows, as it is
// reported after a SETUP section and TOTAL still follows. The same source and text stand in
// test_recovery.cpp, so change both together.
TEST(SetupSections, ChecksReportAndRemoveTheHexFile) {
    // A fatal assertion inside the helper returns from the helper alone, so the rows after a
    // failing one still run.
    for (const auto& c : k_errors) {
        // Must stay inside the loop body and before the helper call, or failures would not carry
        // this row's note.
        SCOPED_TRACE(c.note);
        // A row needs at least one error in its source; input that compiles cleanly belongs in
        // k_files, where its records are checked as well.
        expect_hex_removed(c.source, c.console);
    }
}

}  // namespace
