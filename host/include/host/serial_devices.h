// The serial devices of this machine, for a user who has to name one (kavim --list-devices, and
// the reason shown when a COM port cannot be opened): USB serial adapters (/dev/ttyUSB*,
// /dev/ttyACM*), the built-in ports that have a UART behind them (/dev/ttyS*), and the stable
// names udev gives adapters under /dev/serial/by-id.
//
// How this works: /dev is read for the three kinds of names; a /dev/ttyS* counts only when the
// kernel reports a UART type for it (/sys/class/tty/ttySN/type not 0), since the kernel makes
// many such nodes with nothing behind them. Each link of /dev/serial/by-id is followed to the
// node it names. Whether this user may open a device is asked with access(R_OK | W_OK); no
// device is ever opened, so listing raises no modem line and disturbs no program using one.
// Every look goes through the system-call table (host/syscalls.h), so tests give it a fake tree.
//
// Contract:
//   serial_devices_find    - the devices found, USB adapters first, then ACM, then ttyS, each
//                            kind by number; never fails (a folder that cannot be read adds
//                            nothing).
//   serial_devices_report  - the text of kavim --list-devices: one line a device with whether
//                            it may be opened, its by-id names under it, the dialout hint when
//                            one may not; or one line saying none was found.
//   serial_devices_summary - the same in one sentence, for a message about a port.
#pragma once
#include <string>
#include <vector>

struct SerialDevice {
    std::string path;                // the device node: /dev/ttyUSB0
    std::vector<std::string> by_id;  // the /dev/serial/by-id links that lead to it, sorted
    bool may_open = false;           // this user may read and write it
};

std::vector<SerialDevice> serial_devices_find();
std::string serial_devices_report(const std::vector<SerialDevice>& devices);
std::string serial_devices_summary(const std::vector<SerialDevice>& devices);
