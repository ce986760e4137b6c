// KPX statement code and program frame: the parser's actions for operands, expressions,
// ranges, default entries, every statement, labels, display texts, and the frame around each
// program (header, 53, body, 50, label table, byte count, '$') and the end of the file. The
// instrument runs these key codes as if they had been typed on its keypad.
#include "codegen.h"

#include <cstring>

#include "grammar.tab.h"
#include "keycodes.h"

CodegenState g_codegen;

namespace {

constexpr const char* SYMBOLIC_PAD = "           ";  // 11 blanks: no name in the program line

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The digit keys of a whole number text.
void put_digits(const char* text, int len) {
    for (int i = 0; i < len; ++i) cg_put_digit(text[i]);
}

bool is_number(const SemValue& v) { return v.kind == TK_HEXNUM || v.kind == TK_DECNUM; }

// Hex comparison of two number texts that ignores leading zeros: a > b.
bool hex_greater(const SemValue& a, const SemValue& b) {
    const char* x = a.text;
    const char* y = b.text;
    while (*x == '0' && x[1] != '\0') ++x;
    while (*y == '0' && y[1] != '\0') ++y;
    size_t lx = std::strlen(x), ly = std::strlen(y);
    if (lx != ly) return lx > ly;
    return std::strcmp(x, y) > 0;
}

bool only_binary_digits(const char* text, int count) {
    for (int i = 0; i < count && text[i] != '\0'; ++i)
        if (text[i] != '0' && text[i] != '1') return false;
    return true;
}

std::string register_text(const std::string& digit) { return "REG" + digit; }

// The end of every program: its bytes into the total, its last record with '$', and the
// program's own state cleared for the next one.
void finish_program(int count) {
    g_codegen.total_bytes += count;
    put_marker('$');
    end_record();
    program_locals_clear();
    g_record.records_written = 0;
    g_codegen.in_program = false;
    g_codegen.declared_count = -1;
}

}  // namespace

SemValue sem_kind(int kind) {
    SemValue v{};
    v.kind = kind;
    return v;
}

SemValue sem_number(int kind) {
    SemValue v{};
    v.kind = kind;
    const std::string& t = g_lex.number;
    v.len = static_cast<int>(t.size());
    size_t keep = t.size() < static_cast<size_t>(SEM_TEXT_MAX) ? t.size() : SEM_TEXT_MAX;
    std::memcpy(v.text, t.data(), keep);
    v.text[keep] = '\0';
    uint64_t dec = 0;
    for (char c : t) {
        dec = dec * 10 + static_cast<uint64_t>(digit_value(c) % 10);
        if (dec > UINT32_MAX) {
            dec = UINT32_MAX;
            break;
        }
    }
    v.dec = static_cast<uint32_t>(dec);
    return v;
}

void codegen_reset() { g_codegen = CodegenState{}; }

// ---------------------------------------------------------------------------------------------
// Operands

void cg_put_digit(char c) { put_byte(digit_value(c)); }

// operand : number modifiers_opt  -- the digits; inside EXECUTE the number is a program.
void cg_operand_number(const SemValue& n) {
    if (g_codegen.execute && n.kind == TK_HEXNUM) {
        report_error(ERR_PROGRAM_NUMBER);
        return;
    }
    if (n.len > key::NUMBER_DIGITS_MAX) {
        report_error(ERR_VALUE);
        return;
    }
    put_digits(n.text, n.len);
    if (g_codegen.execute) {
        if (n.dec >= PROGRAM_NUMBERS)
            report_error(ERR_PROGRAM_NUMBER);
        else if (!g_program_map[n.dec])
            report_error(WARN_PROGRAM_NOT_FOUND);
    }
}

// operand : REG number modifiers_opt  -- 38 and the register digit.
void cg_operand_register(const SemValue& n) {
    put_byte(key::REGISTER);
    cg_register_ref_number(n);
}

