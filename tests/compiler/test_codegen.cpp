// Statement code: each statement row of the key-code table, compiled inside a program, to the
// exact hex file and console text; the checks that report errors (and so remove the hex
// file) and the warnings that keep it. Expected bytes were checked by hand against the table.
#include <gtest/gtest.h>

#include "test_codegen_support.h"

namespace {

using kpxtest::expect_hex_kept;
using kpxtest::expect_hex_removed;
using kpxtest::with_default_setup;

// One row of the byte-exact tables. The tests set the records between the fixed setup block and
// the end line and compare both texts whole, so one changed blank or line end fails the row. Rows
// are filled by position and every field is a plain C string: two swapped fields still compile,
// and a field left out at the end becomes a null pointer, which must not be turned into a
// std::string.
struct ProgramCase {
    // Goes into the trace of each failure. The comparisons sit in shared helpers, whose line
    // numbers are the same for every row, so this text is what tells the rows apart.
    const char* note;
    const char* source;
    // The last two digits of a record are the low byte of the sum of the bytes before them, the
    // '$' or '*' mark left out. For :531F010000001C2850$07 that is 53+1F+01+00+00+00+1C+28+50 =
    // 107 hex, hence 07, so a changed byte needs a new checksum too. Lines are parted by a bare LF
    // with none after the last one; with_default_setup makes them CR LF and closes the last.
    const char* records;  // the records after the default setup block, without the end line
    // The count follows from the records: the bytes after the leading 53, label entries included,
    // plus one for the '$'. READ 1000 and STOP give 1F 01 00 00 00 1C 28 50, eight bytes, and so
    // 9. With several programs each has its own line and TOTAL is their sum, as in 3 + 13 = 16.
    const char* console;  // after "compiling ..."
};

// A row whose source must leave no hex file, so there is no field for records; the byte count in
// the console text is the one trace of what was still written. RAM SHORT 2000-1000 shows 13: the
// code, two addresses of four digits each with its 1C, the 50 and the '$', or 1+5+5+1+1.
struct ErrorCase {
    const char* note;
    const char* source;
    // A message breaks into the program's own line, which is left as "Program  1 " while the count
    // follows the last message as "-   13 bytes". A missing label is known only when the program
    // ends, since a GOTO may come before its label, so its text stays on the program line with no
    // line number: "Program  1 Missing label 5".
    const char* console;
};

// Rows with labels carry a table after the 50 that closes the statements: the label number, then
// the position of its 2B as two bytes, low byte first, counted from 1 just after the 53. In IF
// REG1 >= 10 GOTO 3 the 2B stands tenth, hence 030A00, so a statement put before a label changes
// these entries too. The two long DPY rows pin the record limit: 34 bytes and the '$' share one
// record, while 35 bytes end in '*' and push the '$' into :00$00.
const ProgramCase k_statements[] = {
    {"READ 1000: the worked file", "PROGRAM 1\nREAD 1000\nSTOP\n",
     ":1A011B\n:531F010000001C2850$07", "Program  1 -    9 bytes\n\n     TOTAL =    9 bytes\n"},
    {"AUTO and AUTO TEST write 14", "PROGRAM 1\nAUTO\nAUTO TEST\n", ":1A011B\n:53141450$CB",
     "Program  1 -    4 bytes\n\n     TOTAL =    4 bytes\n"},
    {"BUS [TEST] writes 15", "PROGRAM 1\nBUS\nBUS TEST\n", ":1A011B\n:53151550$CD",
     "Program  1 -    4 bytes\n\n     TOTAL =    4 bytes\n"},
    {"RAM SHORT without a range ends with 1C", "PROGRAM 1\nRAM SHORT\n", ":1A011B\n:53181C50$D7",
     "Program  1 -    4 bytes\n\n     TOTAL =    4 bytes\n"},
    {"RAM SHORT 0-FFF: start 1C end 1C", "PROGRAM 1\nRAM SHORT 0-FFF\n",
     ":1A011B\n:5318001C0F0F0F1C50$20", "Program  1 -    9 bytes\n\n     TOTAL =    9 bytes\n"},
    {"RAM SHORT 0800: a single address gets a second 1C", "PROGRAM 1\nRAM SHORT 0800\n",
     ":1A011B\n:5318000800001C1C50$FB", "Program  1 -    9 bytes\n\n     TOTAL =    9 bytes\n"},
    {"RAM LONG @ range: the @ writes nothing", "PROGRAM 1\nRAM LONG @ 1000-1FFF\n",
     ":1A011B\n:5317010000001C010F0F0F1C50$21",
     "Program  1 -   13 bytes\n\n     TOTAL =   13 bytes\n"},
    {"ROM TEST without operands", "PROGRAM 1\nROM TEST\n", ":1A011B\n:53161C50$D5",
     "Program  1 -    4 bytes\n\n     TOTAL =    4 bytes\n"},
    {"ROM range SIG signature", "PROGRAM 1\nROM 8000-8FFF SIG 1A2B\n",
     ":1A011B\n:5316080000001C080F0F0F1C010A020B1C50$62",
     "Program  1 -   18 bytes\n\n     TOTAL =   18 bytes\n"},
    {"ROM SIG * is REGB", "PROGRAM 1\nROM 0 SIG *\n", ":1A011B\n:5316001C1C380B1C50$50",
     "Program  1 -    9 bytes\n\n     TOTAL =    9 bytes\n"},
    {"I/O TEST without operands", "PROGRAM 1\nI/O TEST\n", ":1A011B\n:53191C50$D8",
     "Program  1 -    4 bytes\n\n     TOTAL =    4 bytes\n"},
    {"IO range BITS mask; BITS * is REGA", "PROGRAM 1\nIO @ 10-1F BITS 0FF\nI/O 20 BITS *\n",
     ":1A011B\n:531901001C010F1C000F0F1C1902001C1C380A1C50$F0",
     "Program  1 -   21 bytes\n\n     TOTAL =   21 bytes\n"},
    {"READ STS, READ @ address, READ * (REGF)", "PROGRAM 1\nREAD STS\nRD @ 1000\nREAD *\n",
     ":1A011B\n:531F1E1F010000001C1F380F1C50$9E",
     "Program  1 -   14 bytes\n\n     TOTAL =   14 bytes\n"},
    {"WRITE CTL = 101", "PROGRAM 1\nWRITE CTL = 101\n", ":1A011B\n:53201E0100011C50$FF",
     "Program  1 -    8 bytes\n\n     TOTAL =    8 bytes\n"},
    {"WRITE 2000 = *: REGE after the address", "PROGRAM 1\nWRITE 2000 = *\n",
     ":1A011B\n:5320020000001C380E1C50$43", "Program  1 -   11 bytes\n\n     TOTAL =   11 bytes\n"},
    {"WRITE CTL = *: REGC; WRITE * = data", "PROGRAM 1\nWRITE CTL = *\nWR * = 5A\n",
     ":1A011B\n:53201E380C1C20380F1C050A1C50$EF",
     "Program  1 -   14 bytes\n\n     TOTAL =   14 bytes\n"},
    {"RAMP address and RAMP *", "PROGRAM 1\nRAMP 3000\nRAMP *\n",
     ":1A011B\n:5321030000001C21380F1C50$67",
     "Program  1 -   12 bytes\n\n     TOTAL =   12 bytes\n"},
    {"WALK address = data and WALK * = *", "PROGRAM 1\nWALK @ 4000 = 1\nWALK * = *\n",
     ":1A011B\n:5322040000001C011C22380F1C380E1C50$E9",
     "Program  1 -   17 bytes\n\n     TOTAL =   17 bytes\n"},
    {"ATOG address BITS bit and ATOG * BITS *", "PROGRAM 1\nATOG 5000 BITS 7\nATOG * BITS *\n",
     ":1A011B\n:5323050000001C071C23380F1C380D1C50$F1",
     "Program  1 -   17 bytes\n\n     TOTAL =   17 bytes\n"},
    {"DTOG CTL = binary BITS 3; DTOG * = * BITS *",
     "PROGRAM 1\nDTOG CTL = 1 BITS 3\nDTOG 6000 = 0 BITS 31\nDTOG * = * BITS *\n",
     ":1A011B\n:53241E011C031C24060000001C001C03011C24380F1C380E1C380D1C50$ED",
     "Program  1 -   29 bytes\n\n     TOTAL =   29 bytes\n"},
    {"LEARN with and without a range", "PROGRAM 1\nLEARN\nLEARN @ 0-0FFFF\n",
     ":1A011B\n:53101C10001C000F0F0F0F1C50$53",
     "Program  1 -   13 bytes\n\n     TOTAL =   13 bytes\n"},
    {"RUN UUT with and without an address", "PROGRAM 1\nRUN UUT\nRUN UUT @ 100\n",
     ":1A011B\n:53291C290100001C50$2E", "Program  1 -    9 bytes\n\n     TOTAL =    9 bytes\n"},
    {"EXECUTE [PROGRAM] number of a program in the file", "PROGRAM 1\nEXECUTE 1\nEX PROGRAM 1\n",
     ":1A011B\n:5337011C37011C50$4B", "Program  1 -    8 bytes\n\n     TOTAL =    8 bytes\n"},
    {"IF REG1 >= 10 GOTO 3", "PROGRAM 1\nIF REG1 >= 10 GOTO 3\n3: STOP\n",
     ":1A011B\n:532D38012E2F01002C032B032850030A00$F9",
     "Program  1 -   17 bytes\n\n     TOTAL =   17 bytes\n"},
    {"IF with > and =, names and modifiers",
     "PROGRAM 1\nDECLARATIONS\nASSIGN REG 4 TO PTR\nIF REG 2 > PTR GOTO 0\nIF 5 = PTR SHL GOTO "
     "0\n0: STOP\n",
     ":1A011B\n:532D38022E38042C002D052F3804322C002B002850001100$FF",
     "Program  1 -   24 bytes\n\n     TOTAL =   24 bytes\n"},
    {"labels: definition alone, with LABEL, with a statement; GOTO",
     "PROGRAM 1\n4:\n5: LABEL 5\n6: READ STS\nGOTO 4\nGOTO 6\n",
     ":1A011B\n:532B042B052B061F1E2C042C0650040100050300060500$EA",
     "Program  1 -   23 bytes\n\n     TOTAL =   23 bytes\n"},
    {"STOP", "PROGRAM 1\nSTOP\n", ":1A011B\n:532850$CB",
     "Program  1 -    3 bytes\n\n     TOTAL =    3 bytes\n"},
    {"unary operators on registers: no 38",
     "PROGRAM 1\nDECLARATIONS\nASSIGN REG 3 TO CNT\nSHL REG3\nSHR REG 3\nCPL CNT\nDEC CNT\nINC "
     "CNT\n",
     ":1A011B\n:533203330336033503340350$B6",
     "Program  1 -   12 bytes\n\n     TOTAL =   12 bytes\n"},
    {"REG3 = 5 SHL 2", "PROGRAM 1\nREG3 = 5 SHL 2\n", ":1A011B\n:5344030532321C50$6F",
     "Program  1 -    8 bytes\n\n     TOTAL =    8 bytes\n"},
    {"name = expression with AND and OR",
     "PROGRAM 1\nDECLARATIONS\nASSIGN REG 3 TO CNT\nASSIGN REG 4 TO PTR\nCNT = PTR AND 0F OR REG 7 "
     "CPL SHR 3\n",
     ":1A011B\n:534403380430000F313807363333331C50$C0",
     "Program  1 -   17 bytes\n\n     TOTAL =   17 bytes\n"},
    {"modifier counts 0 and 1 write the code once",
     "PROGRAM 1\nREAD 1 INC 0\nREAD 1 INC 1\nREAD 1 DEC 4\n",
     ":1A011B\n:531F01341C1F01341C1F01353535351C50$93",
     "Program  1 -   17 bytes\n\n     TOTAL =   17 bytes\n"},
    {"READ PROBE and PROBE", "PROGRAM 1\nREAD PROBE\nPROBE\n", ":1A011B\n:53393950$15",
     "Program  1 -    4 bytes\n\n     TOTAL =    4 bytes\n"},
    {"SYNC modes", "PROGRAM 1\nSYNC ADDRESS\nSYNC DATA\nSYNC FREE - RUN\nSYNC FREE RUN\nSYNC 4\n",
     ":1A011B\n:533C0A3C0D3C0F3C0F3C0450$08",
     "Program  1 -   12 bytes\n\n     TOTAL =   12 bytes\n"},
    {"DPY HELLO", "PROGRAM 1\nDPY HELLO\n", ":1A011B\n:533EC8C5CCCCCF7450$49",
     "Program  1 -    9 bytes\n\n     TOTAL =    9 bytes\n"},
    {"AUX with '-' separator; '_' is a blank", "PROGRAM 1\nAUX-READY_NOW\n",
     ":1A011B\n:533FD2C5C1C4D9A0CECFD77450$5F",
     "Program  1 -   13 bytes\n\n     TOTAL =   13 bytes\n"},
    {"DPY with a register name substituted",
     "PROGRAM 1\nDECLARATIONS\nASSIGN REG 3 TO CNT\nDPY COUNT=$CNT $$CNT\n",
     ":1A011B\n:533EC3CFD5CED4BDA4B3A0A4A4C3CED47450$BF",
     "Program  1 -   18 bytes\n\n     TOTAL =   18 bytes\n"},
    {"repeat suffixes on tests and accesses",
     "PROGRAM 1\nAUTO REPT\nBUS LOOP\nREAD STS REPT REPT LOOP\nWRITE 1 = 2 REPT LOOP REPT\n",
     ":1A011B\n:53142615271F1E26262720011C021C26272650$97",
     "Program  1 -   19 bytes\n\n     TOTAL =   19 bytes\n"},
    {"a comment ends the statement like a newline",
     "PROGRAM 1\nREAD 1000 ! check\n! a comment line\n\nSTOP\n", ":1A011B\n:531F010000001C2850$07",
     "Program  1 -    9 bytes\n\n     TOTAL =    9 bytes\n"},
    {"names inside EXECUTE: program and register",
     "PROGRAM 1\nSTOP\nPROGRAM SUB\nDECLARATIONS\nASSIGN REG 5 TO R5\nEXECUTE SUB\nEX R5\nEXECUTE "
     "REG 5\n",
     ":1A011B\n:532850$CB\n:1A021C\n:5337021C3738051C3738051C50$18",
     "Program  1            -    3 bytes\nProgram  2 (SUB     ) -   13 bytes\n\n                "
     "TOTAL =   16 bytes\n"},
    {"a body of exactly 36 bytes: the '$' alone is :00$00",
     "PROGRAM 1\nDPY 01234567890123456789012345678901\n",
     ":1A011B\n:533EB0B1B2B3B4B5B6B7B8B9B0B1B2B3B4B5B6B7B8B9B0B1B2B3B4B5B6B7B8B9B0B17450*DD\n:00$"
     "00",
     "Program  1 -   36 bytes\n\n     TOTAL =   36 bytes\n"},
    {"a body of 35 bytes keeps '$' in its record",
     "PROGRAM 1\nDPY 0123456789012345678901234567890\n",
     ":1A011B\n:533EB0B1B2B3B4B5B6B7B8B9B0B1B2B3B4B5B6B7B8B9B0B1B2B3B4B5B6B7B8B9B07450$2C",
     "Program  1 -   35 bytes\n\n     TOTAL =   35 bytes\n"},
    {"named labels take the lowest free slots",
     "PROGRAM 1\nGOTO LAST\nFIRST: STOP\nLAST: GOTO FIRST\n",
     ":1A011B\n:532C002B01282B002C0150000600010300$85",
     "Program  1 -   17 bytes\n\n     TOTAL =   17 bytes\n"},
    {"keywords in any case", "PROGRAM 1\nread 1000\nWrite Ctl = 1\n",
     ":1A011B\n:531F010000001C201E011C50$3A",
     "Program  1 -   12 bytes\n\n     TOTAL =   12 bytes\n"},
};

TEST(StatementCode, EveryStatementRowGivesItsBytes) {
    for (const auto& c : k_statements) {
        SCOPED_TRACE(c.note);
        // When the hex file is missing, the ASSERT inside expect_hex_kept leaves only that helper:
        // the console text is printed, the comparisons are skipped and the loop goes on with the
        // next row.
        expect_hex_kept(c.source, with_default_setup(c.records), c.console);
    }
}

// Warnings (codes 34 to 38) are reported and the hex file is kept.
const ProgramCase k_warnings[] = {
    {"EXECUTE 7 without program 7: warning 37", "PROGRAM 1\nEXECUTE 7\n", ":1A011B\n:5337071C50$FD",
     "Program  1 \nline 2:  EXECUTE 7\n     >>Warning:  program not found\n-    5 bytes\n\n     "
     "TOTAL =    5 bytes\n"},
    {"DPY illegal characters: warning 34 for each", "PROGRAM 1\nDPY A&B(C)D:E[F]G^\n",
     ":1A011B\n:533EC1C2C3C4C5C6C77450$B1",
     "Program  1 \nline 2:  DPY A&B(C)D:E[F]G^\n     >>Warning:  illegal character\n\nline 2:  DPY "
     "A&B(C)D:E[F]G^\n     >>Warning:  illegal character\n\nline 2:  DPY A&B(C)D:E[F]G^\n     "
     ">>Warning:  illegal character\n\nline 2:  DPY A&B(C)D:E[F]G^\n     >>Warning:  illegal "
     "character\n\nline 2:  DPY A&B(C)D:E[F]G^\n     >>Warning:  illegal character\n\nline 2:  DPY "
     "A&B(C)D:E[F]G^\n     >>Warning:  illegal character\n\nline 2:  DPY A&B(C)D:E[F]G^\n     "
     ">>Warning:  illegal character\n-   11 bytes\n\n     TOTAL =   11 bytes\n"},
    {"DPY separator other than blank or '-'", "PROGRAM 1\nDPY:HI\n", ":1A011B\n:533EC8C97450$E6",
     "Program  1 \nline 2:  DPY:HI\n     >>Warning:  invalid separator character\n-    6 bytes\n\n "
     "    TOTAL =    6 bytes\n"},
    {"DPY of 40 characters keeps 32", "PROGRAM 1\nDPY 0123456789012345678901234567890123456789\n",
     ":1A011B\n:533EB0B1B2B3B4B5B6B7B8B9B0B1B2B3B4B5B6B7B8B9B0B1B2B3B4B5B6B7B8B9B0B17450*DD\n:00$"
     "00",
     "Program  1 \nline 2:  DPY 0123456789012345678901234567890123456789\n     >>Warning:  string "
     "too long, discarding: 23456789\n-   36 bytes\n\n     TOTAL =   36 bytes\n"},
    {"20 BYTES declared, 21 written: warning 38", "PROGRAM 1 20 BYTES\nDPY 0123456789ABCDEFG\n",
     ":1A011B\n:533EB0B1B2B3B4B5B6B7B8B9C1C2C3C4C5C6C77450$BE",
     "Program  1 -   21 bytes\nWarning:  incorrect byte count\n\n     TOTAL =   21 bytes\n"},
    {"empty DPY: code and end only", "PROGRAM 1\nDPY\nDPY   \n", ":1A011B\n:533E743E7450$07",
     "Program  1 -    6 bytes\n\n     TOTAL =    6 bytes\n"},
};

// Uses the same helper as the rows without messages, which shows that a warning does not cut the
// code short. A&B(C)D:E[F]G^ gives seven messages, one for each refused character, and the record
// still holds C1 to C7 for the letters A to G. The empty DPY row pins the opposite: an empty text
// draws no message.
TEST(StatementCode, WarningsKeepTheHexFile) {
    // In the 20 BYTES row the declared number is held against the count that the console prints:
    // 3E, 17 characters, 74, 50 and the '$' make 21. The warning therefore comes after the count
    // line, not under a source line.
    for (const auto& c : k_warnings) {
        SCOPED_TRACE(c.note);
        // The DPY row of 40 characters expects the same records as the row of 32 in k_statements,
        // so only the console tells them apart: the last eight, 23456789, are dropped and the
        // count stays at 36.
        expect_hex_kept(c.source, with_default_setup(c.records), c.console);
    }
}

// Errors are reported on their line, compilation goes on, and the hex file is removed.
const ErrorCase k_errors[] = {
    {"WRITE CTL = 12: data must be binary", "PROGRAM 1\nWRITE CTL = 12\n",
     "Program  1 \nline 2:  WRITE CTL = 12\n     >>Binary number expected\n-    7 bytes\n\n     "
     "TOTAL =    7 bytes\n"},
    {"WRITE CTL = hex data", "PROGRAM 1\nWRITE CTL = 1A\n",
     "Program  1 \nline 2:  WRITE CTL = 1A\n     >>Binary number expected\n-    7 bytes\n\n     "
     "TOTAL =    7 bytes\n"},
    {"DTOG CTL data must be binary", "PROGRAM 1\nDTOG CTL = 102 BITS 1\n",
     "Program  1 \nline 2:  DTOG CTL = 102 BITS 1\n     >>Binary number expected\n-   10 bytes\n\n "
     "    TOTAL =   10 bytes\n"},
    {"DTOG CTL bit above 7", "PROGRAM 1\nDTOG CTL = 1 BITS 8\n",
     "Program  1 \nline 2:  DTOG CTL = 1 BITS 8\n     >>Illegal bitnumber\n-    8 bytes\n\n     "
     "TOTAL =    8 bytes\n"},
    {"DTOG bit above 31", "PROGRAM 1\nDTOG 1000 = 5 BITS 32\n",
     "Program  1 \nline 2:  DTOG 1000 = 5 BITS 32\n     >>Illegal bitnumber\n-   13 bytes\n\n     "
     "TOTAL =   13 bytes\n"},
    {"ATOG hex bit number", "PROGRAM 1\nATOG 1000 BITS 0A\n",
     "Program  1 \nline 2:  ATOG 1000 BITS 0A\n     >>Illegal bitnumber\n-   11 bytes\n\n     "
     "TOTAL =   11 bytes\n"},
    {"RAM SHORT 2000-1000: range error, bytes still written", "PROGRAM 1\nRAM SHORT 2000-1000\n",
     "Program  1 \nline 2:  RAM SHORT 2000-1000\n     >>Address range error\n-   13 bytes\n\n     "
     "TOTAL =   13 bytes\n"},
    {"range compared as hex ignoring leading zeros", "PROGRAM 1\nLEARN 00FF-0100\nLEARN 0A-9\n",
     "Program  1 \nline 3:  LEARN 0A-9\n     >>Address range error\n-   19 bytes\n\n     TOTAL =   "
     "19 bytes\n"},
    {"ROM signature of 5 digits", "PROGRAM 1\nROM 0-FFF SIG 12345\n",
     "Program  1 \nline 2:  ROM 0-FFF SIG 12345\n     >>Illegal signature\n-   15 bytes\n\n     "
     "TOTAL =   15 bytes\n"},
    {"I/O decimal mask 0", "PROGRAM 1\nIO 10 BITS 0\n",
     "Program  1 \nline 2:  IO 10 BITS 0\n     >>Illegal bitmask\n-    9 bytes\n\n     TOTAL =    "
     "9 bytes\n"},
    {"a number of 9 digits", "PROGRAM 1\nREAD 123456789\n",
     "Program  1 \nline 2:  READ 123456789\n     >>Illegal value\n-    4 bytes\n\n     TOTAL =    "
     "4 bytes\n"},
    {"EXECUTE of a hex number", "PROGRAM 1\nEXECUTE 0A\n",
     "Program  1 \nline 2:  EXECUTE 0A\n     >>Illegal program number\n-    4 bytes\n\n     TOTAL "
     "=    4 bytes\n"},
    {"EXECUTE 100", "PROGRAM 1\nEXECUTE 100\n",
     "Program  1 \nline 2:  EXECUTE 100\n     >>Illegal program number\n-    7 bytes\n\n     TOTAL "
     "=    7 bytes\n"},
    {"REG n with two digits", "PROGRAM 1\nREG 12 = 5\nSHL REG 10\n",
     "Program  1 \nline 2:  REG 12 = 5\n     >>Illegal register number\n\nline 3:  SHL REG 10\n    "
     " >>Illegal register number\n-   10 bytes\n\n     TOTAL =   10 bytes\n"},
    {"SYNC with two digits", "PROGRAM 1\nSYNC 12\n",
     "Program  1 \nline 2:  SYNC 12\n     >>Syntax error\n-    3 bytes\n\n     TOTAL =    3 "
     "bytes\n"},
    {"hex label of two digits", "PROGRAM 1\nGOTO 12\n12: STOP\n",
     "Program  1 \nline 2:  GOTO 12\n     >>Illegal label number\n\nline 3:  12: STOP\n     "
     ">>Illegal label number\n-    5 bytes\n\n     TOTAL =    5 bytes\n"},
    {"undefined name operand", "PROGRAM 1\nREAD FOO\n",
     "Program  1 \nline 2:  READ FOO\n     >>Undefined symbolic name FOO\n-    5 bytes\n\n     "
     "TOTAL =    5 bytes\n"},
    {"EXECUTE of a label name", "PROGRAM 1\nL1: EXECUTE L1\n",
     "Program  1 \nline 2:  L1: EXECUTE L1\n     >>Attempt to redefine symbolic name L1\n-    9 "
     "bytes\n\n     TOTAL =    9 bytes\n"},
    {"missing hex and named labels", "PROGRAM 1\nGOTO 5\nPROGRAM 2\nGOTO LOOPX\n",
     "Program  1 Missing label 5\n-    4 bytes\nProgram  2 Missing label LOOPX\n-    4 bytes\n\n   "
     "  TOTAL =    8 bytes\n"},
    {"duplicate label", "PROGRAM 1\n1: STOP\n1: STOP\n",
     "Program  1 \nline 3:  1: STOP\n     >>Duplicate label\n-   11 bytes\n\n     TOTAL =   11 "
     "bytes\n"},
    {"mixed label styles", "PROGRAM 1\n1: STOP\nGOTO ONE\nONE: STOP\n",
     "Program  1 \nline 3:  GOTO ONE\n     >>Mixed symbolic label names with hex label "
     "numbers\n\nline 4:  ONE: STOP\n     >>Mixed symbolic label names with hex label numbers\n-   "
     "16 bytes\n\n     TOTAL =   16 bytes\n"},
    {"seventeen named labels",
     "PROGRAM 1\nL0: STOP\nL1: STOP\nL2: STOP\nL3: STOP\nL4: STOP\nL5: STOP\nL6: STOP\nL7: "
     "STOP\nL8: STOP\nL9: STOP\nL10: STOP\nL11: STOP\nL12: STOP\nL13: STOP\nL14: STOP\nL15: "
     "STOP\nL16: STOP\n",
     "Program  1 \nline 18:  L16: STOP\n     >>Too many labels\n-   99 bytes\n\n     TOTAL =   99 "
     "bytes\n"},
    {"a register name used as a label", "PROGRAM 1\nDECLARATIONS\nASSIGN REG 3 TO CNT\nGOTO CNT\n",
     "Program  1 \nline 4:  GOTO CNT\n     >>Attempt to redefine symbolic name CNT\n-    3 "
     "bytes\n\n     TOTAL =    3 bytes\n"},
};

// The counts prove that the rest of the source was still compiled. With seventeen labels the last
// one adds neither a 2B nor a table entry, but its STOP is written: 16 labels at three body bytes
// and three table bytes make 96, then 28, 50 and the '$' make 99.
TEST(StatementCode, ChecksReportAndRemoveTheHexFile) {
    for (const auto& c : k_errors) {
        SCOPED_TRACE(c.note);
        // This helper has no ASSERT, so a hex file that wrongly stays is reported and the console
        // text is still compared. Only the presence of t.h is looked at; that a file from an
        // earlier run goes as well is checked in the driver suite.
        expect_hex_removed(c.source, c.console);
    }
}

}  // namespace
