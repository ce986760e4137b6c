// The paced null-modem cable between two ptys, and the start and deadline wait of the programs
// on its ends.
#include "support/paced_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "host/hostdev.h"
#include "host/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// One direction of the cable: bytes read from one master, due at the other.
struct Wire {
    int from = -1;                // master (or pipe) whose program writes; -1 after its end
    int to = -1;                  // master whose program reads
    std::deque<uint8_t> queue;    // read, not yet delivered
    Clock::time_point free_at{};  // when the wire finishes the character in flight
    std::atomic<uint64_t> delivered{0};
    // First and last read and delivery, in clock ticks (0: not yet), for PacedLinkTimes.
    std::atomic<int64_t> first_taken{0}, last_taken{0}, first_delivered{0}, last_delivered{0};
    std::atomic<int64_t> answered{0};  // the other wire's last delivery before first_taken
    const Wire* other = nullptr;       // the other direction
    bool pipe = false;                 // from is a pipe (an end of file ends it)
    std::atomic<uint64_t> chunks{0};  // reads that found characters (the program's writes, at most)
    std::mutex answers_lock;          // guards answers
    std::vector<int64_t> answers;     // turnarounds: other's last delivery to this wire's next read
    // Time the wire stood idle before a read, in clock ticks: before an answer, and else (the
    // program stopped in the middle of what it was sending).
    std::atomic<int64_t> idle_answering{0}, idle_stalled{0};
    // Noise of this direction.
    uint64_t rng = 0;                 // xorshift64 state; 0: no noise
    Clock::time_point next_burst{};   // when the next burst starts
    unsigned burst_left = 0;          // characters of the current burst still to spoil
    Clock::time_point burst_until{};  // when the current burst's time on the line ends
    std::atomic<uint64_t> corrupted{0}, dropped{0}, burst_chars{0};
};

double uniform(uint64_t& rng) {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return static_cast<double>(rng >> 11) / 9007199254740992.0;  // 53 bits
}

constexpr size_t QUEUE_MAX = 65536;  // bytes a wire holds before it stops reading

void mark(std::atomic<int64_t>& first, std::atomic<int64_t>& last, Clock::time_point at) {
    int64_t ticks = at.time_since_epoch().count();
    if (first.load() == 0) first.store(ticks);
    last.store(ticks);
}

PacedLinkTimes times_of(const Wire& w) {
    auto at = [](const std::atomic<int64_t>& t) {
        return Clock::time_point(Clock::duration(t.load()));
    };
    return {at(w.first_taken), at(w.last_taken), at(w.first_delivered), at(w.last_delivered),
            at(w.answered)};
}

std::vector<double> answers_of(Wire& w) {
    std::lock_guard<std::mutex> guard(w.answers_lock);
    std::vector<double> out;
    for (int64_t t : w.answers)
        out.push_back(std::chrono::duration<double>(Clock::duration(t)).count());
    return out;
}

}  // namespace

struct PacedLink::State {
    std::string a_path, b_path, error;
    int a_master = -1, b_master = -1, a_slave = -1, b_slave = -1;
    int b_in[2] = {-1, -1}, b_out[2] = {-1, -1};  // side B as pipes: the program's stdin, stdout
    std::chrono::nanoseconds char_time{};
    Wire ab, ba;
    PacedLinkNoise noise;
    int stop_pipe[2] = {-1, -1};
    std::thread relay;

    void run();
    void read_into(Wire& w, Clock::time_point now);
    size_t spoil(Wire& w, uint8_t* buf, size_t n, Clock::time_point now);
    Clock::time_point deliver(Wire& w, Clock::time_point now);
};

void PacedLink::State::read_into(Wire& w, Clock::time_point now) {
    uint8_t buf[4096];
    if (w.from < 0) return;
    while (w.queue.size() < QUEUE_MAX) {
        ssize_t n = ::read(w.from, buf, sizeof buf);
        if (n == 0 && w.pipe) w.from = -1;  // the program closed its output
        if (n <= 0) break;
        bool answer = false;
        if (w.other) {
            // The program answers what it was last given when it sends nothing between the two.
            int64_t given = w.other->last_delivered.load();
            if (given != 0 && given > w.last_taken.load()) {
                answer = true;
                std::lock_guard<std::mutex> guard(w.answers_lock);
                w.answers.push_back(now.time_since_epoch().count() - given);
            }
        }
        if (w.queue.empty() && w.free_at < now) {  // the wire was idle
            if (w.free_at != Clock::time_point{})
                (answer ? w.idle_answering : w.idle_stalled) += (now - w.free_at).count();
            w.free_at = now;
        }
        ++w.chunks;
        if (w.rng) n = static_cast<ssize_t>(spoil(w, buf, static_cast<size_t>(n), now));
        w.queue.insert(w.queue.end(), buf, buf + n);
        if (w.first_taken.load() == 0 && w.other) w.answered.store(w.other->last_delivered.load());
        mark(w.first_taken, w.last_taken, now);
    }
}

