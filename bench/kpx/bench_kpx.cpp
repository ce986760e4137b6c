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

#include "bench_source.h"
#include "compiler/kpx.h"

namespace {

using kpxbench::count_lines;
using kpxbench::generate;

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

void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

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
