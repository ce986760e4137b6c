// Grammar behaviours the statement and setup tables do not show: where the language ends
// (sections only before programs), chained label definitions, the autoboot block's ends of
// line, and state that must not outlive a statement the parser gave up on.
#include <gtest/gtest.h>

#include "test_codegen_support.h"

namespace {

using kpxtest::compile_source;
using kpxtest::crlf_lines;
using kpxtest::k_default_setup;
using kpxtest::with_default_setup;

TEST(Grammar, LabelDefinitionsChainOnOneLine) {
    auto out = compile_source("PROGRAM 1\n1: 2: 3: STOP\n");
    ASSERT_TRUE(out.hex_kept) << out.console;
    EXPECT_EQ(out.hex, with_default_setup(":1A011B\n:532B012B022B032850010100020300030500$61"));
}

// A block of several lines may be followed directly by the next item; its records come
// before the item's.
TEST(Grammar, AnAutobootBlockNeedsNoBlankLineAfterIt) {
    auto out = compile_source("SETUP\n<AUTOBOOT>\n0102 $03\n0304 $07\nSTALL 1\n");
    ASSERT_TRUE(out.hex_kept) << out.console;
    std::string expected =
        ":1001020304000000000000000000000000000000000000000000000000000000001A\n";
    for (int code = 0x11; code <= 0x17; ++code) {
        char line[80];
        std::snprintf(line, sizeof line, ":%02X%s%02X\n", code, std::string(64, '0').c_str(), code);
        expected += line;
    }
    expected += ":070000010008\n";
    EXPECT_EQ(out.hex, crlf_lines(expected) + k_default_setup + ":00\r\n");
}

TEST(Grammar, SectionsAfterTheFirstProgramAreSyntaxErrors) {
    auto out = compile_source("PROGRAM 1\nSTOP\nSETUP\nSTALL 1\n");
    EXPECT_EQ(out.console, "Program  1 \nline 3:  SETUP\n     >>Syntax error\n-    3 bytes\n\n"
                           "     TOTAL =    3 bytes\n");
    EXPECT_FALSE(out.hex_kept);
}

// An EXECUTE cut short by a syntax error must not make the next statements' hex numbers
// "program numbers" (error 21).
TEST(Grammar, AnAbandonedExecuteEndsWithItsStatement) {
    auto out = compile_source("PROGRAM 1\nEXECUTE =\nREAD 0A\nREAD 0B\nREAD 0C\n");
    EXPECT_EQ(out.console, "Program  1 \nline 2:  EXECUTE =\n     >>Syntax error\n-   15 bytes\n\n"
                           "     TOTAL =   15 bytes\n");
}

}  // namespace
