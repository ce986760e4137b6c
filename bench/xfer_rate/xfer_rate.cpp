// Benchmark of kxfer's protocols against lrzsz on a pty cable paced at the line rate: for each
// protocol, kxfer sending to lrzsz, lrzsz sending to kxfer, and lrzsz to lrzsz on the same line.
// Each pair moves two file sizes; a straight line through the two times gives the throughput as
// a percentage of the line rate (10 bits a byte at 8N1) and the fixed start and stop cost (which
// holds the protocol's own handshakes and the other program's delays). A second table gives the
// programs' own start and stop: from starting, or from the character it answered if that came
// later, to the first character it sends, and from the last character on the line to its exit.
// Usage: xfer_rate [--load[=N]] [BAUD...] (default 115200 9600); XFER_RATE_JOBS pairs run side
// by side (default 6), XFER_RATE_BIG sets the large file at 115200 (scaled down for slower rates),
// XFER_RATE_ONLY names the one protocol to run, XFER_RATE_NO_SENDS leaves out the ten sends.
// --load keeps N busy processes (default one per core) running through the whole bench and ends
// them before it exits (an interrupted bench ends them too); --load=0 starts none, for the quiet
// figures to set beside them. Either way the default rate is then 115200 alone, and a load
// report follows the tables: per protocol, kxfer's throughput each way beside the peer pair's
// (in % of the line, and its difference from the pair's in points), the turnaround median (the
// last character of a block delivered to the receiver, to the first character of its answer) of
// kxfer receiving and of the peer receiving, and then ten kxfer sends in a row of the first
// protocol's small file (each time, their median and the largest deviation from it in %).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../bench_load.h"
#include "support/paced_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// One protocol row: how kxfer and lrzsz send and receive it. %s is the file name. A row with
// another peer program (C-Kermit) adds its commands here.
struct Row {
    const char* name;
    const char* kxfer_protocol;  // kxfer --protocol
    const char* peer_send;       // the peer program sending src/%s
    const char* peer_receive;    // the peer program receiving into its folder
    bool batch;                  // kxfer receive stores the announced name (no FILE)
};

const Row ROWS[] = {
    {"XMODEM", "xmodem", "sx ../src/%s", "rx %s", false},
    {"XMODEM-1K", "xmodem-1k", "sx -k ../src/%s", "rx -c %s", false},
    {"YMODEM", "ymodem", "sb -k ../src/%s", "rb", true},
};

enum Way { KXFER_SENDS, KXFER_RECEIVES, PEER_TO_PEER, WAYS };
const char* const WAY_NAMES[] = {"kxfer->peer", "peer->kxfer", "peer->peer"};

struct Run {
    const Row* row;
    Way way;
    size_t size;
    std::string dir;
    std::unique_ptr<PacedLink> link;
    pid_t sender = -1, receiver = -1;
    Clock::time_point start{}, end{};
    Clock::time_point a_started{}, a_ended{};  // side A's program (kxfer, or the peer sender)
    int sender_status = -2, receiver_status = -2;
    bool ok() const { return sender_status == 0 && receiver_status == 0; }
};

std::string name_of(size_t size) { return "f" + std::to_string(size) + ".bin"; }

std::string fmt(const char* pattern, const std::string& arg) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, arg.c_str());
    return buf;
}

std::string kxfer() {
    std::string self = std::string(KAVIM_BINARY_DIR) + "/xfer/kxfer";
    return self;
}

