// khex: reads a hex file back. check lists the faults of its form, show prints what it holds
// (setup items by name, each program's statements with their body offsets), source recovers
// test-language source that kpx compiles to the same file.
#pragma once

// How this works. read_hex() (hexread.h) gives the records. decode_body() walks a program
// body key by key with the statement forms the compiler writes, and gives one source line per
// statement, or the offset and reason where the bytes stop matching any statement.
// recover_setup() does the same for the setup records and the setup block. khex source then
// proves its result: it compiles the recovered source with the compiler itself (in a scratch
// folder) and compares the records; a program whose statements do not give back its bytes
// becomes a BINARY program (which always does), and a setup part that kpx would write
// differently is reported, never changed quietly.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/hexread.h"

struct DecodedStatement {
    int offset;        // body offset of its first byte
    int length;        // bytes
    std::string text;  // one source line
};

struct DecodedBody {
    bool ok = false;      // every byte decoded
    std::string why;      // what stopped the decoding
    int stop_offset = 0;  // where it stopped
    std::vector<DecodedStatement> statements;
    std::vector<std::pair<int, int>> labels;  // slot, offset from the label table
};

// Decodes a program body (53 ... 50 label table) into statements.
DecodedBody decode_body(const std::vector<uint8_t>& body);
// Decodes a program's body; one that ended with ":00$00" is also tried with the byte 00.
DecodedBody decode_program(const HexProgram& program);

struct SetupLine {
    long line;         // line of the record in the hex file (0: setup block state)
    std::string show;  // readable description
};

struct SetupRecovery {
    std::vector<SetupLine> show;        // the setup items by name
    std::string source;                 // sections that give the same records
    std::vector<std::string> problems;  // what no source can give as it is
};

SetupRecovery recover_setup(const HexImage& image);

// The source text of a whole file (setup sections, then programs); programs that do not
// decode, and those listed in as_binary, come back as BINARY programs. notes receives one
// line per program given as BINARY and why.
std::string recover_source(const HexImage& image, const std::string& name,
                           const std::vector<bool>& as_binary, std::vector<std::string>* notes);

// The commands. out and err are the streams for the report and the messages. Exit status:
// 0 clean, 1 faults found (or a source that is not exact), 2 a file that cannot be read or
// written, or a usage error.
int khex_check(const std::vector<std::string>& files, std::FILE* out, std::FILE* err);
int khex_show(const std::string& file, std::FILE* out, std::FILE* err);
int khex_source(const std::string& file, const std::string& output, std::FILE* out, std::FILE* err);
int khex_main(int argc, const char* const* argv);
