// Helper of test_hostserial.cpp: an ioctl for the system-call table that notes the termios2
// framing the simulator's line programs, then lets the host do it. It lives apart because the
// kernel's termios2 structure cannot share a file with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include "hostserial_probe.h"

Termios2Seen termios2_seen;
int (*termios2_forward)(int fd, unsigned long request, void* arg) = nullptr;

int termios2_recording_ioctl(int fd, unsigned long request, void* arg) {
    if (request == TCSETS2) {
        const auto* t = static_cast<const struct termios2*>(arg);
        termios2_seen.cflag = t->c_cflag;
        termios2_seen.iflag = t->c_iflag;
        termios2_seen.ospeed = t->c_ospeed;
        ++termios2_seen.sets;
    }
    return termios2_forward(fd, request, arg);
}
