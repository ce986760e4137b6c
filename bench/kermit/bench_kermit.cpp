// bench_kermit: how much of the line Kermit uses, kxfer's and C-Kermit's, on a pty cable paced
// at 115200 and 9600 bit/s (10 bits a character, 8N1). Each row runs one pair of programs once:
// kxfer to C-Kermit, C-Kermit to kxfer, and C-Kermit to C-Kermit for comparison, each with
// C-Kermit's own settings and with basic ones on both ends (94-character packets, window 1,
// 6-bit check).
// Text: 200 KB at 115200, 20 KB at 9600 (a whole 200 KB would take four minutes a run). "% of
// line" counts the whole run, start and stop included; "start/stop" is the time of an empty
// file, the fixed cost of a transfer; "steady" is the rate once that cost is taken off (the text's
// line time over the run's time less the empty file's), comparable with xfer_rate's figures;
// "own start/stop" is kxfer's part of the empty file's run (the C-Kermit sender's in the
// C-Kermit pair): from its start (a sender) or from the packet it answered (a receiver) to its
// first packet, and from the last character on the line to its exit.
//
//   build/bench/kermit/bench_kermit [--quick]     (--quick: 115200 only)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/paced_link.h"

namespace {

std::string scratch;
std::string kxfer = std::string(KAVIM_BINARY_DIR) + "/xfer/kxfer";

enum class Who { Kxfer, Kermit };

struct Pair {
    const char* label;
    Who sender, receiver;
    bool basic;
};
const Pair PAIRS[] = {
    {"kxfer -> kermit", Who::Kxfer, Who::Kermit, false},
    {"kermit -> kxfer", Who::Kermit, Who::Kxfer, false},
    {"kermit -> kermit", Who::Kermit, Who::Kermit, false},
    {"kxfer -> kermit (basic)", Who::Kxfer, Who::Kermit, true},
    {"kermit -> kxfer (basic)", Who::Kermit, Who::Kxfer, true},
    {"kermit -> kermit (basic)", Who::Kermit, Who::Kermit, true},
};

std::string text(size_t n) {
    // Lines of a test-program listing: words, numbers, tabs, LF line ends.
    static const char* const words[] = {
        "LOAD", "R3,",  "0x1F", "; check the pod", "LOOP:", "JMP", "\t", "RAMP", "ADDR",
        "1000", "TEST", "READ", "WRITE",           "STOP"};
    std::string s;
    uint64_t x = 88172645463325252ull;
    size_t col = 0;
    while (s.size() < n) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::string w = words[x % 14];
        if (col + w.size() > 70) {
            s += '\n';
            col = 0;
        } else if (col) {
            s += ' ';
            ++col;
        }
        s += w;
        col += w.size();
    }
    s.resize(n);
    return s;
}

std::vector<std::string> program(Who who, bool sends, bool basic, uint32_t baud,
                                 const std::string& line, const std::string& file) {
    std::string b = std::to_string(baud);
    if (who == Who::Kxfer) {
        std::vector<std::string> args{kxfer,     sends ? "send" : "receive",
                                      "--line",  line,
                                      "--baud",  b,
                                      "--quiet", "--protocol",
                                      "kermit",  "--names",
                                      "literal"};
        if (basic)
            args.insert(args.end(), {"--check", "1", "--packet-length", "94", "--window", "1"});
        if (sends)
            args.push_back(scratch + "/src/" + file);
        else
            args.insert(args.end(), {"--dir", scratch + "/dst"});
        return args;
    }
    std::string ini = scratch + (basic ? "/basic.ini" : "/default.ini");
    std::string cmd = "cd '" + scratch + (sends ? "/src" : "/dst") + "' && exec kermit -y '" + ini +
                      "' -B -q -i -P -l /dev/stdin -b " + b +
                      (sends ? " -s '" + file + "'" : " -r");
    return {"sh", "-c", cmd};
}

double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// kxfer's own start and stop in one run (the sender's when both are C-Kermit): from starting
// (a sender) or from the first packet that reached it (a receiver, already waiting) to its
// first packet out, and from the last character on the line to its exit.
struct Own {
    double start_ms = 0, stop_ms = 0;
};

