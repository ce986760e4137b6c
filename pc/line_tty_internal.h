// Internal seam between the tty back-end and its termios2 unit: the kernel's termios2 structure
// (needed for bit rates termios has no constant for) cannot share a file with <termios.h>.
#pragma once
#include <cstdint>

#include "pc/line.h"

using LineIoctl = int (*)(int fd, unsigned long request, void* arg);  // ioctl of the syscall table

// Programs rate (BOTHER, any integer bit rate), data bits, parity (mark and space through
// CMSPAR) and stop bits on fd, keeping the other flags. 0, or -1 with errno set.
int line_termios2_apply(int fd, const LineSettings& s, LineIoctl ioctl_fn);
