// KAVIM's command line: --help and --version answer and end the run, anything else lets KAVIM
// start as before; a standard output that cannot be written gives a failing status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/uart8250.h"
#include "shell/shell.h"

namespace {

struct OptionsCase {
    std::vector<const char*> args;  // after the program name
    int status;                     // -1: KAVIM starts
    const char* starts_with;        // what is printed, or "" for nothing
};

std::string run_options(const std::vector<const char*>& args, int* status) {
    std::vector<const char*> argv{"kavim"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::FILE* out = std::tmpfile();
    *status = kavim_options(static_cast<int>(argv.size()), argv.data(), out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

TEST(Options, HelpAndVersionAnswerOtherArgumentsAreIgnored) {
    const std::string version = std::string("kavim ") + KAVIM_VERSION + "\n";
    const OptionsCase cases[] = {
        {{}, -1, ""},
        {{"--help"}, 0, "Usage: kavim [--com1 DEVICE] [--com2 DEVICE] [--log FILE]\n"},
        {{"--version"}, 0, version.c_str()},
        {{"anything", "--version"}, 0, version.c_str()},          // found anywhere
        {{"--version", "--help"}, 0, "Usage: kavim"},             // help wins
        {{"-h"}, -1, ""},                                         // only the long forms
        {{"--helpme", "-version", "PROG.S"}, -1, ""},             // ignored as before
        {{"--list-devices", "--version"}, 0, version.c_str()},    // version wins over the list
        {{"--help", "--log", "session.log"}, 0, "Usage: kavim"},  // help even with a log asked for
        {{"--log", "session.log"}, -1, ""},                       // the session log's option
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        int status = 0;
        std::string out = run_options(c.args, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.substr(0, std::string(c.starts_with).size()), c.starts_with);
        if (!*c.starts_with) {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(Options, HelpNamesTheEnvironmentAndFitsTheScreen) {
    int status = 0;
    std::string help = run_options({"--help"}, &status);
    for (const char* word :
         {"KAVIM_COM1", "KAVIM_COM2", "KAVIM_LPT1", "COMSPEC", "TOV.CFG", "kavim(1)",
          "--com1 DEVICE", "--com2 DEVICE", "--list-devices", "KAVIM_LOG", "--log FILE", "tail -f"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    size_t start = 0;
    for (size_t nl; (nl = help.find('\n', start)) != std::string::npos; start = nl + 1)
        EXPECT_LE(nl - start, 79u) << help.substr(start, nl - start);
}

TEST(Options, Com1AndCom2SetTheDevicesForOneRunAsTheVariablesDo) {
    struct DeviceCase {
        std::vector<const char*> args;
        int status;        // -1: KAVIM starts; 2: a bad command line
        const char* com1;  // the devices chosen
        const char* com2;
    } cases[] = {
        {{"--com1", "/dev/ttyUSB0"}, -1, "/dev/ttyUSB0", ""},
        {{"--com2=/dev/ttyACM0", "PROG.S"}, -1, "", "/dev/ttyACM0"},
        {{"--com1", "/dev/a", "--com2", "/dev/b", "--com1", "/dev/c"}, -1, "/dev/c", "/dev/b"},
        {{"--com1"}, 2, "", ""},  // the device is missing
        {{"--com2="}, 2, "", ""},
        {{"--com1", "/dev/ttyUSB0", "--help"}, 0, "/dev/ttyUSB0", ""},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<const char*> argv{"kavim"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::FILE* out = std::tmpfile();
        KavimOptions o;
        EXPECT_EQ(kavim_options(static_cast<int>(argv.size()), argv.data(), out, &o), c.status);
        std::fclose(out);
        if (c.status == 2) continue;
        EXPECT_EQ(o.com1, c.com1);
        EXPECT_EQ(o.com2, c.com2);
    }
    // In use, the option stands where the variable would: the machine opens that device.
    setenv("KAVIM_COM1", "/dev/from-the-variable", 1);
    unsetenv("KAVIM_COM2");
    KavimOptions o;
    o.com2 = "/dev/ttyUSB3";
    kavim_use_options(o);
    EXPECT_STREQ(uart_device_path(COM1_PORT_BASE), "/dev/from-the-variable");
    EXPECT_STREQ(uart_device_path(COM2_PORT_BASE), "/dev/ttyUSB3");
    o.com1 = "/dev/ttyACM1";
    kavim_use_options(o);
    EXPECT_STREQ(uart_device_path(COM1_PORT_BASE), "/dev/ttyACM1");
    unsetenv("KAVIM_COM1");
    unsetenv("KAVIM_COM2");
}

TEST(Options, ListDevicesPrintsTheListAndEnds) {
    int status = 0;
    std::string out = run_options({"--list-devices"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out.rfind("Serial devices", 0) == 0 || out.rfind("No serial devices", 0) == 0)
        << out;
}

TEST(Options, UnwritableOutputFails) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full on this machine";
    const char* argv[] = {"kavim", "--help"};
    EXPECT_EQ(kavim_options(2, argv, full), 1);
    std::fclose(full);
}

}  // namespace