// Applies the noise to n characters just read; returns how many are left (drops close up).
size_t PacedLink::State::spoil(Wire& w, uint8_t* buf, size_t n, Clock::time_point now) {
    if (noise.burst_every_s > 0) {
        auto every = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(noise.burst_every_s));
        if (w.next_burst == Clock::time_point{}) w.next_burst = now + every;
        if (now >= w.next_burst) {
            w.burst_left = noise.burst_len;
            w.burst_until = now + noise.burst_len * char_time;
            w.next_burst = now + every;
        }
        // A burst is a stretch of time on the line: it spoils what goes then, so on a quiet
        // direction (answers only) it hits an answer or nothing, never the next 64 of them.
        if (now >= w.burst_until) w.burst_left = 0;
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = buf[i];
        if (w.burst_left > 0) {
            --w.burst_left;
            ++w.burst_chars;
            c = static_cast<uint8_t>(uniform(w.rng) * 256);
        } else if (noise.drop > 0 && uniform(w.rng) < noise.drop) {
            ++w.dropped;
            continue;
        } else if (noise.corrupt > 0 && uniform(w.rng) < noise.corrupt) {
            c ^= static_cast<uint8_t>(1u << static_cast<unsigned>(uniform(w.rng) * 8));
            ++w.corrupted;
        }
        // Noise never makes an XON or XOFF: programs that keep their tty's output flow
        // control on (sb does) would stop sending for good at a made-up XOFF, and the bench
        // would measure that instead of the protocol.
        if (c != buf[i] && ((c & 0x7F) == 0x11 || (c & 0x7F) == 0x13)) c = buf[i];
        buf[kept++] = c;
    }
    return kept;
}

// Writes every character whose time on the wire has ended; returns when the next one is due.
Clock::time_point PacedLink::State::deliver(Wire& w, Clock::time_point now) {
    uint8_t buf[4096];
    size_t n = 0;
    Clock::time_point done = w.free_at + char_time;
    while (n < sizeof buf && n < w.queue.size() && done <= now) {
        buf[n] = w.queue[n];
        ++n;
        w.free_at = done;
        done += char_time;
    }
    if (n > 0) {
        ssize_t k = ::write(w.to, buf, n);
        if (k < 0 && errno == EPIPE) {  // the program on a pipe is gone: nobody reads
            w.queue.clear();
            return Clock::time_point::max();
        }
        size_t taken = k > 0 ? static_cast<size_t>(k) : 0;

        w.queue.erase(w.queue.begin(), w.queue.begin() + static_cast<long>(taken));
        w.delivered += taken;
        if (taken > 0) mark(w.first_delivered, w.last_delivered, now);
        if (taken < n) {  // the far pty is full: the wire waits for its reader
            w.free_at = now;
            return now + std::chrono::milliseconds(1);
        }
    }
    return w.queue.empty() ? Clock::time_point::max() : w.free_at + char_time;
}

void PacedLink::State::run() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL,
          0UL);  // a character arrives when it ends, not 50 us later
    for (;;) {
        Clock::time_point now = Clock::now();
        read_into(ab, now);
        read_into(ba, now);
        Clock::time_point next = std::min(deliver(ab, now), deliver(ba, now));
        pollfd fds[3] = {
            {stop_pipe[0], POLLIN, 0},
            {ab.from, static_cast<short>(ab.queue.size() < QUEUE_MAX ? POLLIN : 0), 0},
            {ba.from, static_cast<short>(ba.queue.size() < QUEUE_MAX ? POLLIN : 0), 0}};
        timespec ts{};
        timespec* timeout = nullptr;
        if (next != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now());
            if (left.count() < 0) left = std::chrono::nanoseconds(0);
            ts.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            ts.tv_nsec = static_cast<long>(left.count() % 1000000000);
            timeout = &ts;
        }
        if (ppoll(fds, 3, timeout, nullptr) > 0 && (fds[0].revents & POLLIN)) return;
    }
}

