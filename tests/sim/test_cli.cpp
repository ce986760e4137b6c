// Tests of kt5sim's command line: what each form selects, and a clear message for each fault.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "sim/sim.h"

namespace {

// Hands argument lists, without the program name, to parse_command_line, which either fills a
// SimOptions and returns true or returns false with a message. Valid lines are checked by the
// fields they set, faulty ones first by a part of the message and then by its exact wording. Each
// parse gets a fresh SimOptions and error string, so nothing carries over from one case to the
// next. parse_ok serves the valid lines: it reports a failed parse with its message but still
// returns the options, so the checks after it run too. The last two tests compare usage_text with
// a stored file and look for the words it must name.
SimOptions parse_ok(std::vector<std::string> args) {
    SimOptions o;
    std::string error;
    EXPECT_TRUE(parse_command_line(args, &o, &error)) << error;
    return o;
}

TEST(CommandLine, SelectsModesAndSettings) {
    // Options may stand before or after the mode and its file, and a value may follow as the next
    // argument or after an equals sign. 7E2 reads as 7 data bits, even parity, 2 stop bits.
    SimOptions o = parse_ok({"--baud", "1200", "--format=7E2", "send-hex", "demo.h", "--now",
                             "--nul-pad", "3", "--pause", "0.5"});
    EXPECT_EQ(o.mode, Mode::send_hex);
    EXPECT_EQ(o.file, "demo.h");
    EXPECT_EQ(o.format.baud, 1200u);
    EXPECT_EQ(o.format.data_bits, 7);
    EXPECT_EQ(o.format.parity, Parity::Even);
    EXPECT_EQ(o.format.stop_bits, 2);
    EXPECT_TRUE(o.now);
    EXPECT_EQ(o.nul_pad, 3);
    EXPECT_DOUBLE_EQ(o.pause_s, 0.5);

    // The whole struct is replaced, so the 1200 and 7E2 of the first line are gone and the
    // defaults can be checked below.
    o = parse_ok({"receive", "--out", "got.h", "--timeout", "10", "--link", "/tmp/kt5a"});
    EXPECT_EQ(o.mode, Mode::receive);
    EXPECT_EQ(o.out, "got.h");
    EXPECT_DOUBLE_EQ(o.timeout_s, 10);
    EXPECT_EQ(o.link, "/tmp/kt5a");
    EXPECT_EQ(o.format.baud, 9600u);  // defaults: 9600 8N1, a new pty
    EXPECT_EQ(o.device, "");

    // The doubled backslash puts the four characters \x82 in the argument, and the parser turns
    // them into the one byte 0x82. The two words are joined with a single blank.
    o = parse_ok({"text", "caf\\x82", "ok", "-n"});
    EXPECT_EQ(o.text, "caf\x82 ok");
    EXPECT_FALSE(o.newline);

    // With neither TEXT nor --file the mode falls back to a built-in line, in which {n} is still
    // unexpanded at this stage.
    o = parse_ok({"text", "--every", "1", "--count", "5"});
    EXPECT_EQ(o.text, "KT-5A STATUS {n}: POD READY");
    EXPECT_DOUBLE_EQ(o.every_s, 1);
    EXPECT_EQ(o.count, 5);

    o = parse_ok({"--device", "/dev/ttyUSB0", "text", "--file", "-"});
    EXPECT_EQ(o.file, "-");
    EXPECT_EQ(o.device, "/dev/ttyUSB0");

    // An empty command line is a request for help, not a fault. Below, --help wins over a mode and
    // over --version, even when it comes last, and --version wins over a mode.
    EXPECT_EQ(parse_ok({}).mode, Mode::help);
    EXPECT_EQ(parse_ok({"receive", "--help"}).mode, Mode::help);
    EXPECT_EQ(parse_ok({"--version"}).mode, Mode::version);
    EXPECT_EQ(parse_ok({"send-hex", "a.h", "--version"}).mode, Mode::version);
    EXPECT_EQ(parse_ok({"--version", "--help"}).mode, Mode::help);
    EXPECT_EQ(parse_ok({"text", "--", "-n"}).text, "-n");  // after -- a dash is text
}

// A part of each message is enough here, so these cases survive a change of wording elsewhere in
// it; FaultsGetTheirExactMessage holds the full text.
TEST(CommandLine, FaultsGetClearMessages) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // substring of the message
    };
    const Case cases[] = {
        {{"sendhex", "a.h"}, "unknown mode 'sendhex'"},
        {{"send-hex"}, "exactly one file"},
        {{"send-hex", "a.h", "b.h"}, "exactly one file"},
        {{"receive", "--baud", "fast"}, "--baud wants a bit rate"},
        {{"receive", "--baud", "0"}, "--baud wants a bit rate"},
        {{"receive", "--format", "8N3"}, "--format wants"},
        {{"receive", "--timeout", "-1"}, "--timeout wants a number of seconds"},
        {{"receive", "--timeout"}, "--timeout needs a value"},
        {{"receive", "--now=yes"}, "--now takes no value"},
        {{"receive", "--bogus"}, "unknown option '--bogus'"},
        {{"receive", "extra"}, "unexpected argument 'extra'"},
        {{"--device", "/dev/ttyS0", "--link", "/tmp/x", "receive"}, "cannot go with --device"},
        {{"text", "hi", "--file", "f.txt"}, "either TEXT or --file"},
        {{"text", "bad\\q"}, "unknown escape"},
        {{"receive", "--every", "1"}, "belong to the text mode"},
        {{"text", "--nul-pad", "x"}, "--nul-pad wants a whole number"},
    };
    for (const Case& c : cases) {
        SimOptions o;
        std::string error;
        EXPECT_FALSE(parse_command_line(c.args, &o, &error)) << c.error;
        // An error left empty fails here too, so a refusal without a reason does not pass.
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
    }
}

