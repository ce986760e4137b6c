// Host serial devices and ptys, opened in one place for every program: the UART's tty
// back-end (pc/line_tty), the pty peer of tests and benches (line_pty) and the simulator's line
// (hostserial) all open, lock, frame and release host devices here, through the system-call table.
//
// How this works: hostdev_open_tty opens a named device non-blocking and without making it the
// controlling terminal, checks that it is a tty, locks it as serial programs lock a line
// (flock(LOCK_EX|LOCK_NB), then TIOCEXCL) and sets it raw; the caller keeps the settings found
// at open and hands them to hostdev_release_tty, which puts them back, unlocks and closes.
// hostdev_open_pty makes a pty from /dev/ptmx (unlocked, slave named by its number) and sets
// the slave side raw, so the first reader sees the bytes as they were written. Raw means no
// echo, no translation, no XON/XOFF and no RTS/CTS flow control in the kernel, no hang-up on
// close, and reads that return at once. hostdev_set_framing programs the kernel's termios2:
// BOTHER gives any integer bit rate, CMSPAR gives mark and space parity. Every call goes through
// sys() (host/syscalls.h), so tests can make any step fail.
//
// Contract:
//   hostdev_open_tty    - fd of the locked, raw device and *saved; or -1, *err (the errno:
//                         ENOENT/ENXIO/ENODEV missing, EACCES/EPERM no permission, EBUSY in
//                         use by another program, ENOTTY not a tty) and *message, a sentence
//                         naming the device (no permission: names the dialout group). Never
//                         leaves the device open or locked on failure.
//   hostdev_release_tty - puts saved back, drops TIOCEXCL and the lock, closes fd.
//   hostdev_open_pty    - master fd (non-blocking) and *slave_path, the slave already raw; with
//                         slave_fd the slave stays open for the caller (else it is closed).
//                         -1 and *message on failure, nothing left open.
//   hostdev_make_raw    - changes *t to the raw settings above (eight data bits, no parity);
//                         keeps the bit rate.
//   hostdev_set_framing - programs rate, data bits, parity and stop bits on fd, keeping the
//                         other flags; PARMRK marking on or off as f says. 0, or -1 + errno.
//   hostdev_ioctl       - sys().ioctl, for units that cannot include host/syscalls.h.
#pragma once
#include <cstdint>
#include <string>

#include "host/char_format.h"

// What a user without permission for a serial device does about it (Debian and most
// distributions give serial devices to the dialout group).
constexpr const char* DIALOUT_HINT =
    "add your user to the dialout group (sudo usermod -aG dialout $USER), then log in again.";

struct termios;  // <termios.h>; not included here so the termios2 unit can use this header

using HostIoctl = int (*)(int fd, unsigned long request, void* arg);  // an ioctl like sys().ioctl

struct HostFraming {
    unsigned rate = 9600;          // bits a second, any integer from 1
    int data_bits = 8;             // 5 to 8
    Parity parity = Parity::None;  // none, odd, even, mark or space
    bool two_stop = false;         // two stop bits (one and a half with five data bits)
    // Parity and framing errors and breaks come marked (\377 \0 x, \377 \0 \0, and \377 as
    // \377 \377), and parity is checked: for a reader that decodes them (the UART model).
    bool mark_errors = false;
};

int hostdev_open_tty(const std::string& path, termios* saved, int* err, std::string* message);
void hostdev_release_tty(int fd, const termios& saved);
int hostdev_open_pty(std::string* slave_path, int* slave_fd, std::string* message);
void hostdev_make_raw(termios* t);
int hostdev_ioctl(int fd, unsigned long request, void* arg);
// ioctl_fn: a test may pass its own.
int hostdev_set_framing(int fd, const HostFraming& f, HostIoctl ioctl_fn = hostdev_ioctl);
