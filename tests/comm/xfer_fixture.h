// Fixture of the protocol tests: a scratch directory as the current folder, a port on COM1
// whose far end a test scripts byte by byte, and a cable that joins COM1 and COM2 (optionally
// through a fault-injecting line) so that the library's sender and receiver talk to each other.
#pragma once
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/dos.h"
#include "pc/line_fault.h"
#include "test_fixture.h"

using XferEvent = std::pair<int16_t, int32_t>;

// What the scripted XMODEM and YMODEM peers share: the protocol characters they send and
// expect, and the status events a transfer reported (record is its status callback).
namespace xmodem_script {
constexpr char SOH = 1, STX = 2, EOT = 4, ACK = 6, NAK = 21, CAN = 24, SUB = 26;
inline std::vector<XferEvent> events;
inline void record(ComPort*, int16_t e, int32_t v) { events.emplace_back(e, v); }
inline bool saw(int16_t e) {
    return std::any_of(events.begin(), events.end(),
                       [e](const XferEvent& x) { return x.first == e; });
}
}  // namespace xmodem_script

// Deterministic test data: n bytes that cover every value.
inline std::string test_bytes(size_t n, unsigned seed = 3) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Names of the files in dir, sorted.
inline std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    DosFind f{};
    std::string pattern = dir.empty() ? "*.*" : dir + "/*.*";
    // dos_findfirst lists 8.3 names only; the tests use such names, and a temporary
    // ("temp0001.$$$") is one too.
    for (int rc = dos_findfirst(pattern.c_str(), &f); rc == 0; rc = dos_findnext(&f))
        names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
}

class XferTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        ASSERT_TRUE(scratch_.enter("kavim-xmodem"));
        ASSERT_EQ(mkdir("in", 0755), 0);
        target.dir = "in";
        target.name = "out.bin";
        rt.target = &target;
    }
    void TearDown() override {
        stop_cable();
        while (st.files) transfer_end_file(&st);
        ASSERT_TRUE(scratch_.leave());
        CommTest::TearDown();
    }
    // A port with both rings, big enough for a 1 KB block each way.
    ComPort* port_on(uint16_t base, int32_t baud = 115200) {
        ComPort* p = new_port();
        p->rx_size = sizeof rx1;
        p->tx_size = sizeof tx1;
        uint8_t* rx = base == COM1_BASE ? rx1 : rx2;
        uint8_t* tx = base == COM1_BASE ? tx1 : tx2;
        EXPECT_EQ(port_open(p, base, baud, 8, 0, 1, rx, tx), 0) << port_last_error();
        return p;
    }

    // Joins COM1's and COM2's far ends, COM2 through faults when given.
    void start_cable(const LineFaults* faults = nullptr) {
        if (faults) {
            // The new line goes in before the old one goes away: the UART borrows it.
            auto line = std::make_unique<FaultLine>(com2.uart_end(), *faults);
            uart_connect_line(COM2_BASE, line.get());
            fault_ = std::move(line);
        }
        running_ = true;
        cable_ = std::thread([this] {
            uint8_t buf[512];
            while (running_) {
                size_t n = com1.peer_read(buf, sizeof buf, 1);
                if (n) com2.peer_write(buf, n);
                n = com2.peer_read(buf, sizeof buf, 1);
                if (n) com1.peer_write(buf, n);
            }
        });
    }
    void stop_cable() {
        running_ = false;
        if (cable_.joinable()) cable_.join();
    }

    FileTransfer st{};  // the sending side's record
    FileTransfer rt{};  // the receiving side's record
    ReceiveTarget target;
    uint8_t rx1[4096], tx1[2048], rx2[4096], tx2[2048];
    ScratchDir scratch_;
    std::unique_ptr<FaultLine> fault_;
    std::atomic<bool> running_{false};
    std::thread cable_;
};