TEST(CommandLine, EverySpellingSetsItsField) {
    struct Case {
        std::vector<std::string> args;
        // Takes the whole SimOptions, so that one case can check several fields, or that a
        // neighbouring option stayed unset. In "--out --now" the second word is taken as the
        // value: out becomes "--now" and now stays false.
        std::function<bool(const SimOptions&)> holds;
        const char* note;
    };
    // The numbers at the ends of the ranges are here: 50 and 4000000 for --baud, 1000 for
    // --nul-pad. FaultsGetTheirExactMessage has the values just outside them. Fractions such as
    // 1.5 and 0.25 are exact in binary, so == is enough to compare them.
    const Case cases[] = {
        {{"receive", "-v"}, [](const SimOptions& o) { return o.verbose; }, "-v"},
        {{"receive", "--verbose"}, [](const SimOptions& o) { return o.verbose; }, "--verbose"},
        {{"text", "--no-newline"}, [](const SimOptions& o) { return !o.newline; }, "--no-newline"},
        {{"send-source", "s.s", "--raw"},
         [](const SimOptions& o) { return o.raw && o.mode == Mode::send_source; },
         "--raw"},
        {{"text", "x", "--delay=1.5"},
         [](const SimOptions& o) { return o.delay_s == 1.5; },
         "--delay=SEC"},
        {{"text", "x", "--every", "0.25"},
         [](const SimOptions& o) { return o.every_s == 0.25; },
         "--every"},
        {{"text", "x", "--count=7"}, [](const SimOptions& o) { return o.count == 7; }, "--count=N"},
        {{"text", "--nul-pad=1000"},
         [](const SimOptions& o) { return o.nul_pad == 1000; },
         "largest padding"},
        {{"receive", "--out="},
         [](const SimOptions& o) { return o.out.empty(); },
         "an empty inline value is a value"},
        {{"receive", "--out", "--now"},
         [](const SimOptions& o) { return o.out == "--now" && !o.now; },
         "a value may start with a dash"},
        {{"receive", "--baud", "50"},
         [](const SimOptions& o) { return o.format.baud == 50; },
         "slowest rate"},
        {{"receive", "--baud=4000000"},
         [](const SimOptions& o) { return o.format.baud == 4000000; },
         "fastest rate"},
        {{"receive", "--format", "5o1"},
         [](const SimOptions& o) {
             // The case is "5o1": the smallest number of data bits, and a parity letter that
             // counts in either case.
             return o.format.data_bits == 5 && o.format.parity == Parity::Odd &&
                    o.format.stop_bits == 1;
         },
         "lower-case parity letter"},
        {{"receive", "--format", "8M1"},
         [](const SimOptions& o) { return o.format.parity == Parity::Mark; },
         "mark"},
        {{"receive", "--format", "8s2"},
         [](const SimOptions& o) { return o.format.parity == Parity::Space; },
         "space"},
        {{"interactive", "--timeout", "0"},
         [](const SimOptions& o) { return o.mode == Mode::interactive && o.timeout_s == 0; },
         "interactive"},
        {{"check", "a.h"},
         [](const SimOptions& o) { return o.mode == Mode::check && o.file == "a.h"; },
         "check"},
        {{"--", "check", "-"},
         [](const SimOptions& o) { return o.mode == Mode::check && o.file == "-"; },
         "-- before the mode"},
        {{"send-hex", "-"},
         [](const SimOptions& o) { return o.file == "-"; },
         "a lone dash is a file name"},
        {{"text", "a\tb", "--every", "2", "--count", "3", "-n", "--now", "--pause=0"},
         [](const SimOptions& o) {
             // The tab is already a tab in the argument, not a backslash and a t, so it must come
             // through unchanged. The explicit zero for --pause is accepted as a number of
             // seconds.
             return o.text == "a\tb" && o.every_s == 2 && o.count == 3 && !o.newline && o.now &&
                    o.pause_s == 0;
         },
         "text options together"},
        {{"-h"}, [](const SimOptions& o) { return o.mode == Mode::help; }, "-h"},
        {{"help"}, [](const SimOptions& o) { return o.mode == Mode::help; }, "the help mode"},
        {{"--version", "receive", "extra"},
         [](const SimOptions& o) { return o.mode == Mode::version; },
         "--version ignores arguments"},
    };
    for (const Case& c : cases) {
        SimOptions o;
        std::string error;
        bool ok = parse_command_line(c.args, &o, &error);
        EXPECT_TRUE(ok) << c.note << ": " << error;
        // After a failed parse the fields say nothing, so the predicate is skipped and the
        // parser's message stays the one failure reported.
        if (ok) {
            EXPECT_TRUE(c.holds(o)) << c.note;
        }
    }
}

