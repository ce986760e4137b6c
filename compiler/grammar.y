/* The KPX grammar: an LALR(1) parser over the lexer's tokens whose actions write the hex file
   as soon as each piece is recognised. There is no syntax tree. Actions that read the lexer's
   current number or name stand right after that token, where the parser reduces without
   reading a look-ahead token, so the listing and the byte order follow the source. */
%code requires {
#include "codegen.h"
}
%{
#include <cstring>

#include "compiler/kpx.h"
#include "codegen.h"
#include "keycodes.h"

/* The parser's state and value stacks hold 150 entries; pushing the 151st is
   ERR_STACK_OVERFLOW (see yyerror). */
#define YYINITDEPTH 151
#define YYMAXDEPTH 151

int yylex();
void yyerror(const char* message);
%}

%define api.value.type {SemValue}
/* Shift/reduce: optional parts before lists (setup items, space entries, repeat suffixes, the
   blank lines after an autoboot block's first line, the error token), resolved by shifting.
   An empty file is a source_file whose three parts are all empty. */
%expect 25

/* Keywords, one token per spelling; aliases (EX, RD, WR, IO, BIT, BTS, ERR, ERRORS) share the
   token of the word they stand for. */
%token TK_ACTIVE TK_ADDRESS TK_AND TK_ASSIGN TK_ATOG TK_AUTO TK_AUTOBOOT TK_AUX TK_BAD TK_BEEP
%token TK_BINARY TK_BITS TK_BUS TK_BYTES TK_CONTROL TK_CPL TK_CTL TK_DATA TK_DEC
%token TK_DECLARATIONS TK_DPY TK_DTOG TK_ENABLE TK_ERROR TK_EXECUTE TK_EXERCISE TK_FORCE
%token TK_FORCELN TK_FREE TK_GOTO TK_IO TK_IF TK_ILLEGAL TK_INC TK_INCLUDE TK_INFORMATION
%token TK_INTERRUPT TK_LABEL TK_LEARN TK_LINE TK_LINESIZE TK_LONG TK_LOOP TK_NEWLINE TK_NO
%token TK_ON TK_OR TK_POD TK_POWER TK_PROBE TK_PROGRAM TK_RAM TK_RAMP TK_READ TK_REG TK_REPT
%token TK_ROM TK_RUN TK_SETUP TK_SHL TK_SHORT TK_SHR TK_SIG TK_SPACE TK_STALL TK_STOP TK_STS
%token TK_SUPPLY TK_SYNC TK_TEST TK_TIMEOUT TK_TO TK_TRANSITION TK_TRAP TK_UNSTALL TK_UUT
%token TK_WALK TK_WRITE TK_YES
/* Word and number classes, the two-character >=, and the end of a line. */
%token TK_NAME TK_DECNUM TK_HEXNUM TK_HEXWORD TK_GE TK_EOL

%%

source_file
  : eols_opt sections_opt { cg_sections_done(); } program_list { cg_end_of_file(); }
  ;

eols_opt : %empty | eols ;
eols : TK_EOL | eols TK_EOL ;

sections_opt : %empty | sections ;
sections : section | sections section ;
section : declarations_section | setup_section | address_space_section ;

declarations_section : TK_DECLARATIONS eols assign_list_opt ;

setup_section : TK_SETUP information_opt eols setup_items_opt ;

address_space_section : TK_ADDRESS TK_SPACE information_opt eols space_entries_opt ;

information_opt : %empty | TK_INFORMATION ;

/* The autoboot block carries its own ends of line (see autoboot_block). */
setup_items_opt
  : %empty
  | setup_item eols
  | setup_items_opt setup_item eols
  | autoboot_block
  | setup_items_opt autoboot_block
  ;

setup_item : state_item | record_item | error ;

state_item
  : TK_TRAP trap_condition                        { cg_trap($2.kind); }
  | TK_ENABLE dash_opt yes_no                     { cg_enable($3.kind != 0); }
  | TK_BUS test_opt at_opt number                 { cg_bus_address(false); }
  | TK_RUN TK_UUT at_opt number                   { cg_bus_address(true); }
  ;

