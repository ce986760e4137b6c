// Syntax errors and their recovery: one "Syntax error" per recovery, on the right line, the
// parse going on at the next statement, setup item, address-space entry or program header;
// parses that cannot recover (or overflow the 150-entry stack) are abandoned. A syntax error
// always removes the hex file.
#include <gtest/gtest.h>

#include "test_codegen_support.h"

namespace {

using kpxtest::compile_source;
using kpxtest::expect_hex_removed;

struct RecoveryCase {
    const char* note;
    const char* source;
    const char* console;  // after "compiling ..."
};

const RecoveryCase k_recoveries[] = {
    {"a misspelt keyword: one error on its line; the later lines compile (line 5 is checked)",
     "PROGRAM 1\nREAD 1000\nREDA 2000\nWRITE 3000 = 5\nREAD FOO\nSTOP\n",
     "Program  1 \nline 3:  REDA 2000\n     >>Syntax error\n\nline 5:  READ FOO\n"
     "     >>Undefined symbolic name FOO\n-   20 bytes\n\n     TOTAL =   20 bytes\n"},
    {"an error within three tokens of the last recovery is not reported again",
     "PROGRAM 1\nREDA 2000\nWRTE 5\nSTOP\nRAED 1\n",
     "Program  1 \nline 2:  REDA 2000\n     >>Syntax error\n\nline 5:  RAED 1\n"
     "     >>Syntax error\n-    3 bytes\n\n     TOTAL =    3 bytes\n"},
    {"GOTO without a label: recovery at the label reference",
     "PROGRAM 1\n\n\n\n\n\n\n\n\n\n\nGOTO\nREAD FOO\n",
     "Program  1 \nline 12:  GOTO\n     >>Syntax error\n\nline 13:  READ FOO\n"
     "     >>Undefined symbolic name FOO\n-    6 bytes\n\n     TOTAL =    6 bytes\n"},
    {"a bad setup item: the next item is still checked", "SETUP\nTRAP FOO NO\nSTALL 123\n",
     "\nline 2:  TRAP FOO NO\n     >>Syntax error\n\nline 3:  STALL 123\n     >>Illegal value\n\n"
     "     TOTAL =    0 bytes\n"},
    {"a bad address-space entry: the next entry is still checked",
     "ADDRESS SPACE\nRAM\nROM 0 SIG 123456\n",
     "\nline 2:  RAM\n     >>Syntax error\n\nline 3:  ROM 0 SIG 123456\n     >>Illegal "
     "signature\n\n"
     "     TOTAL =    0 bytes\n"},
    {"a program header that does not parse: the next program compiles",
     "PROGRAM 1\nSTOP\nPROGRAM\nSTOP\nPROGRAM 3\nSTOP\n",
     "Program  1 -    3 bytes\n\nline 3:  PROGRAM\n     >>Syntax error\n-    2 bytes\n"
     "Program  3 -    3 bytes\n\n     TOTAL =    8 bytes\n"},
    {"a statement after a BINARY block recovers through the program header",
     "PROGRAM 1\n<BINARY>\n0102 $03\nREAD 5\n",
     "Program  1 -    2 bytes (binary)\n\nline 4:  READ 5\n     >>Syntax error\n-    5 bytes\n\n"
     "     TOTAL =    7 bytes\n"},
    {"a HEXWORD is accepted by no production", "PROGRAM 1\nREAD ABCDEF01G\nSTOP\n",
     "Program  1 \nline 2:  READ ABCDEF01G\n     >>Syntax error\n-    4 bytes\n\n"
     "     TOTAL =    4 bytes\n"},
    {"FORCELN after its section has ended", "FORCELN CLK = 3\nSETUP\nSTALL 1\nFORCELN HOLD = 2\n",
     "\nline 4:  FORCELN HOLD = 2\n     >>Syntax error\n\n     TOTAL =    0 bytes\n"},
};

TEST(Recovery, SyntaxErrorsAreReportedOnceAndParsingGoesOn) {
    for (const auto& c : k_recoveries) {
        SCOPED_TRACE(c.note);
        expect_hex_removed(c.source, c.console);
    }
}

// With no state on the stack that takes the error token (a global declaration), the parse
// is abandoned: no end of file, no TOTAL line, no hex file.
TEST(Recovery, AnUnrecoverableErrorAbandonsTheParse) {
    auto out = compile_source("DECLARATIONS\nASSIGN REG A TOO X\nPROGRAM 1\nSTOP\n");
    EXPECT_EQ(out.console, "\nline 2:  ASSIGN REG A TOO X\n     >>Syntax error\n");
    EXPECT_FALSE(out.hex_kept);
}

// "1OR " repeated n times inside READ: each level holds three stack entries; 45 levels fit,
// 46 push the 151st entry.
std::string nested_expression(int levels) {
    std::string line = "READ ";
    for (int i = 0; i < levels; ++i) line += "1OR ";
    return "PROGRAM 1\n" + line + "1\nSTOP\n";
}

TEST(Recovery, TheStackHolds150Entries) {
    auto fits = compile_source(nested_expression(45));
    EXPECT_TRUE(fits.hex_kept) << fits.console;

    auto overflows = compile_source(nested_expression(46));
    EXPECT_EQ(overflows.console, "Program  1 YACC stack overflow\n");
    EXPECT_FALSE(overflows.hex_kept);
}

// The listing keeps everything that was read: the error splits the line where it was found.
TEST(Recovery, TheListingShowsTheErrorUnderItsLine) {
    auto out = compile_source("PROGRAM 1\nREAD 1000\nREDA 2000\nSTOP\n", {"-l"});
    EXPECT_EQ(out.listing,
              "\n    1  PROGRAM 1\n    2  READ 1000\n    3  REDA 2000\n     >>Syntax error\n\n"
              "    4  STOP\n\n");
}

}  // namespace