TEST(CommandLine, FaultsGetTheirExactMessage) {
    struct Case {
        std::vector<std::string> args;
        // Compared for equality, so a change to any wording, range or list of modes in the parser
        // has to be made here as well.
        const char* error;  // the whole message
    };
    // An option without a value is told from an unknown one: --verbose=1 takes no value, while
    // -v=1 is unknown as a whole, because a short option is not split at the equals sign. An empty
    // value is refused for --device and --link, though --out takes one. inf and nan are refused as
    // seconds, although the C library's number parsing would read them. The last case has no mode
    // at all, yet the bad rate is what gets reported.
    const Case cases[] = {
        {{"sendhex"},
         "unknown mode 'sendhex' (modes: send-hex, send-source, receive, text, interactive, "
         "check)"},
        {{"-"},
         "unknown mode '-' (modes: send-hex, send-source, receive, text, interactive, check)"},
        {{"receive", "--bogus=1"}, "unknown option '--bogus=1' (see kt5sim --help)"},
        {{"receive", "-x"}, "unknown option '-x' (see kt5sim --help)"},
        {{"receive", "-v=1"}, "unknown option '-v=1' (see kt5sim --help)"},
        {{"receive", "--verbose=1"}, "--verbose takes no value"},
        {{"receive", "--help="}, "--help takes no value"},
        {{"receive", "--device"}, "--device needs a value"},
        {{"receive", "--device="}, "--device needs a path"},
        {{"receive", "--link", ""}, "--link needs a path"},
        {{"receive", "--baud", "49"}, "--baud wants a bit rate from 50 to 4000000, not '49'"},
        {{"receive", "--baud="}, "--baud wants a bit rate from 50 to 4000000, not ''"},
        {{"receive", "--baud", "4000001"},
         "--baud wants a bit rate from 50 to 4000000, not '4000001'"},
        {{"receive", "--format", "8X1"},
         "--format wants data bits 5-8, parity N/O/E/M/S and stop bits 1-2, as in 8N1 or 7E2, not "
         "'8X1'"},
        {{"receive", "--format", "9N1"},
         "--format wants data bits 5-8, parity N/O/E/M/S and stop bits 1-2, as in 8N1 or 7E2, not "
         "'9N1'"},
        {{"receive", "--format", "8N"},
         "--format wants data bits 5-8, parity N/O/E/M/S and stop bits 1-2, as in 8N1 or 7E2, not "
         "'8N'"},
        {{"text", "--delay", "x"}, "--delay wants a number of seconds, not 'x'"},
        {{"text", "--pause", "inf"}, "--pause wants a number of seconds, not 'inf'"},
        {{"receive", "--timeout", "1000001"}, "--timeout wants a number of seconds, not '1000001'"},
        {{"text", "--every", "nan"}, "--every wants a number of seconds, not 'nan'"},
        {{"text", "--nul-pad", "1001"}, "--nul-pad wants a whole number, not '1001'"},
        {{"text", "--count", "100000001"}, "--count wants a whole number, not '100000001'"},
        {{"text", "--count", "-1"}, "--count wants a whole number, not '-1'"},
        {{"receive", "--count", "1"}, "--every and --count belong to the text mode"},
        {{"text", "--file", "f", "--every", "1"},
         "--every repeats a TEXT; it does not go with --file"},
        {{"send-hex", "a.h", "--file", "b.h"}, "this mode wants exactly one file name"},
        {{"check"}, "this mode wants exactly one file name"},
        {{"interactive", "a"}, "unexpected argument 'a'"},
        {{"--device", "/dev/ttyS0", "--link", "/tmp/x", "receive"},
         "--link makes a name for a new pty; it cannot go with --device"},
        {{"--now", "--baud", "bad"}, "--baud wants a bit rate from 50 to 4000000, not 'bad'"},
    };
    for (const Case& c : cases) {
        SimOptions o;
        std::string error;
        bool ok = parse_command_line(c.args, &o, &error);
        EXPECT_FALSE(ok) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, HelpIsTheGoldenText) {
    // The path starts from the source directory, so the test does not depend on where it is run.
    // Binary mode keeps line ends as they are stored.
    std::ifstream golden(KAVIM_SOURCE_DIR "/tests/sim/kt5sim_help.txt", std::ios::binary);
    std::stringstream help;
    help << golden.rdbuf();
    // A missing file and an empty one both leave the stream empty. Stopping here names that cause
    // instead of showing the whole help text as a difference.
    ASSERT_FALSE(help.str().empty());
    EXPECT_EQ(usage_text(), help.str());
}

// HelpIsTheGoldenText would still pass if an option were dropped from both the help and the stored
// file. This list is separate from both, so it catches that, and a new mode or option has to be
// added here by hand.
TEST(CommandLine, HelpNamesEveryModeAndOption) {
    std::string help = usage_text();
    // The trace names the word that was not found. A word counts wherever it stands in the text,
    // so "text" or "check" could also be met inside a description.
    for (const char* word :
         {"send-hex", "send-source", "receive",      "text",      "interactive", "check",
          "--device", "--link",      "--baud",       "--format",  "--now",       "--delay",
          "--pause",  "--nul-pad",   "--raw",        "--out",     "--timeout",   "--file",
          "--every",  "--count",     "--no-newline", "--verbose", "Exit status"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
