// Tests of the simulator's hex check: record lines taken apart (checksum, marker, limits) and
// whole files followed through setup, programs and the ':00' end line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/sim.h"

namespace {

std::string sample(const char* name) {
    // Binary mode hands the checker the file's line ends untouched, which matters because it tells
    // CR LF from a lone LF. A file that cannot be opened yields an empty string here, so the
    // failure shows up only in the caller's expectations.
    std::ifstream f(std::string(KAVIM_SOURCE_DIR) + "/sim/samples/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string all_findings(const HexChecker& c) {
    std::string s;
    for (const HexFinding& f : c.findings())
        s += std::to_string(f.line) + (f.error ? " E " : " W ") + f.text + "\n";
    return s;
}

// The setup block of a file without SETUP sections, as CR LF lines.
const std::string SETUP = ":01EFF0\r\n:020002\r\n:0D000D\r\n"
                          ":0E000000000000000000000000000000000000000000000000000000000E\r\n"
                          ":0F000000000000000000000000000000000000000000000000000000000F\r\n"
                          ":050000000005\r\n:060000000006\r\n";

TEST(HexLine, TakesRecordsApart) {
    struct Case {
        const char* line;
        HexRecord::Kind kind;
        size_t bytes;  // data bytes expected (records)
        char marker;
        const char* error;  // substring of the error, "" for none
        const char* note;
    };
    const std::string max36 = ":" + std::string(72, '1') + "*" + "64";  // 36 x 11h = 264h
    // 74 digits make 37 bytes of zero, and 00 is their correct checksum, so the length is the only
    // thing wrong with this line.
    const std::string over36 = ":" + std::string(74, '0') + "00";
    // The checksum is the low byte of the sum of the data bytes, without the marker: 1Ah + 05h =
    // 1Fh, and the nine bytes of the '$' line add up to 107h, giving 07. A line with nothing but a
    // checksum of 00 is the end line, while ':00$00' has one data byte. Columns in messages count
    // from 1 at the ':', which puts the G of ':1A05G1' at 6.
    const Case cases[] = {
        {":1A051F", HexRecord::record, 2, 0, "", "worked header of program 5"},
        {":531F010000001C2850$07", HexRecord::record, 9, '$', "", "body with '$' before checksum"},
        {":00", HexRecord::end_line, 0, 0, "", "the end line"},
        {":00$00", HexRecord::record, 1, '$', "", "the empty last record is a record"},
        {":00000001FF", HexRecord::record, 4, 0, "checksum FF, should be 01",
         "looks like an end record of other formats: not the end line"},
        {":1A0520", HexRecord::record, 2, 0, "checksum 20, should be 1F", "wrong checksum"},
        {":1a051F", HexRecord::record, 2, 0, "", "data digits may be lower case"},
        {max36.c_str(), HexRecord::record, 36, '*', "", "36 bytes is the limit"},
        {over36.c_str(), HexRecord::bad, 0, 0, "37 data bytes", "one byte over the limit"},
        {"1A051F", HexRecord::bad, 0, 0, "does not start with ':'", "no start character"},
        {"", HexRecord::bad, 0, 0, "empty line", "blank line"},
        {":", HexRecord::bad, 0, 0, "no checksum", "start only"},
        {":1A05G1", HexRecord::bad, 0, 0, "'G' at column 6", "non-hex character"},
        {":1A051", HexRecord::bad, 0, 0, "odd number", "half a byte"},
        {":1A5$1F", HexRecord::bad, 0, 0, "odd number of data digits", "half a byte before marker"},
        {":1A$05*1F", HexRecord::bad, 0, 0, "more than one marker", "two markers"},
        {":1A$051F", HexRecord::bad, 0, 0, "just before the two checksum", "marker inside data"},
        {":1A05\r", HexRecord::bad, 0, 0, "byte 0Dh", "a stray CR is not a digit"},
    };
    for (const Case& c : cases) {
        HexRecord r = parse_hex_line(c.line);
        EXPECT_EQ(r.kind, c.kind) << c.note;
        // A wrong checksum still leaves a record with its data and marker, so those are compared
        // even when an error is expected. For the other kinds only the kind and the error text
        // matter.
        if (c.kind == HexRecord::record) {
            EXPECT_EQ(r.data.size(), c.bytes) << c.note;
            EXPECT_EQ(r.marker, c.marker) << c.note;
        }
        if (*c.error)
            EXPECT_NE(r.error.find(c.error), std::string::npos) << c.note << ": " << r.error;
        else
            EXPECT_EQ(r.error, "") << c.note;
    }
    // The flag concerns the two checksum digits: here the data is upper case and only the checksum
    // 0a is lower case.
    EXPECT_TRUE(parse_hex_line(":0A0a").lower_checksum);
    EXPECT_EQ(parse_hex_line(":1A051F").data, (std::vector<uint8_t>{0x1A, 0x05}));
}

TEST(HexFile, SamplesCheckClean) {
    HexChecker demo = check_hex_bytes(sample("demo.h"));
    EXPECT_TRUE(demo.ok()) << all_findings(demo);
    EXPECT_EQ(demo.findings().size(), 0u) << all_findings(demo);
    EXPECT_EQ(demo.setup_records(), 7);
    // ASSERT, not EXPECT, because the lines below index the list and must not run when it is
    // empty.
    ASSERT_EQ(demo.programs().size(), 1u);
    EXPECT_EQ(demo.programs()[0].number, 1);
    EXPECT_EQ(demo.programs()[0].bytes, 9u);
    EXPECT_NE(demo.summary().find("PROGRAM 1: 9 bytes in 1 record"), std::string::npos);

    // A 36-byte body ends in the split record and the empty ':00$00', whose 00 is no data.
    HexChecker split = check_hex_bytes(sample("split.h"));
    EXPECT_TRUE(split.ok()) << all_findings(split);
    ASSERT_EQ(split.programs().size(), 1u);
    EXPECT_EQ(split.programs()[0].number, 3);
    EXPECT_EQ(split.programs()[0].bytes, 36u);
    EXPECT_EQ(split.programs()[0].records, 2);
}

TEST(HexFile, FindsFaults) {
    struct Case {
        std::string text;
        bool ok;              // the file still counts as clean (warnings only)
        int line;             // line of the finding expected
        const char* finding;  // substring of that finding
        const char* note;
    };
    const std::string prog1 = ":1A011B\r\n:531F010000001C2850$07\r\n";
    const Case cases[] = {
        {SETUP + ":1A011B\r\n:531F010000001C2850$08\r\n:00\r\n", false, 9,
         "checksum 08, should be 07", "a corrupted checksum names its line"},
        {SETUP + prog1, false, 9, "no end line", "file cut before the end line"},
        {SETUP + prog1 + ":00", false, 10, "has no CR LF", "end line without its line end"},
        {SETUP + prog1 + ":00\n", false, 10, "lone LF", "end line ended by LF only"},
        {SETUP + ":1A011B\r\n:531F*72\r\n:00\r\n", false, 10, "has no last record",
         "program never closed by '$'"},
        {SETUP + prog1 + ":00\r\n:1A021C\r\n", true, 11, "after the end line",
         "lines after the end line are only a warning"},
        {":01EFF0\n:1A011B\n:2850$78\n:00\r\n", true, 4, "lone LF",
         "LF-only data lines: readers take them, a warning"},
        {SETUP + ":1A011B\r\n:5328*7B\r\n:50$50\r\n:00\r\n", true, 9, "holds 2 bytes, not 36",
         "a split record short of 36 bytes"},
        {SETUP + prog1 + ":2850$78\r\n:00\r\n", true, 10, "without a header",
         "a body without header: the compiler drops headers of out-of-range numbers"},
        {":0101\r\n:00\r\n", true, 1, "trap mask record (code 01) holds 1 bytes, not 2",
         "setup record of the wrong length"},
        {":AB00AB\r\n:00\r\n", true, 1, "unknown setup code AB", "unknown setup code"},
        {SETUP + ":1A011B\r\nXYZ\r\n:00\r\n", false, 9, "does not start with ':'", "garbage line"},
    };
    for (const Case& c : cases) {
        HexChecker chk = check_hex_bytes(c.text);
        EXPECT_EQ(chk.ok(), c.ok) << c.note << "\n" << all_findings(chk);
        bool found = false;
        // Line and text must match within one finding. Further findings are allowed, so a case
        // does not have to list everything the checker reports about its text.
        for (const HexFinding& f : chk.findings())
            if (f.line == c.line && f.text.find(c.finding) != std::string::npos) found = true;
        EXPECT_TRUE(found) << c.note << ": wanted line " << c.line << " '" << c.finding << "' in\n"
                           << all_findings(chk);
    }
}

TEST(HexFile, ListsEveryProgramAndDropsNuls) {
    std::string text =
        SETUP + ":1A011B\r\n:531F010000001C2850$07\r\n:1A021C\r\n:532850$CB\r\n:00\r\n";
    std::string with_nuls;
    for (char c : text) {
        with_nuls += c;
        // Three NULs go after each LF, as a sender with padding would put them, so they land in
        // front of the next line's ':' and after the end line too.
        if (c == '\n') with_nuls += std::string(3, '\0');
    }
    HexChecker c = check_hex_bytes(with_nuls);
    EXPECT_TRUE(c.ok()) << all_findings(c);
    ASSERT_EQ(c.programs().size(), 2u);
    EXPECT_EQ(c.programs()[1].number, 2);
    EXPECT_EQ(c.programs()[1].bytes, 3u);
    // 7 setup lines, 2 for each of the two programs and the end line make 12; the NULs after the
    // last LF must not count as a thirteenth.
    EXPECT_EQ(c.lines(), 12);
}

}  // namespace
