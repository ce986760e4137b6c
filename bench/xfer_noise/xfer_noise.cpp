// Benchmark of the protocols on a bad line: kxfer against lrzsz and C-Kermit, the peer programs'
// own pairs, and kxfer against itself, on a pty cable paced at the line rate with seeded noise
// (corrupted and dropped characters, a burst every 30 s). Each cell runs the same seeds, so
// every pair meets the same kind of line. For each cell it prints how many runs delivered the
// file intact with both programs saying so, and how many runs had a program exit 0 while the
// file was wrong or missing (what must never happen).
// Usage: xfer_noise [RUNS] (default 10). XFER_NOISE_JOBS runs side by side (default 12),
// XFER_NOISE_SIZE the file size (default 204800), XFER_NOISE_KXFER another kxfer binary (to
// measure an older build), XFER_NOISE_ONLY a protocol name to run only that row,
// XFER_NOISE_CELL a pair name to run only that column, XFER_NOISE_LOG=1 packet logs in each
// run's folder (kxfer's KXFER_KERMIT_LOG as s.klog and r.klog, C-Kermit's as s.kpkt and r.kpkt).
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/paced_link.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t BAUD = 115200;
constexpr double LIGHT_CORRUPT = 0.0002;  // 0.02% of the characters
constexpr double LIGHT_DROP = 0.00002;    // 0.002%
constexpr double BURST_EVERY_S = 30;
constexpr unsigned BURST_LEN = 64;  // characters a burst spoils (about 6 ms at 115200)

enum class Who { Kxfer, Peer };

struct Row {
    const char* name;
    const char* kxfer_protocol;
    const char* peer_send;     // %s: the file, run in the source folder
    const char* peer_receive;  // %s: the file name, run in the target folder
    bool batch;                // kxfer receive stores the announced name
    bool kermit;               // the peer is C-Kermit (a pty on both ends), else lrzsz (pipes)
};

const Row ROWS[] = {
    {"XMODEM-1K", "xmodem-1k", "sx -k %s", "rx -c %s", false, false},
    {"YMODEM", "ymodem", "sb -k %s", "rb", true, false},
    {"Kermit", "kermit", "kermit -y ../k.ini -B -q -i -P -l /dev/stdin -b 115200 -s %s",
     "kermit -y ../k.ini -B -q -i -P -l /dev/stdin -b 115200 -r", true, true},
};

struct Cell {
    const char* name;
    Who sender, receiver;
    double corrupt_factor;
};

const Cell CELLS[] = {
    {"kxfer->peer", Who::Kxfer, Who::Peer, 1},        {"peer->kxfer", Who::Peer, Who::Kxfer, 1},
    {"peer->peer", Who::Peer, Who::Peer, 1},          {"kxfer->kxfer", Who::Kxfer, Who::Kxfer, 1},
    {"kxfer->kxfer x10", Who::Kxfer, Who::Kxfer, 10},
};

std::string kxfer_path() {
    if (const char* p = std::getenv("XFER_NOISE_KXFER")) return p;
    return std::string(KAVIM_BINARY_DIR) + "/xfer/kxfer";
}

