// khex: check lists each fault of a hex file by line; show and source read what kpx writes;
// the source khex recovers compiles back to the same bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "khex_support.h"

namespace {

namespace fs = std::filesystem;
using kpxtest::compile_source;
using kpxtest::KhexCommand;
using kpxtest::read_file;
using kpxtest::run_khex;
using kpxtest::ScratchDir;

const fs::path k_golden = fs::path(KAVIM_SOURCE_DIR) / "tests" / "compiler" / "golden";
const std::string k_block =
    ":01EFF0\n:020002\n:0D000D\n:0E000000000000000000000000000000000000000000000000000000000E\n"
    ":0F000000000000000000000000000000000000000000000000000000000F\n:050000000005\n:060000000006\n";

// Every golden hex file (every example compiled) goes through source and comes back the same,
// byte for byte, and only the programs written as BINARY come back as BINARY.
TEST(KhexRoundTrip, GoldenFilesComeBackByteForByte) {
    struct Case {
        const char* name;
        std::vector<int> binary;  // programs that are BINARY in the example
    };
    const Case cases[] = {
        {"worked", {}}, {"uutsetup", {}}, {"statemnt", {}}, {"programs", {20, 21}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string hex = read_file((k_golden / (std::string(c.name) + ".H")).string());
        auto source = run_khex(KhexCommand::source, hex);
        ASSERT_EQ(source.status, 0) << source.err;
        auto back = compile_source(source.out);
        ASSERT_TRUE(back.hex_kept) << back.console << source.out;
        EXPECT_EQ(back.hex, hex);
        for (int p : c.binary)
            EXPECT_NE(source.out.find("PROGRAM " + std::to_string(p) + "\n<BINARY>"),
                      std::string::npos)
                << p;
        size_t binaries = 0;
        for (size_t at = source.out.find("<BINARY>"); at != std::string::npos;
             at = source.out.find("<BINARY>", at + 1))
            ++binaries;
        EXPECT_EQ(binaries, c.binary.size()) << source.out;
        EXPECT_EQ(run_khex(KhexCommand::show, hex).status, 0);
        EXPECT_EQ(run_khex(KhexCommand::check, hex).status, 0);
    }
}

// Each fault of a file's form, with the line it is reported on and its message.
TEST(KhexCheck, EachFaultWithItsLineAndMessage) {
    struct Case {
        const char* what;
        std::string hex;
        std::string report;  // check's output for in.h
    };
    const std::string prog = ":1A011B\n:532850$CB\n";
    const Case cases[] = {
        {"clean", k_block + prog + ":00\n", ""},
        {"no colon", k_block + "1A011B\n" + ":532850$CB\n:00\n",
         "in.h:8: line does not start with ':'\nin.h:9: record outside a program: a program starts "
         "with its header 1A nn\n"},
        {"odd digits", k_block + ":1A011B\n:5328500$CB\n:00\n",
         "in.h:8: program 1 has no '$' record\nin.h:9: odd number of hex digits (7)\n"},
        {"bad checksum", k_block + ":1A011C\n:532850$CB\n:00\n",
         "in.h:8: bad checksum 1C, should be 1B\n"},
        {"missing end line", k_block + prog, "in.h:9: missing end line :00\n"},
        {"no '$' record", k_block + ":1A011B\n:532850CB\n:00\n",
         "in.h:8: program 1 has no '$' record\nin.h:9: record outside a program: a program starts "
         "with its header 1A nn\n"},
        {"no '$' before the end", k_block + ":1A011B\n:00\n",
         "in.h:8: program 1 has no '$' record\n"},
        {"number out of range", k_block + ":1A647E\n:532850$CB\n:00\n",
         "in.h:8: program number 100 out of range 0-99\n"},
        {"block out of order", ":01EFF0\n:0D000D\n:020002\n" + k_block.substr(24) + prog + ":00\n",
         "in.h:2: setup block out of order: record 0D where record 02 belongs\n"},
        {"setup record after the block",
         k_block +
             ":0301"
             "04\n" +
             prog + ":00\n",
         "in.h:8: setup record 03 after the setup block\n"},
        {"data after the end line", k_block + prog + ":00\n:1A011B\n",
         "in.h:11: data after the end line\n"},
        {"not a hex digit", k_block + ":1A0G1B\n:532850$CB\n:00\n",
         "in.h:8: 'G' is not a hex digit\nin.h:9: record outside a program: a program starts with "
         "its header 1A nn\n"},
        {"record too long",
         k_block + ":1A011B\n:" + std::string(74, '0') + "*00\n:532850$CB\n:00\n",
         "in.h:9: record holds 37 bytes, more than 36\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        auto r = run_khex(KhexCommand::check, c.hex);
        EXPECT_EQ(r.out, c.report);
        EXPECT_EQ(r.status, c.report.empty() ? 0 : 1);
    }
}

// What the instrument sends back: LF or CR LF line ends, NUL bytes, lowercase digits from
// BINARY lines. All clean, and the source gives the same records (with kpx's CR LF).
TEST(KhexCheck, AcceptsWhatTheInstrumentSendsBack) {
    ScratchDir dir;
    std::string hex = k_block + ":1A011B\n:53280050$CB\n:1A021C\n:ab$AB\n:00\n";
    std::string sent;
    for (char c : hex) {
        if (c == '\n')
            sent += std::string("\r\n\0", 3);
        else
            sent += c;
    }
    for (const std::string& h : {hex, sent}) {
        auto check = run_khex(KhexCommand::check, h);
        EXPECT_EQ(check.status, 0) << check.out;
        auto source = run_khex(KhexCommand::source, h);
        ASSERT_EQ(source.status, 0) << source.err;
        auto back = compile_source(source.out);
        ASSERT_TRUE(back.hex_kept) << source.out;
        EXPECT_EQ(back.hex, kpxtest::crlf_lines(hex));
    }
}

// A file that cannot be read is exit status 2, and the other files are still checked.
TEST(KhexCheck, UnreadableFileIsStatusTwo) {
    ScratchDir dir;
    kpxtest::write_file("good.h", k_block + ":00\n");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(khex_check({"missing.h", "good.h"}, out, err), 2);
    EXPECT_NE(kpxtest::read_stream(err).find("missing.h"), std::string::npos);
    std::fclose(out);
    std::fclose(err);
}

// A body that no statement writes comes back as BINARY with the reason; a setup block kpx
// would not write (bit 40 of the trap mask clear) is reported, and status 1 says so.
TEST(KhexSource, UndecodableBodyAndUnwritableSetup) {
    ScratchDir dir;
    std::string body_hex = k_block + ":1A011B\n:53FF50$A2\n:00\n";
    auto r = run_khex(KhexCommand::source, body_hex);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("! Program 1 comes back as BINARY: its bytes do not decode as statements "
                         "(no statement starts with the byte FF at offset 1).\nPROGRAM "
                         "1\n<BINARY>\n53FF50 $A2\n"),
              std::string::npos)
        << r.out;
    auto back = compile_source(r.out);
    EXPECT_EQ(back.hex, kpxtest::crlf_lines(body_hex));

    std::string traps = ":01AFB0\n" + k_block.substr(8) + ":00\n";
    auto s = run_khex(KhexCommand::source, traps);
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("trap mask AF without bit 40"), std::string::npos) << s.err;
    EXPECT_NE(s.out.find("! Not recovered: line 1: trap mask AF"), std::string::npos) << s.out;
    // An autoboot record that does not start a block is reported, and the reading goes on.
    std::string stray = ":11" + std::string(64, '0') + "11\n" + k_block + ":00\n";
    auto a = run_khex(KhexCommand::source, stray);
    EXPECT_EQ(a.status, 1);
    EXPECT_NE(a.err.find("line 1: an autoboot block that is not records 10 to 17"),
              std::string::npos)
        << a.err;
    auto faulty = run_khex(KhexCommand::source, ":01EFF0\n");
    EXPECT_EQ(faulty.status, 1);
    EXPECT_NE(faulty.err.find("khex check"), std::string::npos);
}

// An autoboot block with more than its 256 bytes (the rest runs on in split records) and
// lowercase digits comes back as it was typed; an all-zero block as one line of 00.
TEST(KhexSource, AutobootBeyondItsBlockKeepsItsBytesAndCase) {
    ScratchDir dir;
    std::string block = "SETUP\n<AUTOBOOT>\n";
    for (int line = 0; line < 10; ++line) {
        std::string digits;
        int sum = 0;
        for (int i = 0; i < 30; ++i) {
            int b = (line * 37 + i * 11) & 0xFF;
            char d[3];
            std::snprintf(d, sizeof d, "%02x", b);
            digits += d;
            sum += b;
        }
        char c[3];
        std::snprintf(c, sizeof c, "%02X", sum & 0xFF);
        block += digits + " *" + c + "\n";
    }
    block += "STALL 5\nSETUP\n<AUTOBOOT>\n00 *00\n";
    auto first = compile_source(block);
    ASSERT_TRUE(first.hex_kept) << first.console;
    auto r = run_khex(KhexCommand::source, first.hex);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<AUTOBOOT>\n00 *00\n"), std::string::npos) << r.out;
    auto back = compile_source(r.out);
    EXPECT_EQ(back.hex, first.hex) << r.out;
    EXPECT_NE(run_khex(KhexCommand::show, first.hex).out.find("AUTOBOOT  300 bytes"),
              std::string::npos);
}

// show: setup items by name, statements with their offsets, the label table, BINARY bytes.
TEST(KhexShow, NamesSetupItemsAndListsStatements) {
    ScratchDir dir;
    auto c = compile_source("FORCELN CLK = 3\nSETUP\nTRAP DATA ERROR NO\nENABLE CLK NO\nBEEP ON "
                            "ERROR TRANSITION YES\nSTALL 12\n"
                            "ADDRESS SPACE\nROM 8000-8FFF SIG 1A2B\n"
                            "PROGRAM 1\n2: READ 1000\nGOTO 2\nPROGRAM 2\n<BINARY>\n0102 $03\n");
    ASSERT_TRUE(c.hex_kept) << c.console;
    auto r = run_khex(KhexCommand::show, c.hex);
    EXPECT_EQ(r.status, 0);
    for (const char* part :
         {"BEEP ON ERROR TRANSITION  YES", "STALL  12 (hex)",
          "ADDRESS SPACE  ROM 00008000-00008FFF SIG 1A2B",
          "TRAPS  EE  on: BAD POWER SUPPLY, ILLEGAL ADDRESS, ACTIVE FORCE LINE, CONTROL ERROR, "
          "ADDRESS ERROR; "
          "off: ACTIVE INTERRUPT, DATA ERROR",
          "FORCING LINE 3  CLK  not enabled", "Program 1  15 bytes",
          "  0001  2B 02                  2:\n  0003  1F 01 00 00 00 1C      READ 1000\n"
          "  0009  2C 02                  GOTO 2\n  000B  50                     end\n  labels: 2 "
          "at 0001\n",
          "Program 2  2 bytes", "  BINARY\n  0000  01 02\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

}  // namespace
