// Line framing through the kernel's termios2 (TCGETS2/TCSETS2): BOTHER gives the exact bit rate
// asked for, standard or not, and CMSPAR gives mark and space parity. <asm/termbits.h> and
// <termios.h> cannot share a file, so this is a unit of its own.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include "host/hostdev.h"

namespace {

constexpr tcflag_t DATA_BITS[] = {CS5, CS6, CS7, CS8};  // CSIZE codes for 5 to 8 data bits

}  // namespace

int hostdev_set_framing(int fd, const HostFraming& f, HostIoctl ioctl_fn) {
    struct termios2 t {};
    if (ioctl_fn(fd, TCGETS2, &t) < 0) return -1;
    unsigned rate = f.rate ? f.rate : 1;  // 0 would mean "hang up"
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | CLOCAL | CREAD;
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    t.c_cflag |= DATA_BITS[(f.data_bits < 5 ? 5 : f.data_bits > 8 ? 8 : f.data_bits) - 5];
    if (f.two_stop) t.c_cflag |= CSTOPB;
    switch (f.parity) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    case Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (f.mark_errors) {
        // Errors and breaks come marked (\377 \0 x; \377 \0 \0 for a break; \377 \377 for \377).
        t.c_iflag &=
            ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
        t.c_iflag |= PARMRK | (f.parity != Parity::None ? INPCK : 0);
    } else {
        t.c_iflag &= ~(PARMRK | INPCK);  // every byte as it came, \377 not doubled
    }
    return ioctl_fn(fd, TCSETS2, &t);
}