std::string fmt(const char* pattern, const std::string& arg) {
    char buf[512];
    std::snprintf(buf, sizeof buf, pattern, arg.c_str());
    return buf;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Run {
    const Row* row;
    const Cell* cell;
    unsigned seed;
    std::string dir;
    std::unique_ptr<PacedLink> link;
    pid_t sender = -1, receiver = -1;
    int sender_status = -1, receiver_status = -1;
    Clock::time_point deadline;
    bool done = false;
};

const char* const FILE_NAME = "NOISE.BIN";
const char* const KERMIT_INI = "set carrier-watch off\nset flow-control none\n";

void start(Run& r, size_t size) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/xfer-noise-XXXXXX";
    r.dir = mkdtemp(tmpl.data());
    std::system(("mkdir -p " + r.dir + "/src " + r.dir + "/dst").c_str());
    std::ofstream(r.dir + "/k.ini") << KERMIT_INI;
    std::string data(size, '\0');
    uint64_t x = 88172645463325252ull + r.seed;
    for (char& c : data) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    std::ofstream(r.dir + "/src/" + FILE_NAME, std::ios::binary) << data;
    PacedLinkNoise noise;
    noise.corrupt = LIGHT_CORRUPT * r.cell->corrupt_factor;
    noise.drop = LIGHT_DROP;
    noise.burst_every_s = BURST_EVERY_S;
    noise.burst_len = BURST_LEN;
    noise.seed = r.seed * 7919u + 13;
    // lrzsz talks on pipes at side B (it flushes its tty at exit, which would drop its last
    // answer from a pty); C-Kermit and kxfer open a pty on both sides.
    bool pipes = !r.row->kermit && (r.cell->receiver == Who::Peer);
    r.link = std::make_unique<PacedLink>(BAUD, 10, pipes, noise);
    std::string rate = std::to_string(BAUD);
    const bool logs = std::getenv("XFER_NOISE_LOG") != nullptr;
    auto kx = [&](bool sends, const std::string& line) {
        std::vector<std::string> a{
            kxfer_path(), sends ? "send" : "receive", "--line", line, "--baud", rate, "--quiet",
            "--protocol", r.row->kxfer_protocol};
        if (sends)
            a.push_back(r.dir + "/src/" + FILE_NAME);
        else if (r.row->batch)
            a.insert(a.end(), {"--dir", r.dir + "/dst"});
        else
            a.push_back(r.dir + "/dst/" + FILE_NAME);
        if (logs)
            a.insert(a.begin(),
                     {"env", "KXFER_KERMIT_LOG=" + r.dir + (sends ? "/s.klog" : "/r.klog")});
        return a;
    };
    auto peer = [&](bool sends) {
        std::string cmd = "cd " + r.dir + (sends ? "/src" : "/dst") + " && exec " +
                          fmt(sends ? r.row->peer_send : r.row->peer_receive, FILE_NAME);
        if (logs && r.row->kermit) {
            // Each side's own settings file, with its packet log.
            std::string ini = sends ? "s.ini" : "r.ini";
            std::ofstream(r.dir + "/" + ini)
                << KERMIT_INI << "log packets " << r.dir << (sends ? "/s.kpkt\n" : "/r.kpkt\n");
            cmd.replace(cmd.find("k.ini"), 5, ini);
        }
        return std::vector<std::string>{"sh", "-c", cmd};
    };
    std::string log = r.dir + "/";
    // Sender on side A, the receiver on side B a moment later.
    r.sender =
        link_start_program(r.cell->sender == Who::Kxfer ? kx(true, r.link->path_a()) : peer(true),
                           r.link->path_a(), log + "s.err");
    usleep(100000);
    std::vector<std::string> rx =
        r.cell->receiver == Who::Kxfer ? kx(false, r.link->path_b()) : peer(false);
    r.receiver = pipes ? r.link->start_on_b_pipes(rx, log + "r.err")
                       : link_start_program(rx, r.link->path_b(), log + "r.err");
    r.deadline = Clock::now() + std::chrono::seconds(static_cast<long>(size * 10 / BAUD * 8 + 90));
}

bool poll(Run& r) {
    if (r.done) return true;
    if (r.sender_status < 0) r.sender_status = link_poll_program(r.sender);
    if (r.receiver_status < 0) r.receiver_status = link_poll_program(r.receiver);
    if (r.sender_status >= 0 && r.receiver_status >= 0) return r.done = true;
    if (Clock::now() > r.deadline) {
        if (r.sender_status < 0) r.sender_status = 200 + link_wait_program(r.sender, 0);
        if (r.receiver_status < 0) r.receiver_status = 200 + link_wait_program(r.receiver, 0);
        return r.done = true;
    }
    return false;
}

// The file the receiver stored: its name in any case (rb and a Kermit receiver on Unix store
// an all upper-case name in lower case), "" when there is none.
std::string stored_file(const Run& r) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(r.dir + "/dst", ec))
        if (strcasecmp(e.path().filename().c_str(), FILE_NAME) == 0) return e.path().string();
    return "";
}

// The received file is the sent one; a plain XMODEM file may carry the padding of its last
// block (SUB and zero bytes, up to a whole block when the file fills its last one, as the
// sender then sends one more), as every XMODEM receiver stores it.
bool intact(const Run& r) {
    std::string path = stored_file(r);
    if (path.empty()) return false;
    std::string got = slurp(path), want = slurp(r.dir + "/src/" + FILE_NAME);
    if (r.row->batch || got.size() == want.size()) return got == want;
    if (got.size() < want.size() || got.size() - want.size() > 1024) return false;
    return got.compare(0, want.size(), want) == 0 &&
           got.find_first_not_of(std::string("\x1A\0", 2), want.size()) == std::string::npos;
}

