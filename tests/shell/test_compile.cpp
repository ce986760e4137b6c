// The compile driver: the scans of COMPILE.STS on what the real kpx prints for each kind of
// problem, the scans on console texts kpx prints only in rare runs (a fatal error without a
// line, a crash, over-long source lines), kpx missing or COMPILE.STS not creatable, and the
// two result windows on the headless screen.
#include <cerrno>
#include <cstdlib>

#include "pc/dos.h"
#include "shell_fixture.h"

namespace {

// Runs tables of sources and console texts through compile_source and compile_scan, shows results
// through compile_report, and checks the result, last-error text, log and screen. A result is 0
// for a clean compile, the line of the first diagnostic, 1 for a failure without a usable line, or
// -1 when the compile could not be started. The fixture's last_error starts as KEPT, so a call
// that leaves it alone can be told from one that writes it. Keys and screen checks are queued
// before a call, because they are used while that call waits for a key.
constexpr int RED = 4, WHITE = 15, YELLOW = 14, BLUE = 1;
// (80 - 30) / 2 = 25 and (25 - 10) / 2 = 7, with the half row dropped.
constexpr int BOX_LEFT = 25, BOX_TOP = 7;  // a 30 x 10 window centred on 80 x 25
const char* const KEPT = "kept";           // last-error text before the call

// Sets PATH for one test and puts the old one back.
class PathGuard {
public:
    explicit PathGuard(const std::string& path) {
        // The value is copied into old_ before setenv runs, because the text behind getenv's
        // pointer may not survive a change of the variable.
        if (const char* p = std::getenv("PATH")) old_ = p, had_ = true;
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathGuard() {
        if (had_)
            ::setenv("PATH", old_.c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    std::string old_;
    // Tells an unset PATH from an empty one: old_ is empty in both cases, but only the first is
    // put back with unsetenv.
    bool had_ = false;
};

class CompileTest : public ShellTest {
protected:
    char last_error[LAST_ERROR_SIZE] = {};
    void SetUp() override {
        ShellTest::SetUp();
        std::strcpy(last_error, KEPT);
    }
    static void write_text(const char* name, const std::string& text) {
        write_file(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// The line "READ 1000" n times: valid statements to put a problem on a chosen line.
std::string reads(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "READ 1000\n";
    return s;
}

// In the warning 36 row the source has 40 digits and the message names the last 8 as discarded, so
// 32 are kept.
struct KpxCase {
    const char* note;    // what the case catches
    std::string source;  // PROG.S, or nothing: no file at all
    int result;
    // Needs at least one character that is not a blank: the log check skips the indent with
    // find_first_not_of, and its npos would move the pointer out of the text.
    const char* last_error;
};

// One source per kind of report, compiled by the kpx of this build. kpx ends with status 1
// after errors and 2 when a file cannot be opened: only a kpx that never started is the start
// failure, the others are judged by what they printed.
const KpxCase kpx_cases[] = {
    {"a syntax error on line 37: its number, and the message line under it",
     "PROGRAM 1\n" + reads(35) + "GOTO\nSTOP\n", 37, "     >>Syntax error"},
    {"the source cannot be opened: the whole message", "", 1, "Cannot open file PROG.S"},
    {"an include file cannot be opened", "PROGRAM 1\nINCLUDE \"NONE.INC\"\nSTOP\n", 1,
     "Cannot open file NONE.INC"},
    {"warning 34 with its line prefix counts", "PROGRAM 1\nDPY A&B\nSTOP\n", 2,
     "     >>Warning:  illegal character"},
    {"warning 35", "PROGRAM 1\nDPY:HI\nSTOP\n", 2, "     >>Warning:  invalid separator character"},
    {"warning 36", "PROGRAM 1\nDPY 0123456789012345678901234567890123456789\nSTOP\n", 2,
     "     >>Warning:  string too long, discarding: 23456789"},
    {"warning 37", "PROGRAM 1\nREAD 1000\nEXECUTE 7\nSTOP\n", 3,
     "     >>Warning:  program not found"},
    {"warning 38 alone has no line prefix and the run finishes: no errors",
     "PROGRAM 1 5 BYTES\nSTOP\n", 0, KEPT},
    {"the first of several diagnostics wins", "PROGRAM 1\nREAD 1000\nGOTO\nDPY:HI\nSTOP\n", 3,
     "     >>Syntax error"},
    {"a YACC stack overflow leaves the program's header without bytes",
     "PROGRAM 1\nREAD " +
         [] {
             // 46 times "1OR " and the closing 1 make one READ expression with 47 operands, deep
             // enough to overflow the parser's stack.
             std::string s;
             for (int i = 0; i < 46; i++) s += "1OR ";
             return s;
         }() +
         "1\nSTOP\n",
     1, "Program  1 YACC stack overflow"},
    {"the fatal FORCELN message holds \"line\" but no ':' and the run stops",
     "FORCELN LONGNAME = 3\nPROGRAM 1\nSTOP\n", 1, "Invalid forcing line"},
    {"CR LF source lines: the message has no CR", "PROGRAM 1\r\nGOTO\r\nSTOP\r\n", 2,
     "     >>Syntax error"},
    {"a clean compile", "PROGRAM 1\nREAD 1000\nSTOP\n", 0, KEPT},
};

TEST_F(CompileTest, ScansWhatKpxPrintsForEachKindOfReport) {
    // PATH holds this one directory for the whole test, so a kpx in some other PATH directory of
    // the machine cannot be picked up.
    PathGuard path(KAVIM_BINARY_DIR "/compiler");
    start_log();
    for (const KpxCase& c : kpx_cases) {
        SCOPED_TRACE(c.note);
        // An earlier row may have overwritten the buffer; without this a result of 0 would be
        // compared with that row's message.
        std::strcpy(last_error, KEPT);
        // The row without a source needs the file gone, or it would compile the source of the row
        // before.
        std::filesystem::remove("PROG.S");
        if (!c.source.empty()) write_text("PROG.S", c.source);
        EXPECT_EQ(compile_source("PROG.S", last_error), c.result);
        EXPECT_STREQ(last_error, c.last_error);
        EXPECT_FALSE(std::filesystem::exists(COMPILE_STATUS_FILE)) << "COMPILE.STS is deleted";
        // The log line: the result and kpx's words, without the message line's indent.
        std::string said = c.last_error + std::string(c.last_error).find_first_not_of(' ');
        EXPECT_EQ(log_records().back(),
                  c.result == 0 ? "compile PROG.S: no errors"
                  : c.result == 1
                      ? "compile PROG.S: failed: " + said
                      : "compile PROG.S: error on line " + std::to_string(c.result) + ": " + said);
    }
    EXPECT_EQ(waits, 0) << "no window: the report is the caller's";
}

struct ScanCase {
    const char* note;
    std::string output;  // COMPILE.STS
    int result;
    std::string last_error;
};

// BANNER and LONG_SOURCE have to stay above scan_cases: these strings are built at start-up in the
// order of their definitions, and the rows copy from both.
const std::string BANNER =
    "\n\n            KT-5A Language Compiler - Version 1.2\n"
    "            for the Vendal KT-5A Microprocessor Troubleshooter\n\n\n\ncompiling ...\n\n";
// After the 17 characters of "Cannot open file " this makes a message of 247, which the row on
// cutting expects shortened to LAST_ERROR_SIZE - 1 so that the closing NUL fits.
const std::string LONG_SOURCE(230, 'X');

const ScanCase scan_cases[] = {
    {"a source line longer than a read buffer: the message is still the line after it",
     BANNER + "Program  1 \nline 4:  DPY " + LONG_SOURCE +
         "\n     >>Syntax error\n-    3 bytes\n\n"
         "     TOTAL =    3 bytes\n",
     4, "     >>Syntax error"},
    {"a last-error text is cut to fit its buffer",
     BANNER + "Cannot open file " + LONG_SOURCE + "\n", 1,
     ("Cannot open file " + LONG_SOURCE).substr(0, LAST_ERROR_SIZE - 1)},
    {"CR LF line ends", "\r\nline 12:  GOTO\r\n     >>Syntax error\r\n", 12, "     >>Syntax error"},
    {"a diagnostic as the very last line: its number, an empty message", "line 9:  GOTO", 9, ""},
    {"a line 0 still reports an error", "line 0:  \n     >>Syntax error\n", 1,
     "     >>Syntax error"},
    {"a line number beyond any file is capped, not wrapped",
     "line 99999999999:  GOTO\n     >>Syntax error\n", 32767, "     >>Syntax error"},
    {"lines with \"line\" and no number before a ':' are passed over, to the end of the line",
     BANNER + "Invalid forcing line\nonline: none\n\nline 5:  GOTO\n     >>Syntax error\n", 5,
     "     >>Syntax error"},
    {"a NUL in an echoed source line shows as a blank",
     std::string("Cannot open file A\0B", 20) + "\n", 1, "Cannot open file A B"},
    {"a full disk ends the run without its total",
     BANNER + "Program  1 -    3 bytes\n\nDisk full\n", 1, "Disk full"},
    {"nothing after the banner: kpx stopped before the end", BANNER, 1,
     "kpx stopped before the end of the compile"},
    {"no output at all", "", 1, "kpx stopped before the end of the compile"},
    {"a finished run of named programs",
     BANNER + "Program 11 (CHECKSUM) -   54 bytes\n\n"
              "                TOTAL =   54 bytes\n",
     0, KEPT},
};

TEST_F(CompileTest, ScansConsoleTextsOfRareRuns) {
    for (const ScanCase& c : scan_cases) {
        SCOPED_TRACE(c.note);
        std::strcpy(last_error, KEPT);
        // The text goes straight to the scan, so neither kpx nor a status file takes part.
        EXPECT_EQ(compile_scan(c.output, last_error), c.result);
        EXPECT_EQ(std::string(last_error), c.last_error);
    }
}

TEST_F(CompileTest, KpxMissingIsTheStartFailureNotNoErrors) {
    // The directory exists but holds no kpx, and the source is valid, so that only the start can
    // go wrong.
    std::filesystem::create_directory("empty-path");
    PathGuard path((dir / "empty-path").string());
    write_text("PROG.S", "PROGRAM 1\nSTOP\n");
    // The check has to run inside compile_source, while the error window is up; the blank then
    // lets the call go on.
    at_wait(
        [] {
            EXPECT_EQ(text_at(centred("Error executing KPX.EXE.", 30, BOX_LEFT), BOX_TOP + 3, 24),
                      "Error executing KPX.EXE.");
        },
        ' ');
    start_log();
    // Not 1, which the scan gives for a kpx that ran and printed nothing.
    EXPECT_EQ(compile_source("PROG.S", last_error), -1);
    EXPECT_STREQ(last_error, "kpx was not found beside kavim or on PATH");
    EXPECT_EQ(log_records().back(),
              "compile PROG.S: kpx did not run: kpx was not found beside kavim or on PATH");
    EXPECT_FALSE(std::filesystem::exists(COMPILE_STATUS_FILE));
    EXPECT_EQ(waits, 1);
}

TEST_F(CompileTest, AStatusFileThatCannotBeCreatedIsTheStartFailure) {
    PathGuard path(KAVIM_BINARY_DIR "/compiler");
    write_text("PROG.S", "PROGRAM 1\nSTOP\n");
    answer(" ");
    // Armed after PROG.S is written and lifted right after the call, so that the failure covers
    // the compile alone.
    sys_fail_from(SYS_OPEN, 1, EACCES);  // every creation of COMPILE.STS
    EXPECT_EQ(compile_source("PROG.S", last_error), -1);
    sys_reset();
    EXPECT_STREQ(last_error, "COMPILE.STS cannot be created in this directory");
    EXPECT_EQ(waits, 1) << "error_box 6";
}

struct ReportLine {
    int row;  // window row
    const char* text;
    int fg;
};
struct ReportCase {
    int result;
    int fg, bg;  // fill and frame
    // Only the listed lines are checked: the row for result 1 leaves out two texts that the row
    // for 37 has.
    std::vector<ReportLine> lines;
};

// Blue belongs to result 0; a line number, 1 and -1 share the red window.
const ReportCase report_cases[] = {
    {0,
     YELLOW,
     BLUE,
     {{5, "No Errors", WHITE}, {6, "Detected", WHITE}, {9, "Press Any Key to Continue", YELLOW}}},
    {37,
     YELLOW,
     RED,
     {{3, "ERRORS", YELLOW},
      {4, "Detected in:", YELLOW},
      {7, "PROG.S", WHITE},
      {9, "Press Any Key to Continue", YELLOW}}},
    {1, YELLOW, RED, {{3, "ERRORS", YELLOW}, {7, "PROG.S", WHITE}}},
    {-1, YELLOW, RED, {{3, "ERRORS", YELLOW}, {4, "Detected in:", YELLOW}, {7, "PROG.S", WHITE}}},
};

TEST_F(CompileTest, ResultWindowsShowTheirTextsAndGoAfterAKey) {
    for (const ReportCase& c : report_cases) {
        SCOPED_TRACE("result " + std::to_string(c.result));
        std::string before = screen_text();
        pc_push_key(0x1C0D);  // typed before the window: discarded, not taken as the answer
        at_wait(
            [&] {
                EXPECT_EQ(char_at(BOX_LEFT, BOX_TOP), 201);  // double frame
                // 25 + 29 = 54 and 7 + 9 = 16 are the window's last column and row.
                EXPECT_EQ(char_at(BOX_LEFT + 29, BOX_TOP + 9), 188);
                EXPECT_EQ(attr_at(BOX_LEFT, BOX_TOP), attr(c.fg, c.bg));
                EXPECT_EQ(attr_at(BOX_LEFT + 1, BOX_TOP + 1), attr(c.fg, c.bg));
                for (const ReportLine& l : c.lines) {
                    int col = centred(l.text, 30, BOX_LEFT);
                    EXPECT_EQ(text_at(col, BOX_TOP + l.row, int(strlen(l.text))), l.text);
                    EXPECT_EQ(attr_at(col, BOX_TOP + l.row), attr(l.fg, c.bg)) << l.text;
                }
                // The error windows show the file name on window row 7 and the clean one must not.
                // The search keeps to the window's 30 columns, so text beside it cannot match.
                if (c.result == 0) {
                    EXPECT_EQ(pc_row_text(BOX_TOP + 7).substr(BOX_LEFT, 30).find("PROG"),
                              std::string::npos);
                }
            },
            'q');
        compile_report(c.result, "PROG.S");
        EXPECT_EQ(screen_text(), before) << "the window is removed again";
    }
    // Four rows must give four waits, so a window that closed without asking, or asked twice,
    // shows up here.
    EXPECT_EQ(waits, int(std::size(report_cases)));
}

}  // namespace