// operand : NAME modifiers_opt
void cg_operand_name() {
    std::string name = g_lex.name;
    if (g_codegen.execute) {
        char kind = g_lex.kind;
        if (!check_symbol_kind(kind, SymbolWanted::program_or_register, name)) return;
        std::string value = g_lex.value;
        if (kind == 'P') {
            put_digits(value.c_str(), static_cast<int>(value.size()));
            if (g_options.symbolic) list_substitute(value);
        } else {
            put_byte(key::REGISTER);
            put_digits(value.c_str(), static_cast<int>(value.size()));
            if (g_options.symbolic) list_substitute(register_text(value));
        }
        return;
    }
    // The 38 goes out even when the name is no register.
    put_byte(key::REGISTER);
    if (!check_symbol_kind(g_lex.kind, SymbolWanted::register_name, name)) return;
    put_digits(g_lex.value.c_str(), static_cast<int>(g_lex.value.size()));
    if (g_options.symbolic) list_substitute(register_text(g_lex.value));
}

// unary_op : CPL | DEC | INC | SHL | SHR
void cg_unary(int code) {
    put_byte(code);
    g_codegen.last_unary = code;
}

// modifier : unary_op DECNUM  -- the count n writes the code n - 1 more times. The count is
// read as the instrument's 16-bit integer, so a count above 32767 writes the code once.
void cg_modifier_count() {
    unsigned value = 0;
    for (char c : g_lex.number) value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFFF;
    int count = static_cast<int16_t>(value);
    for (int i = 1; i < count; ++i) put_byte(g_codegen.last_unary);
}

// range : address '-' address  -- the end address is complete; error 7 when start > end.
void cg_range_check(const SemValue& first, const SemValue& last) {
    if (is_number(first) && is_number(last) && hex_greater(first, last)) report_error(ERR_RANGE);
}

// '*' as an operand: the register that stands for it, listed as REG and its digit.
void cg_default(int digit) {
    put_byte(key::REGISTER);
    put_byte(digit);
    if (g_options.defaults)
        list_substitute(register_text(std::string(1, "0123456789ABCDEF"[digit])));
}

// ---------------------------------------------------------------------------------------------
// Statements

// The data of WRITE, WALK and DTOG: the default register for '*', the checks of CTL data, 1C.
void cg_write_data(const SemValue& target, const SemValue& data, bool dtog) {
    bool ctl = target.kind == V_CTL;
    if (data.kind == V_DEFAULT) {
        cg_default(ctl ? reg::CTL_DATA : reg::DATA);
    }
    if (ctl) {
        // The control register takes a bit pattern: binary digits only.
        if (data.kind == TK_HEXNUM)
            report_error(ERR_BINARY_EXPECTED);
        else if (data.kind == TK_DECNUM && !only_binary_digits(data.text, dtog ? SEM_TEXT_MAX : 8))
            report_error(ERR_BINARY_EXPECTED);
    }
    put_byte(key::END);
}

// The bit number of ATOG and DTOG, then 1C.
void cg_bit_check(const SemValue& target, const SemValue& bit, bool dtog) {
    uint32_t highest = (dtog && target.kind == V_CTL) ? 7 : 31;
    if (bit.kind == TK_HEXNUM || (bit.kind == TK_DECNUM && bit.dec > highest))
        report_error(ERR_BITNUMBER);
    put_byte(key::END);
}

void cg_signature_check(const SemValue& signature) {
    if (is_number(signature) && signature.len > 4) report_error(ERR_SIGNATURE);
}

void cg_mask_check(const SemValue& mask) {
    if (mask.kind == TK_DECNUM && mask.dec == 0) report_error(ERR_BITMASK);
}

// register_ref : NAME  -- after a unary operator: the digit alone.
void cg_register_ref_name() {
    if (!check_symbol_kind(g_lex.kind, SymbolWanted::register_name, g_lex.name)) return;
    put_digits(g_lex.value.c_str(), static_cast<int>(g_lex.value.size()));
    if (g_options.symbolic) list_substitute(register_text(g_lex.value));
}

