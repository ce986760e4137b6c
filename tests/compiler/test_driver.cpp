// Driver: the command line and its default names, the usage and option errors, the dialogue
// through standard input, files opened regardless of case, the hex file removed after errors,
// and a full disk that leaves no hex file behind.
#include <gtest/gtest.h>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

const char* const k_program = "PROGRAM 1\nREAD 1000\nSTOP\n";
const std::string k_usage = "USAGE:  kpx [-isda] [-h hexfile] [-l [lisfile]] srcfile\n";

// One command line and what it must leave behind. The test adds the sources to the expected names
// itself, so an error row has an empty list and thereby shows that no hex file, listing or
// temporary file remains.
struct CommandCase {
    const char* note;
    std::vector<std::string> args;
    std::vector<std::string> files;  // the directory afterwards, besides the sources
    std::string said;                // console text after the banner, or "" to skip the check
};

TEST(Driver, CommandLines) {
    // clang-format off
    const CommandCase cases[] = {
        {"hex file only", {"prog.s"}, {"prog.h"}, ""},
        {"s implies a listing", {"-s", "prog.s"}, {"prog.h", "prog.l"}, ""},
        {"l alone: the source is not taken as the listing name", {"-l", "prog.s"}, {"prog.h", "prog.l"}, ""},
        {"l with a name", {"-l", "list.txt", "prog.s"}, {"list.txt", "prog.h"}, ""},
        {"letters together, upper case, hex name", {"-sI", "-h", "out.h", "prog.s"}, {"out.h", "prog.l"}, ""},
        {"h and l in one argument", {"-hl", "x.h", "y.l", "prog.s"}, {"x.h", "y.l"}, ""},
        {"a name without a dot", {"PROG"}, {"PROG.h"}, ""},
        {"the first dot of the file name, not of the directory", {"./sub.d/p.x.s"}, {}, ""},
        {"illegal option", {"-x", "prog.s"}, {}, "Illegal option x\n" + k_usage},
        {"h without a name", {"-h"}, {}, k_usage},
        {"an empty hex name is the default one", {"-h", "", "prog.s"}, {"prog.h"}, ""},
        {"h followed by an option", {"-h", "-s", "prog.s"}, {}, k_usage},
        {"two sources", {"a.s", "b.s"}, {}, k_usage},
        {"no source after options", {"-s"}, {}, k_usage},
        {"source that does not exist", {"nosuch.s"}, {}, "Cannot open file nosuch.s\n"},
        {"source that is a folder", {"SUB.D"}, {}, "Cannot open file SUB.D\n"},
        {"source that is a device: read twice it would compile as empty", {"-h", "out.h", "/dev/null"}, {},
         "Cannot open file /dev/null\n"},
        {"hex name that is a folder", {"-h", "sub.d", "prog.s"}, {}, "Cannot open file sub.d\n"},
        {"listing name that is a folder", {"-l", "sub.d", "prog.s"}, {}, "Cannot open file sub.d\n"},
        {"listing that cannot be created", {"-l", "nodir/x.l", "prog.s"}, {}, "Cannot open file nodir/x.l\n"},
        {"hex file that cannot be created", {"-h", "nodir/x.h", "prog.s"}, {}, "Cannot open file nodir/x.h\n"},
        {"hex file that would replace the source", {"-h", "PROG.S", "prog.s"}, {}, "Cannot open file PROG.S\n"},
        {"listing that would replace the source", {"-l", "prog.s", "prog.s"}, {}, "Cannot open file prog.s\n"},
        {"hex file and listing of one name", {"-h", "x", "-l", "x", "prog.s"}, {}, "Cannot open file x\n"},
    };
    // clang-format on
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.note);
        ScratchDir dir;
        // PROG is there so that a source name without a dot has a file to open. The list holds
        // top-level names only; p.x.s lies inside sub.d and its hex file gets a check of its own
        // below.
        std::vector<std::string> sources = {"PROG", "prog.s", "sub.d"};
        write_file("prog.s", k_program);
        write_file("PROG", k_program);
        fs::create_directory("sub.d");
        write_file("sub.d/p.x.s", k_program);
        std::string out = run_kpx(c.args);
        // An ASSERT, because the substr below throws when the output is shorter than the banner.
        // It ends the whole test, so later rows are not run.
        ASSERT_EQ(out.substr(0, k_banner.size()), k_banner);
        if (!c.said.empty()) {
            EXPECT_EQ(out.substr(k_banner.size()), c.said);
        }
        std::vector<std::string> expected = c.files;
        expected.insert(expected.end(), sources.begin(), sources.end());
        // The names are compared in order, and upper case sorts before lower case: PROG, PROG.h,
        // prog.s, sub.d.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(directory_names(), expected);
        // Needed for the rows that name the source as an output: the message alone would not show
        // that the file had been emptied before the refusal.
        EXPECT_EQ(read_file("prog.s"), k_program);
        // The row is picked by a word in its note, so rewording that note drops the check without
        // a failure. For ./sub.d/p.x.s the dots of the path are passed over and the name is cut at
        // its own first dot, which gives p.h beside the source.
        if (std::string(c.note).find("directory") != std::string::npos) {
            EXPECT_TRUE(file_exists("sub.d/p.h"));
        }
    }
}