struct Tally {
    int intact = 0;      // both exit 0, the file identical
    int false_ok = 0;    // a program exited 0, the file wrong or missing
    int failed = 0;      // the rest: a failure both sides reported (or a hang)
    double seconds = 0;  // summed over intact runs
};

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    size_t size = std::getenv("XFER_NOISE_SIZE")
                      ? std::strtoul(std::getenv("XFER_NOISE_SIZE"), nullptr, 10)
                      : 204800;
    size_t jobs = std::getenv("XFER_NOISE_JOBS")
                      ? std::strtoul(std::getenv("XFER_NOISE_JOBS"), nullptr, 10)
                      : 12;
    const char* only = std::getenv("XFER_NOISE_ONLY");
    const char* only_cell = std::getenv("XFER_NOISE_CELL");
    if (jobs == 0) jobs = 1;
    std::printf("xfer_noise: %zu-byte file at %u, %d runs a cell; light line: %.3f%% corrupted, "
                "%.4f%% dropped, "
                "a %u-character burst every %.0f s (x10: ten times the corruption)\nkxfer: %s\n",
                size, BAUD, runs, LIGHT_CORRUPT * 100, LIGHT_DROP * 100, BURST_LEN, BURST_EVERY_S,
                kxfer_path().c_str());
    std::vector<std::unique_ptr<Run>> all;
    for (const Row& row : ROWS) {
        if (only && std::string(only) != row.name) continue;
        for (const Cell& cell : CELLS) {
            if (only_cell && std::string(only_cell) != cell.name) continue;
            for (int i = 0; i < runs; ++i) {
                auto r = std::make_unique<Run>();
                r->row = &row;
                r->cell = &cell;
                r->seed = static_cast<unsigned>(i + 1);
                all.push_back(std::move(r));
            }
        }
    }
    std::vector<Clock::time_point> started(all.size());
    std::vector<double> secs(all.size(), 0);
    size_t next = 0, running = 0;
    std::vector<size_t> live;
    while (next < all.size() || !live.empty()) {
        while (live.size() < jobs && next < all.size()) {
            start(*all[next], size);
            started[next] = Clock::now();
            live.push_back(next++);
        }
        for (size_t k = 0; k < live.size();) {
            if (poll(*all[live[k]])) {
                secs[live[k]] =
                    std::chrono::duration<double>(Clock::now() - started[live[k]]).count();
                live.erase(live.begin() + static_cast<long>(k));
            } else {
                ++k;
            }
        }
        usleep(5000);
    }
    (void)running;
    std::printf("%-10s %-17s %8s %9s %7s %9s\n", "protocol", "pair", "intact", "exit0-bad",
                "failed", "mean s");
    int false_total = 0;
    for (size_t i = 0; i < all.size();) {
        Tally t;
        size_t j = i;
        for (; j < all.size() && all[j]->row == all[i]->row && all[j]->cell == all[i]->cell; ++j) {
            Run& r = *all[j];
            bool same = intact(r);
            if (r.sender_status == 0 && r.receiver_status == 0 && same) {
                ++t.intact;
                t.seconds += secs[j];
            } else if ((r.sender_status == 0 || r.receiver_status == 0) && !same) {
                ++t.false_ok;
                std::fprintf(
                    stderr, "exit 0 with a wrong file: %s %s seed %u (%s): sender %d receiver %d\n",
                    r.row->name, r.cell->name, r.seed, r.dir.c_str(), r.sender_status,
                    r.receiver_status);
            } else {
                ++t.failed;
            }
        }
        false_total += t.false_ok;
        char mean[32] = "-";
        if (t.intact) std::snprintf(mean, sizeof mean, "%.1f", t.seconds / t.intact);
        std::printf("%-10s %-17s %5d/%-2zu %9d %7d %9s\n", all[i]->row->name, all[i]->cell->name,
                    t.intact, j - i, t.false_ok, t.failed, mean);
        i = j;
    }
    std::printf("runs with exit 0 and a wrong or missing file: %d\n", false_total);
    // Scratch folders of intact runs go; the others stay for a look.
    for (auto& r : all) {
        bool same = intact(*r);
        if (r->sender_status == 0 && r->receiver_status == 0 && same)
            std::system(("rm -rf " + r->dir).c_str());
    }
    return 0;
}
