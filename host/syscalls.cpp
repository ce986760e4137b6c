// The replaceable system-call table of the programs, with fault injection by call count.
#include "host/syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace {

// Routes each host call through two tables: callers get the fixed checked table from sys(), whose
// c_ functions count the call in faults, return an injected failure if one is due, and otherwise
// forward to the replaceable table. That second table starts as a copy of host and may be edited
// through sys_table(). Counters and armed faults are shared by all threads. The host_ functions
// give calls such as the variadic open, ioctl and fcntl the exact signatures that the SysCalls
// pointers need.
int host_open(const char* p, int f, mode_t m) { return ::open(p, f, m); }
int host_ioctl(int fd, unsigned long req, void* arg) { return ::ioctl(fd, req, arg); }
int host_stat(const char* p, struct stat* st) { return ::stat(p, st); }
int host_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int host_statvfs(const char* p, struct statvfs* st) { return ::statvfs(p, st); }
pid_t host_fork() { return ::fork(); }
int host_fcntl(int fd, int cmd, long arg) { return ::fcntl(fd, cmd, arg); }

// Filled by position, so the order must follow the members of SysCalls. The compiler would not
// notice a swap of entries with equal signatures, such as close and fsync.
const SysCalls host = {
    host_open,   ::close,    ::read,       ::write,    ::lseek,     ::fsync,
    ::ftruncate, ::rename,   ::unlink,     host_stat,  host_fstat,  ::opendir,
    ::readdir,   ::closedir, host_statvfs, host_ioctl, ::tcgetattr, ::tcsetattr,
    ::flock,     ::poll,     ::pipe,       host_fork,  ::execvp,    ::waitpid,
    ::dup2,      ::readlink, host_fcntl,   ::access,   ::ppoll,
};

SysCalls table = host;

struct Fault {
    std::atomic<int> made{0};       // calls of this kind since the reset
    std::atomic<int> nth{0};        // 0: unarmed; else the call number (made count) that fails
    std::atomic<bool> from{false};  // every call from nth on fails
    std::atomic<int> err{0};        // errno to fail with
};
// Indexed by SysCall; SYS_COUNT must stay the last enumerator, as it gives the size and is itself
// no valid index.
Fault faults[SYS_COUNT];

// Counts a call of kind k; true when it must fail (errno is then set).
bool fails(SysCall k) {
    Fault& f = faults[k];
    // The atomic increment gives concurrent calls of one kind different numbers, so a one-shot
    // fault hits exactly one of them.
    int n = ++f.made;
    int at = f.nth.load();
    // With nth at 8, calls 6 and 7 pass and call 8 fails; call 9 fails only if from is set. A
    // spent one-shot fault needs no disarming, since the count has moved past it.
    if (at == 0 || n < at || (n > at && !f.from.load())) return false;
    errno = f.err.load();
    return true;
}

