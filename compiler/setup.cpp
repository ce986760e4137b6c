// KPX setup sections: the FORCELN section parser the lexer hands over to, the SETUP items and
// their records, the autoboot block, the ADDRESS SPACE entries and the DECLARATIONS of
// register names. The records describe the unit under test to the instrument before any
// program runs; their layouts are fixed by the instrument.
#include <cstring>

#include "codegen.h"
#include "grammar.tab.h"
#include "keycodes.h"

namespace {

constexpr int SPACE_ZERO_FILL_VALUE = 5;  // zeros after the kind byte before a mask or signature
constexpr int SPACE_ZERO_FILL_RAM = 9;
constexpr int ADDRESS_DIGITS_MAX = 8;

uint32_t decimal_value(const std::string& text) {
    uint64_t v = 0;
    for (char c : text) {
        v = v * 10 + static_cast<uint64_t>(c >= '0' && c <= '9' ? c - '0' : 0);
        if (v > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

bool is_word_token(int token) {
    return token >= TK_ACTIVE && token <= TK_HEXWORD && token != TK_DECNUM && token != TK_HEXNUM;
}

// The text a token adds to a forcing-line name.
std::string forcing_text(int token) {
    if (token == TK_DECNUM || token == TK_HEXNUM) return g_lex.number;
    if (is_word_token(token)) return g_lex.name;
    if (token == TK_GE) return ">=";
    if (token > 0 && token < 256) return std::string(1, static_cast<char>(token));
    return {};
}

[[noreturn]] void forceln_fail(int code) {
    report_error(code);
    stop_run();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FORCELN section: FORCELN name = n | BUSADR = address | UUTADR = address, one per line.

int forceln_section(int token) {
    enum class State { start, name, number, end_of_line, address_equals, address };
    State state = State::start;
    std::string name;
    std::string* target = nullptr;
    for (;;) {
        switch (state) {
        case State::start:
            if (token == TK_FORCELN) {
                name.clear();
                state = State::name;
            } else if (is_word_token(token) && g_lex.name == "BUSADR") {
                target = &g_setup.bus_address;
                state = State::address_equals;
            } else if (is_word_token(token) && g_lex.name == "UUTADR") {
                target = &g_setup.uut_address;
                state = State::address_equals;
            } else if (token != TK_EOL) {
                return token;
            }
            break;
        case State::name:
            if (token == '=') {
                state = State::number;
            } else if (token == TK_EOL || token == 0) {
                forceln_fail(ERR_SYNTAX);
            } else {
                std::string more = forcing_text(token);
                if (name.size() + more.size() > static_cast<size_t>(rec::NAME_CHARS_MAX))
                    forceln_fail(ERR_FORCING_LINE_NAME);
                name += more;
            }
            break;
        case State::number:
            if (token == TK_DECNUM && g_lex.number.size() == 1 && g_lex.number[0] <= '7') {
                int slot = g_lex.number[0] - '0';
                std::memset(g_setup.line_names[slot], 0, sizeof g_setup.line_names[slot]);
                std::memcpy(g_setup.line_names[slot], name.data(), name.size());
                g_setup.defined_lines |= static_cast<uint8_t>(1u << slot);
                g_setup.enabled_lines |= static_cast<uint8_t>(1u << slot);
                state = State::end_of_line;
            } else if (token == TK_DECNUM) {
                forceln_fail(ERR_BITNUMBER);
            } else {
                forceln_fail(ERR_SYNTAX);
            }
            break;
        case State::end_of_line:
            if (token != TK_EOL) forceln_fail(ERR_SYNTAX);
            state = State::start;
            break;
        case State::address_equals:
            if (token != '=') forceln_fail(ERR_SYNTAX);
            state = State::address;
            break;
        case State::address:
            if (token != TK_HEXNUM && token != TK_DECNUM) forceln_fail(ERR_SYNTAX);
            if (g_lex.number.size() > static_cast<size_t>(ADDRESS_DIGITS_MAX))
                forceln_fail(ERR_ADDRESS);
            *target = g_lex.number;
            state = State::end_of_line;
            break;
        }
        token = next_token();
    }
}

// ---------------------------------------------------------------------------------------------
// SETUP items

// state_item : TRAP trap_condition  -- UNCHANGED leaves the mask, ACTIVE_INTERRUPT (off by
// default) sets its bit, any other trap bit is cleared.
void cg_trap(int value) {
    if (value == trap::UNCHANGED) return;
    if (value == trap::ACTIVE_INTERRUPT)
        g_setup.trap_mask |= trap::ACTIVE_INTERRUPT;
    else
        g_setup.trap_mask &= static_cast<uint8_t>(~value);
}

// state_item : ENABLE dash_opt yes_no  -- the line named after ENABLE (slot 0 when unknown).
void cg_enable(bool yes) {
    int slot = g_lex.forcing_slot;
    if (slot < 0 || slot >= FORCING_SLOTS) {
        report_error(ERR_FORCING_LINE);
        slot = 0;
    }
    uint8_t bit = static_cast<uint8_t>(1u << slot);
    if (yes)
        g_setup.enabled_lines |= bit;
    else
        g_setup.enabled_lines &= static_cast<uint8_t>(~bit);
}

// state_item : BUS [TEST] at_opt number | RUN UUT at_opt number
void cg_bus_address(bool uut) {
    if (g_lex.number.size() > static_cast<size_t>(ADDRESS_DIGITS_MAX)) {
        report_error(ERR_ADDRESS);
        return;
    }
    (uut ? g_setup.uut_address : g_setup.bus_address) = g_lex.number;
}

// record_item : STALL | UNSTALL | LINESIZE | TIMEOUT | NEWLINE with its number. A value that
// fails its check puts nothing, and the empty record is still ended.
void cg_value_record(int code) {
    const std::string& text = g_lex.number;
    bool ok = true;
    int kind = TK_HEXNUM;
    switch (code) {
    case rec::STALL:
    case rec::UNSTALL: ok = text.size() <= 2; break;
    case rec::LINESIZE: {
        uint32_t v = decimal_value(text);
        ok = v >= 10 && v <= 255;
        kind = TK_DECNUM;
        break;
    }
    case rec::TIMEOUT:
        ok = decimal_value(text) <= 60000;
        kind = TK_DECNUM;
        break;
    default:  // NEWLINE
        ok = text.size() <= static_cast<size_t>(ADDRESS_DIGITS_MAX);
        break;
    }
    if (!ok) {
        report_error(ERR_VALUE);
    } else {
        put_byte(code);
        put_value32(text, kind);
    }
    end_record();
}

// record_item : POD  -- record 0C with the first 6 characters of the name.
void cg_pod() {
    const std::string& name = g_lex.pod_name;
    put_byte(rec::POD);
    for (int i = 0; i < rec::NAME_BYTES; ++i) {
        bool used = i < rec::NAME_CHARS_MAX && static_cast<size_t>(i) < name.size();
        put_byte(used ? static_cast<unsigned char>(name[static_cast<size_t>(i)]) : 0);
    }
    end_record();
}

void cg_autoboot_start() {
    g_codegen.autoboot = true;
    autoboot_start();
}

void cg_autoboot_finish() {
    autoboot_finish();
    g_codegen.autoboot = false;
}

// hex_data_line : number checksum_opt
void cg_hex_line_digits() { hex_data_digits(g_codegen.autoboot); }

void cg_hex_line_checksum(bool given) { hex_data_checksum(given ? g_lex.number.c_str() : nullptr); }

// ---------------------------------------------------------------------------------------------
// ADDRESS SPACE entries: 19, start, end, kind, then a mask, a signature or zeros.

// space_address : HEXNUM | DECNUM  -- read as hex whatever its digits.
void cg_space_address() {
    if (g_lex.number.size() > static_cast<size_t>(ADDRESS_DIGITS_MAX)) {
        report_error(ERR_ADDRESS);
        return;
    }
    put_value32(g_lex.number, TK_HEXNUM);
}

// space_range : space_address  -- the end address is the start address.
void cg_space_address_again(const SemValue& a) {
    if (a.len > ADDRESS_DIGITS_MAX) return;
    put_value32(a.text, TK_HEXNUM);
}

void cg_space_range_check(const SemValue& first, const SemValue& last) {
    cg_range_check(first, last);
}

void cg_space_kind(int kind_byte) {
    put_byte(kind_byte);
    int zeros = kind_byte == rec::SPACE_RAM ? SPACE_ZERO_FILL_RAM : SPACE_ZERO_FILL_VALUE;
    for (int i = 0; i < zeros; ++i) put_byte(0);
    if (kind_byte == rec::SPACE_RAM) end_record();
}

// space_entry : I/O ... BITS number  -- a mask of at most 8 digits with no digit 0.
void cg_space_mask() {
    const std::string& text = g_lex.number;
    if (text.size() > static_cast<size_t>(ADDRESS_DIGITS_MAX) ||
        text.find('0') != std::string::npos)
        report_error(ERR_BITMASK);
    else
        put_value32(text, TK_HEXNUM);
    end_record();
}

// space_entry : ROM ... SIG number  -- the signature's digits right-justified in 4, then 0000.
void cg_space_signature() {
    const std::string& text = g_lex.number;
    if (text.size() > 4) {
        report_error(ERR_SIGNATURE);
    } else {
        std::string value = std::string(4 - text.size(), '0') + text + "0000";
        put_value32(value, TK_HEXNUM);
    }
    end_record();
}

// ---------------------------------------------------------------------------------------------
// DECLARATIONS: ASSIGN REG n TO name, name ...  (global before the first program)

// assign_stmt : ASSIGN REG number ...  -- n is one hex digit.
void cg_assign_register(const SemValue& n) {
    g_codegen.assign_refused = false;
    g_codegen.assign_register = -1;
    if (n.len != 1) {
        report_error(ERR_REGISTER_NUMBER);
        return;
    }
    char c = n.text[0];
    g_codegen.assign_register = (c >= '0' && c <= '9') ? c - '0' : c - 'A' + 10;
}

// name_list : NAME | name_list ',' NAME
void cg_declare_name(bool first) {
    bool global = !g_codegen.in_program;
    if (g_codegen.assign_register < 0) return;
    if (first && global && g_codegen.assign_register < 8) {
        // Registers 0-7 are the programs' own; the whole statement is refused.
        report_error(ERR_GLOBAL_REG07);
        g_codegen.assign_refused = true;
    }
    if (g_codegen.assign_refused) return;
    const std::string& name = g_lex.name;
    bool known = g_lex.kind != 'U';
    if (known && !(!global && g_lex.found_global)) {
        report_error(ERR_REDEFINE, name);
        return;
    }
    const char digit[2] = {"0123456789ABCDEF"[g_codegen.assign_register], '\0'};
    define_symbol(global, name, 'R', digit);
}
