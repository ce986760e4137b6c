// How a thread that carries a serial line asks the host to run it on time.
//
// The threads that move a line's characters (the UART's line thread, the interrupt thread, the
// program's thread while it waits on the line) each run for a few microseconds when woken and
// then sleep again, and each answer passes through more than one of them. On a machine whose
// cores are all busy, a woken thread may wait for the running one's time slice to end (some
// milliseconds) before it gets a core, and with several hand-overs per answer those waits add
// up where a single-threaded peer pays once. thread_wake_promptly asks for what such a thread
// needs: a time slice as short as the scheduler offers (0.1 ms, on Linux 6.12 and later: a
// shorter slice gives an earlier deadline, so the woken thread preempts a long-running one
// instead of queueing behind it; it does not give the thread a larger share of the processor)
// and a timer slack of 1 ns (a timed wake-up at the character's end, not 50 us later). Either
// request may be refused (an older kernel, a sandbox); the thread then runs as before.
#pragma once

// Applies both requests to the calling thread. Any thread, any number of times.
void thread_wake_promptly();

// The short slice for the calling thread while the object lives, the scheduler's default again
// after: for a thread that waits for the line now and then but between its waits does work of
// its own (the program's thread: a directory listing, a compile), which a short slice would cut
// into more pieces for nothing. Its timer slack is left alone.
class PromptWhileWaiting {
public:
    PromptWhileWaiting();
    ~PromptWhileWaiting();
    PromptWhileWaiting(const PromptWhileWaiting&) = delete;
    PromptWhileWaiting& operator=(const PromptWhileWaiting&) = delete;
};