record_item
  : TK_BEEP TK_ON TK_ERROR TK_TRANSITION dash_opt yes_no   { put_setup_record(rec::BEEP, $6.kind); }
  | TK_EXERCISE TK_ERROR dash_opt yes_no          { put_setup_record(rec::EXERCISE, $4.kind); }
  | TK_STALL number                               { cg_value_record(rec::STALL); }
  | TK_UNSTALL number                             { cg_value_record(rec::UNSTALL); }
  | TK_LINESIZE TK_DECNUM                         { cg_value_record(rec::LINESIZE); }
  | TK_TIMEOUT TK_DECNUM                          { cg_value_record(rec::TIMEOUT); }
  | TK_NEWLINE number                             { cg_value_record(rec::NEWLINE); }
  | TK_POD                                        { cg_pod(); }
  ;

/* The blank lines after the first hex line belong to that line, so a one-line block ends
   without one more blank line; after a later line one blank line ends the block. */
autoboot_block
  : '<' TK_AUTOBOOT '>' { cg_autoboot_start(); } eols autoboot_lines eols_opt
                                                  { cg_autoboot_finish(); }
  ;

autoboot_lines
  : hex_data_line eols
  | autoboot_lines hex_data_line TK_EOL
  ;

/* The value of a TRAP answer: a trap bit, or trap::UNCHANGED for an answer that leaves the
   mask as it is. */
trap_condition
  : TK_BAD TK_POWER TK_SUPPLY dash_opt yes_no
        { $$ = sem_kind($5.kind ? trap::UNCHANGED : trap::BAD_POWER_SUPPLY); }
  | TK_ILLEGAL TK_ADDRESS dash_opt yes_no
        { $$ = sem_kind($4.kind ? trap::UNCHANGED : trap::ILLEGAL_ADDRESS); }
  | TK_ACTIVE TK_INTERRUPT dash_opt yes_no
        { $$ = sem_kind($4.kind ? trap::ACTIVE_INTERRUPT : trap::UNCHANGED); }
  | TK_ACTIVE TK_FORCE TK_LINE dash_opt yes_no
        { $$ = sem_kind($5.kind ? trap::UNCHANGED : trap::ACTIVE_FORCE_LINE); }
  | TK_CONTROL TK_ERROR dash_opt yes_no
        { $$ = sem_kind($4.kind ? trap::UNCHANGED : trap::CONTROL_ERROR); }
  | TK_ADDRESS TK_ERROR dash_opt yes_no
        { $$ = sem_kind($4.kind ? trap::UNCHANGED : trap::ADDRESS_ERROR); }
  | TK_DATA TK_ERROR dash_opt yes_no
        { $$ = sem_kind($4.kind ? trap::UNCHANGED : trap::DATA_ERROR); }
  ;

yes_no
  : TK_YES                                        { $$ = sem_kind(1); }
  | TK_NO                                         { $$ = sem_kind(0); }
  ;

dash_opt : %empty | '-' ;
at_opt : %empty | '@' ;
test_opt : %empty | TK_TEST ;

number
  : TK_HEXNUM                                     { $$ = sem_number(TK_HEXNUM); }
  | TK_DECNUM                                     { $$ = sem_number(TK_DECNUM); }
  ;

hex_data_line : number { cg_hex_line_digits(); } checksum_opt ;

checksum_opt
  : %empty                                        { cg_hex_line_checksum(false); }
  | '*' number                                    { cg_hex_line_checksum(true); }
  | '$' number                                    { cg_hex_line_checksum(true); }
  ;

space_entries_opt
  : %empty
  | space_entry eols
  | space_entries_opt space_entry eols
  ;

space_entry
  : TK_IO { put_byte(rec::SPACE); } at_opt space_range { cg_space_kind(rec::SPACE_IO); }
        TK_BITS number                            { cg_space_mask(); }
  | TK_RAM { put_byte(rec::SPACE); } at_opt space_range { cg_space_kind(rec::SPACE_RAM); }
  | TK_ROM { put_byte(rec::SPACE); } at_opt space_range { cg_space_kind(rec::SPACE_ROM); }
        TK_SIG number                             { cg_space_signature(); }
  | error
  ;

space_range
  : space_address                                 { cg_space_address_again($1); }
  | space_address '-' space_address               { cg_space_range_check($1, $3); }
  ;

space_address
  : TK_HEXNUM                 { $$ = sem_number(TK_HEXNUM); cg_space_address(); }
  | TK_DECNUM                 { $$ = sem_number(TK_DECNUM); cg_space_address(); }
  ;

assign_list_opt : %empty | assign_list ;
assign_list : assign_stmt eols | assign_list assign_stmt eols ;

assign_stmt : TK_ASSIGN TK_REG number { cg_assign_register($3); } TK_TO name_list ;

name_list
  : TK_NAME                                       { cg_declare_name(true); }
  | name_list ',' TK_NAME                         { cg_declare_name(false); }
  ;

