// Benchmark of what a transfer costs the machine: processor time, wake-ups and the answer time of
// kxfer beside the programs a user would run instead (lrzsz's sx/rx/sb/rb, C-Kermit), on a pty
// cable paced at the line rate. For each protocol three runs go side by side: kxfer sending and
// receiving against the peer (kxfer on side A), and the peer pair (its sender on side A); the
// turnaround columns give kxfer's (side A) and the peer receiver's (side B). Per run: the time and % of the line, side A's and
// side B's processor time (seconds and % of a core over the run), side A's voluntary wake-ups a
// second, the writes side A's data left in (reads of the cable that found characters), and the
// median and 90th percentile of the receiver's turnaround (last character it was given to the
// next one it sends, when it sent nothing in between: the answer to a block or packet), and the
// sender's median the same way (an answer's last character to the next block's first).
// The machine's load average is printed beside the figures; with --load the bench itself keeps
// one busy process per core running during the runs. --repeat N then sends N times in a row with
// kxfer (first protocol) and prints each time against the median. XMODEM pads its last block,
// so an XMODEM file counts as received when it begins with what was sent.
//
// KXFER names another kxfer to measure (an older build beside this one). XFER_CPU_WRAP puts a profiler's command line before kxfer's (words split at spaces).
//
//   xfer_cpu [--baud B] [--size BYTES] [--load] [--repeat N] [--only PROTOCOL]
//   (defaults: 115200, 1 MiB at 115200 and 64 KiB below it, all of xmodem-1k ymodem kermit;
//   plain xmodem, 128-byte blocks, with --only xmodem)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../bench_load.h"
#include "support/paced_link.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Row {
    const char* protocol;  // kxfer --protocol
    const char* send;      // the peer sending %s (in src/)
    const char* receive;   // the peer receiving into the current folder (%s: the file name)
    bool batch;            // the receiver takes the announced name
    bool pipes;            // the peer talks on standard input and output (side B as pipes)
    bool by_default;       // run without --only
};

const Row ROWS[] = {
    {"xmodem-1k", "sx -k ../src/%s", "rx -c %s", false, true, true},
    {"ymodem", "sb -k ../src/%s", "rb", true, true, true},
    {"kermit", "kermit -y ../k.ini -B -q -i -P -l /dev/stdin -b %b -s ../src/%s",
     "kermit -y ../k.ini -B -q -i -P -l /dev/stdin -b %b -r", true, false, true},
    {"xmodem", "sx ../src/%s", "rx -c %s", false, true, false},
};

enum Way { KXFER_SENDS, KXFER_RECEIVES, PEER_PAIR, WAYS };
const char* const WAY_NAMES[] = {"kxfer sends", "kxfer receives", "peer pair"};

struct Run {
    const Row* row = nullptr;
    Way way = KXFER_SENDS;
    std::string dir, file;
    size_t size = 0;
    std::unique_ptr<PacedLink> link;
    pid_t a = -1, b = -1;
    int a_status = -1, b_status = -1;
    ProgramUsage a_use, b_use;
    Clock::time_point start{}, end{};
    bool same = false;  // the received file equals the sent one
};

std::string kxfer() {
    const char* other = std::getenv("KXFER");  // another build's kxfer, for a before-and-after run
    return other && *other ? other : std::string(KAVIM_BINARY_DIR) + "/xfer/kxfer";
}

std::string expand(const char* pattern, const std::string& file, uint32_t baud) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's')
            out += file, ++p;
        else if (p[0] == '%' && p[1] == 'b')
            out += std::to_string(baud), ++p;
        else
            out += *p;
    }
    return out;
}