// The checked table handed out by sys(): each entry counts, may fail, then calls table's entry.
int c_open(const char* p, int fl, mode_t m) { return fails(SYS_OPEN) ? -1 : table.open(p, fl, m); }
// An injected failure leaves the descriptor open, because the table's close is not reached.
int c_close(int fd) { return fails(SYS_CLOSE) ? -1 : table.close(fd); }
ssize_t c_read(int fd, void* b, size_t n) { return fails(SYS_READ) ? -1 : table.read(fd, b, n); }
ssize_t c_write(int fd, const void* b, size_t n) {
    return fails(SYS_WRITE) ? -1 : table.write(fd, b, n);
}
off_t c_lseek(int fd, off_t o, int w) { return fails(SYS_LSEEK) ? -1 : table.lseek(fd, o, w); }
int c_fsync(int fd) { return fails(SYS_FSYNC) ? -1 : table.fsync(fd); }
int c_ftruncate(int fd, off_t l) { return fails(SYS_FTRUNCATE) ? -1 : table.ftruncate(fd, l); }
int c_rename(const char* a, const char* b) { return fails(SYS_RENAME) ? -1 : table.rename(a, b); }
int c_unlink(const char* p) { return fails(SYS_UNLINK) ? -1 : table.unlink(p); }
int c_stat(const char* p, struct stat* s) { return fails(SYS_STAT) ? -1 : table.stat(p, s); }
int c_fstat(int fd, struct stat* s) { return fails(SYS_FSTAT) ? -1 : table.fstat(fd, s); }
DIR* c_opendir(const char* p) { return fails(SYS_OPENDIR) ? nullptr : table.opendir(p); }
// An injected failure looks like the end of the folder; only errno tells them apart.
struct dirent* c_readdir(DIR* d) {
    return fails(SYS_READDIR) ? nullptr : table.readdir(d);
}
int c_closedir(DIR* d) { return fails(SYS_CLOSEDIR) ? -1 : table.closedir(d); }
int c_statvfs(const char* p, struct statvfs* s) {
    return fails(SYS_STATVFS) ? -1 : table.statvfs(p, s);
}
int c_ioctl(int fd, unsigned long r, void* a) {
    return fails(SYS_IOCTL) ? -1 : table.ioctl(fd, r, a);
}
int c_tcgetattr(int fd, struct termios* t) {
    return fails(SYS_TCGETATTR) ? -1 : table.tcgetattr(fd, t);
}
int c_tcsetattr(int fd, int w, const struct termios* t) {
    return fails(SYS_TCSETATTR) ? -1 : table.tcsetattr(fd, w, t);
}
int c_flock(int fd, int op) { return fails(SYS_FLOCK) ? -1 : table.flock(fd, op); }
int c_poll(struct pollfd* f, nfds_t n, int t) { return fails(SYS_POLL) ? -1 : table.poll(f, n, t); }
int c_pipe(int fds[2]) { return fails(SYS_PIPE) ? -1 : table.pipe(fds); }
// The child has its own copy of the counters, so its calls do not show in the parent's counts.
pid_t c_fork() { return fails(SYS_FORK) ? -1 : table.fork(); }
int c_execvp(const char* f, char* const a[]) { return fails(SYS_EXECVP) ? -1 : table.execvp(f, a); }
pid_t c_waitpid(pid_t p, int* s, int o) { return fails(SYS_WAITPID) ? -1 : table.waitpid(p, s, o); }
int c_dup2(int a, int b) { return fails(SYS_DUP2) ? -1 : table.dup2(a, b); }
ssize_t c_readlink(const char* p, char* b, size_t n) {
    return fails(SYS_READLINK) ? -1 : table.readlink(p, b, n);
}
int c_fcntl(int fd, int c, long a) { return fails(SYS_FCNTL) ? -1 : table.fcntl(fd, c, a); }
int c_access(const char* p, int m) { return fails(SYS_ACCESS) ? -1 : table.access(p, m); }
int c_ppoll(struct pollfd* f, nfds_t n, const struct timespec* t, const sigset_t* m) {
    return fails(SYS_PPOLL) ? -1 : table.ppoll(f, n, t, m);
}

// Positional like host. The entries look up table at each call, so a replaced entry takes effect
// even for a caller that kept the reference from sys().
const SysCalls checked = {
    c_open,      c_close,     c_read,  c_write,   c_lseek,   c_fsync,    c_ftruncate, c_rename,
    c_unlink,    c_stat,      c_fstat, c_opendir, c_readdir, c_closedir, c_statvfs,   c_ioctl,
    c_tcgetattr, c_tcsetattr, c_flock, c_poll,    c_pipe,    c_fork,     c_execvp,    c_waitpid,
    c_dup2,      c_readlink,  c_fcntl, c_access,  c_ppoll,
};

}  // namespace

const SysCalls& sys() { return checked; }
// A replacement set here is still counted and subject to faults when called through sys().
SysCalls& sys_table() { return table; }

void sys_reset() {
    table = host;
    for (Fault& f : faults) {
        // Cleared first, since zero disarms the fault before its other fields change.
        f.nth = 0;
        f.from = false;
        f.err = 0;
        f.made = 0;
    }
}

void sys_fail_nth(SysCall which, int nth, int err) {
    Fault& f = faults[which];
    f.err = err;
    f.from = false;
    // Turns the relative number into an absolute one: after 5 calls, nth 3 stores 8. Stored last,
    // because a nonzero value arms the fault and err and from must already be set. One fault is
    // held per kind, so a new one replaces the old.
    f.nth = f.made.load() + nth;
}

void sys_fail_from(SysCall which, int nth, int err) {
    Fault& f = faults[which];
    f.err = err;
    f.from = true;
    f.nth = f.made.load() + nth;
}

int sys_calls_made(SysCall which) { return faults[which].made.load(); }
