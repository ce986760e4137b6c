// Diagnostics: the console layout KAVIM scans (line prefix below code 38), which codes set the
// error flag, and which reach the listing.
#include <gtest/gtest.h>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

// Checks error reporting from the inside out: first the message table, then report_error on
// hand-set lexer and listing state, then whole compiler runs on very long sources. Lexer, listing
// and error flag are globals, so each report_error case resets them and works in its own scratch
// directory. The console text, the flag and the committed listing are then compared for the same
// call.
TEST(Diagnostics, MessageTable) {
    const int unused[] = {15, 20, 23, 24, 26, 28, 33};
    for (int code = 0; code < MESSAGE_COUNT; ++code) {
        bool is_unused = std::find(std::begin(unused), std::end(unused), code) != std::end(unused);
        EXPECT_EQ(std::string(error_message(code)).empty(), is_unused) << code;
    }
    EXPECT_STREQ(error_message(0), "\" expected in INCLUDE stmt");
    EXPECT_STREQ(error_message(13), error_message(39));
    EXPECT_STREQ(error_message(36), "Warning:  string too long, discarding: ");
    // Codes outside the table give an empty string, not null; 46 is missing from the unused list,
    // so the loop above would fail if it reached that far.
    EXPECT_STREQ(error_message(46), "");
    EXPECT_STREQ(error_message(-1), "");
}

TEST(Diagnostics, ConsoleFlagAndListing) {
    struct Case {
        int code;
        const char* argument;
        const char* console;
        bool error;
        const char* listed;  // the listing text after the open line, "" when not listed
    } cases[] = {
        {31, "", "\nline 12:  GOTO\n     >>Syntax error\n", true, "     >>Syntax error\n"},
        {5, "CNT", "\nline 12:  GOTO\n     >>Undefined symbolic name CNT\n", true,
         "     >>Undefined symbolic name CNT\n"},
        {34, "", "\nline 12:  GOTO\n     >>Warning:  illegal character\n", false,
         "     >>Warning:  illegal character\n"},
        {37, "", "\nline 12:  GOTO\n     >>Warning:  program not found\n", false,
         "     >>Warning:  program not found\n"},
        {38, "", "Warning:  incorrect byte count\n", false, ""},
        {39, "", "Invalid forcing line\n", true, "     >>Invalid forcing line\n"},
        {41, "x.s", "Cannot open file x.s\n", true, "     >>Cannot open file x.s\n"},
        {45, "", "YACC stack overflow\n", true, "     >>YACC stack overflow\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScratchDir dir;
        ConsoleCapture console;
        // Clears the error flag left by the case before; without it the warning cases, which
        // expect false, would inherit true from code 5.
        kpx_reset();
        ASSERT_TRUE(g_listing_file.open("out.l"));
        g_lex.line = "GOTO\n";
        g_lex.line_counter = 12;
        // The open line has no newline yet, so a message written at once would split it; the
        // expected listing has the message after the finished line.
        list_text("   12  GOTO", LIST_TEXT);  // a listing line under construction
        report_error(c.code, c.argument);
        EXPECT_EQ(console.text(), c.console);
        EXPECT_EQ(g_error_flag, c.error);
        listing_end_open_line();
        g_listing_file.commit();
        EXPECT_EQ(read_file("out.l"), std::string("   12  GOTO\n") + c.listed);
    }
}

}  // namespace

namespace {

using namespace kpxtest;

TEST(Diagnostics, LineNumbersPastSixteenBits) {
    // Sources longer than 65535 lines still name the right line, in the pre-pass and the parse.
    const std::string blank_lines(70000, '\n');
    struct Case {
        std::string source;
        const char* said;
    } cases[] = {
        {"PROGRAM 1\n" + blank_lines + "GOTO\nSTOP\n",
         "\nline 70002:  GOTO\n     >>Syntax error\n"},
        {"PROGRAM 2\n" + blank_lines + "PROGRAM 1\n",
         "\nline 70002:  PROGRAM 1\n     >>Illegal program order\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ScratchDir dir;
        write_file("long.s", c.source);
        std::string out = run_kpx({"-l", "long.s"});
        // The min keeps the subtraction from wrapping when the output is shorter than 300
        // characters.
        EXPECT_NE(out.find(c.said), std::string::npos)
            << out.substr(out.size() - std::min<size_t>(out.size(), 300));
    }
    ScratchDir dir;
    write_file("long.s", cases[0].source);
    run_kpx({"-l", "long.s"});
    EXPECT_NE(read_file("long.l").find("\n70002  GOTO\n"), std::string::npos);
}

}  // namespace
