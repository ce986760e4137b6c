// Fork and exec of host programs with their standard descriptors, for the printer pipe and for
// running commands and the command processor.
#include "host/process.h"

#include "host/syscalls.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// Puts what the caller asked for on descriptor target (in the child only).
void place(int fd, int target, int null_flags) {
    if (fd == PROCESS_KEEP) return;
    if (fd == PROCESS_NULL) fd = ::open("/dev/null", null_flags);
    if (fd >= 0) ::dup2(fd, target);
}

}  // namespace

pid_t process_start(const std::vector<std::string>& argv, int in_fd, int out_fd, int err_fd,
                    const std::vector<std::string>* env) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;  // made before the fork: the child only execs
    if (env) {
        for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    int report[2];  // the child writes errno here when exec fails; closed on exec
    if (sys().pipe(report) != 0) return -1;
    sys().fcntl(report[0], F_SETFD, FD_CLOEXEC);
    sys().fcntl(report[1], F_SETFD, FD_CLOEXEC);
    pid_t pid = sys().fork();
    if (pid < 0) {
        sys().close(report[0]);
        sys().close(report[1]);
        return -1;
    }
    if (pid == 0) {
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGWINCH})
            ::signal(sig, SIG_DFL);
        place(in_fd, 0, O_RDONLY);
        place(out_fd, 1, O_WRONLY);
        place(err_fd, 2, O_WRONLY);
        if (env)
            ::execvpe(args[0], args.data(), envp.data());
        else
            ::execvp(args[0], args.data());
        int err = errno;
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    sys().close(report[1]);
    int err = 0;
    ssize_t got;
    while ((got = sys().read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    sys().close(report[0]);
    if (got == sizeof err) {  // exec failed: the child is gone, nothing was started
        int status;
        while (sys().waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

void process_setenv(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}
