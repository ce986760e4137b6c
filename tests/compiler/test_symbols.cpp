// Symbol tables and labels: predefined registers, local names hiding global ones, the kind
// checks with their errors, the local table limit, label slots, styles and the label table.
#include <gtest/gtest.h>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

class Symbols : public ::testing::Test {
protected:
    void SetUp() override {
        kpx_reset();
        symbols_predefine();
    }
    // The message lines said since the last call.
    std::string said() {
        std::string all = console.text();
        std::string out = all.substr(seen_);
        seen_ = all.size();
        return out;
    }
    ScratchDir dir;
    ConsoleCapture console;
    size_t seen_ = 0;
};

TEST_F(Symbols, PredefinedRegistersAndHiding) {
    const std::pair<const char*, const char*> predefined[] = {
        {"BITMASK", "A"}, {"ROMSIG", "B"}, {"STSCTL", "C"}, {"BITNUM", "D"},
        {"DAT", "E"},     {"ADR", "F"},    {"PBDAT", "0"}};
    for (auto [name, value] : predefined) {
        EXPECT_EQ(lookup_symbol(name), 'R') << name;
        EXPECT_EQ(g_lex.value, value);
        EXPECT_TRUE(g_lex.found_global);
    }
    define_symbol(true, "CNT", 'R', "8");
    define_symbol(false, "CNT", 'R', "3");
    EXPECT_EQ(lookup_symbol("CNT"), 'R');
    EXPECT_EQ(g_lex.value, "3");
    EXPECT_FALSE(g_lex.found_global);
    program_locals_clear();  // the end of the program
    EXPECT_EQ(lookup_symbol("CNT"), 'R');
    EXPECT_EQ(g_lex.value, "8");
    EXPECT_EQ(lookup_symbol("NOSUCH"), 'U');
    // Only the first eight characters count.
    define_symbol(true, "LONGNAME1", 'P', "12");
    EXPECT_EQ(lookup_symbol("LONGNAME"), 'P');
    EXPECT_EQ(g_lex.value, "12");
}

TEST_F(Symbols, KindChecks) {
    // The two refusals, for the name XNAME checked below.
    const char* const k_redefine = "Attempt to redefine symbolic name XNAME\n";
    const char* const k_undefined = "Undefined symbolic name XNAME\n";
    struct Case {
        char found;
        SymbolWanted wanted;
        bool accepted;
        const char* message;  // "" when none
    } cases[] = {
        {'P', SymbolWanted::program, true, ""},
        {'R', SymbolWanted::program, false, k_redefine},
        {'L', SymbolWanted::program, false, k_redefine},
        {'U', SymbolWanted::program, false, k_undefined},
        {'P', SymbolWanted::program_or_register, true, ""},
        {'R', SymbolWanted::program_or_register, true, ""},
        {'L', SymbolWanted::program_or_register, false, k_redefine},
        {'U', SymbolWanted::program_or_register, false, k_undefined},
        {'P', SymbolWanted::register_name, false, k_redefine},
        {'R', SymbolWanted::register_name, true, ""},
        {'L', SymbolWanted::register_name, false, k_redefine},
        {'U', SymbolWanted::register_name, false, k_undefined},
        {'P', SymbolWanted::label, false, k_redefine},
        {'R', SymbolWanted::label, false, k_redefine},
        {'L', SymbolWanted::label, true, ""},
        {'X', SymbolWanted::label, false, k_redefine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.found) + " wanted " +
                     std::to_string(static_cast<int>(c.wanted)));
        g_error_flag = false;
        EXPECT_EQ(check_symbol_kind(c.found, c.wanted, "XNAME"), c.accepted);
        std::string s = said();
        if (*c.message)
            EXPECT_NE(s.find(std::string(">>") + c.message), std::string::npos) << s;
        else
            EXPECT_EQ(s, "");
        EXPECT_EQ(g_error_flag, !c.accepted);
    }
    // A register wanted and not found locally is looked up again in the global table.
    EXPECT_TRUE(check_symbol_kind('U', SymbolWanted::register_name, "DAT"));
    EXPECT_EQ(g_lex.value, "E");
}

TEST_F(Symbols, LocalTableHoldsAHundred) {
    for (int i = 0; i < LOCAL_SYMBOLS_MAX; ++i)
        define_symbol(false, "N" + std::to_string(i), 'R', "1");
    EXPECT_EQ(said(), "");
    define_symbol(false, "N100", 'R', "1");
    EXPECT_NE(said().find("Too many symbolic names\n"), std::string::npos);
    EXPECT_EQ(local_symbol_count(), LOCAL_SYMBOLS_MAX);
    EXPECT_EQ(lookup_symbol("N100"), 'U');
}

TEST_F(Symbols, NamedLabelsTakeTheLowestFreeSlot) {
    label_use_hex(0);  // a slot taken by a hex label is not free
    for (int i = 1; i < LABEL_SLOTS; ++i) {
        std::string name = "L" + std::to_string(i);
        ASSERT_TRUE(check_symbol_kind(lookup_symbol(name), SymbolWanted::label, name));
        EXPECT_EQ(g_lex.value, std::string(1, "0123456789ABCDEF"[i]));
    }
    // The same name again finds its slot; a seventeenth label has none.
    EXPECT_EQ(lookup_local_symbol("L3"), 'L');
    EXPECT_EQ(g_lex.value, "3");
    EXPECT_FALSE(check_symbol_kind(lookup_symbol("L16"), SymbolWanted::label, "L16"));
    EXPECT_NE(said().find(">>Too many labels\n"), std::string::npos);
}

TEST_F(Symbols, LabelTableAndMissingLabels) {
    ASSERT_TRUE(g_hex_file.open("out.h"));
    // Program header written: offsets count from the body.
    put_byte(0x1A);
    put_byte(1);
    end_record();
    label_settle_style('H');
    put_byte(0x53);
    label_use_hex(2);
    label_record_offset(2);  // offset 1
    label_use_hex(10);       // referenced, never defined: "a" in lowercase
    for (int i = 0; i < 40; ++i) put_byte(0);
    label_use_hex(15);
    label_record_offset(15);  // offset 41, across a record
    label_record_offset(2);
    EXPECT_NE(said().find(">>Duplicate label\n"), std::string::npos);
    label_settle_style('I');
    EXPECT_NE(said().find(">>Mixed symbolic label names with hex label numbers\n"),
              std::string::npos);
    g_record.buffer = ":";
    labels_write_table();
    EXPECT_NE(said().find("Missing label a\n"), std::string::npos);
    EXPECT_EQ(g_record.buffer, ":0201000F2900");
    program_locals_clear();
    EXPECT_EQ(g_labels.style, 0);
    EXPECT_EQ(g_labels.slots[2].state, LabelState::free);
}

TEST_F(Symbols, MissingNamedLabelIsNamed) {
    label_settle_style('I');
    ASSERT_TRUE(check_symbol_kind(lookup_symbol("DONE"), SymbolWanted::label, "DONE"));
    ASSERT_TRUE(check_symbol_kind(lookup_symbol("LOOPX"), SymbolWanted::label, "LOOPX"));
    label_record_offset(0);
    labels_write_table();
    std::string s = said();
    EXPECT_NE(s.find("Missing label LOOPX\n"), std::string::npos) << s;
    EXPECT_EQ(s.find("DONE"), std::string::npos);
}

}  // namespace
