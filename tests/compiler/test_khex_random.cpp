// khex round trip over random valid sources: every statement form, modifiers, ranges, '*'
// defaults, labels, EXECUTE, display texts, repeat suffixes, setup sections, AUTOBOOT and
// BINARY programs. Each source is compiled, recovered by khex source and compiled again: the
// two hex files are the same, no program falls back to BINARY, and show reads every file.
#include <gtest/gtest.h>

#include <random>

#include "khex_support.h"

namespace {

using kpxtest::compile_source;
using kpxtest::KhexCommand;
using kpxtest::run_khex;
using kpxtest::ScratchDir;

// Builds random source texts that the compiler is expected to accept and sends each one through
// compile, recover and compile again. One generator with a fixed seed serves the whole run, so the
// text of a round depends on the draws made before it. For each text the program numbers and names
// are settled first, then the register names and labels in force, because the statements written
// afterwards may refer only to things that exist. The test compares the two hex results and
// carries the source in its failure message, so that a failing round can be compiled alone.
constexpr int k_rounds = 2000;  // sources per run; each holds one to four programs
constexpr unsigned k_seed = 20261225;

// source() is the way in, and the private methods rely on the members it fills: operand() needs an
// entry in programs_, statement() reads defined_labels_ and registers_. Adding or moving a draw
// can change the texts that follow. The same seed may also give other texts with another standard
// library, because the C++ standard does not fix the results of uniform_int_distribution.
class Gen {
public:
    explicit Gen(unsigned seed) : rng_(seed) {}
    std::string source();

private:
    // Gives 0 to n - 1 with equal odds. n must be at least 1, so an empty list has to be ruled out
    // before its size is passed.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }
    std::string hex(int min_digits, int max_digits, bool allow_letter_first = true);
    std::string operand(bool execute = false);
    std::string expression(bool execute = false);
    std::string range();
    std::string statement();
    std::string display();
    std::string data_line(int bytes);
    std::string setup();
    // Both arguments are evaluated before the choice, so a chance() call inside one of them uses a
    // draw even when the other word wins.
    std::string kw(const char* a, const char* b) { return chance(50) ? a : b; }

    std::mt19937 rng_;
    // The slot is 0 to 15: slot 10 is written A, or LBL10 when named_labels_ is set. Definitions
    // and jumps both get their spelling here, so they agree as long as the flag stays the same
    // throughout a program.
    std::string label_text(int slot) const {
        return named_labels_ ? "LBL" + std::to_string(slot)
                             : std::string(1, "0123456789ABCDEF"[slot]);
    }
    std::string register_name();

