// The scheduling requests of the threads that carry a serial line: a short time slice, with the
// thread's nice value and policy left as they were. A request that reset the nice value to 0 on
// a thread started at a higher one would be refused without privilege, and the slice with it.
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "host/thread_timing.h"

namespace {

struct SchedAttrRead {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};

TEST(ThreadTiming, AShortSliceKeepsTheNiceValueAndThePolicy) {
    bool checked = false, supported = true;
    int nice_after = 0;
    SchedAttrRead attr{};
    std::thread t([&] {
        // A thread of a program started with nice 5 (raising it needs no privilege).
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5) != 0) return;
        thread_wake_promptly();
        errno = 0;
        nice_after = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        supported = syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0u) == 0;
        checked = true;
    });
    t.join();
    ASSERT_TRUE(checked) << "could not raise the test thread's nice value";
    EXPECT_EQ(nice_after, 5);
    if (!supported) GTEST_SKIP() << "sched_getattr is not available here";
    EXPECT_EQ(attr.sched_policy, static_cast<uint32_t>(SCHED_NORMAL));
    EXPECT_EQ(attr.sched_nice, 5);
    // Kernels before 6.12 keep no slice of their own for this policy and report 0; a sandbox may
    // refuse the request. Either way the thread runs as before.
    if (attr.sched_runtime == 0) GTEST_SKIP() << "this kernel keeps no requested slice";
    EXPECT_EQ(attr.sched_runtime, 100000u);
}

// The program's thread asks for the short slice only while it waits on the line: its own work
// between waits (a directory listing, a compile) keeps the scheduler's default.
TEST(ThreadTiming, AWaitHoldsTheShortSliceOnlyWhileItLasts) {
    SchedAttrRead during{}, after{};
    bool ok = false;
    std::thread t([&] {
        {
            PromptWhileWaiting waiting;
            if (syscall(SYS_sched_getattr, 0, &during, sizeof during, 0u) != 0) return;
        }
        ok = syscall(SYS_sched_getattr, 0, &after, sizeof after, 0u) == 0;
    });
    t.join();
    if (!ok) GTEST_SKIP() << "sched_getattr is not available here";
    if (during.sched_runtime == 0) GTEST_SKIP() << "this kernel keeps no requested slice";
    EXPECT_EQ(during.sched_runtime, 100000u);
    EXPECT_NE(after.sched_runtime, 100000u);  // the default again (the kernel reports its value)
    EXPECT_EQ(after.sched_policy, static_cast<uint32_t>(SCHED_NORMAL));
}

}  // namespace
