// F10 to the result window: the time from the shell's compile request to the moment the
// "No Errors" or "ERRORS" window waits for its key, for a generated 3,000-line source, clean
// and with an error near its end. That is kpx started beside this program, its run with the
// output in COMPILE.STS, the file read, scanned and deleted, and the window drawn on a
// headless screen. Prints the median, best and worst of the runs in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SOURCE_LINES = 3000;
constexpr int PROGRAMS = 10;
constexpr int RUNS = 21;

// Statement lines of a program body, repeated.
const char* const body[] = {
    "READ 1000",
    "WRITE 2000 = 5A",
    "RAM SHORT @ 0-0FFF",
    "ROM 8000-8FFF SIG 1A2B",
    "I/O 10-1F BITS 0FF",
    "RAMP 3000",
    "WALK @ 4000 = 1",
    "ATOG 5000 BITS 7",
    "DTOG CTL = 1 BITS 3",
    "IF REG1 >= 10 GOTO 1",
    "DEC REG 5",
    "REG3 = 5 SHL 2",
    "DPY HELLO WORLD",
    "! a comment line",
    "",
};
constexpr int BODY_LINES = sizeof body / sizeof body[0];

// A source of exactly SOURCE_LINES lines; error_line > 0 puts a syntax error there.
std::string generate(int error_line) {
    std::string s;
    int line = 0;
    auto add = [&](const std::string& text) {
        line++;
        s += (line == error_line ? std::string("GOTO") : text) + "\r\n";
    };
    int per_program = SOURCE_LINES / PROGRAMS;
    for (int p = 0; p < PROGRAMS; p++) {
        add("PROGRAM " + std::to_string(p));
        for (int i = 1; i < per_program - 2; i++) add(body[i % BODY_LINES]);
        add("1: LABEL 1");
        add("STOP");
    }
    return s;
}

Clock::time_point window_up;  // when the result window last waited for its key

// One compile request to the result window; returns milliseconds and the result.
double one_run(int* result) {
    char last_error[LAST_ERROR_SIZE] = "NONE";
    Clock::time_point start = Clock::now();
    *result = compile_source("BENCH.S", last_error);
    compile_report(*result, "BENCH.S");
    return std::chrono::duration<double, std::milli>(window_up - start).count();
}

void measure(const char* what, int error_line) {
    std::ofstream("BENCH.S", std::ios::binary) << generate(error_line);
    std::vector<double> ms;
    int result = 0;
    for (int i = 0; i < RUNS; i++) ms.push_back(one_run(&result));
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s result %4d   median %6.2f ms   best %6.2f ms   worst %6.2f ms\n", what,
                result, ms[ms.size() / 2], ms.front(), ms.back());
}

}  // namespace

int main() {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavim-bench-compile";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    MachineConfig c = pc_test_config();
    c.on_keys_exhausted = [] {
        // The result window has been drawn and waits for its key: the figure ends here.
        window_up = Clock::now();
        pc_push_key(0x1C0D);
        return true;
    };
    if (pc_start(c) != 0) return 1;
    video_init();
    set_blink(false);
    capture_background(80, 25);
    std::printf("F10 to the result window, %d-line source, %d runs each:\n", SOURCE_LINES, RUNS);
    measure("clean source (No Errors)", 0);
    measure("syntax error on line 2990 (ERRORS)", 2990);
    pc_stop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
