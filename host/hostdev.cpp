// Opening host serial devices and ptys for the UART model and the simulator: the exclusive, raw
// open of a named tty with the user's messages for each way it fails, its release, and pty
// creation. The termios2 framing is in hostdev_termios2.cpp (the kernel's structure cannot share
// a file with this one's).
#include "host/hostdev.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "host/syscalls.h"

namespace {

constexpr int OPEN_FLAGS = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;  // never our ctty
constexpr const char* PTY_MULTIPLEXER = "/dev/ptmx";  // opening it makes a new pty master
constexpr const char* PTY_SLAVES = "/dev/pts/";       // where slave number N appears

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

int hostdev_ioctl(int fd, unsigned long request, void* arg) {
    return sys().ioctl(fd, request, arg);
}

int hostdev_open_tty(const std::string& dev, termios* saved, int* err, std::string* message) {
    auto fail = [&](int e, const std::string& text) {
        *err = e;
        *message = text;
        return -1;
    };
    if (dev.empty()) return fail(ENOENT, "No serial device is configured.");
    int fd = sys().open(dev.c_str(), OPEN_FLAGS, 0);
    if (fd < 0) {
        int e = errno;
        switch (e) {
        case ENOENT:
        case ENXIO:
        case ENODEV: return fail(e, "Serial device " + dev + " does not exist.");
        case EACCES:
        case EPERM:
            return fail(e, "No permission to open serial device " + dev + ": " + DIALOUT_HINT);
        case EBUSY:  // another program set TIOCEXCL
            return fail(e, "Serial device " + dev + " is in use by another program.");
        default: return fail(e, "Cannot open serial device " + dev + ": " + errno_text(e) + ".");
        }
    }
    // Each later failure undoes what was taken before it, in reverse order.
    auto close_fail = [&](int e, const std::string& text) {
        sys().close(fd);
        return fail(e, text);
    };
    auto unlock_fail = [&](int e, const std::string& text) {
        sys().flock(fd, LOCK_UN);
        return close_fail(e, text);
    };
    if (sys().tcgetattr(fd, saved) < 0) {
        int e = errno;
        if (e == ENOTTY || e == EINVAL) return close_fail(ENOTTY, dev + " is not a serial device.");
        return close_fail(
            e, "Cannot read the settings of serial device " + dev + ": " + errno_text(e) + ".");
    }
    if (sys().flock(fd, LOCK_EX | LOCK_NB) < 0) {
        int e = errno;
        if (e == EWOULDBLOCK || e == EAGAIN)
            return close_fail(EBUSY, "Serial device " + dev + " is in use by another program.");
        return close_fail(e, "Cannot lock serial device " + dev + ": " + errno_text(e) + ".");
    }
    if (sys().ioctl(fd, TIOCEXCL, nullptr) < 0) {
        int e = errno;
        return unlock_fail(
            e, "Cannot open serial device " + dev + " exclusively: " + errno_text(e) + ".");
    }
    termios raw = *saved;
    hostdev_make_raw(&raw);
    if (sys().tcsetattr(fd, TCSANOW, &raw) < 0) {
        int e = errno;
        sys().ioctl(fd, TIOCNXCL, nullptr);
        return unlock_fail(e, "Cannot set up serial device " + dev + ": " + errno_text(e) + ".");
    }
    *err = 0;
    message->clear();
    return fd;
}

void hostdev_release_tty(int fd, const termios& saved) {
    sys().tcsetattr(fd, TCSANOW, &saved);
    sys().ioctl(fd, TIOCNXCL, nullptr);
    sys().flock(fd, LOCK_UN);
    sys().close(fd);
}

int hostdev_open_pty(std::string* slave_path, int* slave_fd, std::string* message) {
    int master = sys().open(PTY_MULTIPLEXER, OPEN_FLAGS, 0);
    if (master < 0) {
        *message = "cannot make a pty: " + errno_text(errno);
        return -1;
    }
    auto fail = [&](const std::string& text, int slave) {
        int e = errno;
        *message = text + errno_text(e);
        if (slave >= 0) sys().close(slave);
        sys().close(master);
        return -1;
    };
    int unlock = 0;
    unsigned number = 0;
    if (sys().ioctl(master, TIOCSPTLCK, &unlock) < 0 || sys().ioctl(master, TIOCGPTN, &number) < 0)
        return fail("cannot set up the pty: ", -1);
    std::string path = PTY_SLAVES + std::to_string(number);
    int slave = sys().open(path.c_str(), OPEN_FLAGS, 0);
    if (slave < 0) return fail("cannot open the pty's far end " + path + ": ", -1);
    termios t{};
    if (sys().tcgetattr(slave, &t) < 0) return fail("cannot set up the pty: ", slave);
    hostdev_make_raw(&t);
    if (sys().tcsetattr(slave, TCSANOW, &t) < 0) return fail("cannot set up the pty: ", slave);
    if (slave_fd)
        *slave_fd = slave;
    else
        sys().close(slave);  // the settings stay with the pty while the master is open
    *slave_path = path;
    return master;
}

void hostdev_make_raw(termios* t) {
    cfmakeraw(t);  // no echo, no line editing, no signals, no CR/NL translation, no XON
    t->c_iflag &= ~(IXOFF | IXANY | INPCK);  // the kernel sends no XOFF of its own
    t->c_cflag |= CLOCAL | CREAD;            // modem lines never block the open or the reads
    t->c_cflag &= ~(CRTSCTS | HUPCL);        // RTS and DTR are the program's, not the kernel's
    t->c_cc[VMIN] = 0;                       // a read returns at once with what there is
    t->c_cc[VTIME] = 0;
}
