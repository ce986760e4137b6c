// The driver for Linux tool chains: the exit status of each kind of run, --help and
// --version, and --diagnostics=gnu (the one-line form on standard error, with an include
// file's own name and line) beside a console text that does not change.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

// Runs the compiler in-process with its streams redirected through globals, and compares the
// returned status, the console text and the GNU-form text. Each table case writes small sources
// into its own scratch directory, so no output of one case reaches the next. The write budget is
// also a global: a test that lowers it to imitate a full disk has to put it back to -1. The last
// test starts the built program through the shell instead, to check the real exit status and
// streams.
const char* const k_program = "PROGRAM 1\nREAD 1000\nSTOP\n";
// Both forms are checked against this one text: after the banner on the console, and after "kpx:
// error: " in the GNU form.
const std::string k_usage = "USAGE:  kpx [-isda] [-h hexfile] [-l [lisfile]] srcfile\n";

// Sources of the scratch directory every case starts with.
void write_sources() {
    write_file("prog.s", k_program);
    write_file("warn.s", "PROGRAM 1\nEXECUTE 7\nSTOP\n");
    write_file("bad.s", "PROGRAM 1\nREAD 1000\nGOTO\nSTOP\n");
    // Program numbers have to ascend; 5 followed by 3 stops the run in the pre-pass.
    write_file("order.s", "PROGRAM 5\nPROGRAM 3\n");
    write_file("noinc.s", "PROGRAM 1\nINCLUDE \"missing.inc\"\nSTOP\n");
    // one.inc exists and opens, so the failure comes only from the INCLUDE inside it.
    write_file("deepinc.s", "INCLUDE \"one.inc\"\nPROGRAM 1\nSTOP\n");
    write_file("one.inc", "! first level\nINCLUDE \"missing.inc\"\n");
}

// Redirects the GNU-form diagnostics into a temporary file while alive.
class DiagnosticsCapture {
public:
    DiagnosticsCapture() : file_(std::tmpfile()) { g_diagnostics = file_; }
    ~DiagnosticsCapture() {
        // The global goes back to stderr before the file is closed, so it never points to a closed
        // stream.
        g_diagnostics = stderr;
        std::fclose(file_);
    }
    // Returns everything since construction, not just what is new. Reading runs to the end of the
    // file, so later diagnostics are appended after it.
    std::string text() { return read_stream(file_); }

private:
    std::FILE* file_;
};

struct StatusCase {
    const char* note;
    std::vector<std::string> args;
    int status;
    // The default lets cases that never enter the dialogue leave it out; they run with empty
    // input.
    std::string input = "";  // the dialogue's answers
};

TEST(DriverStatus, ExitStatusOfEachKindOfRun) {
    const StatusCase cases[] = {
        {"a clean compile", {"prog.s"}, EXIT_CLEAN},
        {"warnings alone keep the hex file and the clean status", {"warn.s"}, EXIT_CLEAN},
        {"a syntax error", {"bad.s"}, EXIT_ERRORS},
        {"a fatal error of the pre-pass", {"order.s"}, EXIT_ERRORS},
        {"a full disk", {"-h", "full.h", "prog.s"}, EXIT_ERRORS},
        {"two sources", {"a.s", "b.s"}, EXIT_USAGE},
        {"an illegal option letter", {"-x", "prog.s"}, EXIT_USAGE},
        {"an unknown long option", {"--verbose", "prog.s"}, EXIT_USAGE},
        {"a source that does not exist", {"nosuch.s"}, EXIT_USAGE},
        {"an include file that does not exist", {"noinc.s"}, EXIT_USAGE},
        {"an include file that does not exist, one level down", {"deepinc.s"}, EXIT_USAGE},
        {"a hex file that cannot be created", {"-h", "nodir/x.h", "prog.s"}, EXIT_USAGE},
        {"a listing and a hex file of one name", {"-h", "x", "-l", "x", "prog.s"}, EXIT_USAGE},
        {"--help", {"--help"}, EXIT_CLEAN},
        {"--version among other arguments", {"-s", "--version", "prog.s"}, EXIT_CLEAN},
        {"the dialogue answered to the end", {}, EXIT_CLEAN, "prog.s\n\nn\n"},
        {"the dialogue answered with a bad source", {}, EXIT_ERRORS, "bad.s\n\nn\n"},
        {"the dialogue's input ends before a compile", {}, EXIT_USAGE, "prog.s\n"},
        {"the dialogue with --diagnostics=gnu", {"--diagnostics=gnu"}, EXIT_CLEAN, "prog.s\n\nn\n"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.note);
        ScratchDir dir;
        write_sources();
        // The case is recognised by its note, so the two texts must stay equal; otherwise the
        // budget is not set and the run ends clean.
        bool full = std::string(c.note) == "a full disk";
        // The default setup records alone take 183 bytes, so 100 runs out before the hex file is
        // complete.
        if (full) g_write_budget = 100;
        ConsoleCapture console(c.input);
        // The first element stands for the program name. The other pointers refer to strings owned
        // by the case, which outlive the call.
        std::vector<const char*> argv{"kpx"};
        for (const auto& a : c.args) argv.push_back(a.c_str());
        // Calls run_compiler directly because run_kpx drops the status and returns only the
        // console text.
        EXPECT_EQ(run_compiler(static_cast<int>(argv.size()), argv.data()), c.status)
            << console.text();
        // EXPECT_EQ does not leave the loop, so the limit is lifted even after a mismatch and the
        // next case can write again.
        g_write_budget = -1;
    }
}

