// Tests of kxfer's command line: what each spelling sets, the exact one-line message and exit
// status of each fault, and --help against its golden text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "xfer/kxfer.h"

namespace {

// Runs kxfer_parse in-process on made-up command lines and checks the status it returns, the
// options it fills in and what it prints. Each test is a table or list of argument vectors put
// through parse, which hands back all of those results in one Parsed. Cases about a single option
// go through send_with first, so that the rest of the line is already complete. Three statuses are
// told apart: -1 for a line that parsed, KXFER_USAGE for a fault, and KXFER_OK when help or
// version was printed.
struct Parsed {
    int status = 0;   // what kxfer_parse returned
    KxferOptions o;   // what it set
    std::string out;  // standard output
    std::string err;  // standard error
};

Parsed parse(std::vector<std::string> args) {
    // The program name takes the argv[0] place. It goes in before any pointer is taken, since the
    // insertion moves the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "kxfer");
    std::vector<char*> argv;
    // By reference, so the pointers lead into args itself, which outlives the kxfer_parse call; a
    // copy would be gone after each turn of the loop.
    for (std::string& a : args) argv.push_back(a.data());
    // A null ends the array as it does for main, and argc leaves it out: {"send"} gives argc 2 and
    // three entries in argv.
    argv.push_back(nullptr);
    Parsed p;
    // Both captures must be ended by their GetCaptured calls below before the next parse, as
    // googletest allows one capture per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.status = kxfer_parse(static_cast<int>(args.size()), argv.data(), &p.o);
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// A full send command line around the options of a case.
std::vector<std::string> send_with(std::vector<std::string> options,
                                   const char* protocol = "kermit") {
    // The options land after the fixed ones, so a case can override --line by giving it again.
    // Kermit is the default protocol because the Kermit settings are refused with the others.
    std::vector<std::string> args = {"send", "--line", "/dev/pts/9", "--protocol", protocol};
    args.insert(args.end(), options.begin(), options.end());
    // The file comes last, so an option that takes a value must bring it along, or a.bin would
    // stand in the value's place.
    args.push_back("a.bin");
    return args;
}

TEST(KxferCommandLine, EverySpellingSetsItsField) {
    struct Case {
        std::vector<std::string> args;
        // Looks only at the fields its case is about; the first case is the one that pins the
        // defaults.
        std::function<bool(const KxferOptions&)> holds;
        const char* note;
    };
    const Case cases[] = {
        {send_with({}),
         [](const KxferOptions& o) {
             return o.send && o.line == "/dev/pts/9" &&
                    o.protocol == kxfer_find_protocol("kermit") &&
                    o.files == std::vector<std::string>{"a.bin"} && o.baud == 9600 &&
                    o.data_bits == 8 && o.parity == 0 && o.stop_bits == 1 && o.wait_s == 60 &&
                    !o.quiet;
         },
         "defaults"},
        {send_with({"--baud", "115200"}), [](const KxferOptions& o) { return o.baud == 115200; },
         "fastest rate"},
        {send_with({"--baud", "50"}), [](const KxferOptions& o) { return o.baud == 50; },
         "slow rate, divisor whole"},
        {send_with({"--format", "7E2"}),
         [](const KxferOptions& o) {
             // The parity codes match the three parity bits of a UART's line control register: odd
             // 1, even 3, mark 5, space 7.
             return o.data_bits == 7 && o.parity == 3 && o.stop_bits == 2;
         },
         "even parity is code 3"},
        {send_with({"--format", "5o1"}),
         [](const KxferOptions& o) {
             return o.data_bits == 5 && o.parity == 1 && o.stop_bits == 1;
         },
         "lower-case parity letter"},
        {send_with({"--format", "8m1"}), [](const KxferOptions& o) { return o.parity == 5; },
         "mark is code 5"},
        {send_with({"--format", "8S2"}), [](const KxferOptions& o) { return o.parity == 7; },
         "space is code 7"},
        {send_with({"--wait", "86400"}), [](const KxferOptions& o) { return o.wait_s == 86400; },
         "longest wait"},
        {send_with({"--quiet"}), [](const KxferOptions& o) { return o.quiet; }, "--quiet"},
        {send_with({"-q"}), [](const KxferOptions& o) { return o.quiet; }, "-q"},
        {send_with({"--faults", "corrupt=0.01"}),
         [](const KxferOptions& o) { return o.faults == "corrupt=0.01"; }, "--faults"},
        {send_with({"--check", "1", "--packet-length", "10", "--window", "31", "--text", "--names",
                    "literal"}),
         [](const KxferOptions& o) {
             // 10 is the shortest packet length and 31 the largest window accepted, so this case
             // also holds those two limits.
             return o.kermit.check == 1 && o.kermit.packet_length == 10 && o.kermit.window == 31 &&
                    o.kermit.text && o.kermit.literal_names;
         },
         "every Kermit setting"},
        {send_with({"--names", "converted"}),
         [](const KxferOptions& o) { return !o.kermit.literal_names; }, "converted names"},
        {send_with({"--line", "-"}), [](const KxferOptions& o) { return o.line == "-"; },
         "a later --line wins, a dash is a value"},
        {{"--protocol", "ymodem", "send", "x", "--line", "/dev/ttyS0", "y"},
         [](const KxferOptions& o) {
             // The command itself comes after an option here, and the files keep their order
             // although --line stands between them.
             return o.files == std::vector<std::string>{"x", "y"} && o.line == "/dev/ttyS0";
         },
         "options and files in any order"},
        {{"receive", "--line", "/dev/ttyS0", "--protocol", "xmodem-1k", "-"},
         [](const KxferOptions& o) { return !o.send && o.files == std::vector<std::string>{"-"}; },
         "a lone dash is a file name"},
        {{"receive", "--line", "/dev/ttyS0", "--protocol", "ymodem", "--dir", "in"},
         [](const KxferOptions& o) { return o.dir == "in" && o.files.empty(); },
         "a batch receive stores in --dir"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        // EXPECT rather than ASSERT, so one failing case does not hide those after it; the note
        // tells which one it was.
        EXPECT_EQ(p.status, -1) << c.note << ": " << p.err;
        EXPECT_EQ(p.err, "") << c.note;
        EXPECT_TRUE(c.holds(p.o)) << c.note;
    }
}

TEST(KxferCommandLine, FaultsGetTheirExactMessage) {
    // What a bad --baud or --format value is told after the value itself.
    const std::string baud_values =
        "the UART gives 115200 divided by a whole number (115200, 57600, 38400, 19200, 9600, "
        "4800, 2400, 1200, 300 ...)";
    const std::string format_values = "give data bits, parity and stop bits, e.g. 8N1 or 7E1";
    struct Case {
        std::vector<std::string> args;
        std::string message;  // after "kxfer: ", before " (kxfer --help)"
    };
    // A rate must divide 115200 evenly: 7 leaves a remainder of 1 and is refused, while 50 gives
    // 2304 and passes in the test above. Some lines hold more than one fault and so pin which is
    // reported: zmodem is named before the lacking FILE, and a bad --baud ahead of --help wins
    // over the help.
    const Case cases[] = {
        {{}, "say send or receive"},
        {{"bogus"}, "the command is send or receive, not bogus"},
        {{""}, "the command is send or receive, not "},
        {{"send", "--line"}, "--line needs a value"},
        {{"send", "--bogus"}, "unknown option --bogus"},
        {{"send", "--line=/dev/ttyS0"}, "unknown option --line=/dev/ttyS0"},
        {{"send", "-x"}, "unknown option -x"},
        {{"send", "--protocol", "kermit", "a"}, "--line DEVICE is needed"},
        {{"send", "--line", "/dev/ttyS0", "a"}, "--protocol P is needed"},
        {{"send", "--line", "/dev/ttyS0", "--protocol", "zmodem"},
         "unknown protocol zmodem (known: ascii, xmodem, xmodem-crc, xmodem-1k, ymodem, ymodem-g, "
         "kermit)"},
        {send_with({"--baud", "7"}), "--baud 7: " + baud_values},
        {send_with({"--baud", "0"}), "--baud 0: " + baud_values},
        {send_with({"--baud", "9600x"}), "--baud 9600x: " + baud_values},
        {send_with({"--format", "8X1"}), "--format 8X1: " + format_values},
        {send_with({"--format", "8?1"}), "--format 8?1: " + format_values},
        {send_with({"--format", "9N1"}), "--format 9N1: " + format_values},
        {send_with({"--format", "8N3"}), "--format 8N3: " + format_values},
        {send_with({"--format", "8N"}), "--format 8N: " + format_values},
        {send_with({"--wait", "0"}), "--wait 0: seconds, 1 to 86400"},
        {send_with({"--wait", "5s"}), "--wait 5s: seconds, 1 to 86400"},
        {send_with({"--check", "2"}), "--check 2: 1 or 3"},
        {send_with({"--check", "3x"}), "--check 3x: 1 or 3"},
        {send_with({"--packet-length", "4001"}), "--packet-length 4001: 10 to 4000"},
        {send_with({"--window", "0"}), "--window 0: 1 to 31"},
        {send_with({"--names", "other"}), "--names other: converted or literal"},
        {send_with({"--check", "3"}, "xmodem"), "--check is a Kermit setting; xmodem has none"},
        {send_with({"--text"}, "ymodem"), "--text is a Kermit setting; ymodem has none"},
        {send_with({"--window", "4", "--names", "literal"}, "ascii"),
         "--names is a Kermit setting; ascii has none"},
        {{"send", "--line", "/dev/ttyS0", "--protocol", "xmodem"}, "send needs a FILE"},
        {{"send", "--line", "/dev/ttyS0", "--protocol", "xmodem", "a", "b"},
         "xmodem sends one file; ymodem sends several"},
        {{"send", "--line", "/dev/ttyS0", "--protocol", "ymodem", "a", "--dir", "d"},
         "--dir is for receive"},
        {{"receive", "--line", "/dev/ttyS0", "--protocol", "kermit", "a"},
         "kermit stores the names the sender announces; give --dir DIR instead of FILE"},
        {{"receive", "--line", "/dev/ttyS0", "--protocol", "xmodem"},
         "xmodem receive needs the FILE to store"},
        {{"receive", "--line", "/dev/ttyS0", "--protocol", "ascii", "a", "b"},
         "ascii receive needs the FILE to store"},
        {{"--baud", "x", "--help"}, "--baud x: " + baud_values},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, KXFER_USAGE) << c.message;
        // The whole of standard error is compared, so a second line or a missing newline fails
        // too. For the empty command name, two spaces stand before the bracket.
        EXPECT_EQ(p.err, std::string("kxfer: ") + c.message + " (kxfer --help)\n");
        EXPECT_EQ(p.out, "");
    }
}

TEST(KxferCommandLine, HelpAndVersionStopAtOnce) {
    // Binary mode keeps the line ends as stored, so the comparison is byte for byte. The path
    // leads into the source tree, and a change to the help text needs the same change in that
    // file.
    std::ifstream golden(KAVIM_SOURCE_DIR "/tests/xfer/kxfer_help.txt", std::ios::binary);
    std::stringstream help;
    help << golden.rdbuf();
    // A golden file that cannot be opened leaves the stream empty; stopping here shows that cause
    // instead of a string of mismatches.
    ASSERT_FALSE(help.str().empty());
    EXPECT_EQ(kxfer_help(), help.str());
    // The first element spells out its type because the loop deduces the list's type from it; the
    // bare braces after it could not supply one. In the last line --bogus would be a fault by
    // itself, so KXFER_OK shows that parsing ended at --help.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"send", "--help", "--bogus"}}) {
        Parsed p = parse(args);
        EXPECT_EQ(p.status, KXFER_OK);
        EXPECT_EQ(p.out, help.str());
        EXPECT_EQ(p.err, "");
    }
    // The unknown option after --version must likewise go unread.
    Parsed p = parse({"--version", "--bogus"});
    EXPECT_EQ(p.status, KXFER_OK);
    EXPECT_EQ(p.out, std::string("kxfer ") + KAVIM_VERSION + "\n");
}

}  // namespace