// register_ref : REG number  -- one hex digit; a longer number is error 22, still written.
void cg_register_ref_number(const SemValue& n) {
    if (n.len != 1) report_error(ERR_REGISTER_NUMBER);
    if (n.len <= key::NUMBER_DIGITS_MAX) put_digits(n.text, n.len);
}

// register_stmt : NAME '=' expression  -- 44 and the register digit.
void cg_assign_name() {
    put_byte(key::ASSIGN);
    if (!check_symbol_kind(g_lex.kind, SymbolWanted::register_name, g_lex.name)) return;
    put_digits(g_lex.value.c_str(), static_cast<int>(g_lex.value.size()));
    if (g_options.symbolic) list_substitute(register_text(g_lex.value) + " =");
}

// register_stmt : REG number '=' expression
void cg_assign_number(const SemValue& n) {
    put_byte(key::ASSIGN);
    cg_register_ref_number(n);
}

// sync_mode : number  -- one digit, else a syntax error.
void cg_sync_number(const SemValue& n) {
    if (n.len != 1) {
        report_error(ERR_SYNTAX);
        return;
    }
    cg_put_digit(n.text[0]);
}

// control_stmt : number ':' labelled_opt  -- one hex digit; the slot is defined here, at
// its 2B key.
void cg_label_define_number(const SemValue& n) {
    label_settle_style('H');
    if (n.len != 1) {
        report_error(ERR_LABEL_NUMBER);
        return;
    }
    int slot = digit_value(n.text[0]);
    label_use_hex(slot);
    label_record_offset(slot);
    put_byte(key::LABEL);
    put_byte(slot);
}

// control_stmt : NAME ':' labelled_opt  -- looked up in this program's table only.
void cg_label_define_name() {
    label_settle_style('I');
    std::string name = g_lex.name;
    char kind = lookup_local_symbol(name);
    if (!check_symbol_kind(kind, SymbolWanted::label, name)) return;
    int slot = digit_value(g_lex.value.empty() ? '0' : g_lex.value[0]);
    label_record_offset(slot);
    put_byte(key::LABEL);
    put_byte(slot);
    if (g_options.symbolic) list_substitute(g_lex.value + ":");
}

// label_ref : number
void cg_label_ref_number(const SemValue& n) {
    label_settle_style('H');
    if (n.len != 1) {
        report_error(ERR_LABEL_NUMBER);
        cg_put_digit(n.text[0]);
        return;
    }
    int slot = digit_value(n.text[0]);
    label_use_hex(slot);
    put_byte(slot);
}

// label_ref : NAME  -- labels are local: a global symbol of that name does not count.
void cg_label_ref_name() {
    label_settle_style('I');
    std::string name = g_lex.name;
    char kind = lookup_local_symbol(name);
    if (!check_symbol_kind(kind, SymbolWanted::label, name)) return;
    put_digits(g_lex.value.c_str(), static_cast<int>(g_lex.value.size()));
    if (g_options.symbolic) list_substitute(g_lex.value);
}

// labelled_opt : LABEL NAME  -- writes nothing; the listing shows the slot of a label.
void cg_label_keyword_name() {
    if (!g_options.symbolic) return;
    if (lookup_local_symbol(g_lex.name) == 'L') list_substitute(g_lex.value);
}

