// Shared set-up of kxfer's tests against peer programs: the test files, a scratch folder, and
// one run of kxfer and a peer on the two ends of a paced pty cable, each with a deadline.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/paced_link.h"

namespace interop {

// The files every direction moves: name and size.
struct TestFile {
    const char* name;
    size_t size;
    bool text;  // 200 KB of text lines rather than random bytes
};
inline const TestFile FILES[] = {
    {"empty.bin", 0, false},        {"one.bin", 1, false},          {"b128.bin", 128, false},
    {"rand1m.bin", 1048576, false}, {"text200k.txt", 204800, true},
};

inline std::string make_content(const TestFile& f) {
    std::string s;
    s.reserve(f.size);
    uint64_t x = 0x9E3779B97F4A7C15ull ^ f.size;
    if (f.text) {
        static const char* const words[] = {"ADD",     "load",  "R3,", "0x1F",
                                            "; check", "LOOP:", "jmp", "\t"};
        while (s.size() < f.size) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            s += words[x % 8];
            s += (x >> 8) % 9 == 0 ? "\r\n" : " ";
        }
        s.resize(f.size);
    } else {
        while (s.size() < f.size) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            s += static_cast<char>(x >> 24);
        }
    }
    return s;
}

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_all(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// True when got is data followed only by XMODEM padding (SUB or zero bytes), at most one block.
inline bool padded_equal(const std::string& data, const std::string& got, size_t block) {
    if (got.size() < data.size() || got.size() > data.size() + block) return false;
    if (got.compare(0, data.size(), data) != 0) return false;
    for (size_t i = data.size(); i < got.size(); ++i)
        if (got[i] != '\x1A' && got[i] != '\0') return false;
    return true;
}

inline bool have_program(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A scratch folder with src/ (the test files) and dst/ (where receivers store).
class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/kxfer-interop-XXXXXX";
        root_ = mkdtemp(tmpl) ? tmpl : "";
        if (!root_.empty())
            std::system(("mkdir -p '" + root_ + "/src' '" + root_ + "/dst'").c_str());
    }
    ~Scratch() {
        if (!root_.empty() && !std::getenv("KXFER_KEEP"))
            std::system(("rm -rf '" + root_ + "'").c_str());
    }
    const std::string& root() const { return root_; }
    std::string src(const std::string& name) const { return root_ + "/src/" + name; }
    std::string dst(const std::string& name) const { return root_ + "/dst/" + name; }

private:
    std::string root_;
};

// Writes f's content into dir's src/ and returns it, to compare with what arrives.
inline std::string place_source(const Scratch& dir, const TestFile& f) {
    std::string data = make_content(f);
    write_all(dir.src(f.name), data);
    return data;
}

// The rate f moves at: the large files at 115200 only, to keep the run short; the small ones at
// 9600.
inline uint32_t file_baud(const TestFile& f) { return f.size > 4096 ? 115200 : 9600; }

// The deadline of a run that moves f at baud: four times its line time and a minute more. Only a
// guard against a hang: a busy machine running these side by side slows both ends.
inline int hang_guard_ms(const TestFile& f, uint32_t baud) {
    double line_s = static_cast<double>(f.size) * 10 / baud;
    return static_cast<int>(line_s * 1000 * 4) + 60000;
}

// The anonymous resident set of a running pid in KiB (RssAnon: heap, stacks), or -1 once it is
// gone. Not VmHWM: that counts the pages of the program and its libraries it has run through as
// well, which grow with the code a run takes (a retry's message, a time-out's path), not with
// what the program holds.
inline long anon_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
    return -1;
}

// link_wait_program that also keeps the largest anonymous resident set seen in *peak (read every
// 20 ms: what a program holds through a transfer, such as its file buffer, is seen).
inline int wait_watching(pid_t pid, int timeout_ms, long* peak) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        long kib = anon_kib(pid);
        if (kib > *peak) *peak = kib;
        int status = link_poll_program(pid);
        if (status >= 0) return status;
        if (std::chrono::steady_clock::now() >= end) return link_wait_program(pid, 0);
        usleep(20000);
    }
}