program_list : %empty | program_list program ;

/* The body's first byte, key::BODY_START, is put once the parser knows the program is not
   BINARY. */
program
  : program_header { cg_body_start(); } local_declarations_opt statements_opt
                                                  { cg_program_end(); }
  | program_header '<' TK_BINARY '>' { cg_binary_start(); } eols binary_lines
                                                  { cg_binary_end(); }
  ;

program_header
  : TK_PROGRAM TK_NAME { cg_header_name(); } byte_count_opt eols
  | TK_PROGRAM TK_DECNUM { cg_header_number(); } byte_count_opt eols
  | error                                         { cg_header_error(); }
  ;

byte_count_opt : %empty | TK_DECNUM { cg_declared_count(); } TK_BYTES ;

binary_lines : hex_data_line eols | binary_lines hex_data_line eols ;

local_declarations_opt : %empty | TK_DECLARATIONS eols assign_list_opt ;

statements_opt : %empty | statement_lines ;
statement_lines : statement eols | statement_lines statement eols ;

statement
  : test_stmt
  | access_stmt
  | control_stmt
  | register_stmt
  | probe_stmt
  | TK_LEARN { put_byte(key::LEARN); } learn_range_opt
  | TK_RUN TK_UUT { put_byte(key::RUN_UUT); } run_address_opt
  | TK_DPY                                        { cg_display(key::DPY); }
  | TK_AUX                                        { cg_display(key::AUX); }
  | error                                         { cg_statement_error(); }
  ;

learn_range_opt : %empty { put_byte(key::END); } | at_opt range ;
run_address_opt : %empty { put_byte(key::END); } | at_opt address ;

test_stmt
  : TK_AUTO { put_byte(key::AUTO); } test_opt
  | TK_BUS { put_byte(key::BUS); } test_opt
  | TK_RAM TK_SHORT { put_byte(key::RAM_SHORT); } ram_range_opt
  | TK_RAM TK_LONG { put_byte(key::RAM_LONG); } ram_range_opt
  | TK_ROM { put_byte(key::ROM); } test_opt rom_operands_opt
  | TK_IO { put_byte(key::IO); } test_opt io_operands_opt
  | test_stmt repeat_suffix
  ;

ram_range_opt : %empty { put_byte(key::END); } | at_opt range ;

rom_operands_opt
  : %empty                                        { put_byte(key::END); }
  | at_opt range TK_SIG signature                 { cg_signature_check($4); put_byte(key::END); }
  ;

io_operands_opt
  : %empty                                        { put_byte(key::END); }
  | at_opt range TK_BITS mask                     { cg_mask_check($4); put_byte(key::END); }
  ;

/* A '*' operand stands for the register that holds its default (keycodes.h, namespace reg);
   the data's register depends on the target, so cg_write_data puts it. */
signature : expression | '*' { cg_default(reg::SIGNATURE); $$ = sem_kind(V_DEFAULT); } ;
mask : expression | '*' { cg_default(reg::MASK); $$ = sem_kind(V_DEFAULT); } ;
bit_number : expression | '*' { cg_default(reg::BIT_NUMBER); $$ = sem_kind(V_DEFAULT); } ;
data : expression | '*' { $$ = sem_kind(V_DEFAULT); } ;

access_stmt
  : TK_READ { put_byte(key::READ); } at_opt read_target
  | TK_WRITE { put_byte(key::WRITE); } at_opt write_target '=' data
                                                  { cg_write_data($4, $6, false); }
  | TK_RAMP { put_byte(key::RAMP); } at_opt target
  | TK_WALK { put_byte(key::WALK); } at_opt target '=' data
                                                  { cg_write_data($4, $6, false); }
  | TK_ATOG { put_byte(key::ATOG); } at_opt target TK_BITS bit_number
                                                  { cg_bit_check($4, $6, false); }
  | TK_DTOG { put_byte(key::DTOG); } at_opt write_target '=' data { cg_write_data($4, $6, true); }
        TK_BITS bit_number                        { cg_bit_check($4, $9, true); }
  | access_stmt repeat_suffix
  ;

read_target
  : TK_STS                                        { put_byte(key::STS_CTL); }
  | address
  | '*'                                           { cg_default(reg::ADDRESS); put_byte(key::END); }
  ;

write_target
  : TK_CTL                                        { put_byte(key::STS_CTL); $$ = sem_kind(V_CTL); }
  | address
  | '*'          { cg_default(reg::ADDRESS); put_byte(key::END); $$ = sem_kind(V_DEFAULT); }
  ;

