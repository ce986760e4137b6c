// Record writer: value form, record split and ':00$00', checksums, the setup block, autoboot
// blocks, hex data line checks, and a failing write that must leave no hex file behind.
#include <gtest/gtest.h>

#include <cstring>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

class HexWriter : public ::testing::Test {
protected:
    void SetUp() override {
        kpx_reset();
        ASSERT_TRUE(g_hex_file.open("out.h"));
    }
    // Everything written so far, the hex file committed.
    std::string written() {
        g_hex_file.commit();
        return read_file("out.h");
    }
    ScratchDir dir;
    ConsoleCapture console;
};

// The data characters of the record under construction.
std::string pending() { return g_record.buffer.substr(1); }

TEST_F(HexWriter, Value32ByteOrder) {
    struct Case {
        const char* text;
        int kind;
        const char* bytes;
    } cases[] = {
        {"1", TK_HEXNUM, "00000100"},
        {"300", TK_DECNUM, "00002C01"},
        {"12345678", TK_HEXNUM, "34127856"},  // high word first, each word low byte first
        {"60000", TK_DECNUM, "000060EA"},
        {"65541", TK_DECNUM, "00000500"},  // decimal keeps its low 16 bits
        {"ABC", TK_HEXNUM, "0000BC0A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put_value32(c.text, c.kind);
        EXPECT_EQ(pending(), c.bytes);
        g_record.buffer = ":";
    }
}

TEST_F(HexWriter, RecordsAndMarkers) {
    // The worked header of program 5.
    put_byte(0x1A);
    put_byte(5);
    end_record();
    EXPECT_EQ(g_record.records_written, 1);
    // A body of 36 bytes: split with '*' after the 36th byte; the '$' alone becomes ':00$00'.
    for (int i = 0; i < 36; ++i) put_byte(1);
    EXPECT_EQ(g_record.records_written, 2);
    EXPECT_EQ(next_body_offset(), 36);
    put_marker('$');
    end_record();
    EXPECT_EQ(g_record.records_written, 2);
    // 35 bytes: the '$' and the checksum stay in the same record.
    for (int i = 0; i < 35; ++i) put_byte(2);
    EXPECT_EQ(next_body_offset(), 36 + 35);
    put_marker('$');
    end_record();
    // An empty record ends as ':00'; the end line has no checksum.
    end_record();
    write_end_line();
    std::string expected = ":1A051F\r\n:";
    for (int i = 0; i < 36; ++i) expected += "01";
    expected += "*24\r\n:00$00\r\n:";
    for (int i = 0; i < 35; ++i) expected += "02";
    expected += "$46\r\n:00\r\n:00\r\n";
    EXPECT_EQ(written(), expected);
}

TEST_F(HexWriter, SetupRecordAndTakeBack) {
    put_setup_record(0x03, 1);
    put_byte(0x53);
    put_byte(0x54);
    take_back_pair();
    EXPECT_EQ(pending(), "53");
    EXPECT_EQ(record_bytes(), 1);
    g_record.buffer = ":";
    EXPECT_EQ(written(), ":030104\r\n");
}

TEST_F(HexWriter, DefaultSetupBlock) {
    g_record.records_written = 5;
    write_setup_block();
    EXPECT_EQ(g_record.records_written, 0);
    EXPECT_TRUE(g_setup.setup_block_written);
    std::string zeros(56, '0');
    EXPECT_EQ(written(), ":01EFF0\r\n:020002\r\n:0D000D\r\n:0E" + zeros + "0E\r\n:0F" + zeros +
                             "0F\r\n:050000000005\r\n:060000000006\r\n");
}

TEST_F(HexWriter, SetupBlockCarriesTheState) {
    g_setup.trap_mask = 0xFF;
    g_setup.enabled_lines = 0x08;
    g_setup.defined_lines = 0x09;
    std::strcpy(g_setup.line_names[3], "CLK");
    std::strcpy(g_setup.line_names[4], "RESET");
    g_setup.bus_address = "1234";
    g_setup.uut_address = "ABCDEF01";
    write_setup_block();
    std::string out = written();
    EXPECT_NE(out.find(":0208"
                       "0A\r\n"),
              std::string::npos);
    EXPECT_NE(out.find(":0D09"
                       "16\r\n"),
              std::string::npos);
    // Slot 3 is the last 7 of the 28 name bytes of record 0E.
    EXPECT_NE(out.find(":0E" + std::string(42, '0') +
                       "434C4B00000000"
                       "E8\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(":0F52455345540000" + std::string(42, '0')), std::string::npos) << out;
    EXPECT_NE(out.find(":05000034124B\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(":06CDAB01EF6E\r\n"), std::string::npos) << out;
}

TEST_F(HexWriter, HexDataLineChecks) {
    struct Case {
        const char* digits;
        const char* checksum;  // nullptr: none given
        const char* bytes;     // data characters put
        const char* message;   // console message, "" when none
    } cases[] = {
        {"0102aB", "ae", "0102aB", ""},  // case kept, sum AE
        {"0102aB", "AE", "0102aB", ""},  // compared without case
        {"0102AB", "AF", "0102AB", "Checksum error, should be ae\n"},
        {"0102AB", nullptr, "0102AB", "Missing checksum, should be ae\n"},
        {"123", "00", "", "Error in hex line\n"},  // odd: no bytes
        {"FFFF", "FE", "FFFF", ""},                // sum modulo 256
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        std::string before = console.text();
        g_error_flag = false;
        g_record.buffer = ":";
        g_lex.number_typed = c.digits;
        hex_data_digits(false);
        hex_data_checksum(c.checksum);
        EXPECT_EQ(pending(), c.bytes);
        std::string said = console.text().substr(before.size());
        if (*c.message) {
            EXPECT_NE(said.find(std::string(">>") + c.message), std::string::npos) << said;
            EXPECT_TRUE(g_error_flag);
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

TEST_F(HexWriter, AutobootBlockFillsRecords10To17) {
    autoboot_start();
    g_lex.number_typed = "01020304";
    hex_data_digits(true);
    hex_data_checksum("0a");
    autoboot_finish();
    std::string out = written();
    std::string expected = ":1001020304" + std::string(56, '0') + "1A\r\n";
    for (int code = 0x11; code <= 0x17; ++code) {
        char head[8];
        std::snprintf(head, sizeof head, ":%02X", code);
        expected += head + std::string(64, '0');
        std::snprintf(head, sizeof head, "%02X\r\n", code);
        expected += head;
    }
    EXPECT_EQ(out, expected);
}

TEST_F(HexWriter, AutobootLinesCrossRecords) {
    autoboot_start();
    g_lex.number_typed = std::string(40 * 2, '1');  // 40 bytes of 11
    hex_data_digits(true);
    hex_data_checksum("b8");
    EXPECT_EQ(g_setup.autoboot_count, 40);
    EXPECT_EQ(pending(), "11" + std::string(16, '1'));  // record 11 holds bytes 32..39
    autoboot_finish();
    std::string out = written();
    EXPECT_EQ(out.substr(0, 3 + 64), ":10" + std::string(64, '1'));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8);
}

TEST_F(HexWriter, FailingWriteLeavesNoHexFile) {
    write_file("prog.h", "good old file\r\n");
    kpx_reset();
    ASSERT_TRUE(g_hex_file.open("prog.h"));
    g_write_budget = 20;
    EXPECT_THROW(write_setup_block(), RunStopped);
    g_write_budget = -1;
    EXPECT_FALSE(g_hex_file.is_open());
    EXPECT_EQ(console.text(), "\nDisk full\n");
    // Neither a partial file nor its temporary name is left; the earlier file is untouched.
    EXPECT_EQ(read_file("prog.h"), "good old file\r\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"prog.h"}));
}

}  // namespace
