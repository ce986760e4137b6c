/* The KPX grammar: an LALR(1) parser over the lexer's tokens whose actions write the hex file
   as soon as each piece is recognised. There is no syntax tree. */
%{
#include "compiler/kpx.h"
int yylex();
void yyerror(const char* message);
%}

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
source_file : %empty ;
%%