// statement : DPY | AUX  -- the code, the text as characters with bit 7 set, 74.
void cg_display(int code) {
    put_byte(code);
    std::string text = g_lex.display_text;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (!text.empty()) {
        // The first character only separates the text from the keyword.
        char separator = text[0];
        if (separator != ' ' && separator != '\t' && separator != '-') report_error(WARN_SEPARATOR);
        text.erase(0, 1);
    }
    if (text.size() > static_cast<size_t>(key::DISPLAY_MAX)) {
        report_error(WARN_STRING_TOO_LONG, text.substr(key::DISPLAY_MAX));
        text.resize(key::DISPLAY_MAX);
    }
    for (char raw : text) {
        char c = upper(raw);
        if (c == '_') c = ' ';
        unsigned char u = static_cast<unsigned char>(c);
        // The instrument's display has no glyphs for these.
        if (u < ' ' || u > '\\' || std::strchr("&():[", c) != nullptr) {
            report_error(WARN_ILLEGAL_CHAR);
            continue;
        }
        put_byte(u | key::TEXT_BIT);
    }
    put_byte(key::TEXT_END);
}

// statement : error  -- an EXECUTE cut short does not leak into the next statement.
void cg_statement_error() { g_codegen.execute = false; }

// ---------------------------------------------------------------------------------------------
// Program frame

// After the sections, before the first program: the setup block.
void cg_sections_done() {
    if (!g_setup.setup_block_written) write_setup_block();
}

// program_header : PROGRAM DECNUM byte_count_opt eols
void cg_header_number() {
    g_codegen.in_program = true;
    g_codegen.declared_count = -1;
    const std::string& text = g_lex.number;
    con_printf("Program %2s ", text.c_str());
    if (g_symbolic_names) con_printf("%s", SYMBOLIC_PAD);
    SemValue n = sem_number(TK_DECNUM);
    if (n.dec >= PROGRAM_NUMBERS) {
        report_error(ERR_PROGRAM_NUMBER);
        // No header record, but offsets count it all the same.
        ++g_record.records_written;
        return;
    }
    put_byte(rec::PROGRAM);
    put_byte(static_cast<int>(n.dec));
    end_record();
}

// program_header : PROGRAM NAME byte_count_opt eols
void cg_header_name() {
    g_codegen.in_program = true;
    g_codegen.declared_count = -1;
    std::string name = g_lex.name;
    put_byte(rec::PROGRAM);
    std::string number;
    if (check_symbol_kind(g_lex.kind, SymbolWanted::program, name)) {
        number = g_lex.value;
        int value = 0;
        for (char c : number) value = value * 10 + (c - '0');
        put_byte(value & 0xFF);
        if (g_options.symbolic) list_substitute(number);
    }
    con_printf("Program %2s ", number.c_str());
    con_printf("(%-8s) ", name.c_str());
    end_record();
}

// program_header : error  -- the header record that was not written still counts.
void cg_header_error() {
    g_codegen.in_program = true;
    g_codegen.declared_count = -1;
    g_codegen.execute = false;
    ++g_record.records_written;
}

// byte_count_opt : DECNUM BYTES
void cg_declared_count() {
    SemValue n = sem_number(TK_DECNUM);
    g_codegen.declared_count = n.dec > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n.dec);
}

void cg_body_start() { put_byte(key::BODY_START); }

// program : program_header local_declarations_opt statements_opt  -- the end of the program.
void cg_program_end() {
    put_byte(key::BODY_END);
    labels_write_table();
    int count = next_body_offset();
    con_printf("- %4d bytes\n", count);
    if (g_codegen.declared_count >= 0 && g_codegen.declared_count != count)
        report_error(WARN_BYTE_COUNT);
    finish_program(count);
    g_codegen.execute = false;
}

void cg_binary_start() { g_codegen.autoboot = false; }

// program : program_header '<' BINARY '>' eols binary_lines
void cg_binary_end() {
    int count = next_body_offset();
    con_printf("- %4d bytes (binary)\n", count);
    finish_program(count);
}

// source_file : ... program_list  -- the end of the file.
void cg_end_of_file() {
    if (!g_setup.setup_block_written) write_setup_block();
    write_end_line();
    con_printf("\n");
    if (g_symbolic_names) con_printf("%s", SYMBOLIC_PAD);
    con_printf("     TOTAL = %4ld bytes\n", g_codegen.total_bytes);
}