    // Numbers in rising order; program_names_ holds the matching name at the same index.
    std::vector<int> programs_;
    std::vector<std::string> program_names_;  // "" for a numbered program
    std::vector<int> defined_labels_;
    bool named_labels_ = false;           // this program's labels are names
    std::vector<std::string> registers_;  // register names in force (global and local)
    // How many entries at the front of registers_ are global. Whatever follows them belongs to one
    // program and is cut off before the next.
    size_t global_registers_ = 0;
};

// Needs at least one name in registers_; the callers check that first.
std::string Gen::register_name() {
    return registers_[static_cast<size_t>(pick(static_cast<int>(registers_.size())))];
}

// About half of the digits are drawn from 0 to 9 only, which makes letters rarer. With min_digits
// 0 the result can be empty, so the one caller that allows this puts a 1 in front.
std::string Gen::hex(int min_digits, int max_digits, bool allow_letter_first) {
    for (;;) {
        int n = min_digits + pick(max_digits - min_digits + 1);
        std::string s;
        for (int i = 0; i < n; ++i) s += "0123456789ABCDEF"[pick(chance(50) ? 10 : 16)];
        if (!allow_letter_first && s[0] > '9') s[0] = '0';
        // BAD and DEC consist of hex digits but are also keywords, so they are drawn again, length
        // included. When a leading letter is not allowed, BAD has already become 0AD above and
        // passes.
        if (s == "BAD" || s == "DEC") continue;
        return s;
    }
}

// With execute set, the operand is a program's name, its number or a register that holds one. The
// target comes from the full list of programs, so a program may name itself or one further down.
// Without execute it is a register name, a number or a REG with and without the space.
std::string Gen::operand(bool execute) {
    std::string s;
    size_t which = static_cast<size_t>(pick(static_cast<int>(programs_.size())));
    if (execute && !program_names_[which].empty() && chance(50))
        s = program_names_[which];
    else if (execute)
        s = chance(80) ? std::to_string(programs_[which]) : "REG " + hex(1, 1);
    else if (!registers_.empty() && chance(25))
        s = register_name();
    else if (chance(60))
        s = hex(1, 8);
    else
        s = chance(50) ? "REG " + hex(1, 1) : "REG" + hex(1, 1);
    const char* mods[] = {"CPL", "DEC", "INC", "SHL", "SHR"};
    // Each pass has a 20 percent chance of one more modifier, with or without a count of 0 to 4,
    // so texts such as REG 3 SHL 2 INC come up.
    while (chance(20)) {
        s += std::string(" ") + mods[pick(5)];
        if (chance(40)) s += " " + std::to_string(pick(5));
    }
    return s;
}

std::string Gen::expression(bool execute) {
    std::string s = operand(execute);
    while (chance(20)) s += std::string(chance(50) ? " AND " : " OR ") + operand(execute);
    return s;
}

// Gives a single expression, two literals or an expression up to a register. The literals cannot
// be out of order: the start has at most four digits, so FFFF at most, and the end is a 1 with
// four to seven digits behind it, so 10000 at least.
std::string Gen::range() {
    if (chance(30)) return expression();
    if (chance(50)) {
        // Two plain numbers, start not above end.
        std::string a = hex(1, 4), b = "1" + hex(4, 7);
        return a + " - " + b;
    }
    return expression() + "-" + "REG " + hex(1, 1);
}

std::string Gen::display() {
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,+-=#'\"*<>;_";
    std::string s;
    int n = pick(34);
    for (int i = 0; i < n && s.size() < 32; ++i)
        s += chars[static_cast<size_t>(pick(static_cast<int>(chars.size())))];
    if (chance(10)) s += "$" + std::to_string(pick(10));
    // The suffix can push the text past 32 characters: 31 characters plus $5 make 33, and the cut
    // leaves a bare $ at the end.
    if (s.size() > 32) s.resize(32);
    return (chance(50) ? "DPY" : "AUX") + std::string(chance(80) ? " " : "-") + s;
}

std::string Gen::statement() {
    auto suffix = [&] {
        std::string s;
        while (chance(25)) s += chance(50) ? " REPT" : " LOOP";
        return s;
    };
    auto at = [&] { return std::string(chance(30) ? "@ " : ""); };
    // Empty only when the program defines no label. The IF and GOTO cases then return another
    // statement, so a jump never names a label that is not defined.
    std::string label = defined_labels_.empty()
                            ? ""
                            : label_text(defined_labels_[static_cast<size_t>(
                                  pick(static_cast<int>(defined_labels_.size())))]);
    // Values 26 to 31 have no case of their own and reach the default, which makes plain reads of
    // a number the most frequent form.
    switch (pick(32)) {
    case 0: return "AUTO" + std::string(chance(50) ? " TEST" : "") + suffix();
    case 1: return "BUS TEST" + suffix();
    case 2:
        return std::string("RAM ") + kw("SHORT", "LONG") +
               (chance(30) ? "" : " " + at() + range()) + suffix();
    case 3:
        return chance(30)
                   ? "ROM TEST" + suffix()
                   : "ROM " + at() + range() + " SIG " + (chance(30) ? "*" : hex(1, 4)) + suffix();
    case 4:
        // The leading 1 keeps the mask from being empty or zero, as hex(0, 3) may add nothing. The
        // lowercase io also exercises keyword lookup in the other case.
        return chance(30) ? kw("I/O", "IO") + " TEST" + suffix()
                          : kw("I/O", "io") + " " + at() + range() + " " + kw("BITS", "BTS") + " " +
                                (chance(30) ? "*" : "1" + hex(0, 3)) + suffix();
    case 5:
        return kw("READ", "RD") + std::string(" ") +
               (chance(20)   ? "STS"
                : chance(20) ? "*"
                             : at() + expression()) +
               suffix();
    case 6:
        return kw("WRITE", "WR") + std::string(" ") +
               (chance(30) ? "CTL = " + std::string(chance(20) ? "*" : "101")
                           : (chance(20) ? "*" : expression()) + " = " +
                                 (chance(20) ? "*" : expression())) +
               suffix();
    case 7: return "RAMP " + (chance(20) ? std::string("*") : at() + expression()) + suffix();
    case 8:
        return "WALK " + (chance(20) ? std::string("*") : expression()) + " = " +
               (chance(20) ? "*" : expression()) + suffix();
    case 9:
        return "ATOG " + (chance(20) ? std::string("*") : expression()) + " " + kw("BITS", "BIT") +
               " " + (chance(30) ? "*" : std::to_string(pick(32))) + suffix();
    case 10:
        return chance(40) ? "DTOG CTL = " + std::string(chance(50) ? "10" : "*") + " BITS " +
                                std::to_string(pick(8)) + suffix()
                          : "DTOG " + expression() + " = " + (chance(20) ? "*" : expression()) +
                                " BITS " + (chance(30) ? "*" : std::to_string(pick(32))) + suffix();
    case 11: return "LEARN" + (chance(40) ? std::string() : " " + at() + range());
    case 12: return "RUN UUT" + (chance(40) ? std::string() : " " + at() + expression());
    case 13:
        return kw("EXECUTE", "EX") + std::string(chance(30) ? " PROGRAM " : " ") + expression(true);
    case 14:
        if (label.empty()) return "STOP";
        // The two draws give each of the three comparisons one chance in three.
        return "IF " + expression() + " " +
               (pick(3) == 0 ? ">="
                : pick(2)    ? ">"
                             : "=") +
               " " + expression() + " GOTO " + label;
    case 15: return label.empty() ? "PROBE" : "GOTO " + label;
    case 16: return "STOP";
    case 17: return std::string(kw("CPL", "DEC")) + " REG " + hex(1, 1);
    case 18: return std::string(kw("INC", chance(50) ? "SHL" : "SHR")) + " REG" + hex(1, 1);
    case 19: return "REG " + hex(1, 1) + " = " + expression();
    // This case and the next need a name from ASSIGN, so they give STOP when none is in force.
    case 24: return registers_.empty() ? "STOP" : register_name() + " = " + expression();
    case 25:
        return registers_.empty() ? "STOP" : std::string(kw("CPL", "SHR")) + " " + register_name();
    case 20: return kw("PROBE", "READ PROBE");
    case 21: {
        const char* modes[] = {"ADDRESS", "DATA", "FREE RUN", "FREE - RUN"};
        return chance(50) ? std::string("SYNC ") + modes[pick(4)] : "SYNC " + hex(1, 1);
    }
    case 22:
    case 23: return display();
    default: return "READ " + hex(1, 8) + suffix();
    }
}

// Writes one line of data bytes with its checksum. Upper or lower case is drawn for each byte, so
// a line can mix both.
std::string Gen::data_line(int bytes) {
    std::string s;
    int sum = 0;
    for (int i = 0; i < bytes; ++i) {
        int b = pick(256);
        sum += b;
        char d[3];
        std::snprintf(d, sizeof d, chance(30) ? "%02x" : "%02X", b);
        s += d;
    }
    char c[4];
    // The checksum is the sum of the bytes modulo 256: 01 02 FF adds up to 258, hex 102, and is
    // written 02.
    std::snprintf(c, sizeof c, "%02X", sum & 0xFF);
    if (s[0] > '9' && chance(50)) s[0] = static_cast<char>(s[0]);
    return s + (chance(50) ? " *" : " $") + c;
}

// Writes up to three forcing lines, then up to three sections, each either setup items or address
// space entries. Items are drawn independently, so the same one can appear again with another
// value.
std::string Gen::setup() {
    std::string s;
    std::vector<std::string> lines;
    int forcing = pick(4);
    for (int i = 0; i < forcing; ++i)
        s += "FORCELN L" + std::to_string(i) + " = " + std::to_string(i * 2) + "\n";
    if (forcing && chance(30)) s += "BUSADR = " + hex(1, 8, false) + "\n";
    int sections = pick(4);
    for (int k = 0; k < sections; ++k) {
        if (chance(50)) {
            s += chance(50) ? "SETUP\n" : "SETUP INFORMATION\n";
            int items = 1 + pick(6);
            for (int i = 0; i < items; ++i) {
                switch (pick(14)) {
                case 0: {
                    const char* conds[] = {"BAD POWER SUPPLY", "ILLEGAL ADDRESS",
                                           "ACTIVE INTERRUPT", "ACTIVE FORCE LINE",
                                           "CONTROL ERROR",    "ADDRESS ERR",
                                           "DATA ERRORS"};
                    s += std::string("TRAP ") + conds[pick(7)] + (chance(50) ? " - " : " ") +
                         kw("YES", "NO") + "\n";
                    break;
                }
                case 1:
                    // Only lines declared above may be enabled, and pick(0) is not allowed.
                    // Without any the item is dropped, so a SETUP heading can end up with nothing
                    // below it.
                    if (forcing)
                        s += "ENABLE L" + std::to_string(pick(forcing)) + " " + kw("YES", "NO") +
                             "\n";
                    break;
                case 2:
                    s += "BUS " + std::string(chance(50) ? "TEST " : "") + "@ " + hex(1, 8, false) +
                         "\n";
                    break;
                case 3: s += "RUN UUT " + hex(1, 8, false) + "\n"; break;
                case 4:
                    s += std::string("BEEP ON ") + kw("ERROR", "ERR") + " TRANSITION " +
                         kw("YES", "NO") + "\n";
                    break;
                case 5: s += std::string("EXERCISE ERRORS ") + kw("YES", "NO") + "\n"; break;
                case 6: s += std::string(kw("STALL", "UNSTALL")) + " " + hex(1, 2) + "\n"; break;
                // Gives 10 to 255; the timeout below runs from 0 to 60000.
                case 7: s += "LINESIZE " + std::to_string(10 + pick(246)) + "\n"; break;
                case 8: s += "TIMEOUT " + std::to_string(pick(60001)) + "\n"; break;
                case 9: s += "NEWLINE " + hex(1, 8, false) + "\n"; break;
                case 10: s += std::string("POD ") + kw("Z80", "68K'X/1") + "\n"; break;
                case 11: {
                    s += "<AUTOBOOT>\n";
                    int n = 1 + pick(3);
                    for (int l = 0; l < n; ++l) s += data_line(1 + pick(40)) + "\n";
                    break;
                }
                default: s += "TIMEOUT 100\n"; break;
                }
            }
        } else {
            s += "ADDRESS SPACE\n";
            int entries = 1 + pick(4);
            for (int i = 0; i < entries; ++i) {
                // As in range(), the start stays below the end: FFF at most against 10000 at
                // least.
                std::string r =
                    chance(40) ? hex(1, 4, false) : hex(1, 3, false) + " - 1" + hex(4, 7);
                switch (pick(3)) {
                case 0:
                    s +=
                        "I/O " + r + " BITS " + std::string(1, "123456789ABCDEF"[pick(15)]) + "F\n";
                    break;
                case 1: s += "RAM @ " + r + "\n"; break;
                default: s += "ROM " + r + " SIG " + hex(1, 4) + "\n"; break;
                }
            }
        }
    }
    return s;
}

// The program list is complete before any statement is written, so EXECUTE can refer forwards. The
// first pass of the loop below always adds a program, which operand() depends on.
std::string Gen::source() {
    programs_.clear();
    program_names_.clear();
    registers_.clear();
    int count = 1 + pick(4);
    int number = pick(10);
    bool names = chance(25);
    for (int i = 0; i < count && number < 100; ++i) {
        // A named program takes the number after the one before it.
        bool named = names && chance(60);
        // If the last program is 7 and the next number drawn is 12, a named one still gets 8. Four
        // programs reach 9 + 3 * 20 = 69 at most, so the limit of 99 comes into play only if the
        // draws are widened.
        int n = named ? (programs_.empty() ? 0 : programs_.back() + 1) : number;
        if (n > 99 || (!programs_.empty() && n <= programs_.back())) break;
        programs_.push_back(n);
        program_names_.push_back(named ? "PRG" + std::to_string(i) : "");
        number = n + 1 + pick(20);
    }
    std::string s = setup();
    if (chance(30)) {
        s += "DECLARATIONS\nASSIGN REG " + std::string(1, "89ABCDEF"[pick(8)]) + " TO GLB1, GLB2\n";
        registers_ = {"GLB1", "GLB2"};
    }
    global_registers_ = registers_.size();
    for (size_t i = 0; i < programs_.size(); ++i) {
        int p = programs_[i];
        // Drops LOC1 of the program before, which would otherwise be used where it is not
        // declared. The global names stay.
        registers_.resize(global_registers_);
        s += "PROGRAM " + (program_names_[i].empty() ? std::to_string(p) : program_names_[i]) +
             (chance(10) ? " 1 BYTES" : "") + "\n";
        bool binary = chance(15);
        if (!binary && chance(30)) {
            s += "DECLARATIONS\nASSIGN REG " + hex(1, 1) + " TO LOC1\n";
            registers_.push_back("LOC1");
        }
        // Has to be settled before the first statement, since jumps and definitions read it
        // through label_text().
        named_labels_ = chance(30);
        if (binary) {
            s += "<BINARY>\n";
            int n = 1 + pick(3);
            for (int l = 0; l < n; ++l) s += data_line(1 + pick(40)) + "\n";
            continue;
        }
        // The labels are chosen before the statements, so that a jump can point up or down the
        // program. Their definitions are put in afterwards.
        defined_labels_.clear();
        int labels = pick(4);
        for (int l = 0; l < labels; ++l) defined_labels_.push_back(pick(16));
        // Each slot left here gets one definition, so a repeat would define a label twice.
        // unique() removes only neighbours, hence the sort: draws of 5, 12, 5 become 5, 12.
        std::sort(defined_labels_.begin(), defined_labels_.end());
        defined_labels_.erase(std::unique(defined_labels_.begin(), defined_labels_.end()),
                              defined_labels_.end());
        std::vector<std::string> lines;
        int n = pick(25);
        for (int k = 0; k < n; ++k) lines.push_back(statement());
        for (int slot : defined_labels_) {
            // The + 1 allows a place after the last line, and keeps the argument of pick() at 1
            // when the program has no statements.
            size_t at = static_cast<size_t>(pick(static_cast<int>(lines.size()) + 1));
            std::string def = label_text(slot) + ":" +
                              (chance(50)   ? " " + statement()
                               : chance(20) ? " LABEL " + label_text(slot)
                                            : "");
            lines.insert(lines.begin() + static_cast<long>(at), def);
        }
        for (const std::string& l : lines) s += l + "\n";
    }
    return s;
}

TEST(KhexRandom, CompileRecoverCompileGivesTheSameBytes) {
    Gen gen(k_seed);
    // The generator lives across rounds, so a late round cannot be reproduced by starting at its
    // number. The ASSERT checks end the run at the first round that fails.
    for (int round = 0; round < k_rounds; ++round) {
        std::string source = gen.source();
        SCOPED_TRACE("round " + std::to_string(round) + "\n" + source);
        ScratchDir dir;
        auto first = compile_source(source);
        ASSERT_TRUE(first.hex_kept) << first.console;
        auto recovered = run_khex(KhexCommand::source, first.hex);
        ASSERT_EQ(recovered.status, 0) << recovered.err;
        // Equal bytes would not reveal a body recovered as BINARY, because that form also compiles
        // back to the same bytes. The markers are therefore counted in both texts; the angle
        // brackets keep the word BINARY in a comment from being counted.
        size_t binaries = 0, written = 0;
        for (size_t at = recovered.out.find("<BINARY>"); at != std::string::npos;
             at = recovered.out.find("<BINARY>", at + 1))
            ++binaries;
        for (size_t at = source.find("<BINARY>"); at != std::string::npos;
             at = source.find("<BINARY>", at + 1))
            ++written;
        ASSERT_EQ(binaries, written) << recovered.out << recovered.err;
        auto second = compile_source(recovered.out);
        ASSERT_TRUE(second.hex_kept) << second.console << recovered.out;
        ASSERT_EQ(second.hex, first.hex) << recovered.out;
        ASSERT_EQ(run_khex(KhexCommand::show, first.hex).status, 0);
    }
}

}  // namespace