void start(Run& r, uint32_t baud) {
    char tmpl[] = "/tmp/kxfer-bench-XXXXXX";
    r.dir = mkdtemp(tmpl);
    std::system(("mkdir -p " + r.dir + "/src " + r.dir + "/dst").c_str());
    std::string file = name_of(r.size);
    std::string data(r.size, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& c : data) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    FILE* f = std::fopen((r.dir + "/src/" + file).c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    r.link = std::make_unique<PacedLink>(baud, 10, true);
    std::string rate = std::to_string(baud);
    auto peer = [&](const char* cmd) {
        return std::vector<std::string>{"sh", "-c",
                                        "cd " + r.dir + "/dst && exec " + fmt(cmd, file)};
    };
    std::vector<std::string> kx_send{
        kxfer(), "send",    "--line",     r.link->path_a(),      "--baud",
        rate,    "--quiet", "--protocol", r.row->kxfer_protocol, r.dir + "/src/" + file};
    std::vector<std::string> kx_recv{kxfer(),          "receive",    "--line",
                                     r.link->path_a(), "--baud",     rate,
                                     "--quiet",        "--protocol", r.row->kxfer_protocol};
    if (r.row->batch)
        kx_recv.insert(kx_recv.end(), {"--dir", r.dir + "/dst"});
    else
        kx_recv.push_back(r.dir + "/dst/" + file);
    std::string log = r.dir + "/";
    r.start = Clock::now();
    // The sender first, the receiver a moment later, as a user starts them.
    r.a_started = r.start;
    if (r.way == KXFER_SENDS) {
        r.sender = link_start_program(kx_send, r.link->path_a(), log + "s.err");
        usleep(100000);
        r.receiver = r.link->start_on_b_pipes(peer(r.row->peer_receive), log + "r.err");
    } else if (r.way == KXFER_RECEIVES) {
        r.sender = r.link->start_on_b_pipes(peer(r.row->peer_send), log + "s.err");
        usleep(100000);
        r.a_started = Clock::now();
        r.receiver = link_start_program(kx_recv, r.link->path_a(), log + "r.err");
    } else {
        std::vector<std::string> send = peer(r.row->peer_send);
        r.sender = link_start_program(send, r.link->path_a(), log + "s.err");
        usleep(100000);
        r.receiver = r.link->start_on_b_pipes(peer(r.row->peer_receive), log + "r.err");
    }
}

bool poll(Run& r) {
    if (r.sender_status == -2 || r.sender_status == -1)
        r.sender_status = link_poll_program(r.sender);
    if (r.receiver_status == -2 || r.receiver_status == -1)
        r.receiver_status = link_poll_program(r.receiver);
    int a_status = r.way == KXFER_RECEIVES ? r.receiver_status : r.sender_status;
    if (a_status >= 0 && r.a_ended == Clock::time_point{}) r.a_ended = Clock::now();
    if (r.sender_status >= 0 && r.receiver_status >= 0) {
        if (r.end == Clock::time_point{}) r.end = Clock::now();
        return true;
    }
    return false;
}

double seconds(const Run& r) { return std::chrono::duration<double>(r.end - r.start).count(); }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Side A's own start: from its start, or from the character it answered when that came later
// (a sender waiting for its receiver), to its first character on the line.
double own_start_ms(const Run& r) {
    PacedLinkTimes out = r.link->times_a_to_b();
    return ms(out.first_taken - std::max(r.a_started, out.answered));
}

// Side A's own stop: from the last character on the line, either way, to its exit.
double own_stop_ms(const Run& r) {
    PacedLinkTimes out = r.link->times_a_to_b(), in = r.link->times_b_to_a();
    // A program that exits as its last character leaves is done before the cable delivers it.
    return std::max(0.0, ms(r.a_ended - std::max(out.last_delivered, in.last_delivered)));
}

// Throughput and fixed cost of one pair from its two runs (small and big file): a straight line
// through the two times.
struct Fit {
    bool ok = false;
    double pct = 0;    // % of the line rate
    double fixed = 0;  // seconds of start and stop
};

Fit fit(const Run& s, const Run& b, uint32_t baud) {
    if (!s.ok() || !b.ok()) return {};
    double per_byte = (seconds(b) - seconds(s)) / static_cast<double>(b.size - s.size);
    double fixed = seconds(s) - per_byte * static_cast<double>(s.size);
    return {true, 100.0 * (10.0 / baud) / per_byte, fixed};
}

// Runs every pair, jobs at a time: a host that is short of processors delays the line threads,
// and the figure would then measure the host.
void run_all(std::vector<std::unique_ptr<Run>>& runs, uint32_t baud, size_t big, size_t jobs) {
    for (size_t first = 0; first < runs.size(); first += jobs) {
        size_t last = std::min(runs.size(), first + jobs);
        for (size_t i = first; i < last; ++i) start(*runs[i], baud);
        auto give_up =
            Clock::now() + std::chrono::seconds(static_cast<long>(big * 10 / baud * 2 + 60));
        for (bool all = false; !all && Clock::now() < give_up; usleep(2000)) {
            all = true;
            for (size_t i = first; i < last; ++i) all = poll(*runs[i]) && all;
        }
    }
}

// Ends a run's programs (if they still run) and removes its folder.
void clean(Run& r) {
    if (r.sender_status < 0) link_wait_program(r.sender, 0);
    if (r.receiver_status < 0) link_wait_program(r.receiver, 0);
    if (!std::getenv("KXFER_KEEP")) std::system(("rm -rf " + r.dir).c_str());
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The load report of one rate: kxfer each way beside the peer pair, and the turnarounds.
void print_load_report(const std::vector<std::unique_ptr<Run>>& runs, uint32_t baud) {
    std::printf("%-8s %-10s | %-21s | %-21s | %-8s | turnaround median (ms)\n", "baud", "protocol",
                "peer->kxfer", "kxfer->peer", "pair");
    for (size_t i = 0; i < runs.size(); i += 2 * WAYS) {
        std::printf("%-8u %-10s", baud, runs[i]->row->name);
        auto pair = [&](Way w) { return fit(*runs[i + 2 * w], *runs[i + 2 * w + 1], baud); };
        Fit peer = pair(PEER_TO_PEER);
        for (Way w : {KXFER_RECEIVES, KXFER_SENDS}) {
            Fit k = pair(w);
            char cell[64];
            if (!k.ok)
                std::snprintf(cell, sizeof cell, "FAILED");
            else if (!peer.ok)
                std::snprintf(cell, sizeof cell, "%5.1f%%", k.pct);
            else
                std::snprintf(cell, sizeof cell, "%5.1f%%  %+5.1f vs pair", k.pct,
                              k.pct - peer.pct);
            std::printf(" | %-21s", cell);
        }
        char cell[32];
        std::snprintf(cell, sizeof cell, peer.ok ? "%5.1f%%" : "FAILED", peer.pct);
        std::printf(" | %-8s", cell);
        // The big file's runs: the most blocks. Side A is kxfer in both of kxfer's runs.
        const Run& kx_recv = *runs[i + 2 * KXFER_RECEIVES + 1];
        const Run& kx_send = *runs[i + 2 * KXFER_SENDS + 1];
        std::printf(" | kxfer receiving %.3f, peer receiving %.3f\n",
                    1000 * median(kx_recv.link->answers_a()),
                    1000 * median(kx_send.link->answers_b()));
    }
    // Where the line's time went in the big files' runs: the sender's direction idle before its
    // answers and in the middle of its blocks, the receiver's turnarounds (mean and 99th
    // percentile: a busy machine shows in the tail first).
    std::printf("%-8s %-10s | line idle in s, sender: answering + stalled mid-block; receiver's "
                "turnaround mean / p99 in ms\n",
                "", "");
    for (size_t i = 0; i < runs.size(); i += 2 * WAYS) {
        std::printf("%-8u %-10s", baud, runs[i]->row->name);
        for (Way w : {KXFER_RECEIVES, KXFER_SENDS, PEER_TO_PEER}) {
            const Run& r = *runs[i + 2 * w + 1];
            // Side A sends in every way but kxfer receiving, where B (the peer) does.
            bool a_sends = w != KXFER_RECEIVES;
            PacedLinkIdle idle = a_sends ? r.link->idle_a() : r.link->idle_b();
            std::vector<double> turn = a_sends ? r.link->answers_b() : r.link->answers_a();
            double mean = 0;
            for (double t : turn) mean += t;
            if (!turn.empty()) mean /= static_cast<double>(turn.size());
            std::sort(turn.begin(), turn.end());
            double p99 = turn.empty() ? 0 : turn[turn.size() * 99 / 100];
            std::printf(" | %s %.2f + %.2f; %.3f / %.3f", WAY_NAMES[w], idle.answering,
                        idle.stalled, 1000 * mean, 1000 * p99);
        }
        std::printf("\n");
    }
}

// Ten kxfer sends in a row of row's file of size bytes, one at a time: each time, their median
// and the largest deviation from it.
void print_sends_in_a_row(const Row& row, uint32_t baud, size_t size) {
    constexpr int SENDS = 10;
    std::vector<double> times;
    for (int n = 0; n < SENDS; ++n) {
        std::vector<std::unique_ptr<Run>> one;
        one.push_back(std::make_unique<Run>());
        one[0]->row = &row;
        one[0]->way = KXFER_SENDS;
        one[0]->size = size;
        run_all(one, baud, size, 1);
        times.push_back(one[0]->ok() ? seconds(*one[0]) : -1);
        clean(*one[0]);
    }
    double mid = median(times);
    double worst = 0;
    std::printf("%d kxfer sends in a row (%s, %zu bytes, kxfer->peer):", SENDS, row.name, size);
    for (double t : times) {
        if (t < 0)
            std::printf(" FAILED");
        else
            std::printf(" %.2f", t);
        worst = std::max(worst, std::abs(t - mid) / mid);
    }
    std::printf(" s; median %.2f s, largest deviation %.1f%%\n", mid, 100 * worst);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint32_t> bauds;
    bool report = false;  // --load given (with or without busy processes)
    unsigned busy = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--load") == 0) {
            report = true;
            busy = std::max(1u, std::thread::hardware_concurrency());
        } else if (std::strncmp(argv[i], "--load=", 7) == 0) {
            report = true;
            busy = static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10));
        } else if (std::atoi(argv[i]) > 0) {
            bauds.push_back(static_cast<uint32_t>(std::atoi(argv[i])));
        } else {
            std::fprintf(stderr, "usage: xfer_rate [--load[=N]] [BAUD...]\n");
            return 2;
        }
    }
    if (bauds.empty()) bauds = report ? std::vector<uint32_t>{115200} : std::vector{115200u, 9600u};
    if (busy > 0) load_start(busy);
    std::printf(
        "xfer_rate: throughput in %% of the line rate (10 bits a byte) and fixed start+stop "
        "cost, from two file sizes per pair; pty cable paced at the rate.\n");
    if (report)
        std::printf("load: %u busy processes (%u cores); load average %.2f at the start\n", busy,
                    std::thread::hardware_concurrency(), load_average());
    std::printf("%-8s %-10s | %-22s | %-22s | %-22s\n", "baud", "protocol", WAY_NAMES[0],
                WAY_NAMES[1], WAY_NAMES[2]);
    for (uint32_t baud : bauds) {
        // About 90 s of line time for the large file, a quarter of it for the small one.
        size_t big = baud >= 115200 ? 1048576 : 65536;
        if (const char* env = std::getenv("XFER_RATE_BIG")) big = std::strtoul(env, nullptr, 10);
        if (baud < 115200 && std::getenv("XFER_RATE_BIG")) big = big * baud / 115200;
        size_t small = big / 4;
        std::vector<std::unique_ptr<Run>> runs;
        const char* only = std::getenv("XFER_RATE_ONLY");  // one protocol's rows, by name
        for (const Row& row : ROWS)
            for (int w = 0; w < WAYS && (!only || std::strcmp(only, row.name) == 0); ++w)
                for (size_t size : {small, big}) {
                    auto r = std::make_unique<Run>();
                    r->row = &row;
                    r->way = static_cast<Way>(w);
                    r->size = size;
                    runs.push_back(std::move(r));
                }
        size_t jobs = std::getenv("XFER_RATE_JOBS")
                          ? std::strtoul(std::getenv("XFER_RATE_JOBS"), nullptr, 10)
                          : 6;
        if (jobs == 0) jobs = 1;
        run_all(runs, baud, big, jobs);
        for (size_t i = 0; i < runs.size(); i += 2 * WAYS) {
            std::printf("%-8u %-10s", baud, runs[i]->row->name);
            for (int w = 0; w < WAYS; ++w) {
                Fit f = fit(*runs[i + 2 * w], *runs[i + 2 * w + 1], baud);
                char cell[64];
                if (f.ok)
                    std::snprintf(cell, sizeof cell, "%5.1f%%  fixed %5.2f s", f.pct, f.fixed);
                else
                    std::snprintf(cell, sizeof cell, "FAILED");
                std::printf(" | %-22s", cell);
            }
            std::printf("\n");
        }
        // The programs' own start and stop, apart from what the protocol and the other side take.
        std::printf("%-8s %-10s | own start and stop (ms) of the program on side A: kxfer, kxfer, "
                    "the lrzsz sender\n",
                    "", "");
        for (size_t i = 0; i < runs.size(); i += 2 * WAYS) {
            std::printf("%-8u %-10s", baud, runs[i]->row->name);
            for (int w = 0; w < WAYS; ++w) {
                Run& s = *runs[i + 2 * w];
                Run& b = *runs[i + 2 * w + 1];
                char cell[64];
                if (!s.ok() || !b.ok())
                    std::snprintf(cell, sizeof cell, "FAILED");
                else
                    std::snprintf(cell, sizeof cell, "start %4.0f  stop %4.0f",
                                  (own_start_ms(s) + own_start_ms(b)) / 2,
                                  (own_stop_ms(s) + own_stop_ms(b)) / 2);
                std::printf(" | %-22s", cell);
            }
            std::printf("\n");
        }
        if (report) {
            print_load_report(runs, baud);
            std::fflush(stdout);
        }
        for (auto& r : runs) clean(*r);
        if (report && !std::getenv("XFER_RATE_NO_SENDS")) print_sends_in_a_row(ROWS[0], baud, small);
        std::fflush(stdout);
    }
    if (report) std::printf("load average %.2f at the end\n", load_average());
    load_stop();
    return 0;
}
