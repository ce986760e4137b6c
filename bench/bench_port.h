// COM1 for the benches that drive the comm library: an in-memory line plugged into the UART and
// a port opened on it at 8N1 with interrupt-driven receive and transmit rings. Construction plugs
// and opens (ok() tells, with the reason printed on standard error); destruction closes the port,
// gives its slot back and unplugs the line.
#pragma once
#include <cstdio>

#include "comm/comm.h"
#include "pc/line.h"
#include "pc/uart8250.h"

class BenchPort {
public:
    explicit BenchPort(int32_t rate) {
        uart_connect_line(COM1_BASE, line.uart_end());
        int16_t rc = port_open(&port, COM1_BASE, rate, 8, 0, 1, rx_, tx_);
        ok_ = rc == 0;
        if (!ok_) std::fprintf(stderr, "port_open failed: %d %s\n", rc, port_last_error());
    }
    ~BenchPort() {
        if (ok_) {
            port_close(&port);
            port_release(&port);
        }
        delete port.regs;
        uart_connect_line(COM1_BASE, nullptr);
    }
    BenchPort(const BenchPort&) = delete;
    BenchPort& operator=(const BenchPort&) = delete;
    bool ok() const { return ok_; }

    LinePair line;   // the far end, for the bench to write and read
    ComPort port{};  // the open port

private:
    uint8_t rx_[2048];
    uint8_t tx_[1024];
    bool ok_ = false;
};
