// The generated source of the KPX benchmarks: every section, setup item and statement, in a
// given number of lines and programs.
#pragma once

#include <string>

namespace kpxbench {

// The sections before the first program.
inline const char* const k_sections =
    "FORCELN CLK = 3\nFORCELN HOLD = 0\nBUSADR = 1000\nUUTADR = 0\n"
    "SETUP INFORMATION\nTRAP BAD POWER SUPPLY NO\nTRAP ILLEGAL ADDRESS NO\nTRAP ACTIVE INTERRUPT "
    "YES\n"
    "TRAP ACTIVE FORCE LINE NO\nTRAP CONTROL ERROR NO\nTRAP ADDRESS ERROR NO\nTRAP DATA ERROR NO\n"
    "ENABLE CLK NO\nBUS TEST @ 1234\nRUN UUT @ 100\nBEEP ON ERROR TRANSITION YES\n"
    "EXERCISE ERRORS NO\nSTALL 12\nUNSTALL 5\nLINESIZE 80\nTIMEOUT 60000\nNEWLINE 0D0A\nPOD Z80\n"
    "<AUTOBOOT>\nC3000100 *C4\n"
    "ADDRESS SPACE\nI/O 10-1F BITS FF\nRAM 0-7FFF\nROM 8000-0FFFF SIG 1A2B\n"
    "DECLARATIONS\nASSIGN REG 9 TO COUNT\n";

// One block of statement lines, repeated through every program body.
inline const char* const k_block[] = {
    "AUTO TEST",
    "BUS TEST REPT",
    "RAM SHORT @ 0-0FFF",
    "RAM LONG 0800 LOOP",
    "ROM 8000-8FFF SIG 1A2B",
    "ROM TEST",
    "I/O 10-1F BITS 0FF",
    "IO TEST",
    "READ STS",
    "RD @ 1000",
    "READ *",
    "READ CNT INC",
    "WRITE CTL = 101",
    "WR 2000 = 5A REPT REPT LOOP",
    "WRITE 2000 = *",
    "RAMP 3000",
    "WALK @ 4000 = 1",
    "ATOG 5000 BITS 7",
    "DTOG CTL = 1 BITS 3",
    "DTOG * = * BITS *",
    "LEARN",
    "LEARN @ 0-0FFFF",
    "RUN UUT",
    "RUN UUT @ 100",
    "EXECUTE 0",
    "IF REG1 >= 10 GOTO 1",
    "IF CNT > COUNT GOTO 1",
    "IF 5 = CNT SHL 2 GOTO 1",
    "GOTO 1",
    "CPL CNT",
    "DEC REG 5",
    "SHL REG3",
    "REG3 = 5 SHL 2",
    "CNT = COUNT AND 0F OR REG 7 CPL SHR 3",
    "READ PROBE",
    "PROBE",
    "SYNC ADDRESS",
    "SYNC FREE - RUN",
    "SYNC 4",
    "DPY HELLO WORLD",
    "DPY COUNT=$CNT",
    "AUX-READY_NOW",
    "READ 1000 ! a comment",
    "",
    "! a comment line",
};
inline constexpr int k_block_lines = sizeof k_block / sizeof k_block[0];

// A source of about `lines` lines in `programs` programs (at most 99 besides the BINARY one).
inline std::string generate(int lines, int programs) {
    std::string s = k_sections;
    int used = 0;
    for (const char* p = k_sections; *p; ++p) used += *p == '\n';
    int per_program = (lines - used) / programs;
    for (int p = 0; p < programs; ++p) {
        s += "PROGRAM " + std::to_string(p) + "\nDECLARATIONS\nASSIGN REG 3 TO CNT\n";
        for (int i = 4; i < per_program; ++i) {
            s += k_block[i % k_block_lines];
            s += '\n';
        }
        s += "1: STOP\n";
    }
    s += "PROGRAM 99\n<BINARY>\n53280050 $CB\n";
    return s;
}

inline int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace kpxbench
