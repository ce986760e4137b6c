// xfer_memory: the peak resident set (VmHWM) of kxfer and of the program on the other end,
// for files of two sizes sent each way with XMODEM-1K, YMODEM and Kermit over a pty cable paced
// at 115200 bit/s. kxfer reads and writes files in pieces, so its figure should not depend on
// the file's size. Every pair and size runs at once, each on its own cable (the runs are long:
// 16 MiB takes about 25 minutes at 115200); each received file is compared with the sent one.
//
//   build/bench/xfer_memory/xfer_memory [--send-only | --receive-only] [SIZE_MIB...]
//                                                           (default: both ways, 1 16)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/paced_link.h"

namespace {

constexpr uint32_t BAUD = 115200;
const std::string KXFER = std::string(KAVIM_BINARY_DIR) + "/xfer/kxfer";

struct Pair {
    const char* label;
    bool kxfer_sends;
    const char* protocol;  // kxfer --protocol
    const char* peer;      // the other end's command; %s: the file's name
    bool tty;              // the peer wants a terminal device (C-Kermit); else side B's pipes
};
const Pair PAIRS[] = {
    {"kxfer -> rx -k", true, "xmodem-1k", "rx '%s'", false},
    {"sx -k -> kxfer", false, "xmodem-1k", "sx -k '../src/%s'", false},
    {"kxfer -> rb", true, "ymodem", "rb", false},
    {"sb -k -> kxfer", false, "ymodem", "sb -k '../src/%s'", false},
    {"kxfer -> kermit", true, "kermit",
     "kermit -y ../kermit.ini -B -q -i -l /dev/stdin -b 115200 -r", true},
    {"kermit -> kxfer", false, "kermit",
     "kermit -y ../kermit.ini -B -q -i -l /dev/stdin -b 115200 -s '../src/%s'", true},
};

// Peak resident set of pid in KiB (VmHWM), or -1 once it is gone.
long peak_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Result {
    long kxfer_kib = -1, peer_kib = -1;
    double seconds = 0;
    bool ok = false;
    std::string why;
};

// One pair with one file, in its own scratch folder.
void run(const Pair& p, size_t size, Result* r) {
    char tmpl[] = "/tmp/xfer-memory-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    std::string root = tmpl, file = "f" + std::to_string(size) + ".bin";
    std::system(("mkdir -p '" + root + "/src' '" + root + "/dst'").c_str());
    std::ofstream(root + "/kermit.ini") << "set carrier-watch off\nset flow-control none\n";
    {
        std::ofstream out(root + "/src/" + file, std::ios::binary);
        uint64_t x = 0x9E3779B97F4A7C15ull ^ size;
        std::string chunk(65536, '\0');
        for (size_t done = 0; done < size; done += chunk.size()) {
            for (char& c : chunk)
                x ^= x << 13, x ^= x >> 7, x ^= x << 17, c = static_cast<char>(x >> 24);
            out.write(chunk.data(),
                      static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
        }
    }
    PacedLink link(BAUD, 10, !p.tty);
    if (!link.ok()) {
        r->why = link.error();
        return;
    }
    std::vector<std::string> kx{KXFER,     p.kxfer_sends ? "send" : "receive",
                                "--line",  link.path_a(),
                                "--baud",  std::to_string(BAUD),
                                "--quiet", "--protocol",
                                p.protocol};
    bool xmodem = std::string(p.protocol).rfind("xmodem", 0) == 0;
    if (p.kxfer_sends)
        kx.push_back(root + "/src/" + file);
    else if (xmodem)
        kx.push_back(root + "/dst/" + file);
    else
        kx.insert(kx.end(), {"--dir", root + "/dst"});
    char command[256];
    std::snprintf(command, sizeof command, p.peer, file.c_str());
    std::vector<std::string> peer{"sh", "-c", "cd '" + root + "/dst' && exec " + command};
    auto start_peer = [&] {
        return p.tty ? link_start_program(peer, link.path_b(), root + "/peer.err")
                     : link.start_on_b_pipes(peer, root + "/peer.err");
    };
    auto start = std::chrono::steady_clock::now();
    pid_t k, o;
    if (p.kxfer_sends) {
        k = link_start_program(kx, link.path_a(), root + "/kxfer.err");
        usleep(100000);
        o = start_peer();
    } else {
        o = start_peer();
        usleep(100000);
        k = link_start_program(kx, link.path_a(), root + "/kxfer.err");
    }
    auto deadline = start + std::chrono::seconds(static_cast<long>(size * 10 * 3 / BAUD) + 120);
    int a = -1, b = -1;
    while ((a < 0 || b < 0) && std::chrono::steady_clock::now() < deadline) {
        // The peak is read while the program still runs; the last reading before it ends is its peak.
        if (a < 0) {
            long kib = peak_kib(k);
            if (kib > r->kxfer_kib) r->kxfer_kib = kib;
            a = link_poll_program(k);
        }
        if (b < 0) {
            long kib = peak_kib(o);
            if (kib > r->peer_kib) r->peer_kib = kib;
            b = link_poll_program(o);
        }
        usleep(20000);
    }
    if (a < 0) a = link_wait_program(k, 0);
    if (b < 0) b = link_wait_program(o, 0);
    r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream got(root + "/dst/" + file, std::ios::binary),
        want(root + "/src/" + file, std::ios::binary);
    std::string g((std::istreambuf_iterator<char>(got)), {}),
        w((std::istreambuf_iterator<char>(want)), {});
    if (xmodem && g.size() > w.size() && g.compare(0, w.size(), w) == 0 &&
        g.find_first_not_of(std::string("\x1A\0", 2), w.size()) == std::string::npos)
        g.resize(w.size());  // XMODEM receivers keep the last block's padding
    r->ok = a == 0 && b == 0 && g == w;
    if (!r->ok)
        r->why = "kxfer " + std::to_string(a) + ", peer " + std::to_string(b) +
                 (g == w ? "" : ", the file differs");
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    int ways = 3;  // bit 1: kxfer sends, bit 2: kxfer receives
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--send-only")
            ways = 1;
        else if (a == "--receive-only")
            ways = 2;
        else
            sizes.push_back(static_cast<size_t>(std::atof(argv[i]) * 1048576));
    }
    auto wanted = [ways](const Pair& p) { return (ways & (p.kxfer_sends ? 1 : 2)) != 0; };
    if (sizes.empty()) sizes = {1 << 20, 16 << 20};
    std::vector<Result> results(std::size(PAIRS) * sizes.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(PAIRS); ++i)
        for (size_t j = 0; j < sizes.size(); ++j)
            if (wanted(PAIRS[i]))
                runs.emplace_back(run, std::cref(PAIRS[i]), sizes[j],
                                  &results[i * sizes.size() + j]);
    for (std::thread& t : runs) t.join();
    std::printf("Peak resident set (VmHWM, KiB) at %u bit/s: kxfer / the other program\n\n", BAUD);
    std::printf("%-18s", "pair");
    for (size_t s : sizes) std::printf(" | %8.2f MiB        ", static_cast<double>(s) / 1048576);
    std::printf("\n");
    for (size_t i = 0; i < std::size(PAIRS); ++i) {
        if (!wanted(PAIRS[i])) continue;
        std::printf("%-18s", PAIRS[i].label);
        for (size_t j = 0; j < sizes.size(); ++j) {
            const Result& r = results[i * sizes.size() + j];
            std::printf(" | %6ld / %6ld %5.0fs", r.kxfer_kib, r.peer_kib, r.seconds);
        }
        std::printf("\n");
        for (size_t j = 0; j < sizes.size(); ++j) {
            const Result& r = results[i * sizes.size() + j];
            if (!r.ok)
                std::printf("    %.2f MiB failed: %s\n", static_cast<double>(sizes[j]) / 1048576,
                            r.why.c_str());
        }
    }
    return 0;
}