PacedLink::PacedLink(uint32_t baud, unsigned bits_per_char, bool b_pipes,
                     const PacedLinkNoise& noise)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.noise = noise;
    if (noise.corrupt > 0 || noise.drop > 0 || (noise.burst_every_s > 0 && noise.burst_len > 0)) {
        s.ab.rng = (noise.seed ? noise.seed : 1) * 2654435761u + 1;
        s.ba.rng = (noise.seed ? noise.seed : 1) * 40503u + 7;
    }
    s.char_time = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * bits_per_char / baud));
    std::string why;
    s.a_master = hostdev_open_pty(&s.a_path, &s.a_slave, &why);
    bool b_ok = false;
    if (s.a_master >= 0 && b_pipes) {
        ::signal(SIGPIPE, SIG_IGN);  // a write to a program that ended fails with EPIPE instead
        b_ok = ::pipe2(s.b_in, O_CLOEXEC) == 0 && ::pipe2(s.b_out, O_CLOEXEC) == 0;
        if (b_ok) {
            ::fcntl(s.b_in[1], F_SETFL, O_NONBLOCK);
            ::fcntl(s.b_out[0], F_SETFL, O_NONBLOCK);
        }
    } else if (s.a_master >= 0) {
        s.b_master = hostdev_open_pty(&s.b_path, &s.b_slave, &why);
        b_ok = s.b_master >= 0;
    }
    if (!b_ok || ::pipe(s.stop_pipe) != 0) {
        s.error = why.empty() ? "cannot make the relay's pipes" : why;
        return;
    }
    s.ab.from = s.a_master;
    s.ab.to = b_pipes ? s.b_in[1] : s.b_master;
    s.ba.from = b_pipes ? s.b_out[0] : s.b_master;
    s.ba.pipe = b_pipes;
    s.ba.to = s.a_master;
    s.ab.other = &s.ba;
    s.ba.other = &s.ab;
    s.relay = std::thread([&s] { s.run(); });
}

PacedLink::~PacedLink() {
    State& s = *state_;
    if (s.relay.joinable()) {
        char c = 0;
        ssize_t ignored = ::write(s.stop_pipe[1], &c, 1);
        (void)ignored;
        s.relay.join();
    }
    for (int fd : {s.a_master, s.b_master, s.a_slave, s.b_slave, s.stop_pipe[0], s.stop_pipe[1],
                   s.b_in[0], s.b_in[1], s.b_out[0], s.b_out[1]})
        if (fd >= 0) ::close(fd);
}

bool PacedLink::ok() const { return state_->relay.joinable(); }
const std::string& PacedLink::error() const { return state_->error; }
const std::string& PacedLink::path_a() const { return state_->a_path; }
const std::string& PacedLink::path_b() const { return state_->b_path; }

pid_t PacedLink::start_on_b_pipes(const std::vector<std::string>& argv,
                                  const std::string& err_path) {
    State& s = *state_;
    if (s.b_in[0] < 0) return -1;
    int err = PROCESS_KEEP;
    if (!err_path.empty())
        err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The child's ends lose close-on-exec only in the child (process_start dups them to 0 and 1).
    pid_t pid = process_start(argv, s.b_in[0], s.b_out[1], err < 0 ? PROCESS_NULL : err);
    if (err >= 0) ::close(err);
    // Our copies of the child's ends go, so its exit ends the output pipe.
    ::close(s.b_in[0]);
    ::close(s.b_out[1]);
    s.b_in[0] = s.b_out[1] = -1;
    return pid;
}

PacedLinkCounts PacedLink::counts() const {
    return {state_->ab.delivered.load(), state_->ba.delivered.load(), state_->ab.chunks.load(),
            state_->ba.chunks.load()};
}

std::vector<double> PacedLink::answers_a() const { return answers_of(state_->ab); }
std::vector<double> PacedLink::answers_b() const { return answers_of(state_->ba); }

PacedLinkIdle PacedLink::idle_a() const {
    auto s = [](const std::atomic<int64_t>& t) {
        return std::chrono::duration<double>(Clock::duration(t.load())).count();
    };
    return {s(state_->ab.idle_answering), s(state_->ab.idle_stalled)};
}

PacedLinkIdle PacedLink::idle_b() const {
    auto s = [](const std::atomic<int64_t>& t) {
        return std::chrono::duration<double>(Clock::duration(t.load())).count();
    };
    return {s(state_->ba.idle_answering), s(state_->ba.idle_stalled)};
}

PacedLinkNoiseCounts PacedLink::noise_counts() const {
    const State& s = *state_;
    return {s.ab.corrupted + s.ba.corrupted, s.ab.dropped + s.ba.dropped,
            s.ab.burst_chars + s.ba.burst_chars};
}

PacedLinkTimes PacedLink::times_a_to_b() const { return times_of(state_->ab); }
PacedLinkTimes PacedLink::times_b_to_a() const { return times_of(state_->ba); }

pid_t link_start_program(const std::vector<std::string>& argv, const std::string& tty_path,
                         const std::string& err_path) {
    int tty = ::open(tty_path.c_str(), O_RDWR | O_NOCTTY);
    if (tty < 0) return -1;
    int err = PROCESS_KEEP;
    if (!err_path.empty()) err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = process_start(argv, tty, tty, err < 0 ? PROCESS_NULL : err);
    ::close(tty);
    if (err >= 0) ::close(err);
    return pid;
}

int link_wait_program(pid_t pid, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (got < 0 && errno != EINTR) return -1;
        if (Clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int link_poll_program(pid_t pid, ProgramUsage* usage) {
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, WNOHANG, &ru) != pid) return -1;
    if (usage) {
        usage->cpu_s = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        usage->wakeups = ru.ru_nvcsw;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