TEST(DriverStatus, HelpAndVersion) {
    ScratchDir dir;
    write_file("prog.s", k_program);
    std::string help = run_kpx({"--help"});
    // Every option of the command line, and the exit status; no banner, nothing compiled.
    EXPECT_EQ(help.substr(0, 7), "Usage: ") << help;
    for (const char* option : {"-h hexfile", "-l [lisfile]", "-i ", "-s ", "-d ", "-a ",
                               "--diagnostics=gnu", "--help", "--version", "Exit status"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.find("KT-5A Language Compiler"), std::string::npos);
    EXPECT_EQ(run_kpx({"--version"}), std::string("kpx ") + KAVIM_VERSION + "\n");
    // --help wins even after a source name, and the directory check below shows that prog.s was
    // not compiled to a hex file.
    EXPECT_EQ(run_kpx({"prog.s", "--help"}), help);
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"prog.s"}));
    // The DOS-style letters are read as before; an unknown long option is an illegal option.
    EXPECT_EQ(run_kpx({"--helpme"}), k_banner + "Illegal option --helpme\n" + k_usage);
    EXPECT_EQ(run_kpx({"--diagnostics=vim", "prog.s"}),
              k_banner + "Illegal option --diagnostics=vim\n" + k_usage);
    // The first dash introduces the option and the second is taken as its letter, hence "Illegal
    // option -".
    EXPECT_EQ(run_kpx({"--"}), k_banner + "Illegal option -\n" + k_usage);
    // -h without its file name gives the usage line alone, with no illegal option message.
    EXPECT_EQ(run_kpx({"-h"}), k_banner + k_usage);
}

struct GnuCase {
    const char* note;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> args;                           // before --diagnostics=gnu
    std::string said;                                        // standard error
};

