// KAVIM's command line: --help and --version answer and end the run, anything else lets KAVIM
// start as before; a standard output that cannot be written gives a failing status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace {

struct OptionsCase {
    std::vector<const char*> args;   // after the program name
    int status;                      // -1: KAVIM starts
    const char* starts_with;         // what is printed, or "" for nothing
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
        {{"--help"}, 0, "Usage: kavim [--help | --version]\n"},
        {{"--version"}, 0, version.c_str()},
        {{"anything", "--version"}, 0, version.c_str()},     // found anywhere
        {{"--version", "--help"}, 0, "Usage: kavim"},        // help wins
        {{"-h"}, -1, ""},                                    // only the long forms
        {{"--helpme", "-version", "PROG.S"}, -1, ""},        // ignored as before
        {{"--log", "--help"}, 0, "Usage: kavim"},            // help even with a log asked for
        {{"--log", "session.log"}, -1, ""},                  // the session log's option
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
    for (const char* word : {"KAVIM_COM1", "KAVIM_COM2", "KAVIM_LPT1", "KAVIM_LOG", "--log FILE",
                             "tail -f", "COMSPEC", "TOV.CFG", "kavim(1)"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    size_t start = 0;
    for (size_t nl; (nl = help.find('\n', start)) != std::string::npos; start = nl + 1)
        EXPECT_LE(nl - start, 79u) << help.substr(start, nl - start);
}

TEST(Options, UnwritableOutputFails) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full on this machine";
    const char* argv[] = {"kavim", "--help"};
    EXPECT_EQ(kavim_options(2, argv, full), 1);
    std::fclose(full);
}

}  // namespace
