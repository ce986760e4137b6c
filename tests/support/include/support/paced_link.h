// A paced null-modem cable between two ptys: what interop tests and benches put between kxfer
// and a peer program (sz/rz, C-Kermit), so that both ends see a line of a given bit rate.
//
// How this works: the constructor makes two ptys, A and B, and holds both masters and slaves
// (so a program may open, close and reopen its slave without a hang-up). A relay thread reads
// what a program writes on one slave and delivers it to the other one character time apart
// (bits_per_char / baud seconds; 10 for 8N1), as a wire would: a burst leaves at the line's rate,
// never faster, so neither program can outrun the line. Side B may be two pipes instead, for a
// program that talks on its standard input and output (sz, rz): a program that flushes its tty
// as it exits can drop its last answer from a pty before the relay has read it. Each side's program opens its slave path
// like a serial device. The relay's own polling is plumbing: it goes to the host directly, not
// through the system-call table, so faults a test arms are not used up by it.
//
// Running the programs: link_start_program starts a program with its standard input and output
// on a slave (as sz, rz and kermit -l expect); link_wait_program waits for it with a deadline.
#pragma once
#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Noise a bench puts on the cable, each direction on its own seeded schedule: a character read
// from a program is lost with probability drop, or else gets one bit flipped with probability
// corrupt; every burst_every_s seconds (from the wire's first character) a burst lasts
// burst_len character times, and the characters that go in it (at most burst_len) are
// replaced by random ones. Noise never makes an XON or XOFF character (a
// program with its tty's flow control on would stop for good). All zero: a clean cable.
struct PacedLinkNoise {
    double corrupt = 0;        // probability a character gets one bit flipped
    double drop = 0;           // probability a character is lost
    double burst_every_s = 0;  // seconds between bursts; 0 none
    unsigned burst_len = 0;    // a burst's length in character times
    uint64_t seed = 1;         // random number seed (the two directions derive their own)
};

// What the noise did to one cable so far, both directions together.
struct PacedLinkNoiseCounts {
    uint64_t corrupted = 0, dropped = 0, burst_chars = 0;
};

struct PacedLinkCounts {
    uint64_t a_to_b = 0;    // characters delivered from A's program to B's
    uint64_t b_to_a = 0;    // characters delivered from B's program to A's
    uint64_t a_chunks = 0;  // reads that found characters from A's program (its writes, at most)
    uint64_t b_chunks = 0;  // the same from B's program
};

// When each direction carried its first and last character: taken from the sending program
// (read from its side) and delivered to the other; and the other direction's last delivery
// before that first character (what the program answered, when it was waiting for something).
// Zero (the clock's epoch) until it happens.
struct PacedLinkTimes {
    std::chrono::steady_clock::time_point first_taken, last_taken, first_delivered, last_delivered;
    std::chrono::steady_clock::time_point answered;
};

// How long one direction's wire stood idle between characters, in seconds, after its first one:
// before the program's answers (see answers_a), and in the middle of what it was sending (the
// program, or its line, fell behind the wire).
struct PacedLinkIdle {
    double answering = 0, stalled = 0;
};

class PacedLink {
public:
    // Makes the ptys (side B as two pipes when b_pipes), starts the relay.
    PacedLink(uint32_t baud, unsigned bits_per_char = 10, bool b_pipes = false,
              const PacedLinkNoise& noise = {});
    ~PacedLink();  // stops the relay, closes all
    PacedLink(const PacedLink&) = delete;
    PacedLink& operator=(const PacedLink&) = delete;

    bool ok() const;                      // both ptys are open and the relay runs
    const std::string& error() const;     // why not
    const std::string& path_a() const;    // slave of side A (e.g. /dev/pts/4)
    const std::string& path_b() const;    // slave of side B
    PacedLinkCounts counts() const;       // characters relayed so far
    PacedLinkTimes times_a_to_b() const;  // when A's characters went, so far
    PacedLinkTimes times_b_to_a() const;  // when B's characters went
    // A's turnarounds so far, in seconds: from the last character delivered to A to the next
    // character A sends, for each time A sent nothing in between (its answer).
    std::vector<double> answers_a() const;
    std::vector<double> answers_b() const;      // the same for B
    PacedLinkIdle idle_a() const;               // idle time of A's direction so far
    PacedLinkIdle idle_b() const;               // the same for B's
    PacedLinkNoiseCounts noise_counts() const;  // what the noise spoilt so far
    // Side B as pipes: starts argv with its standard input and output on them (once). A pipe
    // keeps what a program wrote before it exits, where a pty may drop it (a tcflush at exit).
    pid_t start_on_b_pipes(const std::vector<std::string>& argv, const std::string& err_path);

private:
    struct State;
    std::unique_ptr<State> state_;  // descriptors, queues, relay thread
};

// Starts argv with standard input and output on the tty at tty_path (opened read-write, not
// as controlling terminal) and standard error into err_path (created or truncated; "" keeps
// ours). Returns the pid, or -1 when the tty cannot be opened or the program not started.
pid_t link_start_program(const std::vector<std::string>& argv, const std::string& tty_path,
                         const std::string& err_path);
// Waits up to timeout_ms for pid. Returns its exit status (0-255; 128 + signal when killed by
// one), or -1 on time-out, after which the program has been killed and reaped.
int link_wait_program(pid_t pid, int timeout_ms);
// What an ended program used: processor time (user and system) and the times it gave up the
// processor to wait (voluntary context switches: its wake-ups).
struct ProgramUsage {
    double cpu_s = 0;  // user + system seconds
    long wakeups = 0;  // voluntary context switches
};
// The exit status of pid if it has ended (reaped now), or -1 while it runs. Never waits. When
// it has ended and usage is given, *usage gets what it used.
int link_poll_program(pid_t pid, ProgramUsage* usage = nullptr);
