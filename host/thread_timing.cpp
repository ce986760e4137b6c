// The calling thread's scheduling requests: a short time slice and a fine timer slack.
#include "host/thread_timing.h"

#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

constexpr uint64_t SHORT_SLICE_NS = 100000;  // the shortest slice the scheduler accepts

// sched_setattr's argument (linux/sched/types.h, first version); glibc has no wrapper.
struct SchedAttr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;  // for SCHED_OTHER: the requested slice
    uint64_t sched_deadline;
    uint64_t sched_period;
};

// Sets the calling thread's requested slice (0: the scheduler's default), policy and nice value
// kept.
void request_slice(uint64_t ns) {
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);  // this thread's (Linux: per thread)
    if (nice == -1 && errno != 0) return;
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.sched_policy = SCHED_NORMAL;
    attr.sched_nice = nice;
    attr.sched_runtime = ns;
    syscall(SYS_sched_setattr, 0, &attr, 0u);  // refused: the thread keeps the slice it has
}

}  // namespace

void thread_wake_promptly() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    request_slice(SHORT_SLICE_NS);
}

PromptWhileWaiting::PromptWhileWaiting() { request_slice(SHORT_SLICE_NS); }

PromptWhileWaiting::~PromptWhileWaiting() { request_slice(0); }