TEST(Driver, ConsoleOfTheWorkedFile) {
    ScratchDir dir;
    write_file("prog.s", k_program);
    EXPECT_EQ(
        run_kpx({"prog.s"}),
        k_banner + "\n\ncompiling ...\n\nProgram  1 -    9 bytes\n\n     TOTAL =    9 bytes\n");
    // 28 zero bytes written as 56 digits. They add nothing to the sum, so the checksum of these
    // two records equals their first byte, 0E or 0F.
    std::string zeros(56, '0');
    EXPECT_EQ(read_file("prog.h"), ":01EFF0\r\n:020002\r\n:0D000D\r\n:0E" + zeros + "0E\r\n:0F" +
                                       zeros +
                                       "0F\r\n:050000000005\r\n:060000000006\r\n:1A011B\r\n"
                                       ":531F010000001C2850$07\r\n:00\r\n");
}

TEST(Driver, NamesOpenRegardlessOfCase) {
    ScratchDir dir;
    write_file("PROG.S", "INCLUDE \"Body.Inc\"\n");
    write_file("BODY.INC", k_program);
    write_file("prog.h", "old");  // an existing file in another case is the one replaced
    std::string out = run_kpx({"prog.s", "-h"});  // usage: nothing touched
    EXPECT_EQ(read_file("prog.h"), "old");
    // The source, the INCLUDE and the hex file are all asked for in another case than on disk. The
    // output takes over the spelling prog.h, so no second file PROG.H may appear.
    out = run_kpx({"-h", "PROG.H", "prog.s"});
    EXPECT_NE(out.find("Program  1 -    9 bytes"), std::string::npos) << out;
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"BODY.INC", "PROG.S", "prog.h"}));
    EXPECT_EQ(read_file("prog.h").substr(0, 9), ":01EFF0\r\n");
}