// The kxfer built beside the tests.
inline std::string kxfer_path() { return std::string(KAVIM_BINARY_DIR) + "/xfer/kxfer"; }

struct RunResult {
    int kxfer = -1;  // exit status (-1: killed at the deadline)
    int peer = -1;
    long kxfer_anon_kib = -1;         // kxfer's largest anonymous resident set seen (anon_kib)
    double seconds = 0;               // from the first start to the last end
    std::string kxfer_err, peer_err;  // what each wrote on standard error
};

// Where the peer's standard input and output go: side B's pipes (its last answer is never
// dropped), or side B's tty for a peer that wants a terminal device (C-Kermit).
enum class PeerEnd { pipes, tty };

// Runs kxfer (argv after "kxfer", without --line) on side A and the peer (run by sh in folder
// peer_dir) on side B. The sender is started first; the receiver a moment later, as a user would
// start them. kxfer gets timeout_ms, the peer peer_grace_ms more once the first has ended.
inline RunResult run_pair(uint32_t baud, const std::vector<std::string>& kxfer_args,
                          bool kxfer_sends, const std::string& peer_cmd,
                          const std::string& peer_dir, const std::string& logs, int timeout_ms,
                          PeerEnd end = PeerEnd::pipes, int peer_grace_ms = 5000) {
    RunResult r;
    PacedLink link(baud, 10, end == PeerEnd::pipes);
    if (!link.ok()) {
        r.kxfer_err = "no pty cable: " + link.error();
        return r;
    }
    std::vector<std::string> kx{std::getenv("KXFER_TRACE") ? "env" : kxfer_path()};
    if (kx[0] == "env") kx = {"env", "KXFER_TRACE=1", kxfer_path()};
    std::vector<std::string> rest{kxfer_args[0],        "--line", link.path_a(), "--baud",
                                  std::to_string(baud), "--quiet"};
    rest.insert(rest.end(), kxfer_args.begin() + 1, kxfer_args.end());
    kx.insert(kx.end(), rest.begin(), rest.end());
    std::vector<std::string> peer{"sh", "-c", "cd '" + peer_dir + "' && exec " + peer_cmd};
    auto start = std::chrono::steady_clock::now();
    pid_t first, second;
    std::string kx_log = logs + ".kxfer.err", peer_log = logs + ".peer.err";
    auto start_peer = [&] {
        return end == PeerEnd::pipes ? link.start_on_b_pipes(peer, peer_log)
                                     : link_start_program(peer, link.path_b(), peer_log);
    };
    if (kxfer_sends) {
        first = link_start_program(kx, link.path_a(), kx_log);
        usleep(100000);
        second = start_peer();
    } else {
        first = start_peer();
        usleep(100000);
        second = link_start_program(kx, link.path_a(), kx_log);
    }
    long ignored = -1;
    int a = wait_watching(first, timeout_ms, kxfer_sends ? &r.kxfer_anon_kib : &ignored);
    int b = wait_watching(second, peer_grace_ms, kxfer_sends ? &ignored : &r.kxfer_anon_kib);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.kxfer = kxfer_sends ? a : b;
    r.peer = kxfer_sends ? b : a;
    r.kxfer_err = read_all(kx_log);
    r.peer_err = read_all(peer_log);
    return r;
}

// Every pair of a peer table and the test files, as test parameters.
template <class Peer, size_t N>
auto peer_file_cases(const Peer (&peers)[N]) {
    std::vector<const Peer*> ps;
    for (const Peer& p : peers) ps.push_back(&p);
    std::vector<const TestFile*> fs;
    for (const TestFile& f : FILES) fs.push_back(&f);
    return ::testing::Combine(::testing::ValuesIn(ps), ::testing::ValuesIn(fs));
}

// Test name of such a pair: the peer's id and the file's name, non-alphanumerics as '_'.
template <class Peer>
std::string case_name(
    const ::testing::TestParamInfo<std::tuple<const Peer*, const TestFile*>>& info) {
    std::string name =
        std::string(std::get<0>(info.param)->id) + "_" + std::get<1>(info.param)->name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace interop
