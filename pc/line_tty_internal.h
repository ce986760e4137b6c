// Internal seam of the tty back-end, for its tests: how the UART's line settings become the
// host device's framing (host/hostdev.h), with the ioctl a test can stand in for.
#pragma once
#include "host/hostdev.h"
#include "pc/line.h"

using LineIoctl = HostIoctl;  // ioctl of the syscall table

// Programs rate (the divisor's exact bit rate, BOTHER), data bits, parity (mark and space
// through CMSPAR) and stop bits on fd, keeping the other flags, with errors and breaks marked
// (PARMRK) for the back-end to decode. 0, or -1 with errno set.
int line_termios2_apply(int fd, const LineSettings& s, LineIoctl ioctl_fn);
