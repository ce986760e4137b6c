// Line framing through the kernel's termios2 (TCGETS2/TCSETS2): BOTHER gives the exact bit rate
// the UART divisor programs, standard or not, and CMSPAR gives mark and space parity.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cmath>

#include "pc/line_tty_internal.h"

int line_termios2_apply(int fd, const LineSettings& s, LineIoctl ioctl_fn) {
    struct termios2 t {};
    if (ioctl_fn(fd, TCGETS2, &t) < 0) return -1;
    unsigned rate = static_cast<unsigned>(std::lround(line_bit_rate(s.divisor)));
    if (rate == 0) rate = 1;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | CLOCAL | CREAD;
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[(s.data_bits < 5 ? 5 : s.data_bits > 8 ? 8 : s.data_bits) - 5];
    if (s.stop_half_bits > 2) t.c_cflag |= CSTOPB;
    switch (s.parity) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    case Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    // Errors and breaks come marked (\377 \0 x; \377 \0 \0 for a break; \377 \377 for \377) so
    // that the model can set PE, FE and BI in LSR.
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_iflag |= PARMRK | (s.parity != Parity::None ? INPCK : 0);
    return ioctl_fn(fd, TCSETS2, &t);
}
