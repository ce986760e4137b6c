// khex source throughput beside KPX's: generates the KPX benchmark's source (100,000 lines by
// default, 50 programs), compiles it, then recovers source from the hex file with khex. It
// prints, best of 3 each: KPX's lines per second, khex source's (which compiles its result
// once more to prove it), and the decoding alone (reading the hex file and writing the
// source, without that proof), all counted in lines of the program file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../kpx/bench_source.h"
#include "compiler/khex.h"
#include "compiler/kpx.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string source = kpxbench::generate(lines, 50);
    lines = kpxbench::count_lines(source);
    std::ofstream("bench.s", std::ios::binary) << source;
    std::FILE* null_out = std::fopen("/dev/null", "w");
    g_console = null_out;

    double kpx_best = 1e9, khex_best = 1e9, decode_best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const char* args[] = {"kpx", "-h", "bench.h", "bench.s"};
        auto start = Clock::now();
        run_compiler(4, args);
        kpx_best = std::min(kpx_best, seconds_since(start));
    }
    std::string hex = read("bench.h");
    if (hex.empty()) {
        std::printf("KPX wrote no hex file: the benchmark source has errors\n");
        return 1;
    }
    int status = 0;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        status = khex_source("bench.h", "bench-recovered.s", null_out, null_out);
        khex_best = std::min(khex_best, seconds_since(start));
    }
    size_t recovered_lines = 0;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        HexImage image = read_hex(read("bench.h"));
        std::string text = recover_source(image, "bench.h", {}, nullptr);
        decode_best = std::min(decode_best, seconds_since(start));
        recovered_lines = static_cast<size_t>(kpxbench::count_lines(text));
    }
    std::printf("program file: %d source lines, %zu hex lines, %zu recovered lines\n", lines,
                static_cast<size_t>(kpxbench::count_lines(hex)), recovered_lines);
    std::printf("KPX:          %.4f s: %.0f lines/s (best of 3)\n", kpx_best, lines / kpx_best);
    std::printf("khex source:  %.4f s: %.0f lines/s (best of 3, with its proof compile), exit %d\n",
                khex_best, lines / khex_best, status);
    std::printf("khex decode:  %.4f s: %.0f lines/s (best of 3, reading and decoding alone)\n",
                decode_best, lines / decode_best);
    std::remove("bench.s");
    std::remove("bench.h");
    std::remove("bench-recovered.s");
    return 0;
}
