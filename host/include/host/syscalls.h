// The one table of host system calls that the programs make. Every open, read, write, rename,
// ioctl, poll ... of host/ and pc/ goes through sys(), so a test can replace an entry, or make the
// Nth call of a kind fail with a chosen errno, and reach the disk-full, unplugged-device and
// failed-rename paths.
//
// Two waits go to the host directly, by design: the clock's naps (pc/clock.cpp) and the UART's
// line thread (pc/uart8250.cpp) sleep on the stand-in's own wake-up eventfds, plumbing as
// wake_fd_signal is. Faults count calls from all threads, so were those waits counted here, a
// background thread would use up a fault a test armed for the program's own poll at a moment no
// test can foresee. The test plumbing of tests/support stands outside the faults as well.
//
// How this works: SysCalls holds plain function pointers, initialised to the host's calls.
// sys_fail_nth(SYS_WRITE, 3, ENOSPC) arms a fault: the third write from now fails with ENOSPC
// (returns -1, errno set) without reaching the host; sys_fail_from makes every call from the Nth
// on fail. sys_reset() restores the host table and disarms all faults. Faults count calls from all
// threads; tests arm them before starting the code under test.
#pragma once
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <cstddef>

// clang-format off
enum SysCall {
    SYS_OPEN, SYS_CLOSE, SYS_READ, SYS_WRITE, SYS_LSEEK, SYS_FSYNC, SYS_FTRUNCATE, SYS_RENAME,
    SYS_UNLINK, SYS_STAT, SYS_FSTAT, SYS_OPENDIR, SYS_READDIR, SYS_CLOSEDIR, SYS_STATVFS,
    SYS_IOCTL, SYS_TCGETATTR, SYS_TCSETATTR, SYS_FLOCK, SYS_POLL, SYS_PIPE, SYS_FORK,
    SYS_EXECVP, SYS_WAITPID, SYS_DUP2, SYS_READLINK, SYS_FCNTL, SYS_ACCESS, SYS_PPOLL, SYS_COUNT
};
// clang-format on

struct SysCalls {
    int (*open)(const char* path, int flags, mode_t mode);        // open(2)
    int (*close)(int fd);                                         // close(2)
    ssize_t (*read)(int fd, void* buf, size_t n);                 // read(2)
    ssize_t (*write)(int fd, const void* buf, size_t n);          // write(2)
    off_t (*lseek)(int fd, off_t offset, int whence);             // lseek(2)
    int (*fsync)(int fd);                                         // fsync(2)
    int (*ftruncate)(int fd, off_t length);                       // ftruncate(2)
    int (*rename)(const char* from, const char* to);              // rename(2)
    int (*unlink)(const char* path);                              // unlink(2)
    int (*stat)(const char* path, struct stat* st);               // stat(2)
    int (*fstat)(int fd, struct stat* st);                        // fstat(2)
    DIR* (*opendir)(const char* path);                            // opendir(3)
    struct dirent* (*readdir)(DIR* dir);                          // readdir(3)
    int (*closedir)(DIR* dir);                                    // closedir(3)
    int (*statvfs)(const char* path, struct statvfs* st);         // statvfs(3)
    int (*ioctl)(int fd, unsigned long request, void* arg);       // ioctl(2), one pointer argument
    int (*tcgetattr)(int fd, struct termios* t);                  // tcgetattr(3)
    int (*tcsetattr)(int fd, int when, const struct termios* t);  // tcsetattr(3)
    int (*flock)(int fd, int op);                                 // flock(2)
    int (*poll)(struct pollfd* fds, nfds_t n, int timeout_ms);    // poll(2)
    int (*pipe)(int fds[2]);                                      // pipe(2)
    pid_t (*fork)();                                              // fork(2)
    int (*execvp)(const char* file, char* const argv[]);          // execvp(3)
    pid_t (*waitpid)(pid_t pid, int* status, int options);        // waitpid(2)
    int (*dup2)(int from, int to);                                // dup2(2)
    ssize_t (*readlink)(const char* path, char* buf, size_t n);   // readlink(2)
    int (*fcntl)(int fd, int cmd, long arg);                      // fcntl(2), integer argument
    int (*access)(const char* path, int mode);                    // access(2)
    int (*ppoll)(struct pollfd* fds, nfds_t n, const struct timespec* timeout,
                 const sigset_t* mask);  // ppoll(2)
};

// The table every host call goes through (with fault checks applied).
const SysCalls& sys();
// The replaceable table itself: a test may point an entry at its own function.
SysCalls& sys_table();
// Restores the host's calls and disarms every fault.
void sys_reset();
// The nth call (1 = the next one) of kind `which` fails with errno err.
void sys_fail_nth(SysCall which, int nth, int err);
// Every call of kind `which` from the nth on fails with err, until sys_reset.
void sys_fail_from(SysCall which, int nth, int err);
// Calls of kind `which` made since the last sys_reset (counts all, failed or not).
int sys_calls_made(SysCall which);
