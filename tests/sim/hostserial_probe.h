// What the simulator's line last asked of the kernel's termios2, noted by
// termios2_recording_ioctl (test_hostserial_termios2.cpp) for test_hostserial.cpp.
#pragma once

struct Termios2Seen {
    unsigned cflag = 0;   // c_cflag of the last TCSETS2
    unsigned iflag = 0;   // c_iflag of the last TCSETS2
    unsigned ospeed = 0;  // c_ospeed (bits a second with BOTHER)
    int sets = 0;         // TCSETS2 calls seen
};

extern Termios2Seen termios2_seen;
// The ioctl the recorder hands every call on to (the host's, from the system-call table).
extern int (*termios2_forward)(int fd, unsigned long request, void* arg);
// An ioctl for sys_table() that notes TCSETS2 calls, then forwards.
int termios2_recording_ioctl(int fd, unsigned long request, void* arg);
