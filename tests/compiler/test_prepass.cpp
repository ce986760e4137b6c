// Pre-pass: program numbers, order and names, and include nesting, each fatal error ending the
// run before the parse with its line named on the console.
#include <gtest/gtest.h>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

struct PrepassCase {
    const char* note;
    std::string source;
    const char* said;  // expected console text after the banner ("" = none before compiling)
};

TEST(Prepass, FatalErrors) {
    const PrepassCase cases[] = {
        {"duplicate program", "PROGRAM 3\nSTOP\nPROGRAM 3\n",
         "\nline 3:  PROGRAM 3\n     >>Duplicate program\n"},
        {"illegal order", "PROGRAM 5\nPROGRAM 3\n",
         "\nline 2:  PROGRAM 3\n     >>Illegal program order\n"},
        {"a keyword as name", "PROGRAM READ\n",
         "\nline 1:  PROGRAM READ\n     >>Illegal program name\n"},
        {"an all-hex name", "PROGRAM FACE\n",
         "\nline 1:  PROGRAM FACE\n     >>Illegal program name\n"},
        {"a name that is a register", "PROGRAM BITMASK\n",
         "\nline 1:  PROGRAM BITMASK\n     >>Illegal program name\n"},
        {"a name given twice", "PROGRAM FOO\nPROGRAM FOO\n",
         "\nline 2:  PROGRAM FOO\n     >>Duplicate program\n"},
        {"99 then a named program", "PROGRAM 99\nPROGRAM EXTRA\n",
         "\nline 2:  PROGRAM EXTRA\n     >>Illegal program order\n"},
        {"number out of range", "PROGRAM 100\n",
         "\nline 1:  PROGRAM 100\n     >>Illegal program number\n"},
        {"number followed by a letter", "  program 3A\n",
         "\nline 1:    program 3A\n     >>Illegal program number\n"},
        {"missing opening quote", "INCLUDE inc.s\n",
         "\nline 1:  INCLUDE inc.s\n     >>\" expected in INCLUDE stmt\n"},
        {"missing closing quote", "\n\nINCLUDE \"inc.s\n",
         "\nline 3:  INCLUDE \"inc.s\n     >>\" expected in INCLUDE stmt\n"},
        {"file that does not exist", "INCLUDE \"none.s\"\n", "Cannot open file none.s\n"},
        {"empty name", "INCLUDE \"\"\n", "Cannot open file \n"},
        {"name cut by the line limit", "INCLUDE \"" + std::string(260, 'x') + "\"\n", nullptr},
    };
    for (const PrepassCase& c : cases) {
        SCOPED_TRACE(c.note);
        ScratchDir dir;
        write_file("prog.s", c.source);
        write_file("prog.h", "earlier file\r\n");
        std::string out = run_kpx({"prog.s"});
        ASSERT_EQ(out.substr(0, k_banner.size()), k_banner);
        std::string said = out.substr(k_banner.size());
        if (c.said)
            EXPECT_EQ(said, c.said);
        else
            EXPECT_NE(said.find(">>Input line too long\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("compiling"), std::string::npos);
        // A run ending with errors leaves no hex file, not even an earlier one; no temporary either.
        EXPECT_EQ(directory_names(), (std::vector<std::string>{"prog.s"}));
    }
}

TEST(Prepass, NumbersSymbolicProgramsAndMap) {
    ScratchDir dir;
    write_file("prog.s",
               "PROGRAM 4\nPROGRAM FOO\n  PROGRAM 6 ! six\nPROGRAMS 9\nPROGRAM bar_baz1\n");
    ConsoleCapture console;
    kpx_reset();
    symbols_predefine();
    prepass(std::fopen("prog.s", "rb"), "prog.s");
    EXPECT_EQ(console.text(), "\n\n");
    EXPECT_TRUE(g_symbolic_names);
    for (int n = 0; n < PROGRAM_NUMBERS; ++n)
        EXPECT_EQ(g_program_map[n], n == 4 || n == 5 || n == 6 || n == 7) << n;
    EXPECT_EQ(lookup_global_symbol("FOO"), 'P');
    EXPECT_EQ(g_lex.value, "5");
    EXPECT_EQ(lookup_global_symbol("BAR_BAZ1"), 'P');  // PROGRAMS is no PROGRAM line
    EXPECT_EQ(g_lex.value, "7");
    EXPECT_EQ(g_include_stack.size(), 1u);  // the main file reopened for the parse
    EXPECT_EQ(g_lex.line_counter, 0);
}

// A chain of include files n levels deep below the main file.
void write_chain(int levels) {
    std::string main = "INCLUDE \"inc1.s\"\n";
    write_file("prog.s", main);
    for (int i = 1; i <= levels; ++i) {
        std::string body =
            i < levels ? "INCLUDE \"INC" + std::to_string(i + 1) + ".S\"  ! next\n" : "PROGRAM 1\n";
        write_file("inc" + std::to_string(i) + ".s", body);
    }
}

TEST(Prepass, IncludeDepth) {
    {
        ScratchDir dir;
        write_chain(4);
        std::string out = run_kpx({"prog.s"});
        EXPECT_EQ(out.find("nested"), std::string::npos) << out;
        EXPECT_NE(out.find("compiling ...\n\n"), std::string::npos);
    }
    {
        ScratchDir dir;
        write_chain(5);
        std::string out = run_kpx({"prog.s"});
        // Include lines keep the main file's counter: the message names line 1.
        EXPECT_NE(
            out.find("\nline 1:  INCLUDE \"INC5.S\"  ! next\n     >>Includes nested too deeply\n"),
            std::string::npos)
            << out;
        EXPECT_EQ(out.find("compiling"), std::string::npos);
    }
}

TEST(Prepass, TextAfterIncludeNameIsNotFatal) {
    ScratchDir dir;
    write_file("inc.s", "");
    write_file("prog.s", "INCLUDE \"inc.s\" junk\n");
    std::string out = run_kpx({"prog.s"});
    EXPECT_NE(
        out.find("\nline 1:  INCLUDE \"inc.s\" junk\n     >>Syntax error\n\n\ncompiling ...\n\n"),
        std::string::npos)
        << out;
}

TEST(Prepass, LineCounterCountsPhysicalLines) {
    // An over-long line counts once, so the numbers of later diagnostics stay right.
    ScratchDir dir;
    write_file("prog.s", std::string(600, ' ') + "\nPROGRAM 2\nPROGRAM 1\n");
    std::string out = run_kpx({"prog.s"});
    EXPECT_NE(out.find("\nline 3:  PROGRAM 1\n     >>Illegal program order\n"), std::string::npos)
        << out;
}

}  // namespace