std::string data_of(size_t size) {
    std::string data(size, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& c : data) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    return data;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

void start(Run& r, uint32_t baud) {
    char tmpl[] = "/tmp/xfer-cpu-XXXXXX";
    r.dir = mkdtemp(tmpl);
    std::system(("mkdir -p " + r.dir + "/src " + r.dir + "/dst").c_str());
    r.file = "f" + std::to_string(r.size) + ".bin";
    std::ofstream(r.dir + "/src/" + r.file, std::ios::binary) << data_of(r.size);
    std::ofstream(r.dir + "/k.ini") << "set carrier-watch off\nset flow-control none\n";
    r.link = std::make_unique<PacedLink>(baud, 10, r.row->pipes);
    std::string rate = std::to_string(baud);
    auto peer = [&](const char* cmd) {
        return std::vector<std::string>{
            "sh", "-c", "cd " + r.dir + "/dst && exec " + expand(cmd, r.file, baud)};
    };
    std::vector<std::string> kx{kxfer(),        r.way == KXFER_SENDS ? "send" : "receive",
                                "--line",       r.link->path_a(),
                                "--baud",       rate,
                                "--quiet",      "--protocol",
                                r.row->protocol};
    // C-Kermit runs with -P (literal names), so kxfer keeps its names literal too.
    if (std::string(r.row->protocol) == "kermit") kx.insert(kx.end(), {"--names", "literal"});
    if (r.way == KXFER_SENDS)
        kx.push_back(r.dir + "/src/" + r.file);
    else if (r.row->batch)
        kx.insert(kx.end(), {"--dir", r.dir + "/dst"});
    else
        kx.push_back(r.dir + "/dst/" + r.file);
    if (const char* wrap =
            std::getenv("XFER_CPU_WRAP")) {  // a profiler around kxfer: "perf record -o F --"
        std::vector<std::string> words;
        for (const char* p = wrap; *p;) {
            const char* e = std::strchr(p, ' ');
            if (!e) e = p + std::strlen(p);
            if (e > p) words.emplace_back(p, e);
            p = *e ? e + 1 : e;
        }
        kx.insert(kx.begin(), words.begin(), words.end());
    }
    bool a_sends = r.way != KXFER_RECEIVES;
    std::vector<std::string> a_argv =
        r.way <= KXFER_RECEIVES ? kx : peer(a_sends ? r.row->send : r.row->receive);
    std::vector<std::string> b_argv = peer(a_sends ? r.row->receive : r.row->send);
    auto start_b = [&] {
        r.b = r.row->pipes ? r.link->start_on_b_pipes(b_argv, r.dir + "/b.err")
                           : link_start_program(b_argv, r.link->path_b(), r.dir + "/b.err");
    };
    auto start_a = [&] { r.a = link_start_program(a_argv, r.link->path_a(), r.dir + "/a.err"); };
    r.start = Clock::now();
    // The receiver waits first, the sender a moment later, as a user starts them.
    if (a_sends) {
        start_b();
        usleep(100000);
        start_a();
    } else {
        start_a();
        usleep(100000);
        start_b();
    }
}

bool poll(Run& r) {
    if (r.a_status < 0) r.a_status = link_poll_program(r.a, &r.a_use);
    if (r.b_status < 0) r.b_status = link_poll_program(r.b, &r.b_use);
    if (r.a_status >= 0 && r.b_status >= 0) {
        if (r.end == Clock::time_point{}) {
            r.end = Clock::now();
            std::string got = slurp(r.dir + "/dst/" + r.file),
                        sent = slurp(r.dir + "/src/" + r.file);
            if (!r.row->batch && got.size() > sent.size()) got.resize(sent.size());
            r.same = got == sent;
        }
        return true;
    }
    return false;
}

void run_all(std::vector<std::unique_ptr<Run>>& runs, uint32_t baud, size_t size) {
    for (auto& r : runs) start(*r, baud);
    auto give_up =
        Clock::now() + std::chrono::seconds(static_cast<long>(size * 10 / baud * 3 + 60));
    for (bool all = false; !all && Clock::now() < give_up; usleep(2000)) {
        all = true;
        for (auto& r : runs) all = poll(*r) && all;
    }
    for (auto& r : runs) {
        if (r->a_status < 0) r->a_status = link_wait_program(r->a, 0);
        if (r->b_status < 0) r->b_status = link_wait_program(r->b, 0);
    }
}

double secs(const Run& r) { return std::chrono::duration<double>(r.end - r.start).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t baud = 115200;
    size_t size = 0;
    bool load = false;
    int repeat = 0;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--baud" && i + 1 < argc)
            baud = static_cast<uint32_t>(std::atoi(argv[++i]));
        else if (a == "--size" && i + 1 < argc)
            size = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--load")
            load = true;
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr, "usage: xfer_cpu [--baud B] [--size BYTES] [--load] [--repeat N] "
                                 "[--only PROTOCOL]\n");
            return 2;
        }
    }
    if (size == 0) size = baud >= 115200 ? 1048576 : 65536;
    if (load) load_start(static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
    std::printf(
        "xfer_cpu: %zu bytes at %u bit/s on a paced pty cable%s; load average %.2f at the start\n",
        size, baud, load ? ", one busy process per core" : "", load_average());
    std::printf("%-10s %-18s %8s %6s | %-15s %-15s | %8s %7s | %s\n", "protocol", "side A", "time",
                "line", "A cpu (core)", "B cpu (core)", "A wake/s", "A writes",
                "receiver turnaround median / p90, sender's (ms)");
    std::vector<std::unique_ptr<Run>> runs;
    for (const Row& row : ROWS) {
        if (only.empty() ? !row.by_default : only != row.protocol) continue;
        for (int w = 0; w < WAYS; ++w) {
            auto r = std::make_unique<Run>();
            r->row = &row;
            r->way = static_cast<Way>(w);
            r->size = size;
            runs.push_back(std::move(r));
        }
    }
    run_all(runs, baud, size);
    for (auto& rp : runs) {
        Run& r = *rp;
        double s = secs(r);
        char a_cpu[32], b_cpu[32];
        std::snprintf(a_cpu, sizeof a_cpu, "%6.2f s %5.1f%%", r.a_use.cpu_s,
                      100 * r.a_use.cpu_s / s);
        std::snprintf(b_cpu, sizeof b_cpu, "%6.2f s %5.1f%%", r.b_use.cpu_s,
                      100 * r.b_use.cpu_s / s);
        std::vector<double> t = r.way == KXFER_RECEIVES ? r.link->answers_a() : r.link->answers_b();
        std::vector<double> sender =
            r.way == KXFER_RECEIVES ? r.link->answers_b() : r.link->answers_a();
        bool ok = r.a_status == 0 && r.b_status == 0 && r.same;
        std::printf(
            "%-10s %-18s %7.2fs %5.1f%% | %-15s %-15s | %8.0f %8llu | %.3f / %.3f, %.3f%s\n",
            r.row->protocol, WAY_NAMES[r.way], s, 100.0 * static_cast<double>(size) * 10 / baud / s,
            a_cpu, b_cpu, static_cast<double>(r.a_use.wakeups) / s,
            static_cast<unsigned long long>(r.link->counts().a_chunks), 1000 * percentile(t, 0.5),
            1000 * percentile(t, 0.9), 1000 * percentile(sender, 0.5), ok ? "" : "  FAILED");
    }
    std::printf("load average %.2f at the end\n", load_average());
    std::fflush(stdout);
    if (repeat > 0 && !runs.empty()) {
        std::vector<double> times;
        for (int i = 0; i < repeat; ++i) {
            std::vector<std::unique_ptr<Run>> one;
            one.push_back(std::make_unique<Run>());
            one[0]->row = runs[0]->row;
            one[0]->way = KXFER_SENDS;
            one[0]->size = size;
            run_all(one, baud, size);
            bool ok = one[0]->a_status == 0 && one[0]->b_status == 0 && one[0]->same;
            times.push_back(ok ? secs(*one[0]) : -1);
            std::system(("rm -rf " + one[0]->dir).c_str());
        }
        double median = percentile(times, 0.5);
        double worst = 0;
        std::printf("%d sends in a row (%s, kxfer to the peer): ", repeat, runs[0]->row->protocol);
        for (double t : times) {
            std::printf("%.2f ", t);
            worst = std::max(worst, std::abs(t - median) / median);
        }
        std::printf("s; median %.2f s, furthest %.1f%% from it\n", median, 100 * worst);
    }
    load_stop();
    for (auto& r : runs)
        if (!std::getenv("KXFER_KEEP")) std::system(("rm -rf " + r->dir).c_str());
    return 0;
}
