// A background load for the benches that measure under a busy machine (--load): one busy process
// per core or as many as asked, started and ended by the bench itself, and the machine's load
// average to print beside the figures. Each busy process dies with the bench (PR_SET_PDEATHSIG),
// and a bench ended by SIGINT, SIGTERM or SIGHUP kills them first, so none is left spinning.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace bench_load {

inline pid_t busy_pids[1024];
inline std::atomic<int> busy_count{0};  // lock-free: read by the signal handler

inline void on_signal(int sig) {
    for (int i = 0; i < busy_count; ++i) kill(busy_pids[i], SIGKILL);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace bench_load

// The one-minute load average of /proc/loadavg (0 when it cannot be read).
inline double load_average() {
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = 0;
        std::fclose(f);
    }
    return l;
}

// Starts n busy processes (at most 1024); 0 starts none.
inline void load_start(unsigned n) {
    using namespace bench_load;
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    pid_t parent = getpid();
    for (unsigned i = 0; i < n && i < sizeof busy_pids / sizeof busy_pids[0]; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);  // the bench ended before the line above
            volatile uint64_t x = 0;
            for (;;) x = x + 1;
        }
        if (pid > 0) busy_pids[busy_count++] = pid;
    }
}

// Ends the busy processes load_start began.
inline void load_stop() {
    using namespace bench_load;
    for (int i = 0; i < busy_count; ++i) kill(busy_pids[i], SIGKILL);
    for (int i = 0; i < busy_count; ++i) waitpid(busy_pids[i], nullptr, 0);
    busy_count = 0;
}
