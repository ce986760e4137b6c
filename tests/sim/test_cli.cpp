// Tests of kt5sim's command line: what each form selects, and a clear message for each fault.
#include <gtest/gtest.h>

#include "sim/sim.h"

namespace {

SimOptions parse_ok(std::vector<std::string> args) {
    SimOptions o;
    std::string error;
    EXPECT_TRUE(parse_command_line(args, &o, &error)) << error;
    return o;
}

TEST(CommandLine, SelectsModesAndSettings) {
    SimOptions o = parse_ok({"--baud", "1200", "--format=7E2", "send-hex", "demo.h", "--now",
                             "--nul-pad", "3", "--pause", "0.5"});
    EXPECT_EQ(o.mode, Mode::send_hex);
    EXPECT_EQ(o.file, "demo.h");
    EXPECT_EQ(o.format.baud, 1200u);
    EXPECT_EQ(o.format.data_bits, 7);
    EXPECT_EQ(o.format.parity, Parity::even);
    EXPECT_EQ(o.format.stop_bits, 2);
    EXPECT_TRUE(o.now);
    EXPECT_EQ(o.nul_pad, 3);
    EXPECT_DOUBLE_EQ(o.pause_s, 0.5);

    o = parse_ok({"receive", "--out", "got.h", "--timeout", "10", "--link", "/tmp/kt5a"});
    EXPECT_EQ(o.mode, Mode::receive);
    EXPECT_EQ(o.out, "got.h");
    EXPECT_DOUBLE_EQ(o.timeout_s, 10);
    EXPECT_EQ(o.link, "/tmp/kt5a");
    EXPECT_EQ(o.format.baud, 9600u);  // defaults: 9600 8N1, a new pty
    EXPECT_EQ(o.device, "");

    o = parse_ok({"text", "caf\\x82", "ok", "-n"});
    EXPECT_EQ(o.text, "caf\x82 ok");
    EXPECT_FALSE(o.newline);

    o = parse_ok({"text", "--every", "1", "--count", "5"});
    EXPECT_EQ(o.text, "KT-5A STATUS {n}: POD READY");
    EXPECT_DOUBLE_EQ(o.every_s, 1);
    EXPECT_EQ(o.count, 5);

    o = parse_ok({"--device", "/dev/ttyUSB0", "text", "--file", "-"});
    EXPECT_EQ(o.file, "-");
    EXPECT_EQ(o.device, "/dev/ttyUSB0");

    EXPECT_EQ(parse_ok({}).mode, Mode::help);
    EXPECT_EQ(parse_ok({"receive", "--help"}).mode, Mode::help);
    EXPECT_EQ(parse_ok({"--version"}).mode, Mode::version);
    EXPECT_EQ(parse_ok({"send-hex", "a.h", "--version"}).mode, Mode::version);
    EXPECT_EQ(parse_ok({"--version", "--help"}).mode, Mode::help);
    EXPECT_EQ(parse_ok({"text", "--", "-n"}).text, "-n");  // after -- a dash is text
}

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
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
    }
}

TEST(CommandLine, HelpNamesEveryModeAndOption) {
    std::string help = usage_text();
    for (const char* word : {"send-hex", "send-source", "receive", "text", "interactive", "check",
                             "--device", "--link", "--baud", "--format", "--now", "--delay",
                             "--pause", "--nul-pad", "--raw", "--out", "--timeout", "--file",
                             "--every", "--count", "--no-newline", "--verbose", "Exit status"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
