// KPX code generation: the actions the grammar runs while it parses. They turn statements,
// setup items, address-space entries, declarations and the program frame into key codes and
// records through the record writer.
#pragma once

// How this works. The parser (grammar.y) calls one cg_ function at each action point: the
// code of a command as soon as its keyword is read, the digits of a number right after the
// number, the bytes that end an operand or a statement when that piece is complete. A grammar
// symbol's value is a SemValue: the kind of its first operand (a number kind, OTHER, CTL or
// DEFAULT for '*') and, for numbers, the number text, which the checks of a statement read
// after later operands have replaced the lexer's current number. All state that lives across
// actions is in CodegenState and is reset by codegen_reset() at the start of every run.

#include <cstdint>

#include "compiler/kpx.h"

// Values of grammar symbols besides the number kinds TK_HEXNUM and TK_DECNUM.
constexpr int V_OTHER = 0;    // an operand that is a register or a name
constexpr int V_CTL = 1;      // the write target CTL
constexpr int V_DEFAULT = 2;  // '*': a default register

constexpr int SEM_TEXT_MAX = 23;  // characters of a number text kept in a value

struct SemValue {
    int kind;                     // TK_HEXNUM, TK_DECNUM, V_OTHER, V_CTL, V_DEFAULT; or a code
    int len;                      // length of the whole number text
    uint32_t dec;                 // decimal value of the text, UINT32_MAX when it overflows
    char text[SEM_TEXT_MAX + 1];  // uppercase number text (its first SEM_TEXT_MAX characters)
};

struct CodegenState {
    bool execute = false;         // inside an EXECUTE statement: numbers and names are programs
    int last_unary = 0;           // code of the last CPL, DEC, INC, SHL or SHR
    int declared_count = -1;      // byte count declared in the program header, -1 none
    long total_bytes = 0;         // bytes of all programs
    bool in_program = false;      // declarations are local
    bool autoboot = false;        // hex data lines belong to an AUTOBOOT block
    int assign_register = -1;     // digit of the ASSIGN statement, -1 when it was refused
    bool assign_refused = false;  // error 10 was given for this ASSIGN statement
};
extern CodegenState g_codegen;

// The value of the number token just read (g_lex.number), kind TK_HEXNUM or TK_DECNUM.
SemValue sem_number(int kind);
// A value that only carries a kind.
SemValue sem_kind(int kind);

// ---- Operands, expressions, addresses (codegen.cpp)
void cg_put_digit(char c);                    // the digit key of one hex digit
void cg_operand_number(const SemValue& n);    // digits (EXECUTE: program number checks)
void cg_operand_register(const SemValue& n);  // REG n: key::REGISTER and the digit
void cg_operand_name();                       // a NAME operand (EXECUTE or elsewhere)
void cg_unary(int code);                      // CPL DEC INC SHL SHR: its code
void cg_modifier_count();                     // the count after a modifier: code n-1 more times
void cg_range_check(const SemValue& first, const SemValue& last);  // error 7
void cg_default(int digit);  // key::REGISTER and the digit of the register for '*'

// ---- Statements (codegen.cpp)
void cg_write_data(const SemValue& target, const SemValue& data, bool dtog);
void cg_bit_check(const SemValue& target, const SemValue& bit, bool dtog);
void cg_signature_check(const SemValue& signature);
void cg_mask_check(const SemValue& mask);
void cg_register_ref_name();  // after a unary operator: the register digit
void cg_register_ref_number(const SemValue& n);
void cg_assign_name();                     // NAME '=': key::ASSIGN and the register digit
void cg_assign_number(const SemValue& n);  // REG n '=': key::ASSIGN and the digit
void cg_sync_number(const SemValue& n);
void cg_label_define_number(const SemValue& n);
void cg_label_define_name();
void cg_label_ref_number(const SemValue& n);
void cg_label_ref_name();
void cg_label_keyword_name();  // LABEL name after a definition (listing only)
void cg_display(int code);     // key::DPY or key::AUX with the captured text
void cg_statement_error();     // a statement the parser could not match

// ---- Program frame (codegen.cpp)
void cg_sections_done();   // the setup block before the first program
void cg_header_number();   // PROGRAM DECNUM
void cg_header_name();     // PROGRAM NAME
void cg_header_error();    // a header that did not parse
void cg_declared_count();  // the DECNUM of "n BYTES"
void cg_body_start();      // key::BODY_START
void cg_program_end();     // key::BODY_END, labels, count, '$'
void cg_binary_start();
void cg_binary_end();
void cg_end_of_file();  // setup block if none yet, ":00", TOTAL

// ---- Setup items, address space, declarations (setup.cpp)
void cg_trap(int value);
void cg_enable(bool yes);
void cg_bus_address(bool uut);   // BUS / RUN UUT address from g_lex.number
void cg_value_record(int code);  // STALL UNSTALL LINESIZE TIMEOUT NEWLINE
void cg_pod();
void cg_autoboot_start();
void cg_autoboot_finish();
void cg_hex_line_digits();
void cg_hex_line_checksum(bool given);
void cg_space_address();                         // one address of an entry, put at once
void cg_space_address_again(const SemValue& a);  // a single address is also the end address
void cg_space_kind(int kind_byte);               // rec::SPACE_IO, _RAM or _ROM and the zero fill
void cg_space_mask();
void cg_space_signature();
void cg_space_range_check(const SemValue& first, const SemValue& last);
void cg_assign_register(const SemValue& n);
void cg_declare_name(bool first);
