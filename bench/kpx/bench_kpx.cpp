// KPX throughput and memory: generates a source of the given number of lines (100,000 by
// default) that uses every section, setup item and statement, compiles it several times in
// this process, and prints the best lines per second and the peak resident memory. It then
// compiles the same number of lines split into 10 and into 99 programs, to show that peak
// memory does not grow with the number of programs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/kpx.h"

namespace {

// The sections before the first program.
const char* const k_sections =
    "FORCELN CLK = 3\nFORCELN HOLD = 0\nBUSADR = 1000\nUUTADR = 0\n"
    "SETUP INFORMATION\nTRAP BAD POWER SUPPLY NO\nTRAP ILLEGAL ADDRESS NO\nTRAP ACTIVE INTERRUPT YES\n"
    "TRAP ACTIVE FORCE LINE NO\nTRAP CONTROL ERROR NO\nTRAP ADDRESS ERROR NO\nTRAP DATA ERROR NO\n"
    "ENABLE CLK NO\nBUS TEST @ 1234\nRUN UUT @ 100\nBEEP ON ERROR TRANSITION YES\n"
    "EXERCISE ERRORS NO\nSTALL 12\nUNSTALL 5\nLINESIZE 80\nTIMEOUT 60000\nNEWLINE 0D0A\nPOD Z80\n"
    "<AUTOBOOT>\nC3000100 *C4\n"
    "ADDRESS SPACE\nI/O 10-1F BITS FF\nRAM 0-7FFF\nROM 8000-0FFFF SIG 1A2B\n"
    "DECLARATIONS\nASSIGN REG 9 TO COUNT\n";

// One block of statement lines, repeated through every program body.
const char* const k_block[] = {
    "AUTO TEST", "BUS TEST REPT", "RAM SHORT @ 0-0FFF", "RAM LONG 0800 LOOP", "ROM 8000-8FFF SIG 1A2B",
    "ROM TEST", "I/O 10-1F BITS 0FF", "IO TEST", "READ STS", "RD @ 1000", "READ *",
    "READ CNT INC", "WRITE CTL = 101", "WR 2000 = 5A REPT REPT LOOP", "WRITE 2000 = *",
    "RAMP 3000", "WALK @ 4000 = 1", "ATOG 5000 BITS 7", "DTOG CTL = 1 BITS 3",
    "DTOG * = * BITS *", "LEARN", "LEARN @ 0-0FFFF", "RUN UUT", "RUN UUT @ 100", "EXECUTE 0",
    "IF REG1 >= 10 GOTO 1", "IF CNT > COUNT GOTO 1", "IF 5 = CNT SHL 2 GOTO 1", "GOTO 1", "CPL CNT",
    "DEC REG 5", "SHL REG3", "REG3 = 5 SHL 2", "CNT = COUNT AND 0F OR REG 7 CPL SHR 3",
    "READ PROBE", "PROBE", "SYNC ADDRESS", "SYNC FREE - RUN", "SYNC 4", "DPY HELLO WORLD",
    "DPY COUNT=$CNT", "AUX-READY_NOW", "READ 1000 ! a comment", "", "! a comment line",
};
constexpr int k_block_lines = sizeof k_block / sizeof k_block[0];

// A source of about `lines` lines in `programs` programs (at most 99 besides the BINARY one).
std::string generate(int lines, int programs) {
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

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Starts a new peak: the kernel resets the peak resident set when 5 is written here.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Peak resident set of this process in kB, from the kernel's status file (0 when unknown).
long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// One run of the compiler on the file; returns seconds.
double compile(const std::string& name) {
  static std::FILE* null_console = std::fopen("/dev/null", "w");
  g_console = null_console;
  const char* argv[] = {"kpx", "-h", "bench.h", name.c_str()};
  auto start = std::chrono::steady_clock::now();
  run_compiler(4, argv);
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return d.count();
}

void write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

}  // namespace

int main(int argc, char** argv) {
  int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  {
    std::string source = generate(lines, 50);
    write("bench.s", source);
    lines = count_lines(source);
  }
  write("bench10.s", generate(lines, 10));
  write("bench99.s", generate(lines, 99));

  double best = 1e9;
  reset_peak();
  for (int i = 0; i < 5; ++i) best = std::min(best, compile("bench.s"));
  long peak50 = peak_kb();
  bool kept = std::ifstream("bench.h").good();
  std::printf("KPX: %d lines in %.4f s: %.0f lines/s (best of 5), hex file %s\n", lines, best,
              lines / best, kept ? "written" : "NOT written (errors)");
  std::printf("peak memory while compiling: %ld kB (50 programs)\n", peak50);

  // The same lines in 10 programs, then in 99: the peak must not grow with the programs.
  reset_peak();
  compile("bench10.s");
  long peak10 = peak_kb();
  reset_peak();
  compile("bench99.s");
  long peak99 = peak_kb();
  std::printf("peak memory: %ld kB with 10 programs, %ld kB with 99 programs\n", peak10, peak99);
  std::remove("bench.s");
  std::remove("bench10.s");
  std::remove("bench99.s");
  std::remove("bench.h");
  return 0;
}
