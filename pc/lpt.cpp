// LPT1: a device file or a pipe to a command named by KAVIM_LPT1 (default "|lp"), or a test sink.
#include "pc/lpt.h"

#include "host/process.h"
#include "host/syscalls.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

constexpr const char* DEFAULT_LPT1 = "|lp";                    // print through the spooler
constexpr uint8_t LPT_NOT_READY = LPT_TIMEOUT | LPT_IO_ERROR;  // what a missing printer answers

std::mutex lock;
std::string printer_name;         // device path, or "|command"
bool printer_chosen = false;      // printer_name is set (else KAVIM_LPT1 is read on first use)
int fd = -1;                      // open device or pipe
pid_t child = -1;                 // the command of a pipe
bool failed = false;              // the last open or write failed
bool sink_mode = false;           // test sink in place of the device
std::string* sink = nullptr;      // where sink bytes go (null: discarded)
uint8_t sink_status = LPT_READY;  // status the sink reports

void choose_printer() {
    if (printer_chosen) return;
    const char* env = std::getenv("KAVIM_LPT1");
    printer_name = env && *env ? env : DEFAULT_LPT1;
    printer_chosen = true;
}

void close_device() {
    if (fd >= 0) sys().close(fd);
    fd = -1;
    if (child > 0) {
        int status;
        while (sys().waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    child = -1;
}

// Starts "|command args" with its standard input from a pipe; no shell is involved.
int start_command(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return -1;
    // A spooler that ends early must give an error status, not end the program.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
    int p[2];
    if (sys().pipe(p) != 0) return -1;
    sys().fcntl(p[1], F_SETFD, FD_CLOEXEC);
    // The spooler's "request id" must not land on the screen.
    pid_t pid = process_start(words, p[0], PROCESS_NULL, PROCESS_NULL);
    sys().close(p[0]);
    if (pid < 0) {  // the command does not exist: no printer
        sys().close(p[1]);
        return -1;
    }
    child = pid;
    return p[1];
}

bool open_device() {
    if (fd >= 0) return true;
    choose_printer();
    if (!printer_name.empty() && printer_name[0] == '|')
        fd = start_command(printer_name.substr(1));
    else
        fd = sys().open(printer_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC,
                        0666);
    return fd >= 0;
}

}  // namespace

uint8_t lpt_print(uint8_t byte) {
    std::lock_guard<std::mutex> guard(lock);
    if (sink_mode) {
        if (!(sink_status & LPT_NOT_BUSY) || (sink_status & (LPT_IO_ERROR | LPT_OUT_OF_PAPER)))
            return sink_status | LPT_TIMEOUT;
        if (sink) sink->push_back(char(byte));
        return sink_status;
    }
    if (!open_device()) {
        failed = true;
        return LPT_NOT_READY;
    }
    ssize_t n;
    while ((n = sys().write(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) {
        close_device();  // a command that ended, an unplugged device: reopened next time
        failed = true;
        return LPT_NOT_READY;
    }
    failed = false;
    return LPT_READY;
}

uint8_t lpt_status() {
    std::lock_guard<std::mutex> guard(lock);
    if (sink_mode) return sink_status;
    return failed ? LPT_NOT_READY : LPT_READY;
}

uint8_t lpt_init() {
    std::lock_guard<std::mutex> guard(lock);
    if (sink_mode) return sink_status;
    close_device();
    failed = false;
    return LPT_READY;
}

void lpt_use_sink(std::string* s, uint8_t status) {
    std::lock_guard<std::mutex> guard(lock);
    close_device();
    sink_mode = true;
    sink = s;
    sink_status = status;
}

void lpt_use_device(const char* device) {
    std::lock_guard<std::mutex> guard(lock);
    close_device();
    sink_mode = false;
    sink = nullptr;
    failed = false;
    printer_chosen = device != nullptr;
    if (device) printer_name = device;
}

void lpt_close() {
    std::lock_guard<std::mutex> guard(lock);
    close_device();
}