target
  : address
  | '*'          { cg_default(reg::ADDRESS); put_byte(key::END); $$ = sem_kind(V_DEFAULT); }
  ;

control_stmt
  : TK_EXECUTE { put_byte(key::EXECUTE); g_codegen.execute = true; } program_opt expression
                                          { put_byte(key::END); g_codegen.execute = false; }
  | TK_IF { put_byte(key::IF); } expression comparison expression TK_GOTO { put_byte(key::GOTO); }
        label_ref
  | number ':' { cg_label_define_number($1); } labelled_opt
  | TK_NAME ':' { cg_label_define_name(); } labelled_opt
  | TK_GOTO { put_byte(key::GOTO); } label_ref
  | TK_STOP                                       { put_byte(key::STOP); }
  ;

program_opt : %empty | TK_PROGRAM ;

comparison
  : '>'                                           { put_byte(key::GREATER); }
  | TK_GE                                         { put_byte(key::GREATER); put_byte(key::EQUAL); }
  | '='                                           { put_byte(key::EQUAL); }
  ;

label_ref
  : number                                        { cg_label_ref_number($1); }
  | TK_NAME                                       { cg_label_ref_name(); }
  | error
  ;

labelled_opt
  : %empty
  | statement
  | TK_LABEL number
  | TK_LABEL TK_NAME                              { cg_label_keyword_name(); }
  ;

register_stmt
  : unary_op register_ref
  | TK_NAME '=' { cg_assign_name(); } expression { put_byte(key::END); }
  | TK_REG number '=' { cg_assign_number($2); } expression { put_byte(key::END); }
  ;

register_ref
  : TK_NAME                                       { cg_register_ref_name(); }
  | TK_REG number                                 { cg_register_ref_number($2); }
  ;

probe_stmt
  : TK_READ TK_PROBE                              { put_byte(key::PROBE); }
  | TK_PROBE                                      { put_byte(key::PROBE); }
  | TK_SYNC { put_byte(key::SYNC); } sync_mode
  ;

sync_mode
  : TK_ADDRESS                                    { put_byte(key::SYNC_ADDRESS); }
  | TK_DATA                                       { put_byte(key::SYNC_DATA); }
  | TK_FREE dash_opt TK_RUN                       { put_byte(key::SYNC_FREE_RUN); }
  | number                                        { cg_sync_number($1); }
  ;

range
  : address                                       { put_byte(key::END); }
  | address '-' address                           { cg_range_check($1, $3); }
  ;

address : expression                              { put_byte(key::END); } ;

expression
  : operand
  | operand TK_AND { put_byte(key::AND); } expression  { $$ = $1; }
  | operand TK_OR { put_byte(key::OR); } expression   { $$ = $1; }
  ;

operand
  : number { cg_operand_number($1); } modifiers_opt          { $$ = $1; }
  | TK_REG number { cg_operand_register($2); } modifiers_opt { $$ = sem_kind(V_OTHER); }
  | TK_NAME { cg_operand_name(); } modifiers_opt             { $$ = sem_kind(V_OTHER); }
  ;

modifiers_opt : %empty | modifiers ;
modifiers : modifier | modifiers modifier ;

modifier
  : unary_op
  | unary_op TK_DECNUM                            { cg_modifier_count(); }
  ;

unary_op
  : TK_CPL                                        { cg_unary(key::CPL); }
  | TK_DEC                                        { cg_unary(key::DEC); }
  | TK_INC                                        { cg_unary(key::INC); }
  | TK_SHL                                        { cg_unary(key::SHL); }
  | TK_SHR                                        { cg_unary(key::SHR); }
  ;

repeat_suffix
  : repts
  | repts TK_LOOP                                 { put_byte(key::LOOP); }
  | TK_LOOP                                       { put_byte(key::LOOP); }
  ;
repts
  : TK_REPT                                       { put_byte(key::REPT); }
  | repts TK_REPT                                 { put_byte(key::REPT); }
  ;

%%

int yylex() { return next_token(); }

// Bison reports a syntax error only outside recovery, and "memory exhausted" when the stack
// would grow past its 150 entries.
void yyerror(const char* message) {
    if (std::strcmp(message, "memory exhausted") == 0)
        report_error(ERR_STACK_OVERFLOW);
    else
        report_error(ERR_SYNTAX);
}

int parse() { return yyparse() == 0 ? 0 : 1; }