TEST(Driver, ErrorsDeleteTheHexFileWarningsKeepIt) {
    ScratchDir dir;
    write_file("bad.s", "PROGRAM 1\nREAD 1000\nRAM SHORT 2000-1000\nSTOP\n");
    // Stands for the result of an earlier run: after errors it must go too, or it could be taken
    // for the code of this source.
    write_file("bad.h", "earlier");
    std::string out = run_kpx({"-l", "bad.s"});
    EXPECT_NE(out.find("\nline 3:  RAM SHORT 2000-1000\n     >>Address range error\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(file_exists("bad.h"));
    EXPECT_TRUE(file_exists("bad.l"));  // the listing is kept
    write_file("warn.s", "PROGRAM 1\nEXECUTE 7\n");
    out = run_kpx({"warn.s"});
    EXPECT_NE(out.find(">>Warning:  program not found\n"), std::string::npos) << out;
    EXPECT_TRUE(file_exists("warn.h"));
}

TEST(Driver, DiskFullLeavesNoHexFile) {
    // The write fails at several points: in the setup block, in a program, at the end line.
    for (long budget : {0L, 30L, 100L, 160L, 180L}) {
        SCOPED_TRACE(budget);
        ScratchDir dir;
        write_file("prog.s", k_program);
        write_file("prog.h", "earlier good file");
        // This global outlives the run, so it is put back to -1 right afterwards; otherwise later
        // compilations would meet the limit as well.
        g_write_budget = budget;
        std::string out = run_kpx({"-l", "prog.s"});
        g_write_budget = -1;
        EXPECT_NE(out.find("\nDisk full\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("TOTAL"), std::string::npos);
        // Unlike after errors in the source, the earlier file survives, because the output is
        // written under a temporary name and takes the final one only when complete.
        EXPECT_EQ(read_file("prog.h"), "earlier good file");
        // The run asked for a listing, so this also shows that a full disk drops prog.l, which
        // source errors would have kept.
        EXPECT_EQ(directory_names(), (std::vector<std::string>{"prog.h", "prog.s"}));
    }
}

TEST(Driver, TemporaryFileIsCreatedAfresh) {
    // A link planted under the temporary name is not written through, nor renamed into place.
    ScratchDir dir;
    write_file("prog.s", k_program);
    write_file("victim", "keep me");
    std::string temp;
    {
        // Opened only to learn the temporary name used for prog.h. The block must end before the
        // link is made, since create_symlink throws if the name is still taken, and the test
        // counts on the next run choosing the same name.
        OutputFile probe;
        ASSERT_TRUE(probe.open("prog.h"));
        temp = probe.temp_name();
    }
    fs::create_symlink("victim", temp);
    run_kpx({"prog.s"});
    // Writing through the link would have put the hex text into victim; renaming the link would
    // have made prog.h a link.
    EXPECT_EQ(read_file("victim"), "keep me");
    EXPECT_FALSE(fs::is_symlink("prog.h"));
    EXPECT_EQ(read_file("prog.h").substr(0, 9), ":01EFF0\r\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"prog.h", "prog.s", "victim"}));
    // A source that is an output's temporary file is refused, not replaced.
    fs::rename("prog.s", temp);
    // The source now bears the name its own output would be written under. The message gives
    // prog.h, the output that was asked for, not the temporary name.
    EXPECT_EQ(run_kpx({"-h", "prog.h", temp}), k_banner + "Cannot open file prog.h\n");
    EXPECT_EQ(read_file(temp), k_program);
}

TEST(Driver, EachProgramReachesTheFileWhenItEnds) {
    // Flushed at a program's last record, so that a full disk shows in the program it hits (whose
    // console line then lacks its byte count) rather than after the TOTAL line.
    ScratchDir dir;
    ConsoleCapture console;
    write_file("prog.s", k_program);
    // The compiler's parts are called directly here, so state left by an earlier run is cleared
    // first. parse_arguments must come before the put calls, as it sets up the hex file they write
    // to.
    kpx_reset();
    const char* argv[] = {"kpx", "-l", "prog.s"};
    parse_arguments(3, argv);
    put_setup_record(0x03, 1);
    put_marker('$');
    end_record();
    // The file is read by name while the compiler still has it open, so only flushed bytes can
    // show. The first record ends in 03+01 = 04; the second holds the mark alone.
    EXPECT_EQ(read_file(g_hex_file.temp_name()), ":030104\r\n:00$00\r\n");
    // Resetting in the middle of a run must discard the unfinished output, temporary file and
    // listing included.
    kpx_reset();
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"prog.s"}));
}

// The dialogue, answered through standard input.
struct DialogueCase {
    const char* note;
    std::string input;
    // Option letters already imply a listing, so with a blank listing name the line reads -ia
    // without -l; when no letters are given, -l has to appear.
    std::string equivalent;          // the "     KPX ..." line
    std::vector<std::string> files;  // besides prog.s
};

TEST(Driver, Dialogue) {
    const DialogueCase cases[] = {
        {"defaults, no listing", "prog.s\n\nn\n", "     KPX prog.s\n", {"prog.h"}},
        {"blank source asked again, listing under its default name",
         "\n  \nprog.s\n\ny\n\n\n",
         "     KPX -l prog.s\n",
         {"prog.h", "prog.l"}},
        {"every answer given",
         "prog.s\nout.h\nY\nlist.l\nsd\n",
         "     KPX -sd -h out.h -l list.l prog.s\n",
         {"list.l", "out.h"}},
        {"options without a listing name",
         "prog.s\n\nyes\n\nia\n",
         "     KPX -ia prog.s\n",
         {"prog.h", "prog.l"}},
        {"listing question asked until y or n",
         "prog.s\n\n\nx\nN\n",
         "     KPX prog.s\n",
         {"prog.h"}},
        {"source that cannot be opened asked again",
         "nosuch.s\nprog.s\n\nn\n",
         "     KPX prog.s\n",
         {"prog.h"}},
        {"CR LF answers", "prog.s\r\nout.h\r\nn\r\n", "     KPX -h out.h prog.s\n", {"out.h"}},
    };
    for (const DialogueCase& c : cases) {
        SCOPED_TRACE(c.note);
        ScratchDir dir;
        write_file("prog.s", k_program);
        std::string out = run_kpx({}, c.input);
        ASSERT_EQ(out.substr(0, k_banner.size()), k_banner);
        // One search covers both the line and its place: compilation must follow directly, with no
        // further question between.
        EXPECT_NE(
            out.find("\nEquivalent command line is: \n" + c.equivalent + "\n\n\ncompiling ...\n\n"),
            std::string::npos)
            << out;
        std::vector<std::string> expected = c.files;
        expected.push_back("prog.s");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(directory_names(), expected);
        if (c.input.find("nosuch") != std::string::npos) {
            // Answers read from a stream are not echoed, so the message stands right behind the
            // blanks of the prompt.
            EXPECT_NE(out.find("Enter name of source file:  Cannot open file nosuch.s\nEnter name "
                               "of source file:  "),
                      std::string::npos);
            EXPECT_EQ(out.find("\nline "), std::string::npos);
        }
    }
}

TEST(Driver, DialogueTexts) {
    ScratchDir dir;
    write_file("prog.s", k_program);
    // Five answers: the source, a blank hex name, y, a blank listing name and the letter d.
    // Without echo the first four prompts run together on one line.
    std::string out = run_kpx({}, "prog.s\n\ny\n\nd\n");
    const std::string expected =
        k_banner +
        "Enter name of source file:  Enter name of hex output file:  "
        "Do you want a listing file produced (y\\n) ?  Enter name of listing file:  "
        "\nListing file options:\n     i - expand include files\n     s - replace symbolic names\n"
        "     d - replace default entries\n     a - expand keyword abbreviations\n\n"
        "Select options desired by entering corresponding letter(s)\n\n     example:  i\n"
        "     example:  dsi\n\nEnter options:  "
        "\nEquivalent command line is: \n     KPX -d prog.s\n\n";
    // Only the start is compared, which leaves the compilation's own output to the other tests.
    EXPECT_EQ(out.substr(0, expected.size()), expected);
}

TEST(Driver, DialogueEndsAtTheEndOfInput) {
    // Each input runs dry at another point: at once, after blank source names, at the hex name, at
    // the listing question and after blank answers to it. The end of input must neither count as a
    // blank answer that takes a default nor keep a repeated question looping.
    for (const char* input : {"", "\n\n", "prog.s\n", "prog.s\n\n", "prog.s\n\n\n\n"}) {
        SCOPED_TRACE(input);
        ScratchDir dir;
        write_file("prog.s", k_program);
        std::string out = run_kpx({}, input);
        EXPECT_EQ(out.find("compiling"), std::string::npos);
        EXPECT_EQ(directory_names(), (std::vector<std::string>{"prog.s"}));
    }
}

}  // namespace
