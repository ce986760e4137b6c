// Shared fixture of the comm tests: a fresh machine serial port (UART and 8259 at their reset
// values, empty vector table) with an in-memory line plugged into COM1 and COM2, and ports that
// are closed and released at the end of every test so the library's slot table starts empty.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "comm_internal.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/line.h"
#include "pc/pic8259.h"
#include "pc/ports.h"
#include "pc/uart8250.h"

// A value the interrupt thread may write, read the way the main program must: with
// interrupts disabled (the entry runs holding the same lock). For test-owned records.
template <typename T>
T under_lock(const T& field) {
    disable();
    T value = field;
    enable();
    return value;
}

// A ComPort field the library shares with its handlers, read as the library writes it (one
// atomic access), so polling it does not hold interrupts off while bytes stream in.
template <typename T>
T shared(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}

// A scratch folder for one test, the current directory while the test runs: enter makes
// /tmp/PREFIX-XXXXXX and moves into it; leave moves back and removes it with what it holds.
struct ScratchDir {
    std::string path;     // the folder, once entered
    char old[4096] = {};  // the current directory before

    bool enter(const std::string& prefix) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(tmpl.data()) || !getcwd(old, sizeof old)) return false;
        path = tmpl;
        return chdir(path.c_str()) == 0;
    }
    bool leave() {
        if (path.empty()) return true;
        bool back = chdir(old) == 0;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        path.clear();
        return back;
    }
};

// Waits (host clock) until pred holds or timeout_ms passes; returns pred's last value.
template <typename Pred>
bool eventually(Pred pred, int timeout_ms = 2000) {
    uint64_t end = clock_ms() + static_cast<uint64_t>(timeout_ms);
    while (!pred()) {
        if (clock_ms() > end) return false;
        clock_sleep_ms(1);
    }
    return true;
}

class CommTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_set_manual(false);
        kbd_clear();
        uart_reset_all();
        pic_reset();
        interrupts_reset();
        uart_connect_line(COM1_BASE, com1.uart_end());
        uart_connect_line(COM2_BASE, com2.uart_end());
    }

    void TearDown() override {
        for (auto& p : ports) {
            if (p->is_open) {
                port_close(p.get());
                port_release(p.get());
            }
            delete p->regs;
            p->regs = nullptr;
        }
        ports.clear();
        interrupts_wait_idle(500);
        uart_connect_line(COM1_BASE, nullptr);
        uart_connect_line(COM2_BASE, nullptr);
        uart_reset_all();
        pic_reset();
        interrupts_reset();
        clock_set_manual(false);
        EXPECT_EQ(open_count, 0) << "a test left a port holding a slot";
    }

    // A zeroed ComPort that the fixture releases at the end of the test.
    ComPort* new_port() {
        ports.push_back(std::make_unique<ComPort>());
        return ports.back().get();
    }

    // Opens a fresh port on base at rate 8N1 with optional buffers; asserts success.
    ComPort* open_port(uint16_t base, int32_t baud, uint8_t* rx, uint8_t* tx) {
        ComPort* p = new_port();
        int16_t rc = port_open(p, base, baud, 8, 0, 1, rx, tx);
        EXPECT_EQ(rc, 0) << port_last_error();
        return p;
    }

    uint8_t reg(uint16_t base, uint16_t offset) {
        return inportb(static_cast<uint16_t>(base + offset));
    }

    // Writes a file (in the current directory, for a relative name).
    static void make(const std::string& name, const std::string& content) {
        std::ofstream(name, std::ios::binary) << content;
    }

    // The divisor latch, read as the hardware gives it (DLAB set, then LCR put back).
    uint16_t divisor(uint16_t base) {
        uint8_t lcr = reg(base, UART_LCR);
        outportb(base + UART_LCR, lcr | LCR_DLAB);
        uint16_t d = static_cast<uint16_t>(reg(base, UART_DLM) << 8 | reg(base, UART_DLL));
        outportb(base + UART_LCR, lcr);
        return d;
    }

    LinePair com1;
    LinePair com2;
    std::vector<std::unique_ptr<ComPort>> ports;
};