TEST(DriverStatus, GnuDiagnostics) {
    const GnuCase cases[] = {
        {"errors and warnings in an include file named the DOS way, then in the main file",
         {{"PROG.S", "PROGRAM 1\nINCLUDE \"LIB\\BODY.INC\"\nGOTO\nSTOP\n"},
          {"lib/body.inc", "! body\nREAD 1000\nGOTO\nDPY A&B\n"}},
         {"prog.s"},
         "lib/body.inc:3: error: Syntax error\nlib/body.inc:4: warning: illegal character\n"
         "PROG.S:3: error: Syntax error\n"},
        {"an include file that cannot be opened, named at the INCLUDE line of its parent",
         {{"main.s", "PROGRAM 1\nINCLUDE \"one.inc\"\nSTOP\n"},
          {"one.inc", "\n\nINCLUDE \"two.inc\"\n"}},
         {"main.s"},
         "one.inc:3: error: Cannot open file two.inc\n"},
        {"a fatal error of the pre-pass in an include file",
         {{"main.s", "INCLUDE \"progs.inc\"\n"}, {"progs.inc", "PROGRAM 5\n\nPROGRAM 3\n"}},
         {"main.s"},
         "progs.inc:3: error: Illegal program order\n"},
        {"a warning without a line prefix on the console still has its line",
         {{"count.s", "PROGRAM 1 5 BYTES\nSTOP\n"}},
         {"count.s"},
         "count.s:2: warning: incorrect byte count\n"},
        {"the discarded text of a warning",
         {{"long.s", "PROGRAM 1\nDPY 0123456789012345678901234567890123456789\n"}},
         {"long.s"},
         "long.s:2: warning: string too long, discarding: 23456789\n"},
        {"a source that cannot be opened has no line",
         {},
         {"nosuch.s"},
         "kpx: error: Cannot open file nosuch.s\n"},
        {"a usage error", {}, {"a.s", "b.s"}, "kpx: error: " + k_usage},
        {"an illegal option",
         {},
         {"-x", "a.s"},
         "kpx: error: Illegal option x\nkpx: error: " + k_usage},
        {"a clean compile says nothing", {{"prog.s", k_program}}, {"prog.s"}, ""},
    };
    for (const GnuCase& c : cases) {
        SCOPED_TRACE(c.note);
        ScratchDir dir;
        for (const auto& [name, content] : c.files) {
            // Opening an output file does not create its directory, so lib has to exist before
            // lib/body.inc is written.
            if (fs::path(name).has_parent_path())
                fs::create_directories(fs::path(name).parent_path());
            write_file(name, content);
        }
        DiagnosticsCapture diagnostics;
        // The plain run comes first because the capture accumulates: it must add nothing, so the
        // later text belongs to the second run alone. From the second case on, it also shows that
        // the option does not carry over from the run before.
        std::string plain = run_kpx(c.args);
        EXPECT_EQ(diagnostics.text(), "") << "nothing on standard error without the option";
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--diagnostics=gnu");
        // The console says exactly what it says without the option: KAVIM reads it.
        EXPECT_EQ(run_kpx(args), plain);
        EXPECT_EQ(diagnostics.text(), c.said);
    }
}

TEST(DriverStatus, DiskFullInTheGnuForm) {
    ScratchDir dir;
    write_file("prog.s", k_program);
    DiagnosticsCapture diagnostics;
    g_write_budget = 100;
    std::string out = run_kpx({"--diagnostics=gnu", "prog.s"});
    // Restored before the checks, so a failing one cannot leave the limit on for later tests.
    g_write_budget = -1;
    EXPECT_NE(out.find("\nDisk full\n"), std::string::npos) << out;
    EXPECT_EQ(diagnostics.text(), "kpx: error: Disk full\n");
}

// The program itself: what main() returns reaches the shell, and the two streams stay apart.
TEST(DriverStatus, KpxProgramExitStatusAndStreams) {
    ScratchDir dir;
    write_sources();
    // The single quotes keep a build path with spaces as one shell word.
    const std::string kpx = "'" + (fs::path(KAVIM_BINARY_DIR) / "compiler" / "kpx").string() + "'";
    auto status = [&](const std::string& args) {
        // Each call overwrites both files, so they must be read before the next one. The empty
        // standard input makes the dialogue end at once instead of waiting at a terminal.
        int s = std::system((kpx + " " + args + " >out.txt 2>err.txt </dev/null").c_str());
        // A program ended by a signal gives -1, which matches none of the expected statuses.
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    };
    // Plain numbers rather than the EXIT_ constants pin the values a calling script sees.
    EXPECT_EQ(status("prog.s"), 0);
    EXPECT_EQ(status("bad.s"), 1);
    EXPECT_EQ(read_file("err.txt"), "");
    // Kept here because the next run replaces out.txt; the two console texts must be equal with
    // and without the option.
    std::string console = read_file("out.txt");
    EXPECT_EQ(status("--diagnostics=gnu bad.s"), 1);
    EXPECT_EQ(read_file("out.txt"), console);
    EXPECT_EQ(read_file("err.txt"), "bad.s:3: error: Syntax error\n");
    EXPECT_EQ(status("noinc.s"), 2);
    EXPECT_EQ(status("--help"), 0);
    EXPECT_EQ(read_file("out.txt").substr(0, 11), "Usage: kpx ");
    EXPECT_EQ(status(""), 2) << "the dialogue's input is empty";
}

}  // namespace
