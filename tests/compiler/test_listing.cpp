// Listing: the numbered copy of the source with each option (a, s, d, i), diagnostics after
// their lines, a line split by an error, over-long lines, and warning 38 kept out of it.
#include <gtest/gtest.h>

#include <map>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

const char* const k_source = "PROGRAM 1\n"
                             "DECLARATIONS\n"
                             "ASSIGN REG 3 TO CNT\n"
                             "  rd 1000   ! read it\n"
                             "  CNT = 5\n"
                             "  INC CNT\n"
                             "LOOPX: READ 1000\n"
                             "  WRITE CTL = *\n"
                             "  GOTO LOOPX\n"
                             "  Ex 1\n"
                             "  INCLUDE \"inc.s\"\n"
                             "  ATOG 1000 BTS 3\n";
const char* const k_include = "READ 2\r\nWRITE 3 = *\r\n";

// The listing lines of the main source as typed (no option changes them), numbered.
std::string plain_line(int n) {
    static const char* const lines[] = {
        "PROGRAM 1\n",    "DECLARATIONS\n", "ASSIGN REG 3 TO CNT\n", "  rd 1000   ! read it\n",
        "  CNT = 5\n",    "  INC CNT\n",    "LOOPX: READ 1000\n",    "  WRITE CTL = *\n",
        "  GOTO LOOPX\n", "  Ex 1\n",       "  INCLUDE \"inc.s\"\n", "  ATOG 1000 BTS 3\n"};
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%5d  ", n);
    return prefix + std::string(lines[n - 1]);
}

// The listing produced with the given options.
std::string listing_with(const std::string& options) {
    write_file("prog.s", k_source);
    write_file("inc.s", k_include);
    std::vector<std::string> args;
    if (!options.empty()) args.push_back(options);
    args.push_back("prog.s");
    std::string out = run_kpx(args);
    EXPECT_EQ(out.find(">>"), std::string::npos) << out;
    return read_file("prog.l");
}

// The expected listing: the plain lines with some replaced, include lines after line 11.
std::string expected(std::map<int, std::string> replaced, bool includes) {
    std::string out = "\n";
    for (int n = 1; n <= 12; ++n) {
        out += replaced.count(n) ? replaced[n] : plain_line(n);
        if (n == 11 && includes) out += "    *  READ 2\n    *  WRITE 3 = *\n";
    }
    return out + "\n";
}

TEST(Listing, EachOption) {
    ScratchDir dir;
    EXPECT_EQ(listing_with("-l"), expected({}, false));
    EXPECT_EQ(listing_with("-i"), expected({}, true));
    // a: EX, RD and WR written out (blanks before them kept); BTS is left alone.
    EXPECT_EQ(
        listing_with("-a"),
        expected({{4, "    4    READ 1000   ! read it\n"}, {10, "   10    EXECUTE 1\n"}}, false));
    // s: names replaced by registers, label slots.
    EXPECT_EQ(listing_with("-s"), expected({{5, "    5    REG3 = 5\n"},
                                            {6, "    6    INC REG3\n"},
                                            {7, "    7  0: READ 1000\n"},
                                            {9, "    9    GOTO 0\n"}},
                                           false));
    // d: default entries replaced by their registers, in include lines too with i.
    EXPECT_EQ(listing_with("-d"), expected({{8, "    8    WRITE CTL = REGC\n"}}, false));
    std::string di = listing_with("-di");
    EXPECT_NE(di.find("    *  WRITE 3 = REGE\n"), std::string::npos) << di;
}

TEST(Listing, DiagnosticsFollowTheirLines) {
    ScratchDir dir;
    write_file("prog.s", "PROGRAM 1 20 BYTES\n"
                         "  REED 1000 ! typo\n" +
                             std::string(300, 'X') +
                             "\n"
                             "  RAM SHORT 2000-1000\n"
                             "  STOP\n");
    std::string out = run_kpx({"-l", "prog.s"});
    EXPECT_NE(out.find("Warning:  incorrect byte count\n"), std::string::npos) << out;
    std::string expected_listing =
        "\n"
        "    1  PROGRAM 1 20 BYTES\n"
        "    2    REED 1000\n"  // cut at the token where the error was found
        "     >>Syntax error\n"
        " ! typo\n"  // the rest of the line, without a prefix
        "    3  " +
        std::string(255, 'X') +
        "\n"
        "     >>Input line too long\n"
        "    4    RAM SHORT 2000-1000\n"
        "     >>Address range error\n"
        "    5    STOP\n"
        "\n";  // the newline after the parse; no warning 38
    EXPECT_EQ(read_file("prog.l"), expected_listing);
}

TEST(Listing, NothingWithoutTheOption) {
    ScratchDir dir;
    write_file("prog.s", "PROGRAM 1\nREED\n");
    run_kpx({"prog.s"});
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"prog.s"}));
}

}  // namespace
