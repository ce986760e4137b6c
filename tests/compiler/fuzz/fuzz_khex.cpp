// libFuzzer harness over khex's reading side: each input is the text of a hex file, read
// record by record, its setup recovered, every program body decoded and the whole source
// recovered (without compiling it). Crashes, hangs, sanitizer reports and leaks are what it
// looks for; faults of the file are expected.
#include <cstdint>
#include <string_view>

#include "compiler/khex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    HexImage image = read_hex(text);
    SetupRecovery setup = recover_setup(image);
    for (const HexProgram& p : image.programs) {
        DecodedBody d = decode_program(p);
        if (d.ok && d.statements.size() > p.body.size()) __builtin_trap();
    }
    std::vector<std::string> notes;
    std::string source = recover_source(image, "fuzz.h", {}, &notes);
    if (source.empty()) __builtin_trap();
    return 0;
}