// Seconds of one run, or a negative number when it failed.
double run(const Pair& p, uint32_t baud, const std::string& file, size_t size, Own* own = nullptr) {
    std::system(("rm -f '" + scratch + "'/dst/*").c_str());
    PacedLink link(baud);
    if (!link.ok()) return -1;
    auto start = std::chrono::steady_clock::now();
    pid_t rx = link_start_program(program(p.receiver, false, p.basic, baud, link.path_b(), file),
                                  link.path_b(), scratch + "/rx.err");
    usleep(50000);
    pid_t tx = link_start_program(program(p.sender, true, p.basic, baud, link.path_a(), file),
                                  link.path_a(), scratch + "/tx.err");
    int limit = static_cast<int>(size * 10 * 3 * 1000 / baud) + 60000;
    auto tx_started = std::chrono::steady_clock::now();
    // Both watched at once, so that each one's end is seen when it comes.
    int a = -1, b = -1;
    std::chrono::steady_clock::time_point tx_ended{}, rx_ended{};
    auto deadline = tx_started + std::chrono::milliseconds(limit);
    while ((a < 0 || b < 0) && std::chrono::steady_clock::now() < deadline) {
        if (a < 0 && (a = link_poll_program(tx)) >= 0) tx_ended = std::chrono::steady_clock::now();
        if (b < 0 && (b = link_poll_program(rx)) >= 0) rx_ended = std::chrono::steady_clock::now();
        usleep(1000);
    }
    if (a < 0) a = link_wait_program(tx, 0);
    if (b < 0) b = link_wait_program(rx, 0);
    if (own) {
        PacedLinkTimes ab = link.times_a_to_b(), ba = link.times_b_to_a();  // A: the sender
        auto last = std::max(ab.last_delivered, ba.last_delivered);
        if (p.receiver == Who::Kxfer)
            *own = {ms(ba.first_taken - ba.answered), std::max(0.0, ms(rx_ended - last))};
        else
            *own = {ms(ab.first_taken - tx_started), std::max(0.0, ms(tx_ended - last))};
    }
    double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 0.05;
    std::ifstream got(scratch + "/dst/" + file, std::ios::binary),
        want(scratch + "/src/" + file, std::ios::binary);
    std::string g((std::istreambuf_iterator<char>(got)), {}),
        w((std::istreambuf_iterator<char>(want)), {});
    if (a != 0 || b != 0 || g != w) return -1;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    char tmpl[] = "/tmp/bench-kermit-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    scratch = tmpl;
    std::system(("mkdir -p '" + scratch + "/src' '" + scratch + "/dst'").c_str());
    std::ofstream(scratch + "/default.ini") << "set carrier-watch off\nset flow-control none\n";
    std::ofstream(scratch + "/basic.ini")
        << "set carrier-watch off\nset flow-control none\nset block-check 1\n"
           "set receive packet-length 94\nset send packet-length 94\nset window 1\n";
    std::ofstream(scratch + "/src/empty.txt");
    std::ofstream(scratch + "/src/t200k.txt", std::ios::binary) << text(200 * 1024);
    std::ofstream(scratch + "/src/t20k.txt", std::ios::binary) << text(20 * 1024);

    std::printf("%-26s %7s %12s %10s %12s %8s  %s\n", "pair", "baud", "text", "% of line",
                "start/stop", "steady", "own start/stop (ms)");
    for (uint32_t baud : {115200u, 9600u}) {
        if (quick && baud != 115200) continue;
        const char* file = baud == 115200 ? "t200k.txt" : "t20k.txt";
        size_t size = baud == 115200 ? 200 * 1024 : 20 * 1024;
        for (const Pair& p : PAIRS) {
            Own own;
            double empty = run(p, baud, "empty.txt", 0, &own);
            double s = run(p, baud, file, size);
            double line_s = static_cast<double>(size) * 10 / baud;
            if (s < 0 || empty < 0) {
                std::printf("%-26s %7u %12s %10s %12s\n", p.label, baud, file, "failed", "");
                continue;
            }
            std::printf("%-26s %7u %9.2f s %9.1f%% %10.2f s %7.1f%%  %5.0f %5.0f\n", p.label, baud,
                        s, 100 * line_s / s, empty, 100 * line_s / (s - empty), own.start_ms,
                        own.stop_ms);
            std::fflush(stdout);
        }
    }
    std::system(("rm -rf '" + scratch + "'").c_str());
    return 0;
}
